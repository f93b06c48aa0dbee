/*
 * Keeps a control's actions with their event masks and runs, in the order they were added, those
 * whose mask shares a bit with the events sent.
 */
#include "platform/ui/Control.h"

#include <gtk/gtk.h>

namespace ui {

void Control::addAction(Action action, unsigned events) {
    if (action) actions_.push_back({std::move(action), events});
}

void Control::sendActionsForControlEvents(unsigned events) {
    const auto entries = actions_;  // an action may add or remove actions
    for (const auto& e : entries)
        if (e.events & events) e.action();
}

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (contentWidget()) gtk_widget_set_sensitive(contentWidget(), enabled);
}

}  // namespace ui
