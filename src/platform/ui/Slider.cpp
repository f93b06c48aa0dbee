/*
 * Wraps a horizontal GtkScale and tells changes by the user from changes by code. A new value of
 * the scale ends in onValueChanged, which sends the action unless settingFromCode_ is raised;
 * setValue and applyRange raise it, userSetValue does not. A drag gesture takes presses inside the
 * thumb rectangle and turns the pointer's place into a value through valueAtX, while other presses
 * are left to GTK's scale. A second controller watches the raw press and release events to report
 * the end of a drag.
 */
#include "platform/ui/Slider.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/core/MainLoop.h"

namespace ui {

namespace {
// A lambda turned into a function pointer, given to GLib (commas inside it would split a macro).
template <class F>
GCallback toCallback(F fn) {
    // The cast loses the signature, so each lambda has to match the parameters of its signal by
    // itself.
    return reinterpret_cast<GCallback>(fn);
}
constexpr double kTrackHeight = 10.0;
}

Slider::Slider(const Rect& frame) : Control(frame) {
    GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0.0, 1.0, 0.001);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    gtk_widget_set_valign(scale, GTK_ALIGN_CENTER);
    g_signal_connect(scale, "value-changed", G_CALLBACK(onValueChanged), this);
    setContentWidget(scale);

    // Presses inside the (possibly widened) thumb rectangle drag the knob themselves.
    GtkGesture* drag = gtk_gesture_drag_new();
    // The capture phase runs from the outer widget inwards, so this gesture sees a press before
    // the scale's own gestures do.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    g_signal_connect(drag, "drag-begin", toCallback(+[](GtkGestureDrag* g, double x, double y, Slider* self) {
                         const Rect b = self->bounds();
                         const Rect local{0, 0, b.width(), b.height()};
                         // Gesture coordinates count from the widget's corner, so the rectangle is
                         // built at 0, 0 whatever the origin of the bounds. Both calls are
                         // virtual, so a subclass's wider thumb counts here.
                         const Rect thumb = self->thumbRectForBounds(local, self->trackRectForBounds(local), self->value());
                         if (!self->isEnabled() || !thumb.contains({x, y})) {
                             // Denying the press leaves it to the scale, which handles clicks on
                             // the rest of the track.
                             gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_DENIED);
                             return;
                         }
                         self->grabbing_ = true;
                         gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                     }),
                     this);
    g_signal_connect(drag, "drag-update", toCallback(+[](GtkGestureDrag* g, double dx, double, Slider* self) {
                         if (!self->grabbing_) return;
                         double sx = 0, sy = 0;
                         gtk_gesture_drag_get_start_point(g, &sx, &sy);
                         // The offset counts from the start of the drag, not from the last update:
                         // a press at 50 moved by 30 gives x 80.
                         core::guardCallback([&] { self->userSetValue(self->valueAtX(sx + dx)); });
                     }),
                     this);
    g_signal_connect(drag, "drag-end", toCallback(+[](GtkGestureDrag*, double, double, Slider* self) {
                         self->grabbing_ = false;
                     }),
                     this);
    gtk_widget_add_controller(widget(), GTK_EVENT_CONTROLLER(drag));

    // The end of a drag, whether GTK's knob or ours was dragged: the scale's own gestures
    // claim the press, so the raw button events are watched before they reach it.
    GtkEventController* buttons = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(buttons, GTK_PHASE_CAPTURE);
    g_signal_connect(buttons, "event", toCallback(+[](GtkEventControllerLegacy*, GdkEvent* event, Slider* self) -> gboolean {
                         const GdkEventType type = gdk_event_get_event_type(event);
                         if (type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN) {
                             // A press on a disabled slider is not recorded, so its release
                             // reports nothing.
                             self->pressed_ = self->isEnabled();
                         } else if ((type == GDK_BUTTON_RELEASE || type == GDK_TOUCH_END ||
                                     type == GDK_TOUCH_CANCEL) && self->pressed_) {
                             core::guardCallback([&] { self->userRelease(); });
                         }
                         // FALSE passes the event on, so the drag gesture and the scale still get
                         // it.
                         return FALSE;
                     }),
                     this);
    gtk_widget_add_controller(widget(), buttons);
}

// The handler holds a bare pointer to this slider, so it must be gone before the object is.
Slider::~Slider() { g_signal_handlers_disconnect_by_data(contentWidget(), this); }

double Slider::value() const { return gtk_range_get_value(GTK_RANGE(contentWidget())); }

void Slider::setValue(double value, bool) {
    // GTK emits value-changed inside the call below, so raising the flag just around it is enough.
    settingFromCode_ = true;
    // std::clamp needs its lower bound first, and the minimum may be set above the maximum.
    gtk_range_set_value(GTK_RANGE(contentWidget()), std::clamp(value, std::min(min_, max_), std::max(min_, max_)));
    settingFromCode_ = false;
}

void Slider::setMinimumValue(double value) {
    min_ = value;
    applyRange();
}

void Slider::setMaximumValue(double value) {
    max_ = value;
    applyRange();
}

void Slider::applyRange() {
    // A narrower range can move the value, and that must not be sent as a change by the user.
    settingFromCode_ = true;
    const double lo = std::min(min_, max_), hi = std::max(min_, max_);
    // GTK wants a range with some room; an empty one still shows the knob at its start.
    gtk_range_set_range(GTK_RANGE(contentWidget()), lo, hi > lo ? hi : lo + 1e-9);
    // A range of 0 to 50 gets steps of 0.5 and pages of 5.
    gtk_range_set_increments(GTK_RANGE(contentWidget()), (hi - lo) / 100.0, (hi - lo) / 10.0);
    settingFromCode_ = false;
}

Rect Slider::trackRectForBounds(const Rect& b) const {
    return {b.x(), b.y() + (b.height() - kTrackHeight) / 2, b.width(), kTrackHeight};
}

Rect Slider::thumbRectForBounds(const Rect&, const Rect& track, double value) const {
    const double span = max_ - min_;
    // The signed span lets a reversed range work: minimum 10, maximum 4 and value 7 give -3 / -6 =
    // 0.5. An empty range puts the knob at the start of the track.
    const double fraction = span != 0 ? std::clamp((value - min_) / span, 0.0, 1.0) : 0.0;
    // The knob's left edge travels over the track's width less the knob. On a track 223 wide, a
    // fraction of 0.5 gives x 100 and a centre at 111.5.
    return {track.x() + fraction * std::max(0.0, track.width() - kThumbSize), track.midY() - kThumbSize / 2, kThumbSize,
            kThumbSize};
}

double Slider::valueAtX(double x) const {
    const Rect b{0, 0, bounds().width(), bounds().height()};
    const Rect track = trackRectForBounds(b);
    // This undoes thumbRectForBounds, taking x as the knob's centre: on a track 223 wide, x 111.5
    // gives (111.5 - 11.5) / 200 = 0.5. The floor of 1 avoids a division by zero when the track is
    // no wider than the knob.
    const double room = std::max(1.0, track.width() - kThumbSize);
    const double fraction = std::clamp((x - track.x() - kThumbSize / 2) / room, 0.0, 1.0);
    return min_ + fraction * (max_ - min_);
}

void Slider::userSetValue(double value) {
    // Through GTK, so the change reaches the actions exactly as a drag of GTK's knob does.
    gtk_range_set_value(GTK_RANGE(contentWidget()), std::clamp(value, std::min(min_, max_), std::max(min_, max_)));
}

void Slider::userRelease() {
    // Cleared before the actions run, so a further release event without a new press is not
    // reported.
    pressed_ = false;
    auto keep = weak_from_this().lock();
    sendActionsForControlEvents(ControlEventTouchUpInside | ControlEventTouchUpOutside);
}

void Slider::onValueChanged(GtkWidget*, Slider* self) {
    if (self->settingFromCode_) return;
    core::guardCallback([&] {
        // Holds the slider while its actions run, as one of them may release it.
        auto keep = self->weak_from_this().lock();
        self->sendActionsForControlEvents(ControlEventValueChanged);
    });
}

Size Slider::sizeThatFits(const Size& size) const { return {size.width, kThumbSize}; }

}  // namespace ui
