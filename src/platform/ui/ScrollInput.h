#pragma once
// The scroll input of a view: plain mouse-wheel steps, and two-finger touchpad scrolls with
// the begin and end of each gesture, reported in the order GTK delivers them. Deltas keep the
// event's own sign (down and right are positive), so the desktop's natural-scrolling setting
// is honoured. The handler answers whether it took the event; an event it leaves goes on to
// the widgets below. Main thread only.
#include <functional>

#include "platform/ui/View.h"

typedef struct _GtkEventController GtkEventController;

namespace ui {

class ScrollInput {
public:
    enum class Phase {
        Step,   // one wheel notch
        Begin,  // a touchpad gesture starts
        Move,   // a touchpad gesture's deltas (or a smooth scroll outside a gesture)
        End,    // the touchpad gesture ends
    };
    struct Event {
        Phase phase = Phase::Step;
        double dx = 0.0;
        double dy = 0.0;
        bool control = false;  // Ctrl was held
    };
    using Handler = std::function<bool(const Event&)>;

    // Listens on the view's widget for as long as this lives.
    ScrollInput(View& view, Handler handler);
    ~ScrollInput();
    ScrollInput(const ScrollInput&) = delete;
    ScrollInput& operator=(const ScrollInput&) = delete;

    // What the events do (tests drive the input here too).
    bool wheelStep(double dx, double dy, bool control = false);
    void touchpadBegan();
    bool touchpadMoved(double dx, double dy, bool control = false);
    void touchpadEnded();

private:
    bool deliver(const Event& event);

    Handler handler_;
    GtkEventController* controller_ = nullptr;
    GtkWidget* widget_ = nullptr;
};

}  // namespace ui
