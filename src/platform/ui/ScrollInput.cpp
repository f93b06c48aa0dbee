/*
 * Turns the signals of one GTK scroll controller into Event values for a single handler. The
 * signal lambdas call the public step, begin, move and end methods, which pass their Event through
 * deliver, so direct calls take the same path as real input. The handler's answer goes back to GTK
 * for steps and moves, and is dropped for begin and end.
 */
#include "platform/ui/ScrollInput.h"

#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"

namespace ui {

namespace {

bool controlHeld(GtkEventController* controller) {
    return (gtk_event_controller_get_current_event_state(controller) & GDK_CONTROL_MASK) != 0;
}

}  // namespace

ScrollInput::ScrollInput(View& view, Handler handler) : handler_(std::move(handler)), widget_(view.widget()) {
    controller_ = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(controller_, "scroll",
                     G_CALLBACK(+[](GtkEventControllerScroll* c, double dx, double dy, ScrollInput* self) -> gboolean {
                         const bool control = controlHeld(GTK_EVENT_CONTROLLER(c));
                         bool taken = false;
                         core::guardCallback([&] {
                             // A wheel reports whole notches; a touchpad reports distances.
                             if (gtk_event_controller_scroll_get_unit(c) == GDK_SCROLL_UNIT_WHEEL)
                                 taken = self->wheelStep(dx, dy, control);
                             else
                                 taken = self->touchpadMoved(dx, dy, control);
                         });
                         // TRUE stops the event here; FALSE lets GTK pass it on.
                         return taken ? TRUE : FALSE;
                     }),
                     this);
    g_signal_connect(controller_, "scroll-begin", G_CALLBACK(+[](GtkEventControllerScroll*, ScrollInput* self) {
                         core::guardCallback([&] { self->touchpadBegan(); });
                     }),
                     this);
    g_signal_connect(controller_, "scroll-end", G_CALLBACK(+[](GtkEventControllerScroll*, ScrollInput* self) {
                         core::guardCallback([&] { self->touchpadEnded(); });
                     }),
                     this);
    // The widget takes ownership of the controller, so controller_ is a plain pointer.
    if (widget_) gtk_widget_add_controller(widget_, controller_);
}

ScrollInput::~ScrollInput() {
    if (widget_ && controller_) {
        // The handlers carry a raw this, so they go before the removal drops the widget's
        // reference to the controller. The widget must still exist at this point.
        g_signal_handlers_disconnect_by_data(controller_, this);
        gtk_widget_remove_controller(widget_, controller_);
    }
}

// An empty handler counts as not taking the event.
bool ScrollInput::deliver(const Event& event) { return handler_ && handler_(event); }

bool ScrollInput::wheelStep(double dx, double dy, bool control) { return deliver({Phase::Step, dx, dy, control}); }

void ScrollInput::touchpadBegan() { deliver({Phase::Begin, 0.0, 0.0, false}); }

bool ScrollInput::touchpadMoved(double dx, double dy, bool control) { return deliver({Phase::Move, dx, dy, control}); }

void ScrollInput::touchpadEnded() { deliver({Phase::End, 0.0, 0.0, false}); }

}  // namespace ui
