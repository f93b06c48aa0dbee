// The zoomable picture: its zoom range, double taps in and out, and page moves by double tap
// and by dragging past an edge, each ending with the zoom-complete action.
#include <gtest/gtest.h>

#include "FVZoomableImageView.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"

namespace {

class ZoomViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 300});
        view = std::make_shared<FVZoomableImageView>(ui::Rect{0, 0, 300, 300});
        window->addSubview(view);
        window->makeKeyAndVisible();
        view->setZoomCompleteAction([this](FVZoomableImageView&) { ++completed; });
    }
    void doubleTap(double x, double y) { view->gestureViewDidDoubleTapAtPoint(view->contentView(), {x, y}); }
    bool settled() { return !view->scrollView().isAnimating(); }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVZoomableImageView> view;
    int completed = 0;
};

TEST_F(ZoomViewTest, ZoomRangeFollowsTheImage) {
    struct Case {
        int w, h;
        double top;
        double maxZoom;
    };
    const Case cases[] = {
        {0, 0, 0, 1.0},        // no image: no zoom
        {200, 100, 0, 2.0},    // fits: twice its own size at most
        {600, 300, 0, 4.0},    // wider than the view: fitted at 1/2
        {300, 900, 0, 6.0},    // taller: fitted at 1/3
        {300, 900, 100, 9.0},  // margins shrink the picture's room to 200 high: fitted at 2/9
    };
    for (const auto& c : cases) {
        view->setTopMargin(0);
        view->setImage(c.w ? gfx::Image::blank(c.w, c.h) : gfx::Image());
        view->setTopMargin(c.top);
        EXPECT_EQ(c.top, view->topMargin());
        EXPECT_EQ(0, view->bottomMargin());
        EXPECT_NEAR(c.maxZoom, view->scrollView().maximumZoomScale(), 1e-9) << c.w << "x" << c.h;
        EXPECT_EQ(c.w ? 1.0 : 1.0, view->scrollView().minimumZoomScale());
    }
}

TEST_F(ZoomViewTest, DoubleTapZoomsInThenOutWithAPageMove) {
    view->setImage(gfx::Image::blank(600, 600));  // maximum zoom 4
    doubleTap(150, 150);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return settled(); }, 10.0));
    EXPECT_DOUBLE_EQ(4.0, view->zoomScale());
    EXPECT_EQ(0, completed);  // zoomed in: nothing to complete

    doubleTap(250, 150);  // the right third
    EXPECT_EQ(1, view->moveToPage());
    EXPECT_DOUBLE_EQ(4.0, view->lastZoomScale());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return completed == 1; }, 10.0));
    EXPECT_DOUBLE_EQ(1.0, view->zoomScale());
    EXPECT_EQ((ui::Point{0, 0}), view->scrollView().frame().origin);

    // The middle third zooms out without a page move.
    view->setZoomScale(2.0);
    doubleTap(150, 10);
    EXPECT_EQ(0, view->moveToPage());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return completed == 2; }, 10.0));
}

TEST_F(ZoomViewTest, DraggingPastAnEdgeAsksForAPage) {
    view->setImage(gfx::Image::blank(300, 300));
    struct Case {
        double dx;
        int move;
    };
    // 7% of 300 is 21 points; past the edge the picture moves at half the pointer's speed.
    const Case cases[] = {{40, 0}, {44, -1}, {-44, 1}};
    for (const auto& c : cases) {
        view->setMoveToPage(0);
        const int before = completed;
        ui::ScrollView& s = view->scrollView();
        s.userBeginDragging();
        s.userDragBy(c.dx, 0);
        s.userEndDragging();
        EXPECT_EQ(c.move, view->moveToPage()) << c.dx;
        ASSERT_TRUE(core::runMainLoopUntil([&] { return settled(); }, 10.0));
        EXPECT_EQ((ui::Point{0, 0}), s.contentOffset());
        if (c.move) ASSERT_TRUE(core::runMainLoopUntil([&] { return completed == before + 1; }, 10.0));
    }
}

}  // namespace
