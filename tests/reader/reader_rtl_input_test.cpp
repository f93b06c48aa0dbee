// A right-to-left book on the reading screen: sideways swipes and finger slides turn the
// other way (the next page lies on the left), while vertical wheel steps keep their meaning.
#include <gtest/gtest.h>

#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVBookTargetPosition.h"
#include "FVGestureView.h"
#include "ReaderScreenTest.h"
#include "TestBookView.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ScrollInput.h"

using readertest::defaults;
using readertest::TestBookOptions;
using readertest::TestBookView;

namespace {

class ReaderRightToLeftTest : public readertest::ReaderScreenTest {
protected:
    // A right-to-left book of three sections of four pages, open on page 2 of section 1.
    void openInTheMiddle() {
        TestBookOptions options;
        options.pagesPerSection = {4, 4, 4};
        options.rightToLeft = true;
        openBook({}, options);
        ASSERT_TRUE(controller_->pageProgressionIsRightToLeft());
        goTo(1, 2);
    }
    void goTo(int section, int page) {
        controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(section, page));
        ASSERT_TRUE(settled());
        ASSERT_EQ(std::make_pair(section, page), where());
    }
    FVGestureView& surface() { return *controller_->outlets().gestureView; }
    ui::ScrollInput& scroll() { return surface().scrollInput(); }
    TestBookView& view() { return *dynamic_cast<TestBookView*>(controller_->bookView().get()); }
    std::pair<int, int> where() const { return {controller_->section(), static_cast<int>(controller_->page())}; }
    bool settled() {
        return core::runMainLoopUntil(
                   [&] { return surface().isUserInteractionEnabled() && controller_->sliding() == 0; }, 10) &&
               rendered(10);
    }
    // A finger drag from a point by dx, in steps, released at its end unless asked not to.
    void drag(ui::Point from, double dx, bool lift = true) {
        auto& feed = surface().pointerFeed();
        feed.pointerPressed(from);
        for (int i = 1; i <= 4; ++i) feed.pointerMoved({from.x + dx * i / 4, from.y});
        if (lift) feed.pointerReleased({from.x + dx, from.y});
    }
};

TEST_F(ReaderRightToLeftTest, SidewaysWheelAndSwipesTurnTheOtherWay) {
    openInTheMiddle();
    struct Case {
        double dx, dy;
        std::pair<int, int> after;
    };
    // Sideways steps name a side of the page; vertical ones keep their meaning.
    const Case cases[] = {{1, 0, {1, 1}}, {-1, 0, {1, 3}}, {0, 1, {1, 3}}, {0, -1, {1, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        goTo(1, 2);
        EXPECT_TRUE(scroll().wheelStep(c.dx, c.dy));
        ASSERT_TRUE(settled());
        EXPECT_EQ(c.after, where());
    }

    goTo(1, 2);
    scroll().touchpadBegan();
    for (int i = 0; i < 30; ++i) scroll().touchpadMoved(-10, 1);
    scroll().touchpadEnded();
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 3), where()) << "a leftward swipe turns forward, once";
    scroll().touchpadBegan();
    for (int i = 0; i < 30; ++i) scroll().touchpadMoved(10, 0);
    scroll().touchpadEnded();
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 2), where()) << "a rightward one backward";
}

TEST_F(ReaderRightToLeftTest, ADragToTheRightTurnsForward) {
    openInTheMiddle();
    // Without an effect the release turns.
    drag({300, 500}, 80, false);
    EXPECT_EQ(12, controller_->sliding()) << "a drag to the right is a forward slide";
    surface().pointerFeed().pointerReleased({380, 500});
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 3), where());
    drag({500, 500}, -80, false);
    EXPECT_EQ(20, controller_->sliding()) << "a drag to the left a backward one";
    surface().pointerFeed().pointerReleased({420, 500});
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 2), where());

    // The curl keeps its drawing: the page turns away as the finger goes right.
    defaults().setPageEffect(std::string("Curl"));
    defaults().setTransitionDuration(0.1);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 5));
    drag({200, 500}, 192, false);
    EXPECT_EQ(12, controller_->sliding());
    EXPECT_NEAR(0.25, controller_->outlets().bookSnapshotView->pageTurnPercent(), 1e-6);
    EXPECT_EQ(-768, view().offset()) << "the next page waits under the curl";
    // Back toward where it started: the release springs back.
    surface().pointerFeed().pointerMoved({380, 500});
    EXPECT_EQ(12 | 32, controller_->sliding());
    surface().pointerFeed().pointerReleased({380, 500});
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 2), where()) << "the page sprang back";

    // The slide effect moves the page by the mirrored distance.
    defaults().setPageEffect(std::string("Slide"));
    drag({200, 500}, 100, false);
    EXPECT_EQ(-100, view().offset());
    surface().pointerFeed().pointerReleased({300, 500});
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(1, 3), where());
    EXPECT_EQ(0.0, view().offset());
}

TEST_F(ReaderRightToLeftTest, NoSlidePastTheEndsOfTheBook) {
    openInTheMiddle();
    goTo(0, 1);
    drag({600, 500}, -80);
    EXPECT_EQ(0, controller_->sliding()) << "backward, to the left, on the first page";
    goTo(2, 4);
    drag({200, 500}, 80);
    EXPECT_EQ(0, controller_->sliding()) << "forward, to the right, on the last page";
    ASSERT_TRUE(testsupport::waitUntilIdle());
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::make_pair(2, 4), where());
}

}  // namespace
