// The scroll view: zooming a subview, dragging past the edges, and what its delegate hears.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace {

class Listener : public ui::ScrollViewDelegate {
public:
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return zoomed; }
    void scrollViewDidScroll(ui::ScrollView& s) override {
        ++scrolls;
        if (s.isTracking()) ++trackingScrolls;
    }
    void scrollViewDidEndDragging(ui::ScrollView&, bool) override { ++dragEnds; }
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) override { zoomEnds.push_back(scale); }
    ui::View* zoomed = nullptr;
    int scrolls = 0, trackingScrolls = 0, dragEnds = 0;
    std::vector<double> zoomEnds;
};

class UiScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 300, 300});
        scroll = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, 200, 100});
        content = std::make_shared<ui::View>(ui::Rect{0, 0, 200, 100});
        scroll->addSubview(content);
        window->addSubview(scroll);
        window->makeKeyAndVisible();
        listener.zoomed = content.get();
        scroll->setDelegate(&listener);
        scroll->setMinimumZoomScale(1);
        scroll->setMaximumZoomScale(4);
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<ui::View> content;
    Listener listener;
};

TEST_F(UiScrollViewTest, ZoomToRectScalesAndCentresWithinTheRange) {
    struct Case {
        ui::Rect rect;
        double scale;
        ui::Point offset;
    };
    const Case cases[] = {
        {{50, 25, 100, 50}, 2, {100, 50}},   // the middle, twice as large
        {{0, 0, 20, 10}, 4, {0, 0}},         // beyond the maximum: clamped, at the corner
        {{150, 75, 50, 25}, 4, {600, 300}},  // the bottom right corner
        {{0, 0, 400, 200}, 1, {0, 0}},       // below the minimum
    };
    for (const auto& c : cases) {
        scroll->zoomToRect(c.rect, false);
        EXPECT_DOUBLE_EQ(c.scale, scroll->zoomScale());
        EXPECT_EQ(c.offset, scroll->contentOffset());
        EXPECT_EQ((ui::Size{200 * c.scale, 100 * c.scale}), scroll->contentSize());
        // The zoomed view grows from the content's origin.
        EXPECT_EQ((ui::Rect{0, 0, 200 * c.scale, 100 * c.scale}), content->frame());
    }
    EXPECT_TRUE(listener.zoomEnds.empty());  // only animated or user zooms end with a call
}

TEST_F(UiScrollViewTest, AnimatedZoomEndsWithTheDelegateCall) {
    scroll->setZoomScale(3, true);
    EXPECT_TRUE(scroll->isAnimating());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !listener.zoomEnds.empty(); }, 10.0));
    EXPECT_EQ(std::vector<double>{3.0}, listener.zoomEnds);
    EXPECT_GT(listener.scrolls, 1);  // every step is told
    // Zooming to where it already is: nothing to animate, nobody told.
    scroll->setZoomScale(3, true);
    EXPECT_FALSE(scroll->isAnimating());
    EXPECT_EQ(1u, listener.zoomEnds.size());

    listener.zoomEnds.clear();
    scroll->userZoom(0.5, {0, 0});  // a pinch about the top-left corner
    EXPECT_TRUE(scroll->isZooming());
    EXPECT_DOUBLE_EQ(1.5, scroll->zoomScale());
    scroll->userEndZooming();
    EXPECT_EQ(std::vector<double>{1.5}, listener.zoomEnds);
}

TEST_F(UiScrollViewTest, DragPastTheEdgeAtHalfSpeedThenSpringBack) {
    scroll->zoomToRect({0, 0, 100, 50}, false);  // zoom 2: the content is 400 x 200
    scroll->userBeginDragging();
    scroll->userDragBy(-50, 0);  // inside: the content follows the pointer
    EXPECT_EQ((ui::Point{50, 0}), scroll->contentOffset());
    scroll->userDragBy(80, 0);  // 30 past the left edge: half of those
    EXPECT_EQ((ui::Point{-15, 0}), scroll->contentOffset());
    EXPECT_TRUE(scroll->isTracking());
    EXPECT_GT(listener.trackingScrolls, 0);
    scroll->userEndDragging();
    EXPECT_FALSE(scroll->isTracking());
    EXPECT_EQ(1, listener.dragEnds);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !scroll->isAnimating(); }, 10.0));
    EXPECT_EQ((ui::Point{0, 0}), scroll->contentOffset());

    scroll->setBounces(false);
    scroll->userDragBy(80, 80);
    EXPECT_EQ((ui::Point{0, 0}), scroll->contentOffset());
    scroll->userEndDragging();
}

}  // namespace
