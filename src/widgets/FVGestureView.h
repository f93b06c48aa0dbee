#pragma once
// Turns raw touches into taps, double taps, holds, one-finger slides and two-finger spreads
// and reports them to a delegate, which may refuse each gesture as it starts. On the desktop
// the mouse is one finger (the pointer feed: press, drag, release; the click count gives the
// double tap), and a touchpad pinch or Ctrl+scroll is fed in as two synthetic fingers. Main
// thread only.
#include <map>
#include <memory>
#include <vector>

#include "platform/core/MainLoop.h"
#include "platform/core/Value.h"
#include "platform/ui/ScrollInput.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

class FVGestureView;

// Every call is optional, and what the view does depends on which ones the delegate answers
// (a hold timer only runs for a delegate that answers didHoldAtPoint), so a delegate names
// the calls it answers in answeredGestureCalls().
class FVGestureViewDelegate {
public:
    enum Call : unsigned {
        DidSpreadDistance = 1u << 0,
        DidEndSpread = 1u << 1,
        DidSlideFromPoint = 1u << 2,
        DidEndSlideAtPoint = 1u << 3,
        DidHoldAtPoint = 1u << 4,
        DidCancelHoldAtPoint = 1u << 5,
        DidTapAndHold = 1u << 6,
        DidDoubleTapAtPoint = 1u << 7,
        DidScroll = 1u << 8,
    };
    virtual ~FVGestureViewDelegate() = default;
    virtual unsigned answeredGestureCalls() const { return 0; }

    // Positive when the fingers move apart; false refuses the spread.
    virtual bool gestureViewDidSpreadDistance(FVGestureView&, double /*distance*/) { return false; }
    virtual void gestureViewDidEndSpread(FVGestureView&) {}
    // false refuses the slide.
    virtual bool gestureViewDidSlideFromPoint(FVGestureView&, ui::Point /*from*/, ui::Point /*to*/) { return false; }
    virtual void gestureViewDidEndSlideAtPoint(FVGestureView&, ui::Point) {}
    // true accepts the hold.
    virtual bool gestureViewDidHoldAtPoint(FVGestureView&, ui::Point) { return false; }
    virtual void gestureViewDidCancelHoldAtPoint(FVGestureView&, ui::Point) {}
    virtual void gestureViewDidTapAndHold(FVGestureView&, bool /*held*/, ui::Point) {}
    virtual void gestureViewDidDoubleTapAtPoint(FVGestureView&, ui::Point) {}
    // A plain wheel step or touchpad scroll (Ctrl+scroll is the spread); true takes it.
    virtual bool gestureViewDidScroll(FVGestureView&, const ui::ScrollInput::Event&) { return false; }
};

class FVGestureView : public ui::View, public ui::TouchResponder {
public:
    enum Gesture { GestureNone = 0, GestureHolding = 1, GestureFinished = 2, GestureSliding = 3, GestureSpreading = 4 };

    using Touch = ui::Touch;

    explicit FVGestureView(const ui::Rect& frame = {});
    ~FVGestureView() override;

    FVGestureViewDelegate* delegate() const { return delegate_; }
    void setDelegate(FVGestureViewDelegate* delegate) { delegate_ = delegate; }

    double minSlideDistance = 10.0;
    double minSpreadDistance = 2.0;
    double minCancelHoldDistance = 35.0;
    // Negative: no holds.
    double minHoldDuration = 0.5;

    ui::Point touchDownPoint() const { return touchDownPoint_; }
    int gesture() const { return gesture_; }
    // Free for the delegate to attach state to the running gesture; cleared when it ends.
    core::Value gestureState;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;
    ui::PointerTouchFeed& pointerFeed() { return *pointerFeed_; }
    // Wheel steps and touchpad scrolls (tests drive them here too); Ctrl+scroll spreads.
    ui::ScrollInput& scrollInput() { return *scrollInput_; }
    // Ends the gesture without calls; nothing more is reported until all fingers are up.
    void cancelGesture();
    static double distanceFromPoint(ui::Point a, ui::Point b);

    // For tests: fires the pending hold timer now; false when none is pending.
    bool fireHoldTimerForTesting();
    bool isHoldTimerPending() const { return holdTimer_ != nullptr; }

private:
    bool answers(unsigned call) const { return delegate_ && (delegate_->answeredGestureCalls() & call); }
    void beginHold();
    void cancelHold(bool withCall);
    void endGesture(bool withCall, ui::Point at);
    void installInput();
    void syntheticSpread(double factor, bool end);
    bool scrolled(const ui::ScrollInput::Event& event);

    FVGestureViewDelegate* delegate_ = nullptr;
    std::map<int, Touch> touches_;
    ui::Point touchDownPoint_;
    int gesture_ = GestureNone;
    std::shared_ptr<core::Timer> holdTimer_;

    // Desktop input state.
    std::unique_ptr<ui::PointerTouchFeed> pointerFeed_;
    std::unique_ptr<ui::ScrollInput> scrollInput_;
    bool pinching_ = false;
    double pinchHalf_ = 0.0;
    ui::Point pinchCenter_;
    std::shared_ptr<core::Timer> scrollEnd_;
};
