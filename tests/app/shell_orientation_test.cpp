// The device's orientation notifications belong to the run that began them: a run that ends
// leaves them off, so the next run in the same process reads its own window's shape.
#include <gtest/gtest.h>

#include "SimulatedRun.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Device.h"

namespace {

using testsupport::SimulatedRun;
using ShellOrientationTest = testsupport::FreshInstallTest;

TEST_F(ShellOrientationTest, EachRunEndsTheNotificationsItBegan) {
    ASSERT_FALSE(ui::Device::current().isGeneratingDeviceOrientationNotifications());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        {
            SimulatedRun run;
            run.settle();
            ASSERT_TRUE(core::runMainLoopUntil([&] { return !run.delegate->splashView(); }, 10));
            EXPECT_TRUE(ui::Device::current().isGeneratingDeviceOrientationNotifications())
                << "the delegate holds them for its lifetime";
            dismissAlerts();
            run.terminate();
        }
        EXPECT_TRUE(core::runMainLoopUntil(
            [] { return !ui::Device::current().isGeneratingDeviceOrientationNotifications(); }, 10))
            << "the delegate and its splash ended what they began";
    }
}

}  // namespace
