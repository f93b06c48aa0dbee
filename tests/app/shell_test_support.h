#pragma once
// The shell's tests run the program's launch inside the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "FolivoAppDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Application.h"

namespace testsupport {

// One simulated run of the program: launch, then the run loop driven by the test.
struct SimulatedRun {
    explicit SimulatedRun(std::optional<std::string> url = std::nullopt)
        : app(ui::Application::Options{"app.folivo.FolivoShellTests", false}),
          delegate(std::make_shared<FolivoAppDelegate>()) {
        app.setDelegate(delegate.get());
        answer = delegate->applicationDidFinishLaunchingWithOptions(app, ui::LaunchOptions{url});
    }
    bool hasStep(const std::string& step) const {
        const auto& steps = delegate->steps();
        return std::find(steps.begin(), steps.end(), step) != steps.end();
    }
    // Runs the loop until the given step ran (a slow machine may take its time), then a
    // little longer for what follows it.
    void settle(const std::string& step = "postUI", double extra = 0.1) {
        EXPECT_TRUE(core::runMainLoopUntil([&] { return hasStep(step); }, 15)) << step << " never ran";
        core::runMainLoopFor(extra);
    }
    void terminate() { delegate->applicationWillTerminate(app); }

    ui::Application app;
    std::shared_ptr<FolivoAppDelegate> delegate;
    bool answer = false;
};

}  // namespace testsupport
