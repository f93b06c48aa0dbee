/*
 * Feeds hand-made touches to a gesture view and compares the calls its delegate receives with an
 * expected list. The recorder logs each call as a short text in order of arrival, and its flags
 * decide whether slides and spreads are accepted and which calls it claims to answer. Touches
 * carry their previous position too, so each move in a test has to continue from the one before.
 * Only the hold test waits for a real timer; the others drive the view directly.
 */
#include <gtest/gtest.h>

#include "FVGestureView.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"

namespace {

using Touch = FVGestureView::Touch;

// Records every call; answers what it is told to.
class Recorder : public FVGestureViewDelegate {
public:
    // A bit mask, one bit for each kind of call; the view consults it before it reports a gesture
    // or starts the hold timer.
    unsigned answeredGestureCalls() const override { return calls; }
    bool gestureViewDidSpreadDistance(FVGestureView&, double d) override {
        // The cast drops the fraction, so the expected texts hold whole numbers. The call is
        // logged before the answer is given, so a refused one shows up as well.
        log.push_back("spread " + std::to_string(static_cast<int>(d)));
        return acceptSpread;
    }
    void gestureViewDidEndSpread(FVGestureView&) override { log.push_back("endSpread"); }
    bool gestureViewDidSlideFromPoint(FVGestureView&, ui::Point, ui::Point to) override {
        log.push_back("slide " + std::to_string(static_cast<int>(to.x)));
        return acceptSlide;
    }
    void gestureViewDidEndSlideAtPoint(FVGestureView&, ui::Point) override { log.push_back("endSlide"); }
    bool gestureViewDidHoldAtPoint(FVGestureView&, ui::Point) override {
        log.push_back("hold");
        return true;
    }
    void gestureViewDidCancelHoldAtPoint(FVGestureView&, ui::Point) override { log.push_back("cancelHold"); }
    void gestureViewDidTapAndHold(FVGestureView&, bool held, ui::Point) override {
        log.push_back(held ? "tap held" : "tap");
    }
    void gestureViewDidDoubleTapAtPoint(FVGestureView&, ui::Point) override { log.push_back("doubleTap"); }

    // All bits set: by default the recorder answers every kind of call.
    unsigned calls = ~0u;
    bool acceptSlide = true;
    bool acceptSpread = true;
    std::vector<std::string> log;
};

// The first pair is where the finger is now, the second where it was before.
Touch at(double x, double y, double px, double py, int id = 1, int taps = 1) { return {id, {x, y}, {px, py}, taps}; }

class GestureTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        view = std::make_shared<FVGestureView>(ui::Rect{0, 0, 300, 300});
        view->setDelegate(&rec);
    }
    std::shared_ptr<FVGestureView> view;
    Recorder rec;
};

TEST_F(GestureTest, HoldThenMovingAwayCancelsItAndNoTap) {
    view->touchesBegan({at(100, 100, 100, 100)});
    ASSERT_TRUE(view->isHoldTimerPending());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !rec.log.empty(); }, 10.0));  // the real 0.5 s timer
    EXPECT_EQ(FVGestureView::GestureHolding, view->gesture());
    // A move of 35 points from the touch-down point is enough to give up the hold, and lifting the
    // finger afterwards must not add a tap.
    view->touchesMoved({at(135, 100, 100, 100)});
    view->touchesEnded({at(135, 100, 135, 100)});
    EXPECT_EQ((std::vector<std::string>{"hold", "cancelHold"}), rec.log);
}

TEST_F(GestureTest, SlideThresholdAndRefusal) {
    // A negative duration turns the hold off, so no timer can cut into the slide.
    view->minHoldDuration = -1;
    view->touchesBegan({at(100, 100, 100, 100)});
    EXPECT_FALSE(view->isHoldTimerPending());
    view->touchesMoved({at(110, 100, 100, 100)});  // exactly 10: not yet
    EXPECT_TRUE(rec.log.empty());
    rec.acceptSlide = false;
    view->touchesMoved({at(120, 100, 110, 100)});  // refused: the start moves here
    EXPECT_EQ((ui::Point{120, 100}), view->touchDownPoint());
    rec.acceptSlide = true;
    view->touchesMoved({at(130, 100, 120, 100)});  // 10 from the new start: not yet
    // 10.5 from the new start at 120 passes the threshold, which must be exceeded and not just
    // reached. It is logged as "slide 130".
    view->touchesMoved({at(130.5, 100, 130, 100)});
    EXPECT_EQ(FVGestureView::GestureSliding, view->gesture());
    view->touchesMoved({at(131, 100, 130.5, 100)});  // sliding: every move is reported
    // A second finger ends the slide.
    view->touchesBegan({at(10, 10, 10, 10, 2)});
    EXPECT_EQ((std::vector<std::string>{"slide 120", "slide 130", "slide 131", "endSlide"}), rec.log);
}

TEST_F(GestureTest, SpreadSignsAndDoubleTap) {
    view->touchesBegan({at(100, 100, 100, 100, 1), at(200, 100, 200, 100, 2)});
    // The fingers go from 100 to 102 points apart, giving 2. The next move brings them back to 100
    // and gives -2, so each report is the change since the last move, not since the start.
    view->touchesMoved({at(99, 100, 100, 100, 1), at(201, 100, 200, 100, 2)});
    EXPECT_EQ(FVGestureView::GestureSpreading, view->gesture());
    view->touchesMoved({at(100, 100, 99, 100, 1), at(200, 100, 201, 100, 2)});
    view->touchesEnded({at(100, 100, 100, 100, 1), at(200, 100, 200, 100, 2)});
    EXPECT_EQ((std::vector<std::string>{"spread 2", "spread -2", "endSpread"}), rec.log);

    rec.log.clear();
    view->minHoldDuration = -1;
    view->touchesBegan({at(50, 50, 50, 50)});
    view->touchesEnded({at(50, 50, 50, 50)});
    // The last argument is the tap count; a count of 2 yields "doubleTap" alone, with no second
    // "tap".
    view->touchesBegan({at(50, 50, 50, 50, 1, 2)});
    view->touchesEnded({at(50, 50, 50, 50, 1, 2)});
    EXPECT_EQ((std::vector<std::string>{"tap", "doubleTap"}), rec.log);
}

TEST_F(GestureTest, NoHoldTimerForADelegateThatDoesNotAnswerHolds) {
    // Leaves a single bit set, so holds and slides count as unanswered.
    rec.calls = FVGestureViewDelegate::DidTapAndHold;
    view->touchesBegan({at(10, 10, 10, 10)});
    EXPECT_FALSE(view->isHoldTimerPending());
    view->touchesMoved({at(60, 10, 10, 10)});  // no slide call answered: nothing
    // The finger is 50 points from where it began, yet this is still a tap, because no slide could
    // start.
    view->touchesEnded({at(60, 10, 60, 10)});
    EXPECT_EQ((std::vector<std::string>{"tap"}), rec.log);
}

}  // namespace
