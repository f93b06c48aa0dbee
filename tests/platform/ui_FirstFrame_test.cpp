/*
 * Checks when work given to afterFirstFrame runs: not at all for an unrealized window, after
 * drawing for a shown one, and from the main loop once drawn. The three calls share one counter.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Settling.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/FirstFrame.h"
#include "platform/ui/Window.h"

TEST(UIFirstFrame, WorkWaitsForTheWindowsFirstFrameAndComesAtOnceAfterIt) {
    ASSERT_TRUE(testsupport::haveDisplay());
    ui::Window window(ui::Rect{0, 0, 320, 240});
    EXPECT_FALSE(ui::hasDrawnFirstFrame(window));
    int waited = 0;
    bool drawnWhenCalled = false;
    // Not realized yet: nothing to wait on, and nothing runs.
    ui::afterFirstFrame(window, [&] { ++waited; });
    window.makeKeyAndVisible();
    ui::afterFirstFrame(window, [&] {
        ++waited;
        drawnWhenCalled = ui::hasDrawnFirstFrame(window);
    });
    EXPECT_EQ(waited, 0) << "never inside the caller's call";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return waited == 1; }, 10));
    EXPECT_TRUE(drawnWhenCalled);
    // Once drawn, from the main loop at the next turn.
    ui::afterFirstFrame(window, [&] { ++waited; });
    EXPECT_EQ(waited, 1);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return waited == 2; }, 10));
    // Lets pending work finish, so a repeated call would show; a count of 3 would also betray the
    // first callback.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(waited, 2) << "each call runs once";
}
