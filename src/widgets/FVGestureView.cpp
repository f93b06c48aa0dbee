/*
 * Runs a small state machine over the fingers now down. Mouse input from the pointer feed and the
 * synthetic fingers of a pinch or Ctrl+scroll enter through the same touch methods. A new touch
 * resets the state, moves choose between slide and spread, and the last lift reports a tap or
 * closes the gesture. GestureFinished means the rest of the touch is ignored. The delegate is
 * asked before a hold, slide or spread is entered, and its answer decides the state.
 */
#include "FVGestureView.h"

#include <gtk/gtk.h>

#include <cmath>

namespace {
// The ids also fix the sides: A is placed left of the pinch centre and B right of it.
constexpr int kPinchA = 100, kPinchB = 101;
// Half the finger gap at scale 1, so a pinch starts with its fingers 100 points apart.
constexpr double kPinchStartHalf = 50.0;
// Ctrl+scroll notches end their spread after this pause.
constexpr double kScrollSpreadEnd = 0.3;
}  // namespace

FVGestureView::FVGestureView(const ui::Rect& frame) : View(frame) { installInput(); }

FVGestureView::~FVGestureView() {
    if (holdTimer_) holdTimer_->invalidate();
    if (scrollEnd_) scrollEnd_->invalidate();
}

double FVGestureView::distanceFromPoint(ui::Point a, ui::Point b) {
    if (a.x == b.x) return std::fabs(a.y - b.y);
    if (a.y == b.y) return std::fabs(a.x - b.x);
    return std::hypot(a.x - b.x, a.y - b.y);
}

void FVGestureView::touchesBegan(const std::vector<Touch>& touches) {
    if (touches.empty()) return;
    for (const Touch& t : touches) touches_[t.id] = t;
    // A further finger closes whatever was running, with its end call, and returns the state to
    // GestureNone. That is how a second finger turns a slide into a possible spread. It also drops
    // a pending hold timer.
    endGesture(true, touches.front().location);
    if (touches_.size() == 1) {
        touchDownPoint_ = touches_.begin()->second.location;
        if (minHoldDuration >= 0 && answers(FVGestureViewDelegate::DidHoldAtPoint)) {
            // The timer holds only a weak reference, so a pending hold doesn't keep the view
            // alive. The view must be owned by a shared_ptr, or the lock fails and the hold does
            // not begin.
            std::weak_ptr<View> weak = weak_from_this();
            holdTimer_ = core::Timer::scheduled(minHoldDuration, false, [weak](core::Timer&) {
                if (auto v = weak.lock()) static_cast<FVGestureView*>(v.get())->beginHold();
            });
        }
    } else {
        touchDownPoint_ = {};
    }
}

void FVGestureView::beginHold() {
    // Cleared first, so the timer no longer counts as pending while the delegate runs. If the
    // delegate refuses, the state is left alone and the touch can still become a tap or slide.
    holdTimer_.reset();
    if (answers(FVGestureViewDelegate::DidHoldAtPoint) && delegate_->gestureViewDidHoldAtPoint(*this, touchDownPoint_))
        gesture_ = GestureHolding;
}

bool FVGestureView::fireHoldTimerForTesting() {
    if (!holdTimer_) return false;
    // beginHold resets holdTimer_ while the timer is firing; this copy keeps the timer alive until
    // fire() returns.
    auto t = holdTimer_;
    t->fire();
    return true;
}

// A timer still pending is dropped silently, since the delegate has not heard of that hold. Only
// an accepted hold is reported as cancelled, and it then becomes GestureFinished so that the same
// touch can't go on to slide or tap.
void FVGestureView::cancelHold(bool withCall) {
    if (holdTimer_) {
        holdTimer_->invalidate();
        holdTimer_.reset();
    }
    if (withCall && gesture_ == GestureHolding) {
        if (answers(FVGestureViewDelegate::DidCancelHoldAtPoint))
            delegate_->gestureViewDidCancelHoldAtPoint(*this, touchDownPoint_);
        gesture_ = GestureFinished;
    }
}

void FVGestureView::touchesMoved(const std::vector<Touch>& touches) {
    if (touches.empty()) return;
    for (const Touch& t : touches) {
        auto it = touches_.find(t.id);
        if (it != touches_.end()) it->second = t;
    }
    const Touch& moved = touches.front();
    const ui::Point p = moved.location;
    // With the defaults, an accepted hold survives a 20-point drift and ends at 35. The check
    // comes before the state test below, so the move that ends a hold can't also start a slide.
    if (distanceFromPoint(p, touchDownPoint_) >= minCancelHoldDistance) cancelHold(true);
    if (gesture_ == GestureHolding || gesture_ == GestureFinished) return;

    if (touches_.size() == 1) {
        // The distance counts only for starting: beyond 10 points by default the delegate is
        // asked, and once sliding, every move is reported however small. The delegate gets the
        // step from the previous location, not the total since the press.
        if (gesture_ == GestureSliding || (distanceFromPoint(p, touchDownPoint_) > minSlideDistance &&
                                           answers(FVGestureViewDelegate::DidSlideFromPoint))) {
            if (answers(FVGestureViewDelegate::DidSlideFromPoint) &&
                delegate_->gestureViewDidSlideFromPoint(*this, moved.previousLocation, p)) {
                gesture_ = GestureSliding;
            } else {
                // After a refusal the distance is measured from here, so the finger must travel
                // the full minimum again before a new slide is offered.
                touchDownPoint_ = p;
            }
        }
        return;
    }

    if (gesture_ == GestureNone) {
        if (touches_.size() != 2 || !answers(FVGestureViewDelegate::DidSpreadDistance)) return;
    } else if (gesture_ != GestureSpreading) {
        return;
    }
    auto it = touches_.begin();
    const Touch a = it->second;
    const Touch b = (++it)->second;
    // Adds up both fingers' steps; the sign comes from comparing the gap before and after. If each
    // finger moves 10 points outwards, the gap grows from 100 to 120 and the delegate gets +20;
    // the reverse gives -20.
    const double movement = distanceFromPoint(a.location, a.previousLocation) +
                            distanceFromPoint(b.location, b.previousLocation);
    // The threshold applies to the first step only; a running spread reports smaller ones too.
    if (gesture_ == GestureNone && movement < minSpreadDistance) return;
    const bool apart = distanceFromPoint(a.location, b.location) >
                       distanceFromPoint(a.previousLocation, b.previousLocation);
    if (answers(FVGestureViewDelegate::DidSpreadDistance) &&
        delegate_->gestureViewDidSpreadDistance(*this, apart ? movement : -movement))
        gesture_ = GestureSpreading;
}

void FVGestureView::touchesEnded(const std::vector<Touch>& touches) {
    if (touches.empty()) return;
    for (const Touch& t : touches) touches_.erase(t.id);
    const Touch& ending = touches.front();
    if (!touches_.empty()) {
        // The fingers still down can't start a slide, and the last lift won't count as a tap.
        gesture_ = GestureFinished;
        return;
    }
    // Needs an untouched state, so a second click that became a hold or slide is no double tap. If
    // the delegate doesn't answer double taps, the lift is reported as an ordinary tap below.
    if (gesture_ == GestureNone && ending.tapCount == 2 && answers(FVGestureViewDelegate::DidDoubleTapAtPoint)) {
        delegate_->gestureViewDidDoubleTapAtPoint(*this, touchDownPoint_);
    } else if (gesture_ < GestureFinished && answers(FVGestureViewDelegate::DidTapAndHold)) {
        // The test above relies on the enum order: only GestureNone and GestureHolding lie below
        // GestureFinished. The point passed is the press point, not where the finger lifted.
        delegate_->gestureViewDidTapAndHold(*this, gesture_ == GestureHolding, touchDownPoint_);
    }
    // A hold that ended normally was just reported as held, so it is closed without calls;
    // otherwise the delegate would also be told it was cancelled.
    endGesture(gesture_ == GestureSliding || gesture_ == GestureSpreading, ending.location);
}

void FVGestureView::touchesCancelled(const std::vector<Touch>& touches) {
    for (const Touch& t : touches) touches_.erase(t.id);
    endGesture(true, touches.empty() ? touchDownPoint_ : touches.front().location);
}

void FVGestureView::endGesture(bool withCall, ui::Point at) {
    cancelHold(withCall);
    if (withCall) {
        if (gesture_ == GestureSliding && answers(FVGestureViewDelegate::DidEndSlideAtPoint))
            delegate_->gestureViewDidEndSlideAtPoint(*this, at);
        else if (gesture_ == GestureSpreading && answers(FVGestureViewDelegate::DidEndSpread))
            delegate_->gestureViewDidEndSpread(*this);
    }
    // Cleared only after the end calls, so the delegate can still read its attached state in them.
    gestureState = core::Value();
    gesture_ = GestureNone;
}

void FVGestureView::cancelGesture() {
    cancelHold(false);
    gestureState = core::Value();
    // Not GestureNone, because the fingers may still be down and their next move would start a new
    // gesture. The last lift or the next press resets it.
    gesture_ = GestureFinished;
}

// --- desktop input ------------------------------------------------------------------

void FVGestureView::syntheticSpread(double factor, bool end) {
    const ui::Point c = pinchCenter_;
    auto finger = [&](int id, double half, double prevHalf) {
        const double sign = id == kPinchA ? -1.0 : 1.0;
        return Touch{id, {c.x + sign * half, c.y}, {c.x + sign * prevHalf, c.y}, 1};
    };
    // Ending is harmless when no pinch runs, as when the gesture's end and the scroll timer both
    // ask for it.
    if (end) {
        if (!pinching_) return;
        pinching_ = false;
        // Both fingers lift in one call, so touchesEnded finds none left and can report the end of
        // an accepted spread.
        touchesEnded({finger(kPinchA, pinchHalf_, pinchHalf_), finger(kPinchB, pinchHalf_, pinchHalf_)});
        return;
    }
    if (!pinching_) {
        pinching_ = true;
        pinchHalf_ = kPinchStartHalf;
        // Both fingers also land in one call, so touchesBegan counts two and starts no hold timer.
        touchesBegan({finger(kPinchA, pinchHalf_, pinchHalf_), finger(kPinchB, pinchHalf_, pinchHalf_)});
    }
    const double prev = pinchHalf_;
    // The factor is relative to the pinch's start, not to the last step: 1.2 puts each finger 60
    // points from the centre. The minimum of 1 keeps the fingers from meeting or crossing.
    pinchHalf_ = std::max(1.0, kPinchStartHalf * factor);
    touchesMoved({finger(kPinchA, pinchHalf_, prev), finger(kPinchB, pinchHalf_, prev)});
}

void FVGestureView::installInput() {
    GtkWidget* w = widget();
    pointerFeed_ = std::make_unique<ui::PointerTouchFeed>(*this, *this);

    GtkGesture* zoom = gtk_gesture_zoom_new();
    // The centre is taken once at the start, so a drifting hand doesn't add movement to the
    // synthetic fingers.
    g_signal_connect(zoom, "begin", G_CALLBACK(+[](GtkGesture* g, GdkEventSequence*, FVGestureView* self) {
                         double x = 0;
                         double y = 0;
                         gtk_gesture_get_bounding_box_center(g, &x, &y);
                         self->pinchCenter_.x = x;
                         self->pinchCenter_.y = y;
                     }),
                     this);
    g_signal_connect(zoom, "scale-changed", G_CALLBACK(+[](GtkGestureZoom*, double scale, FVGestureView* self) {
                         core::guardCallback([&] { self->syntheticSpread(scale, false); });
                     }),
                     this);
    g_signal_connect(zoom, "end", G_CALLBACK(+[](GtkGesture*, GdkEventSequence*, FVGestureView* self) {
                         core::guardCallback([&] { self->syntheticSpread(1.0, true); });
                     }),
                     this);
    // The widget takes ownership of the controller, so there is no unref here.
    gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(zoom));

    scrollInput_ =
        std::make_unique<ui::ScrollInput>(*this, [this](const ui::ScrollInput::Event& e) { return scrolled(e); });
}

bool FVGestureView::scrolled(const ui::ScrollInput::Event& e) {
    using Phase = ui::ScrollInput::Phase;
    // Without a delegate for spreads, Ctrl+scroll goes on to what lies below (a scroll view zooms).
    if (e.control && (e.phase == Phase::Step || e.phase == Phase::Move) &&
        answers(FVGestureViewDelegate::DidSpreadDistance)) {
        // Ctrl+scroll is a pinch: notches move two synthetic fingers, ended after a pause.
        if (!pinching_) pinchCenter_ = {bounds().width() / 2, bounds().height() / 2};
        // Continues from the current spread, so notches add up: a dy of -1 gives 1.1 and a half
        // gap of 55, the next 1.2 and 60. Each such notch reaches the delegate as a distance of
        // 10.
        const double factor = (pinching_ ? pinchHalf_ : kPinchStartHalf) / kPinchStartHalf - e.dy * 0.1;
        syntheticSpread(factor, false);
        // Each event restarts the pause, so a run of notches stays one spread.
        if (scrollEnd_) scrollEnd_->invalidate();
        std::weak_ptr<View> weak = weak_from_this();
        scrollEnd_ = core::Timer::scheduled(kScrollSpreadEnd, false, [weak](core::Timer&) {
            if (auto v = weak.lock()) static_cast<FVGestureView*>(v.get())->syntheticSpread(1.0, true);
        });
        return true;
    }
    // Returning false leaves the event unhandled here; a Ctrl+scroll is not offered as a plain
    // scroll.
    if (e.control || !answers(FVGestureViewDelegate::DidScroll) || !isUserInteractionEnabled()) return false;
    return delegate_->gestureViewDidScroll(*this, e);
}
