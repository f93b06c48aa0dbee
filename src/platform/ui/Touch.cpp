/*
 * Translates raw GDK pointer events on a view's widget into touches for a responder. The
 * controller's handler drops the other buttons, finds the position in widget coordinates and calls
 * the pointer methods, which remember the press, the jitter state and the last release between
 * events. Moves, releases and cancels count only after an accepted press, so a touch that began
 * gets its moves and then one end or one cancel.
 */
#include "platform/ui/Touch.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/core/MainLoop.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// An event's position in the coordinates of the widget whose controller heard it.
Point widgetPoint(GtkWidget* widget, GdkEvent* event) { return eventPointIn(widget, event).value_or(Point{0, 0}); }

int settingOf(GtkWidget* widget, const char* name, int fallback) {
    // The fallback is what remains if GTK leaves the value unwritten. The setting is read at each
    // use, so a change on the desktop takes effect without a restart.
    int value = fallback;
    g_object_get(gtk_widget_get_settings(widget), name, &value, nullptr);
    return value;
}

// Microseconds to seconds. The monotonic clock does not jump when the system time is set, so the
// pause between two clicks stays true.
double now() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

}  // namespace

std::optional<Point> eventPointIn(GtkWidget* widget, GdkEvent* event) {
    GtkNative* native = widget ? gtk_widget_get_native(widget) : nullptr;
    if (!native || !event) return std::nullopt;
    double x = 0, y = 0;
    if (!gdk_event_get_position(event, &x, &y)) {
        // The seat's pointer: the event's own device may be a physical one X11 cannot ask.
        GdkSurface* surface = gtk_native_get_surface(native);
        GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr))
            return std::nullopt;
    }
    // Surface coordinates include the window's shadow; the native widget's do not.
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    double wx = 0, wy = 0;
    // From surface to window to widget: with x at 130, a shadow of 26 and a widget that starts at
    // 100 in the window, the result is 130 - 26 - 100 = 4.
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(native), widget, x - nx, y - ny, &wx, &wy)) return std::nullopt;
    // A NaN would make the distance comparisons of the feed false, so such a point counts as
    // unknown.
    if (!std::isfinite(wx) || !std::isfinite(wy)) return std::nullopt;
    return Point{wx, wy};
}

PointerTouchFeed::PointerTouchFeed(View& view, TouchResponder& responder) : view_(view), responder_(responder) {
    controller_ = gtk_event_controller_legacy_new();
    g_signal_connect(controller_, "event",
                     G_CALLBACK(+[](GtkEventControllerLegacy* c, GdkEvent* event, PointerTouchFeed* self) -> gboolean {
                         const GdkEventType type = gdk_event_get_event_type(event);
                         // The type is tested first because only button events may be asked for
                         // their button.
                         if ((type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE) &&
                             gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY)
                             return FALSE;
                         GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
                         const Point p = widgetPoint(widget, event);
                         core::guardCallback([&] {
                             switch (type) {
                                 case GDK_BUTTON_PRESS:
                                     self->pointerPressed(p);
                                     break;
                                 case GDK_MOTION_NOTIFY:
                                     self->pointerMoved(p);
                                     break;
                                 case GDK_BUTTON_RELEASE:
                                     self->pointerReleased(p);
                                     break;
                                 case GDK_GRAB_BROKEN:
                                     self->pointerCancelled();
                                     break;
                                 default:
                                     break;
                             }
                         });
                         return FALSE;
                     }),
                     this);
    gtk_widget_add_controller(view_.widget(), controller_);  // the widget owns it
}

PointerTouchFeed::~PointerTouchFeed() {
    // Disconnected before removal, because removing the controller gives up the widget's
    // reference, the only one the feed relied on. The view's widget must still exist at this
    // point.
    g_signal_handlers_disconnect_by_data(controller_, this);
    gtk_widget_remove_controller(view_.widget(), controller_);
}

double PointerTouchFeed::doubleTapInterval(View& view) {
    return settingOf(view.widget(), "gtk-double-click-time", 400) / 1000.0;
}

void PointerTouchFeed::pointerPressed(Point p) {
    // As for the pointer itself: no touch for a view that takes no input, or inside one that
    // does not (a screen being dismissed).
    for (const View* v = &view_; v; v = v->superview().get())
        if (!v->isUserInteractionEnabled()) return;
    GtkWidget* w = view_.widget();
    const double doubleTime = doubleTapInterval(view_);
    const double doubleDistance = settingOf(w, "gtk-double-click-distance", 5);
    const double t = now();
    // Both limits are inclusive. After a release at 10.0 s at (50, 50), a press at 10.3 s at (53,
    // 54) is 0.3 s later and 5 away, so with limits of 0.4 s and 5 it counts as tap 2. A negative
    // release time means there is no first tap to pair with.
    tapCount_ = lastReleaseTime_ >= 0 && t - lastReleaseTime_ <= doubleTime &&
                        std::hypot(p.x - lastReleasePoint_.x, p.y - lastReleasePoint_.y) <= doubleDistance
                    ? 2
                    : 1;
    pressed_ = true;
    moved_ = false;
    pressPoint_ = p;
    // The first move reports the press point as its previous location.
    last_ = p;
    responder_.touchesBegan({Touch{kPointerTouchId, p, p, tapCount_}});
}

void PointerTouchFeed::pointerMoved(Point p) {
    if (!pressed_) return;
    // Tested only until the threshold is first passed; after that even a return to the press point
    // is reported. With a threshold of 8, a step of (6, 8) is 10 away and goes through. Its
    // previous location is still the press point, since held-back motion does not touch last_.
    if (ignoresJitter_ && !moved_) {
        const double threshold = settingOf(view_.widget(), "gtk-dnd-drag-threshold", 8);
        if (std::hypot(p.x - pressPoint_.x, p.y - pressPoint_.y) <= threshold) return;
        moved_ = true;
    }
    const Touch t{kPointerTouchId, p, last_, tapCount_};
    last_ = p;
    responder_.touchesMoved({t});
}

void PointerTouchFeed::pointerReleased(Point p) {
    // Also drops the release that follows a press refused for a view without interaction.
    if (!pressed_) return;
    pressed_ = false;
    // A release inside the jitter threshold ends the touch where it began.
    if (ignoresJitter_ && !moved_) p = pressPoint_;
    const Touch t{kPointerTouchId, p, last_, tapCount_};
    last_ = p;
    // A double click does not start a triple.
    lastReleaseTime_ = tapCount_ == 2 ? -1.0 : now();
    // The next press is measured from the reported end, which for an ignored jitter is the press
    // point.
    lastReleasePoint_ = p;
    responder_.touchesEnded({t});
}

void PointerTouchFeed::pointerCancelled() {
    if (!pressed_) return;
    pressed_ = false;
    // A broken grab brings no usable position, so the last known point serves as both locations.
    responder_.touchesCancelled({Touch{kPointerTouchId, last_, last_, tapCount_}});
}

}  // namespace ui
