#pragma once
// Touches on a view: a finger going down, moving and lifting, each report with where the finger
// is and where it was at the report before. On the desktop the primary mouse button is the one
// finger: PointerTouchFeed turns its press, drag and release over a view into touches for a
// responder, so every view that follows fingers takes the same feed. Main thread only.
#include <optional>
#include <vector>

#include "platform/ui/Geometry.h"

typedef struct _GtkEventController GtkEventController;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEvent GdkEvent;

namespace ui {

class View;

// Where a pointer event happened, in the coordinates of the widget whose controller heard it.
// An event that carries no position (X11's wheel steps) is placed where its pointer is now;
// nothing when neither is known.
std::optional<Point> eventPointIn(GtkWidget* widget, GdkEvent* event);

// One finger; locations in the view's coordinates.
struct Touch {
    int id = 0;
    Point location;
    Point previousLocation;
    // 2 for the second press of a double click.
    int tapCount = 1;
};

class TouchResponder {
public:
    virtual ~TouchResponder() = default;
    virtual void touchesBegan(const std::vector<Touch>& /*touches*/) {}
    virtual void touchesMoved(const std::vector<Touch>& /*touches*/) {}
    virtual void touchesEnded(const std::vector<Touch>& /*touches*/) {}
    virtual void touchesCancelled(const std::vector<Touch>& /*touches*/) {}
};

// Reports the primary pointer button over a view as the touch with id kPointerTouchId. The
// events are not claimed, so a scroll view around the view still sees the drag. The feed
// belongs to the view (or lives no longer than it) and stops when it goes.
class PointerTouchFeed {
public:
    static constexpr int kPointerTouchId = 1;

    PointerTouchFeed(View& view, TouchResponder& responder);
    ~PointerTouchFeed();
    PointerTouchFeed(const PointerTouchFeed&) = delete;
    PointerTouchFeed& operator=(const PointerTouchFeed&) = delete;

    // Off by default. On: until the pointer has once left the desktop's drag threshold around
    // the press, its motion is no move, so a click with a little jitter stays a tap.
    bool ignoresJitter() const { return ignoresJitter_; }
    void setIgnoresJitter(bool ignores) { ignoresJitter_ = ignores; }
    bool isPressed() const { return pressed_; }

    // The desktop's longest pause between the two clicks of a double click, in seconds.
    static double doubleTapInterval(View& view);

    // What the pointer events do, in the view's coordinates (tests drive the feed here too).
    // A press soon after a release near it is the second tap of a double click.
    void pointerPressed(Point p);
    void pointerMoved(Point p);
    void pointerReleased(Point p);
    // The pointer was taken away (a grab broke): the touch is cancelled.
    void pointerCancelled();

private:
    View& view_;
    TouchResponder& responder_;
    GtkEventController* controller_ = nullptr;
    bool ignoresJitter_ = false;
    bool pressed_ = false;
    bool moved_ = false;  // left the jitter threshold since the press
    int tapCount_ = 1;
    Point pressPoint_;
    Point last_;
    double lastReleaseTime_ = -1.0;
    Point lastReleasePoint_;
};

}  // namespace ui
