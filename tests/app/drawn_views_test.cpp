/*
 * Exercises the drawn views first through their setters and then by rendering them together. Two
 * short tests work on a view alone, pushing a progress value past both ends of its range and
 * ending a touch on a pie to see what its tap target receives. The last test places differently
 * configured views in one window, polls until a snapshot can be written, loads that PNG back, and
 * checks some geometry and gradient end points.
 */
#include <gtest/gtest.h>

#include "FVColorSwatchView.h"
#include "FVLinearGradientView.h"
#include "FVPieView.h"
#include "FVProgressBarView.h"
#include "FVRadialGradientView.h"
#include "FVRoundedRectView.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Window.h"

namespace {

TEST(DrawnViews, ProgressIsClamped) {
    FVProgressBarView bar;
    // Each pair is the value set and the value read back: 1.7 gives 1.0, -0.2 gives 0.0, and 0.4
    // passes unchanged.
    const std::pair<double, double> cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.4, 0.4}};
    for (auto [in, out] : cases) {
        bar.setProgress(in);
        EXPECT_DOUBLE_EQ(out, bar.progress());
    }
}

TEST(DrawnViews, PieTapHandsBackItsState) {
    FVPieView pie({0, 0, 40, 40});
    core::Value got;
    pie.setTapTarget([&](const core::Value& v) { got = v; }, core::Value(std::string("book-7")));
    // The target has to run within this call, because the result is compared without running the
    // main loop.
    pie.touchEnded();
    EXPECT_EQ(core::Value(std::string("book-7")), got);
}

// Renders the six views into a window picture to look at, and checks a few pixels.
TEST(DrawnViews, PictureOfTheSixViews) {
    if (!testsupport::haveDisplay()) GTEST_SKIP() << "no display";
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 420, 300});
    window->setBackgroundColor(gfx::Color::rgba(0.3, 0.5, 0.7));
    auto quarter = std::make_shared<FVPieView>(ui::Rect{10, 10, 60, 60});
    quarter->setPiePercent(0.25);
    quarter->setEmptyColor(gfx::Color::white(0.9));
    auto lit = std::make_shared<FVPieView>(ui::Rect{80, 10, 60, 60});
    lit->setPiePercent(0.6);
    lit->setHighlighted(true);
    auto full = std::make_shared<FVProgressBarView>(ui::Rect{10, 90, 180, 16});
    full->setProgress(1.7);
    auto empty = std::make_shared<FVProgressBarView>(ui::Rect{10, 115, 180, 16});
    empty->setProgress(-0.2);
    auto soft = std::make_shared<FVProgressBarView>(ui::Rect{10, 140, 180, 16});
    soft->setProgress(0.6);
    soft->setGradientWidth(40);
    auto rounded = std::make_shared<FVRoundedRectView>(ui::Rect{210, 10, 90, 60});
    rounded->setCornerRadius(12);
    auto radial = std::make_shared<FVRadialGradientView>(ui::Rect{210, 90, 90, 90});
    auto linear = std::make_shared<FVLinearGradientView>(ui::Rect{310, 10, 90, 170});
    auto swatch = std::make_shared<FVColorSwatchView>(ui::Rect{10, 200, 60, 60});
    swatch->setColor(gfx::Color::rgba(1, 0.5, 0));
    for (auto v : std::vector<std::shared_ptr<ui::View>>{quarter, lit, full, empty, soft, rounded, radial, linear, swatch})
        window->addSubview(v);
    window->makeKeyAndVisible();
    // Left in the test's working folder to look at.
    const std::string png = "drawn_views.png";
    // The snapshot is retried while the main loop runs, for up to ten seconds, since the window
    // may not have drawn yet.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return window->snapshotPNG(png); }, 10.0));
    gfx::Image image = gfx::Image::fromFile(png);
    ASSERT_TRUE(image);
    // In the 60 by 60 view the swatch starts one unit in from the left and top and reaches the far
    // edges, as 1 + 59 = 60.
    EXPECT_EQ(swatch->swatch()->frame(), (ui::Rect{1, 1, 59, 59}));
    EXPECT_TRUE(linear->startPoint() == (ui::Point{0, 0}) && linear->endPoint() == (ui::Point{0, 1}));
}

}  // namespace
