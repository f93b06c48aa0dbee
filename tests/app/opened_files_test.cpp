// Book files opened from the desktop (the command line, the file manager): imported, then
// shown on the reading screen, with no detour through Get Books and no tip over them; a file
// that cannot be imported says why and leaves the screen as it was; a book already in the
// library is opened again, not imported twice; books dropped into the shared folder come in
// without a change of tab; books waiting there at start come in before the page process kept
// ready for Book Info and the reader starts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "BuildConfig.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FolivoAppDelegate.h"
#include "FolivoAppState.h"
#include "FolivoDefaults.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "library_files_test_support.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace {

using testsupport::SimulatedRun;

class OpenedFiles : public testsupport::FreshInstallTest {
protected:
    std::string writeBook(const std::string& name, const std::string& title) {
        const std::string path = dir.file(name);
        testsupport::writeFile(path, libraryfiles::epub(libraryfiles::titled(title, "Ann Author"),
                                                        "The first page of " + title + "."));
        return path;
    }
    static std::string fileURL(const std::string& path) { return "file://" + path; }

    // Waits until the reader shows a book and answers its title.
    static std::string shownTitle(SimulatedRun& run, double timeout = 30) {
        auto reader = run.delegate->bookController();
        core::runMainLoopUntil(
            [&] {
                return reader && reader->book() && run.delegate->tabController()->modalViewController() &&
                       reader->contentRendered() && !reader->loading();
            },
            timeout);
        return reader && reader->book() && run.delegate->tabController()->modalViewController() ? reader->book()->title()
                                                                                                  : std::string();
    }
    static std::int64_t bookCount() { return FVLibrary::sharedLibrary()->allAlbumCount(); }

    testsupport::TempDir dir;
};

TEST_F(OpenedFiles, ABookGivenAtStartOpensOnTheReadingScreenWithNoTipOverIt) {
    const std::string url = fileURL(writeBook("River Lock.epub", "The River Lock"));
    std::int64_t count = 0;
    {
        SimulatedRun run(url);
        EXPECT_TRUE(run.answer);
        run.settle("postLaunchURL");
        // The tip would come with the step after the book's: wait for both.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return shownTitle(run) == "The River Lock" && run.hasStep("postUI"); }, 30));
        EXPECT_EQ("The River Lock", shownTitle(run)) << "the opened book is on the reading screen";
        EXPECT_TRUE(visibleAlertTitles().empty()) << "no start-up tip stands over the book";
        EXPECT_EQ(FolivoAppDelegate::LibraryTab, run.delegate->tabController()->selectedIndex()) << "no detour";
        EXPECT_TRUE(FolivoAppState::sharedState().reading());
        ASSERT_TRUE(testsupport::waitUntilShown(*run.delegate->window()));
        EXPECT_STREQ("The River Lock", gtk_window_get_title(run.delegate->window()->gtkWindow()))
            << "the window is named after the book read";
        const std::string artifacts = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
        std::filesystem::create_directories(artifacts);
        EXPECT_TRUE(run.delegate->window()->snapshotPNG(artifacts + "/opened-book.png"));
        count = bookCount();
        // The reader's way out leads to the Library tab and gives the window its name back.
        run.delegate->dismissBookController();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !run.delegate->tabController()->modalViewController(); }, 10));
        EXPECT_STREQ("Folivo", gtk_window_get_title(run.delegate->window()->gtkWindow()));
        run.terminate();
    }
    dismissAlerts();
    FVLibrary::setSharedLibrary(nullptr);
    {
        // The same file again: the book of the library is opened, not imported a second time.
        SimulatedRun run(url);
        run.settle("postLaunchURL");
        EXPECT_TRUE(core::runMainLoopUntil([&] { return shownTitle(run) == "The River Lock"; }, 30));
        EXPECT_EQ("The River Lock", shownTitle(run));
        EXPECT_EQ(count, bookCount());
        run.terminate();
    }
}

TEST_F(OpenedFiles, AFileThatCannotBeImportedSaysWhyAndTheScreenStays) {
    const std::string path = dir.file("notes.epub");
    testsupport::writeFile(path, "these are notes, not a book");
    SimulatedRun run(fileURL(path));
    run.settle("postLaunchURL");
    std::shared_ptr<ui::AlertView> alert;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            for (const auto& shown : ui::AlertView::visibleAlerts())
                if (shown->title() == "Import Failed") alert = shown;
            return alert != nullptr;
        },
        30))
        << "alerts: " << visibleAlertTitles().size();
    EXPECT_EQ((std::vector<std::string>{"Import Failed"}), visibleAlertTitles()) << "and no tip with it";
    EXPECT_TRUE(core::hasPrefix(alert->message(), "Could not import 'notes': ")) << alert->message();
    EXPECT_GT(alert->message().size(), std::string("Could not import 'notes': ").size()) << "the reason is given";
    EXPECT_EQ(FolivoAppDelegate::LibraryTab, run.delegate->tabController()->selectedIndex());
    EXPECT_FALSE(run.delegate->tabController()->modalViewController()) << "no reading screen";
    run.terminate();
}

TEST_F(OpenedFiles, BooksDroppedIntoTheSharedFolderKeepTheTab) {
    SimulatedRun run;
    run.settle();
    dismissAlerts();
    run.delegate->tabController()->setSelectedIndex(FolivoAppDelegate::InfoTab);
    const std::int64_t before = bookCount();
    testsupport::writeFile(libraryfiles::sharedFolder() + "/Dropped.epub",
                           libraryfiles::epub(libraryfiles::titled("Dropped", "Ann Author")));
    libraryfiles::age(libraryfiles::sharedFolder() + "/Dropped.epub");
    run.delegate->applicationDidBecomeActive(run.app);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return bookCount() == before + 1; }, 30)) << "imported";
    EXPECT_EQ(FolivoAppDelegate::InfoTab, run.delegate->tabController()->selectedIndex()) << "the tab stayed";
    run.terminate();
}

TEST_F(OpenedFiles, BooksWaitingAtStartComeInBeforeThePageProcessKeptReadyStarts) {
    std::filesystem::create_directories(libraryfiles::sharedFolder());
    for (int i = 1; i <= 8; ++i) {
        const std::string path = libraryfiles::sharedFolder() + "/Waiting " + std::to_string(i) + ".epub";
        testsupport::writeFile(path, libraryfiles::epub(libraryfiles::titled("Waiting " + std::to_string(i), "Ann Author")));
        libraryfiles::age(path);
    }
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    SimulatedRun run;
    run.settle("postUI");
    // (A loaded machine may have ended so short a pass already.)
    if (manager.sharedFolderImportRunning())
        EXPECT_FALSE(ui::WebView::keepsSpareReady()) << "no page process starts beside the pass";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !manager.sharedFolderImportRunning(); }, 60));
    EXPECT_TRUE(core::runMainLoopUntil([] { return ui::WebView::keepsSpareReady(); }, 10))
        << "kept ready once the pass has ended";
    EXPECT_TRUE(core::runMainLoopUntil([] { return ui::WebView::spareIsReady(); }, 30));
    ui::WebView::setKeepsSpareReady(false);
    run.terminate();
}

}  // namespace
