#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <vector>

#include "Settling.h"
#include "platform/core/FrameCoalescer.h"
#include "platform/core/MainLoop.h"

using core::FrameCoalescer;

TEST(CoreFrameCoalescer, ABurstOfRequestsMakesOneCallThatSeesTheLastState) {
    int state = 0;
    std::vector<int> seen;
    FrameCoalescer coalescer([&] { seen.push_back(state); });
    for (state = 1; state <= 50; ++state) coalescer.request();
    state = 50;
    // Never inside the caller's own call.
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(coalescer.pending());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !seen.empty(); }, 10));
    // A second call would come within a frame.
    ASSERT_TRUE(testsupport::waitPastTimers(0.05));
    EXPECT_EQ(seen, std::vector<int>{50});
    EXPECT_FALSE(coalescer.pending());
}

TEST(CoreFrameCoalescer, CallsComeAtMostOnceAFrameOrOnceTheGivenPeriod) {
    for (const std::int64_t period : {FrameCoalescer::FrameMicroseconds, std::int64_t{100000}}) {
        std::vector<std::int64_t> at;
        FrameCoalescer coalescer([&] { at.push_back(g_get_monotonic_time()); }, period);
        // A request after each call, as a stream of notifications would make.
        auto ticker = core::Timer::scheduled(0.001, true, [&](core::Timer&) { coalescer.request(); });
        ASSERT_TRUE(core::runMainLoopUntil([&] { return at.size() >= 4; }, 10)) << period;
        ticker->invalidate();
        for (std::size_t i = 1; i < at.size(); ++i)
            EXPECT_GE(at[i] - at[i - 1], period - 1000) << "period " << period << ", call " << i;
    }
}

TEST(CoreFrameCoalescer, RunningNowOrCancellingDropsTheWaitingCallAndDestructionIsSafe) {
    int calls = 0;
    {
        FrameCoalescer coalescer([&] { ++calls; });
        coalescer.request();
        coalescer.requestOrRunNow(false);  // the caller may not wait: the work is done now, once
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(coalescer.pending());
        coalescer.requestOrRunNow(true);
        EXPECT_TRUE(coalescer.pending());
        coalescer.cancel();
        EXPECT_FALSE(coalescer.pending());
        coalescer.request();
    }  // gone with a request waiting
    ASSERT_TRUE(testsupport::waitPastTimers(0.1));  // past the frame the request waited for
    EXPECT_EQ(calls, 1);
}
