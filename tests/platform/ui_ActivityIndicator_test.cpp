// The activity indicator: twelve spokes, the leading one darkest, turned a spoke at a time, and a
// frame of the window only when it turns.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <string>

#include "Artifacts.h"
#include "PictureSupport.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Window.h"

namespace {

// How dark a pixel is, 0 (white) to 765 (black).
int darkness(const testsupport::Pixel& p) { return 765 - p.red - p.green - p.blue; }

TEST(UiActivityIndicator, TurnsASpokeAtATimeAndDrawsTheWindowOnlyWhenItTurns) {
    FOLIVO_REQUIRE_DISPLAY();
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::rgba(1, 1, 1));
    // On a white card, as on the reading screen's loading page.
    auto card = std::make_shared<ui::View>(ui::Rect{40, 40, 37, 37});
    card->setBackgroundColor(gfx::Color::rgba(1, 1, 1));
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    spinner->setFrame({0, 0, 37, 37});
    card->addSubview(spinner);
    window->addSubview(card);
    window->makeKeyAndVisible();
    // The frames counted are the spinner's own: the window's first frames (its map, its size, its
    // exposure, which a loaded machine spreads over a while) are all drawn before it starts.
    ASSERT_TRUE(testsupport::waitUntilSettled(*window));
    EXPECT_TRUE(spinner->isHidden());  // hidden while stopped
    EXPECT_FALSE(spinner->isAnimating());

    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(spinner->isAnimating());
    // Frames drawn while it turns, from its first step on (showing it asks for a frame of its
    // own): one a step at most (and a couple to spare), never one at every frame as a continuous
    // turn asks. Each frame is noted with the step it showed, for the message.
    struct Counting {
        ui::ActivityIndicatorView* spinner;
        int frames = 0;
        std::string drawn;
    } counting{spinner.get()};
    const int first = spinner->step();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return spinner->step() != first; }, 10));
    int steps = 0, last = spinner->step();
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gtkWindow()));
    ASSERT_NE(nullptr, clock);
    const gulong counter = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Counting* c) {
                                                        ++c->frames;
                                                        c->drawn += std::to_string(c->spinner->step()) + " ";
                                                    }),
                                                    &counting);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            if (spinner->step() != last) {
                last = spinner->step();
                ++steps;
            }
            return steps >= 6;
        },
        10));
    g_signal_handler_disconnect(clock, counter);
    EXPECT_LE(counting.frames, steps + 3)
        << counting.frames << " frames for " << steps << " steps; the steps they showed: " << counting.drawn;

    // Stopped where it stands (and kept shown), the leading spoke is the darkest, the one after
    // it (the oldest) the lightest.
    spinner->setHidesWhenStopped(false);
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    // The picture is of what the window last drew: a frame after the last step.
    int drawn = 0;
    const gulong after = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &drawn);
    card->setNeedsDisplay();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return drawn > 0; }, 10));
    g_signal_handler_disconnect(clock, after);
    const gfx::Image image = card->snapshotImage();
    ASSERT_TRUE(image);
    image.writePNG(testsupport::artifactPath("activity-indicator.png"));
    const int step = spinner->step();
    auto spokeTip = [&](int spoke) {
        const double angle = 2.0 * M_PI * spoke / ui::ActivityIndicatorView::Spokes - M_PI / 2.0;
        const double r = 37.0 / 2.0 * 0.75;
        return testsupport::pixelAt(image, static_cast<int>(18.5 + std::cos(angle) * r),
                                    static_cast<int>(18.5 + std::sin(angle) * r));
    };
    const auto leading = spokeTip(step);
    const auto oldest = spokeTip((step + 1) % ui::ActivityIndicatorView::Spokes);
    EXPECT_GT(darkness(leading), darkness(oldest) + 60)
        << testsupport::describe(leading) << " against " << testsupport::describe(oldest);
    EXPECT_GT(darkness(oldest), 30) << testsupport::describe(oldest);  // faded, still there
    EXPECT_TRUE(testsupport::looksLike(testsupport::pixelAt(image, 18, 18), 255, 255, 255));  // the hub is empty

    spinner->setHidesWhenStopped(true);
    EXPECT_TRUE(spinner->isHidden());
}

}  // namespace
