// What stands in depth, in a window drawn by GTK's cairo renderer: the turning page of the
// reading screen in perspective, and pictures, with none of the renderer's placeholders.
#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Artifacts.h"
#include "FVBookScreenView.h"
#include "PictureSupport.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 500;

// A red page crossed by a black band at mid-height.
gfx::Image bandedPage() {
    gfx::Image page = testsupport::solidImage(kWidth, kHeight, 1, 0, 0);
    cairo_t* cr = cairo_create(page.surface());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, kHeight / 2 - 20, kWidth, 40);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(page.surface());
    return page;
}

// The middle row of the black band in a column: the mean of its rows, or -1.
double bandMiddle(const gfx::Image& picture, int x) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        if (testsupport::looksLike(testsupport::pixelAt(picture, x, y), 0, 0, 0, 60)) sum += y, ++n;
    return n ? sum / n : -1;
}

TEST(CairoDepth, TheTurningPageStandsInPerspectiveAndImagesShowAsTheyAre) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, kWidth, kHeight});
    auto screen = std::make_shared<FVBookScreenView>(window->bounds());
    screen->setBackgroundScreenImage(testsupport::solidImage(kWidth, kHeight, 0, 0, 1));
    screen->setPageTurnScreenImage(bandedPage());
    screen->setPageTurnPercent(0.3f);
    window->addSubview(screen);
    auto image = std::make_shared<ui::ImageView>(ui::Rect{10, 10, 60, 40});
    image->setImage(testsupport::redBlueHalves(30, 20));
    window->addSubview(image);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    ASSERT_FALSE(ui::rendererDrawsDepth(window->widget())) << "this program's windows must be drawn by cairo";

    gfx::Image shot;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            shot = window->snapshotImage();
            return shot && testsupport::pixelAt(shot, 40, kHeight - 40).alpha == 255 &&
                   bandMiddle(shot, 40) > 0;
        },
        10.0));
    EXPECT_TRUE(shot.writePNG(testsupport::artifactPath("cairo-page-turn-0.30.png")));

    int placeholders = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) placeholders += testsupport::isPlaceholderPink(testsupport::pixelAt(shot, x, y));
    EXPECT_EQ(0, placeholders);

    // The page lifts about its left edge towards the viewer: its free side shows larger, so
    // the band, level and even on the page, is thicker there.
    int free = 40;
    for (int x = 40; x < kWidth; ++x)
        if (bandMiddle(shot, x) > 0) free = x;
    ASSERT_GT(free, 120) << "the turning page is too narrow";
    auto thickness = [&](int x) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y) n += testsupport::looksLike(testsupport::pixelAt(shot, x, y), 0, 0, 0, 60);
        return n;
    };
    EXPECT_GE(thickness(free - 5), thickness(40) + 2) << "the page shows without perspective";
    EXPECT_TRUE(testsupport::looksLike(testsupport::pixelAt(shot, kWidth - 10, 30), 0, 0, 255, 40))
        << "the coming page shows beside the turning one: "
        << testsupport::describe(testsupport::pixelAt(shot, kWidth - 10, 30));

    // An image view's picture, through a cairo node, keeps its halves in place.
    EXPECT_TRUE(testsupport::looksLike(testsupport::pixelAt(shot, 20, 30), 255, 0, 0, 30))
        << testsupport::describe(testsupport::pixelAt(shot, 20, 30));
    EXPECT_TRUE(testsupport::looksLike(testsupport::pixelAt(shot, 60, 30), 0, 0, 255, 30))
        << testsupport::describe(testsupport::pixelAt(shot, 60, 30));
}

}  // namespace
