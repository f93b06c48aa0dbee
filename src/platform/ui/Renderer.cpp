#include "platform/ui/Renderer.h"

#include <gtk/gtk.h>

#include <cstring>

namespace ui {

bool rendererDrawsDepth(GtkWidget* widget) {
    if (!widget) return true;
    GtkNative* native = gtk_widget_get_native(widget);
    if (!native) return true;
    GskRenderer* renderer = gtk_native_get_renderer(native);
    if (!renderer) return true;
    return std::strcmp(G_OBJECT_TYPE_NAME(renderer), "GskCairoRenderer") != 0;
}

}  // namespace ui
