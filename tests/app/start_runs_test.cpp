// Whole starts of the shell: the start-up tip, and the crashed mark carried from one run
// to the next (each run a child process on the same container).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "TestSupport.h"
#include "UncaughtExceptionHandler.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "SimulatedRun.h"

namespace {

using testsupport::SimulatedRun;

using StartTipTest = testsupport::FreshInstallTest;

// Settling on postUI also drives the loop a little past that step, so what it sets off has time to
// reach the screen. The test checks the tip twice, once with the splash possibly still up and once
// after it has gone.
TEST_F(StartTipTest, AFreshStartShowsTheWelcomeTipAboveTheSplash) {
    SimulatedRun run;
    run.settle("postUI");
    auto alerts = ui::AlertView::visibleAlerts();
    // This has to stop the test on a wrong count, because alerts[0] is read right below and in the
    // stacking check.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Tip: Getting Started");
    EXPECT_EQ(alerts[0]->numberOfButtons(), 3);
    // A run that shows no tip leaves the index at -1, as the next test checks, so 0 means the
    // first tip has been taken.
    EXPECT_EQ(FolivoDefaults::sharedDefaults().tipIndex(), 0);
    // Later in the window's list of views is above.
    auto views = run.delegate->window()->subviews();
    // Gives a view's place among the window's direct subviews, or -1 when it isn't there. A tip
    // missing from the window therefore gets -1 and can't pass as being above the splash.
    auto at = [&](const ui::View* v) {
        for (std::size_t i = 0; i < views.size(); ++i)
            if (views[i].get() == v) return static_cast<int>(i);
        return -1;
    };
    // The splash may already have faded out while the run settled, so the order is compared only
    // if it is still there.
    if (auto splash = run.delegate->splashView()) EXPECT_GT(at(alerts[0].get()), at(splash.get()));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !run.delegate->splashView(); }, 10)) << "the splash fades out";
    // Drawn once more after the splash went, as a person would see it.
    ASSERT_TRUE(testsupport::waitUntilSettled(*run.delegate->window()));
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u) << "the tip stays";
    std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/start-tip.png";
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    EXPECT_TRUE(run.delegate->window()->snapshotPNG(path));
    run.terminate();
}

// Each run has its own scope, so the first application and delegate are gone before the second
// launch. The defaults are one shared object and carry over between the two.
TEST_F(StartTipTest, NoTipOverAModalScreenAndNoneWhenDisabled) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    {
        SimulatedRun run;
        // The modal screen goes up after the launch call but before the test drives the loop, so
        // it is already in place when the awaited step is waited for.
        run.delegate->tabController()->presentModalViewController(std::make_shared<ui::ViewController>(), false);
        run.settle();
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        EXPECT_EQ(defaults.tipIndex(), -1);
        run.terminate();
    }
    defaults.setEnableTips(false);
    // Starting from 5 rather than -1 lets the last check tell an untouched index from one that was
    // advanced or reset.
    defaults.setTipIndex(5);
    {
        SimulatedRun run;
        run.settle();
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        EXPECT_EQ(defaults.tipIndex(), 5);
        run.terminate();
    }
}

// --- the crashed mark across runs --------------------------------------------------------------

// The children of one test share a container: the parent names it in the environment, which
// the children (fresh runs of this program) inherit.
constexpr const char* kRunsFolderVariable = "FOLIVO_TEST_RUNS_FOLDER";

class CrashedMarkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In the threadsafe style each death test starts this program again and runs the test from
        // its beginning, so SetUp runs in the child too.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Only the parent finds the variable unset and makes a folder. A child inherits it, keeps
        // folder_ empty and so shares the container that earlier children of the same test wrote
        // to.
        if (!std::getenv(kRunsFolderVariable)) {
            folder_ = std::make_unique<testsupport::TempDir>();
            ::setenv(kRunsFolderVariable, folder_->path().c_str(), 1);
        }
    }
    void TearDown() override {
        // Without this the next test in the same process would find the variable set, make no
        // folder of its own and start from this test's container.
        if (folder_) ::unsetenv(kRunsFolderVariable);
    }
    std::unique_ptr<testsupport::TempDir> folder_;
};

// Points this child at the shared container and lets the launch install the real guard.
void beginChildRun() {
    // Needs the variable that SetUp provides, since a string can't be built from a null pointer.
    // It must also come before SimulatedRun is constructed, because the constructor already
    // performs the launch.
    core::Paths::setContainerRootForTesting(std::string(std::getenv(kRunsFolderVariable)) + "/container");
    core::UserDefaults::standard().setPathForTesting(core::Paths::preferencesFile());
    setUncaughtExceptionHandlerInstallEnabled(true);
}

// Failures leave with their own codes, 90, 91 or 93. The parent expects a signal or exit code 0,
// so a child that never got the book open can't pass for one that did.
void openWelcomeBook(SimulatedRun& run) {
    run.settle();
    auto* library = FVLibrary::sharedLibrary();
    if (!library) std::_Exit(90);
    auto books = library->booksWithValue(FolivoAppDelegate::WelcomeBookUUID, FVLibrary::PropertyUUID, 0);
    if (books.empty()) std::_Exit(91);
    run.delegate->presentBook(books.front(), false);
    const auto reader = run.delegate->bookController();
    const bool shown = core::runMainLoopUntil(
        [&] {
            // If there was no reader when it was fetched, this stays false until the time runs out
            // and the child leaves with 93.
            return reader && reader->book() && run.delegate->tabController()->modalViewController() &&
                   reader->contentRendered() && !reader->loading();
        },
        30);
    if (!shown) std::_Exit(93);
}

[[noreturn]] void crashThroughANullPointer() {
    // Both the pointer and what it points to are volatile, so the compiler can't assume the null
    // value or drop the write. Should the write not trap, the child leaves with 92 instead of a
    // signal.
    volatile int* volatile p = nullptr;
    *p = 1;
    std::_Exit(92);
}

// Ends the child with 10 when it read the previous run as crashed, else 20; plus 1 when the
// book came back.
[[noreturn]] void reportNextStart() {
    beginChildRun();
    SimulatedRun run;
    run.settle("postLaunch");
    int code = run.delegate->previousRunCrashed() ? 10 : 20;
    auto controller = run.delegate->bookController();
    if (controller && controller->book()) code += 1;
    std::_Exit(code);
}

TEST_F(CrashedMarkTest, ACrashWithABookOpenRestoresNothingNextTime) {
    // Two things are required of the child: the message on its standard error, and death by the
    // signal itself. A handler that printed the text and then exited normally would fail.
    EXPECT_EXIT(
        {
            beginChildRun();
            SimulatedRun run;
            openWelcomeBook(run);
            crashThroughANullPointer();
        },
        ::testing::KilledBySignal(SIGSEGV), "Signal 11 was raised");
    // 10 means crashed and no book; had the book come back as well, the code would be 11.
    EXPECT_EXIT(reportNextStart(), ::testing::ExitedWithCode(10), "");
}

TEST_F(CrashedMarkTest, ACrashAfterEnteringTheBackgroundStillCounts) {
    EXPECT_EXIT(
        {
            beginChildRun();
            SimulatedRun run;
            openWelcomeBook(run);
            run.delegate->applicationDidEnterBackground(run.app);
            crashThroughANullPointer();
        },
        ::testing::KilledBySignal(SIGSEGV), "Signal 11 was raised");
    EXPECT_EXIT(reportNextStart(), ::testing::ExitedWithCode(10), "");
}

TEST_F(CrashedMarkTest, ACleanQuitWithTheReaderOpenReopensTheBook) {
    EXPECT_EXIT(
        {
            beginChildRun();
            SimulatedRun run;
            openWelcomeBook(run);
            run.terminate();
            core::UserDefaults::standard().synchronize();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // 21 is 20 for a run not read as crashed plus 1 for the book that came back.
    EXPECT_EXIT(reportNextStart(), ::testing::ExitedWithCode(21), "");
}

}  // namespace
