#include "WindowSupport.h"

#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"

namespace testsupport {

bool waitUntilShown(ui::Window& window, double timeout) {
    return core::runMainLoopUntil(
        [&] {
            return gtk_widget_get_mapped(GTK_WIDGET(window.gtkWindow())) && gtk_widget_get_width(window.widget()) > 0;
        },
        timeout);
}

}  // namespace testsupport
