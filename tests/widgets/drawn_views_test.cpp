/*
 * Checks the small drawn views in two ways: by calling them directly, and by looking at pixels of
 * a rendered window. The first two tests need no window and cover clamping and the tap callback.
 * The picture test lays out pies, bars, gradients, a rounded rectangle and a swatch, saves a
 * snapshot as PNG, loads it back and samples points whose colour follows from the settings.
 * Positions in the sampling code come from the views' frames, so moving a view mostly carries its
 * checks along; the outline check of the empty pie has its position written out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BuildConfig.h"
#include "FVColorSwatchView.h"
#include "FVLinearGradientView.h"
#include "FVPieView.h"
#include "FVProgressBarView.h"
#include "FVRadialGradientView.h"
#include "FVRoundedRectView.h"
#include "PictureSupport.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Window.h"

namespace {

TEST(DrawnViews, ProgressIsClamped) {
    FVProgressBarView bar;
    // Each pair is the value set and the value expected back: 1.7 is cut to 1.0, -0.2 is raised to
    // 0.0, and 0.4 passes unchanged.
    const std::pair<double, double> cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.4, 0.4}};
    for (auto [in, out] : cases) {
        bar.setProgress(in);
        EXPECT_DOUBLE_EQ(out, bar.progress());
    }
}

TEST(DrawnViews, PieTapHandsBackItsState) {
    FVPieView pie({0, 0, 40, 40});
    core::Value got;
    // The state is given along with the callback and must come back untouched, so one callback can
    // serve several pies.
    pie.setTapTarget([&](const core::Value& v) { got = v; }, core::Value(std::string("book-7")));
    pie.touchEnded();
    EXPECT_EQ(core::Value(std::string("book-7")), got);
}

// Renders the six views into a window picture to look at, and checks a few pixels.
TEST(DrawnViews, PictureOfTheSixViews) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 420, 300});
    window->setBackgroundColor(gfx::Color::rgba(0.3, 0.5, 0.7));
    auto quarter = std::make_shared<FVPieView>(ui::Rect{10, 10, 60, 60});
    quarter->setPiePercent(0.25);
    quarter->setEmptyColor(gfx::Color::white(0.9));
    auto lit = std::make_shared<FVPieView>(ui::Rect{80, 10, 60, 60});
    lit->setPiePercent(0.6);
    lit->setHighlighted(true);
    auto fullPie = std::make_shared<FVPieView>(ui::Rect{150, 10, 60, 60});
    fullPie->setPiePercent(1.0);
    auto emptyPie = std::make_shared<FVPieView>(ui::Rect{150, 200, 60, 60});
    emptyPie->setPiePercent(0.0);
    emptyPie->setEmptyColor(gfx::Color::white(0.9));
    auto full = std::make_shared<FVProgressBarView>(ui::Rect{10, 90, 180, 16});
    // Out of range on purpose, like the bar below it, so the picture also shows how clamped values
    // are drawn.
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
    for (auto v : std::vector<std::shared_ptr<ui::View>>{quarter, lit, fullPie, emptyPie, full, empty, soft, rounded, radial,
                                                                     linear, swatch})
        window->addSubview(v);
    window->makeKeyAndVisible();
    // Kept in the build tree for a person to look at.
    const std::string png = std::string(FOLIVO_BINARY_DIR) + "/artifacts/drawn-views.png";
    // The folder must exist before the snapshot is written into it.
    core::Paths::createDirectories(core::Paths::deletingLastComponent(png));
    // The snapshot is tried again until it succeeds, since a window just made visible may not have
    // been drawn yet.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return window->snapshotPNG(png); }, 10.0));
    gfx::Image image = gfx::Image::fromFile(png);
    ASSERT_TRUE(image);
    // A point of a 60-point pie at the frame's origin, half the radius out from the centre, the
    // angle clockwise from twelve o'clock.
    auto inPie = [&](const ui::Rect& frame, double degrees) {
        // Sine gives x and minus cosine gives y, because y grows downwards. With r at 14, 0
        // degrees lands at (30, 16) within the frame and 90 degrees at (44, 30).
        const double a = degrees * M_PI / 180, r = 14;
        return testsupport::pixelAt(image, int(frame.x() + 30 + r * std::sin(a)), int(frame.y() + 30 - r * std::cos(a)));
    };
    // Each share times 255, rounded up from the half: 76.5, 127.5 and 178.5.
    const int background[] = {77, 128, 179};  // the window's 0.3, 0.5, 0.7
    // The angles go right round and include 10 degrees either side of twelve o'clock, where a full
    // or empty pie could show a seam.
    for (double degrees : {10.0, 100.0, 190.0, 280.0, 350.0}) {
        SCOPED_TRACE(degrees);
        auto p = inPie(fullPie->frame(), degrees);
        EXPECT_TRUE(testsupport::looksLike(p, 0, 0, 0)) << "full pie: " << testsupport::describe(p);
        p = inPie(emptyPie->frame(), degrees);
        // The empty colour is white at 0.9, and 0.9 times 255 is 229.5, hence 230.
        EXPECT_TRUE(testsupport::looksLike(p, 230, 230, 230)) << "empty pie: " << testsupport::describe(p);
    }
    // The empty pie still has its dark outline (its top edge, 1 point in).
    auto rim = testsupport::pixelAt(image, 150 + 30, 200 + 1);
    EXPECT_TRUE(rim.alpha == 255 && rim.red < 100) << "outline: " << testsupport::describe(rim);
    // A quarter: filled from twelve to three o'clock, the empty colour beyond.
    auto p = inPie(quarter->frame(), 45);
    // A quarter spans 0 to 90 degrees, so 45 lies well inside it and 200 well beyond, away from
    // the blended edges.
    EXPECT_TRUE(testsupport::looksLike(p, 0, 0, 0)) << "quarter, filled: " << testsupport::describe(p);
    p = inPie(quarter->frame(), 200);
    EXPECT_TRUE(testsupport::looksLike(p, 230, 230, 230)) << "quarter, empty: " << testsupport::describe(p);
    // Highlighted: white share and outline, the window showing through where nothing is filled.
    p = inPie(lit->frame(), 100);
    // A share of 0.6 ends at 216 degrees, so 100 is filled and 300, sampled below, is not.
    EXPECT_TRUE(testsupport::looksLike(p, 255, 255, 255)) << "highlighted, filled: " << testsupport::describe(p);
    p = testsupport::pixelAt(image, int(lit->frame().x()) + 30, int(lit->frame().y()) + 1);
    EXPECT_TRUE(testsupport::looksLike(p, 255, 255, 255, 60)) << "highlighted, outline: " << testsupport::describe(p);
    p = inPie(lit->frame(), 300);
    // No empty colour was set on this pie, so the window's own background is expected here.
    EXPECT_TRUE(testsupport::looksLike(p, background[0], background[1], background[2]))
        << "highlighted, unfilled: " << testsupport::describe(p);

    // The inner swatch starts 1 point in and reaches the far edge of the 60-point view, as 1 + 59
    // = 60.
    EXPECT_EQ(swatch->swatch()->frame(), (ui::Rect{1, 1, 59, 59}));
    // The test sets neither point, so these are the defaults: a gradient running straight from top
    // to bottom.
    EXPECT_TRUE(linear->startPoint() == (ui::Point{0, 0}) && linear->endPoint() == (ui::Point{0, 1}));
}

}  // namespace
