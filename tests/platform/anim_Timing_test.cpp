// Animation pacing and the ticker that drives animations with or without a frame clock.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/anim/FrameTicker.h"
#include "platform/anim/TimingFunction.h"
#include "platform/core/MainLoop.h"

namespace {

struct Curve {
    const char* name;
    anim::TimingFunction fn;
    double atHalf;  // expected progress at half time (within 0.01)
};

TEST(AnimTimingFunction, CurvesHaveTheirShape) {
    const Curve curves[] = {
        {"linear", anim::TimingFunction::linear(), 0.5},
        {"easeIn", anim::TimingFunction::easeIn(), 0.3153},
        {"easeOut", anim::TimingFunction::easeOut(), 0.6847},
        {"easeInEaseOut", anim::TimingFunction::easeInEaseOut(), 0.5},
    };
    for (const auto& c : curves) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(0.0, c.fn.evaluate(0.0));
        EXPECT_DOUBLE_EQ(1.0, c.fn.evaluate(1.0));
        EXPECT_DOUBLE_EQ(0.0, c.fn.evaluate(-1.0));
        EXPECT_DOUBLE_EQ(1.0, c.fn.evaluate(2.0));
        EXPECT_NEAR(c.atHalf, c.fn.evaluate(0.5), 0.01);
        double last = 0.0;
        for (int i = 1; i <= 100; ++i) {
            const double v = c.fn.evaluate(i / 100.0);
            EXPECT_GE(v + 1e-9, last);
            last = v;
        }
    }
}

// A ticker must end whether a frame clock ticks (a shown window), or not (no widget,
// a widget that is not shown).
TEST(AnimFrameTicker, FinishesWithAndWithoutFrameClock) {
    FOLIVO_REQUIRE_DISPLAY();
    GtkWidget* window = gtk_window_new();
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(window); }, 10.0));
    GtkWidget* unshown = g_object_ref_sink(gtk_label_new("x"));

    struct Case {
        const char* name;
        GtkWidget* widget;
    } cases[] = {{"mapped window", window}, {"no widget", nullptr}, {"unmapped widget", unshown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int steps = 0, finished = 0;
        double lastT = 0.0;
        auto ticker = anim::FrameTicker::start(
            c.widget, 0.15,
            [&](double t) {
                ++steps;
                EXPECT_GE(t, lastT);
                lastT = t;
            },
            [&] { ++finished; });
        ticker.reset();  // it keeps itself alive while running
        EXPECT_TRUE(core::runMainLoopUntil([&] { return finished > 0; }, 10));
        // A second finish would come by the next fallback step or frame.
        ASSERT_TRUE(testsupport::waitPastTimers(0.05));
        if (c.widget == window) ASSERT_TRUE(testsupport::waitForFrames(window, 2));
        EXPECT_EQ(1, finished);
        EXPECT_GE(steps, 2);
        EXPECT_DOUBLE_EQ(1.0, lastT);
    }
    g_object_unref(unshown);
    gtk_window_destroy(GTK_WINDOW(window));
}

// A ticker told to end on the frame nearest its end shows the end on a frame that comes a
// little before it, when the frame after would come later past it. The step on one frame is
// kept busy until just short of the end: that frame took longer than the little left, so the
// next one is the nearest and ends the ticker. Ending only past the end would take one more.
TEST(AnimFrameTicker, EndsOnTheFrameNearestItsEnd) {
    FOLIVO_REQUIRE_DISPLAY();
    GtkWidget* window = gtk_window_new();
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(window); }, 10.0));
    constexpr double kDuration = 0.3;
    bool held = false;
    // A frame must come with between 22 and 40 ms left: a busy machine may miss the window.
    for (int attempt = 0; attempt < 10 && !held; ++attempt) {
        int steps = 0, stepsAfterHold = 0, finished = 0;
        double lastT = 0.0;
        gint64 start = 0;
        auto ticker = anim::FrameTicker::start(
            window, kDuration,
            [&](double t) {
                ++steps;
                lastT = t;
                const gint64 now = g_get_monotonic_time();
                if (start == 0) start = now - static_cast<gint64>(t * kDuration * 1e6);
                if (held) {
                    ++stepsAfterHold;
                    return;
                }
                const gint64 left = start + static_cast<gint64>(kDuration * 1e6) - now;
                if (steps < 3 || left < 22000 || left > 40000) return;
                held = true;
                while (g_get_monotonic_time() < start + static_cast<gint64>(kDuration * 1e6) - 6000) {
                }
            },
            [&] { ++finished; });
        ticker->endOnNearestFrame();
        ticker.reset();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return finished > 0; }, 10));
        if (!held) continue;
        EXPECT_EQ(1, stepsAfterHold) << "the frame after the held one ends the ticker";
        EXPECT_DOUBLE_EQ(1.0, lastT);
        EXPECT_EQ(1, finished);
    }
    EXPECT_TRUE(held) << "no frame came with the end near enough";
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST(AnimFrameTicker, CancelStopsWithoutFinishing) {
    int steps = 0, finished = 0;
    auto ticker = anim::FrameTicker::start(nullptr, 0.1, [&](double) { ++steps; }, [&] { ++finished; });
    ticker->cancel();
    EXPECT_FALSE(ticker->isRunning());
    ASSERT_TRUE(testsupport::waitPastTimers(0.2));  // past the ticker's own end
    EXPECT_EQ(0, steps);
    EXPECT_EQ(0, finished);

    // Cancelling from inside a step is allowed too.
    std::shared_ptr<anim::FrameTicker> self;
    self = anim::FrameTicker::start(nullptr, 1.0, [&](double) { ++steps; self->cancel(); }, [&] { ++finished; });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return steps > 0; }, 10));
    ASSERT_TRUE(testsupport::waitPastTimers(0.2));
    EXPECT_EQ(1, steps);
    EXPECT_EQ(0, finished);
}

}  // namespace
