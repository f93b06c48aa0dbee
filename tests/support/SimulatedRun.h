#pragma once
// One simulated run of the program in the test's process: the shell launched on a
// non-unique application, then the run loop driven by the test. Two runs one after the
// other on the same container stand for quitting and starting again.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FolivoAppDelegate.h"
#include "TestSupport.h"
#include "library_files_test_support.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/net/Reachability.h"
#include "platform/sec/Keychain.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Device.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/WebView.h"

namespace testsupport {

// A fresh install before the first run: no settings, no library, no downloads, an empty
// container, the tablet.
inline void startAfresh() {
    core::UserDefaults::standard().resetForTesting();
    FVLibrary::setSharedLibrary(nullptr);
    FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
    core::Paths::removeAll(core::Paths::containerRoot());
    ui::Device::resetForTesting();
    ui::WebView::setKeepsSpareReady(false);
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
    // Runs the loop until the start has settled: the last start-up step ran and the splash
    // has faded (a slow machine may take its time).
    void settle() {
        EXPECT_TRUE(core::runMainLoopUntil([&] { return hasStep("postUI") && !delegate->splashView(); }, 30))
            << (hasStep("postUI") ? "the splash never faded" : "postUI never ran");
    }
    // Runs the loop until the given step ran (a test that looks at what happens between the
    // steps waits for its own state after this).
    void settle(const std::string& step) {
        EXPECT_TRUE(core::runMainLoopUntil([&] { return hasStep(step); }, 30)) << step << " never ran";
    }
    void terminate() { delegate->applicationWillTerminate(app); }

    ui::Application app;
    std::shared_ptr<FolivoAppDelegate> delegate;
    bool answer = false;
};

// A fresh install before each test: no settings, no library, no downloads, an empty
// container, the tablet profile. Alerts live in the window list, not in a run, so none may
// reach the next test (the start-up tip is on in a fresh install).
class FreshInstallTest : public ::testing::Test {
public:
    // A fresh install for one row of a table of cases: begun when made, torn down (with the
    // same checks as a test's) when it goes.
    struct Row {
        explicit Row(FreshInstallTest& test) : test_(test) { test_.SetUp(); }
        ~Row() { test_.FreshInstallTest::TearDown(); }
        Row(const Row&) = delete;
        Row& operator=(const Row&) = delete;

    private:
        FreshInstallTest& test_;
    };

protected:
    void SetUp() override {
        ASSERT_TRUE(haveDisplay());
        startAfresh();
        dismissAlerts();
    }
    void TearDown() override {
        // A test closes what it opened: an alert, a sheet or a popover left shown fails it.
        // (Alerts that a run leaves to the user, the start-up tip, are its own to dismiss.)
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            ADD_FAILURE() << "an action sheet was left shown: \"" << sheet->title() << "\"";
        for (const auto& popover : ui::PopoverController::visiblePopovers()) {
            (void)popover;
            ADD_FAILURE() << "a popover was left shown";
        }
        clearLeftovers();
        FVLibrary::setSharedLibrary(nullptr);
        // Whatever a test switched for itself goes back to how a fresh process has it.
        ui::Device::resetForTesting();
        ui::PopoverController::setOfferedForTesting(true);
        net::Reachability::setReachableForTesting(std::nullopt);
        sec::Keychain::setSharedForTesting(nullptr);
    }

    // Dismisses what is shown without a word, so the next test starts clean.
    static void clearLeftovers() {
        dismissAlerts();
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        for (const auto& popover : ui::PopoverController::visiblePopovers()) popover->dismissPopoverAnimated(false);
    }

    static void dismissAlerts() {
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    static std::vector<std::string> visibleAlertTitles() {
        std::vector<std::string> titles;
        for (const auto& alert : ui::AlertView::visibleAlerts()) titles.push_back(alert->title());
        return titles;
    }
};

// A run of the shell on a fresh install whose two sample books of the first start are
// deleted, so that the test counts only the books it imports itself.
class EmptyLibraryRunTest : public FreshInstallTest {
protected:
    void SetUp() override {
        FreshInstallTest::SetUp();
        if (HasFatalFailure()) return;
        beforeFirstRun();
        startRun();
        if (HasFatalFailure()) return;
        auto* library = FVLibrary::sharedLibrary();
        ASSERT_TRUE(library);
        for (const auto& book : library->booksInAlbum(*library->allAlbum()).value_or(FVLibrary::Books()))
            library->deleteBook(book);
        ASSERT_EQ(library->allAlbumCount(), 0);
    }
    void TearDown() override {
        dismissAlerts();
        if (run_) run_->terminate();
        run_.reset();
        FreshInstallTest::TearDown();
    }
    // Settings the first start should find already.
    virtual void beforeFirstRun() {}
    // Quits the running shell (if any) and starts it again on the same container.
    void startRun() {
        dismissAlerts();
        if (run_) run_->terminate();
        run_.reset();
        FVLibrary::setSharedLibrary(nullptr);
        run_ = std::make_unique<SimulatedRun>();
        run_->settle();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !run_->delegate->splashView(); }, 5));
        dismissAlerts();
    }
    // A book imported from a small EPUB file with any title and author; extra is more
    // metadata (subjects, say) as it stands in the package file.
    std::shared_ptr<FVBook> importBook(const std::string& title, const std::string& author,
                                       const std::string& extra = "") {
        const std::string path = dir_.file("book" + std::to_string(serial_++) + ".epub");
        writeFile(path,
                  libraryfiles::epub(
                      libraryfiles::titled(libraryfiles::xmlEscaped(title), libraryfiles::xmlEscaped(author)) + extra));
        auto book = FVLibrary::sharedLibrary()->importBookWithPath(path, true, std::nullopt, std::nullopt, "");
        EXPECT_TRUE(book) << title;
        return book;
    }

    std::unique_ptr<SimulatedRun> run_;
    TempDir dir_;
    int serial_ = 0;
};

}  // namespace testsupport
