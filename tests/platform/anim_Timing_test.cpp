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
