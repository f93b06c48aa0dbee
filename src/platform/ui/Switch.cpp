/*
 * Wraps a GtkSwitch, which holds the state itself, so there is no copy to keep in step. A change
 * of its active property runs onActive, which sends the action unless setOn() has raised
 * settingFromCode_ around its own change.
 */
#include "platform/ui/Switch.h"

#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"

namespace ui {

Switch::Switch(const Rect& frame) : Control(frame) {
    GtkWidget* sw = gtk_switch_new();
    // These alignments keep the switch at its natural size in a larger frame instead of stretching
    // it.
    gtk_widget_set_halign(sw, GTK_ALIGN_START);
    gtk_widget_set_valign(sw, GTK_ALIGN_CENTER);
    g_signal_connect(sw, "notify::active", G_CALLBACK(onActive), this);
    setContentWidget(sw);
}

Switch::~Switch() { g_signal_handlers_disconnect_by_data(contentWidget(), this); }

bool Switch::isOn() const { return gtk_switch_get_active(GTK_SWITCH(contentWidget())); }

void Switch::setOn(bool on, bool) {
    settingFromCode_ = true;
    gtk_switch_set_active(GTK_SWITCH(contentWidget()), on);
    settingFromCode_ = false;
}

Size Switch::sizeThatFits(const Size&) const {
    int w = 0, h = 0;
    gtk_widget_measure(contentWidget(), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &w, nullptr, nullptr);
    // Measured second, because the height is asked for at the natural width found above.
    gtk_widget_measure(contentWidget(), GTK_ORIENTATION_VERTICAL, w, nullptr, &h, nullptr, nullptr);
    return {static_cast<double>(w), static_cast<double>(h)};
}

void Switch::onActive(GtkWidget*, void*, Switch* self) {
    if (self->settingFromCode_) return;
    core::guardCallback([&] {
        // Holds the switch while its actions run, as one of them may release it.
        auto keep = self->weak_from_this().lock();
        self->sendActionsForControlEvents(ControlEventValueChanged);
    });
}

}  // namespace ui
