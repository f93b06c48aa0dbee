#pragma once
// One simulated run of the program in the test's process: the shell launched on a
// non-unique application, then the run loop driven by the test. Two runs one after the
// other on the same container stand for quitting and starting again.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FolivoAppDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace testsupport {

// A fresh install before a run: no settings, no library, no downloads, an empty container,
// and the large-screen layout.
inline void freshInstall() {
    core::UserDefaults::standard().resetForTesting();
    FVLibrary::setSharedLibrary(nullptr);
    FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
    core::Paths::removeAll(core::Paths::containerRoot());
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
}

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
