// The modal flip where the window's renderer cannot draw depth: the turning screen narrows
// about its vertical middle, flat, and nothing is drawn as the cairo renderer's placeholder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "Artifacts.h"
#include "PictureSupport.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/FlipTransition.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace {

using testsupport::Pixel;

constexpr int kWidth = 320;
constexpr int kHeight = 480;

struct Rgb {
    int red, green, blue;
};

// Where a screen of one colour lies along a row of the picture: its first and last pixel.
struct Band {
    int left = -1, right = -1;
    int width() const { return left < 0 ? 0 : right - left + 1; }
};

Band bandAlong(const gfx::Image& picture, int y, Rgb colour) {
    Band band;
    for (int x = 0; x < picture.width(); ++x)
        if (testsupport::looksLike(testsupport::pixelAt(picture, x, y), colour.red, colour.green, colour.blue, 24)) {
            if (band.left < 0) band.left = x;
            band.right = x;
        }
    return band;
}

// What is wrong with a picture of the turn in which the screen of that colour is narrowed:
// the band must be one piece, as wide on the top, middle and bottom rows (no perspective),
// with as much black beside it on the left as on the right.
std::string flatTurnProblems(const gfx::Image& picture, Rgb colour) {
    const Band middle = bandAlong(picture, kHeight / 2, colour);
    for (int y : {8, kHeight - 8}) {
        const Band row = bandAlong(picture, y, colour);
        if (std::abs(row.left - middle.left) > 1 || std::abs(row.right - middle.right) > 1)
            return "row " + std::to_string(y) + " spans " + std::to_string(row.left) + "-" + std::to_string(row.right) +
                   ", the middle row " + std::to_string(middle.left) + "-" + std::to_string(middle.right);
    }
    for (int x = middle.left; x <= middle.right; ++x)
        if (!testsupport::looksLike(testsupport::pixelAt(picture, x, kHeight / 2), colour.red, colour.green,
                                    colour.blue, 24))
            return "the band has a gap at x " + std::to_string(x);
    const int leftMargin = middle.left;
    const int rightMargin = kWidth - 1 - middle.right;
    if (std::abs(leftMargin - rightMargin) > 2)
        return "margins " + std::to_string(leftMargin) + " and " + std::to_string(rightMargin) + " differ";
    const Pixel beside = testsupport::pixelAt(picture, leftMargin / 2, kHeight / 2);
    if (!testsupport::looksLike(beside, 0, 0, 0, 16)) return "beside the screen: " + testsupport::describe(beside);
    return {};
}

// The first placeholder pixel of the picture, described; empty when there is none.
std::string placeholderIn(const gfx::Image& picture) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (testsupport::isPlaceholderPink(testsupport::pixelAt(picture, x, y)))
                return "placeholder pink at " + std::to_string(x) + "," + std::to_string(y);
    return {};
}

TEST(CairoFlipTransition, TheScreenTurnsFlatAboutItsMiddleWithoutPlaceholders) {
    FOLIVO_REQUIRE_DISPLAY();
    const Rgb blue{51, 102, 230}, orange{230, 128, 26};
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, kWidth, kHeight});
    auto below = std::make_shared<ui::View>(window->bounds());
    below->setBackgroundColor(gfx::Color::rgba(blue.red / 255.0, blue.green / 255.0, blue.blue / 255.0));
    auto modal = std::make_shared<ui::View>(window->bounds());
    modal->setBackgroundColor(gfx::Color::rgba(orange.red / 255.0, orange.green / 255.0, orange.blue / 255.0));
    window->addSubview(below);
    window->addSubview(modal);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    // The coming screen lies on top before the turn.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            return testsupport::looksLike(testsupport::pixelAt(window->snapshotImage(), kWidth / 2, kHeight / 2),
                                          orange.red, orange.green, orange.blue, 24);
        },
        10.0));
    ASSERT_FALSE(ui::rendererDrawsDepth(window->widget())) << "this program's windows must be drawn by cairo";

    // Slow enough for several pictures of each half of the turn on a busy machine.
    bool done = false;
    ui::FlipTransition::play(
        modal, below, window->bounds(), true, [&](bool) { done = true; }, 3.0);
    struct Half {
        Rgb colour;
        const char* name;
        gfx::Image narrowed;
    };
    Half halves[] = {{blue, "leaving", {}}, {orange, "coming", {}}};
    int pictures = 0;
    std::string placeholder;
    // Each picture is taken as a frame of the turn has been drawn: in between, the turn has
    // asked for a new layout and the window has no picture to give.
    std::function<void()> look = [&] {
        const gfx::Image shot = window->snapshotImage();
        if (!shot) return;
        ++pictures;
        if (placeholder.empty()) placeholder = placeholderIn(shot);
        for (Half& half : halves) {
            const int width = bandAlong(shot, kHeight / 2, half.colour).width();
            if (!half.narrowed && width > kWidth / 5 && width < kWidth * 4 / 5) half.narrowed = shot;
        }
    };
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gtkWindow()));
    ASSERT_TRUE(clock);
    const gulong painted =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](std::function<void()>* f) { (*f)(); }), &look);
    const bool ended = core::runMainLoopUntil([&] { return done; }, 20.0);
    g_signal_handler_disconnect(clock, painted);
    ASSERT_TRUE(ended) << "the flip did not end";
    EXPECT_TRUE(placeholder.empty()) << placeholder << " (among " << pictures << " pictures)";
    for (const Half& half : halves) {
        SCOPED_TRACE(half.name);
        ASSERT_TRUE(half.narrowed) << "no picture of the " << half.name << " screen half turned, among " << pictures;
        EXPECT_EQ("", flatTurnProblems(half.narrowed, half.colour));
        EXPECT_EQ("", placeholderIn(half.narrowed));
        half.narrowed.writePNG(testsupport::artifactPath(std::string("cairo-flip-") + half.name + ".png"));
    }
    // Afterwards the coming screen is back in the window, whole.
    EXPECT_EQ(window.get(), modal->superview().get());
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            return testsupport::looksLike(testsupport::pixelAt(window->snapshotImage(), 4, kHeight / 2), orange.red,
                                          orange.green, orange.blue, 24);
        },
        10.0));
}

}  // namespace
