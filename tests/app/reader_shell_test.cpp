// The reading screen through the shell: a book read in one run comes back in the next on the
// same page, with the screen image saved at quitting shown while it loads.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "BuildConfig.h"
#include "FVBookController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FolivoAppState.h"
#include "FolivoDefaults.h"
#include "SimulatedRun.h"
#include "TestBook.h"
#include "TestBookView.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

using readertest::TestBookFormat;
using readertest::TestBookOptions;
using testsupport::SimulatedRun;

namespace {

// Turns the main loop until the reader has rendered its content and neither it nor its page view
// is loading. The page view is tested for null before it is asked anything, so a reader without
// one counts as not ready. False means the timeout, in seconds, ran out first.
bool rendered(FVBookController& reader, double timeout = 15) {
    return core::runMainLoopUntil(
        [&] {
            return reader.contentRendered() && !reader.loading() && reader.bookView() && !reader.bookView()->loading();
        },
        timeout);
}

TEST(ReaderShell, TheNextStartReopensThePageWithTheSavedScreen) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::startAfresh();
    TestBookFormat format;
    testsupport::TempDir dir;
    TestBookOptions options;
    // Sections count from 0, so section 2 is the last of the three. Its five pages are enough to
    // hold page 3, where the first run leaves the book.
    options.pagesPerSection = {2, 2, 5};
    options.sectionSizes = {100, 100, 200};
    options.loadDelay = 0.8;  // a section loads slowly enough to see what covers it
    std::string splashFile;
    {
        SimulatedRun run;
        run.settle();
        FolivoDefaults::sharedDefaults().setRestoreBook(true);
        FolivoDefaults::sharedDefaults().setPageEffect(std::string("None"));
        auto book = FVLibrary::sharedLibrary()->importBookWithPath(format.writeBook(dir.file("novel.testbook"), options),
                                                                   true, std::nullopt, std::nullopt, "");
        ASSERT_TRUE(book);
        // Taken down here because the second run looks for the same path, after this run and its
        // book object are gone.
        splashFile = FVLibrary::sharedLibrary()->splashFileForBook(*book, false);
        run.delegate->presentBook(book, false);
        auto reader = run.delegate->bookController();
        ASSERT_TRUE(rendered(*reader));
        reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(2, 3));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->section() == 2 && reader->page() == 3.0; }, 10));
        ASSERT_TRUE(rendered(*reader));
        // The place must be reached, rendered and settled before the run ends; otherwise the place
        // left behind might not be page 3.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->pageSettled(); }, 10));
        run.delegate->applicationWillResignActive(run.app);
        run.terminate();
        EXPECT_TRUE(core::Paths::exists(splashFile));
    }
    {
        SimulatedRun run;
        std::shared_ptr<FVBookController> reader;
        // Kept outside the condition because the splash view may be hidden again by the time the
        // wait ends. The condition looks each time it is asked, while the reader loads, and keeps
        // the last image it saw.
        gfx::Image shownWhileLoading;
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                reader = run.delegate->bookController();
                if (!reader) return false;  // made by the first step after launch
                if (reader->isViewLoaded() && reader->loading() && !reader->outlets().splashImageView->isHidden() &&
                    reader->outlets().splashImageView->image())
                    shownWhileLoading = reader->outlets().splashImageView->image();
                return reader->contentRendered();
            },
            20));
        EXPECT_TRUE(shownWhileLoading) << "the saved screen covers the page while it loads";
        ASSERT_TRUE(rendered(*reader));
        EXPECT_EQ(2, reader->section());
        EXPECT_EQ(3.0, reader->page());
        EXPECT_FALSE(core::Paths::exists(splashFile)) << "the splash serves one opening";

        // The checks are done; the rest takes a picture to look at, with the controls and position
        // indicators up and half a second for them to be drawn.
        reader->setControlsVisible(true, false, false);
        reader->updatePositionIndicatorsForSection(reader->section(), reader->page(), false);
        core::runMainLoopFor(0.5);
        const std::string artifacts = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
        std::filesystem::create_directories(artifacts);
        auto* window = ui::Window::keyWindow();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->snapshotPNG(artifacts + "/reader-through-shell.png"));
        run.terminate();
    }
    // Both runs are over by now. Dropping the shared library keeps this test's one from reaching a
    // later test.
    FVLibrary::setSharedLibrary(nullptr);
}

}  // namespace
