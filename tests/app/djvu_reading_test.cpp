// A DjVu book from end to end: dropped into the shared folder, imported at the next
// activation, and read on the real reading screen in the PDF page view; converted again once
// its optimised copy is gone.
#include <gtest/gtest.h>

#include <filesystem>

#include "BuildConfig.h"
#include "DjVuTestBook.h"
#include "FVBook.h"
#include "FVBookController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVPDFBookView.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;
using testsupport::SimulatedRun;

namespace {

// One book goes through three openings in a row. The rounds share the imported FVBook and the
// library's files, so what one round leaves on disk is what the next one starts from.
TEST(DjVuReading, ADroppedDjVuBookOpensInThePDFPageView) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::startAfresh();
    testsupport::TempDir dir;

    FolivoDefaults::sharedDefaults().setEnableTips(false);
    SimulatedRun run;
    run.settle();
    auto* library = FVLibrary::sharedLibrary();
    ASSERT_TRUE(library);
    const std::string shared = FVStringAdditions::stringWithImportExportPath();
    fs::create_directories(shared);
    const std::string dropped = shared + "/Scanned Letter.djvu";
    ASSERT_TRUE(djvutest::makeBook(dir.file("work"), "cb", dropped));
    // Files younger than a few seconds are taken for files still being copied in.
    fs::last_write_time(dropped, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    // The import hangs on this activation, so the file has to be complete and backdated before the
    // call.
    run.delegate->applicationDidBecomeActive(run.app);

    std::shared_ptr<FVBook> book;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // The album is read afresh on each poll, and a query that gives no result counts as an
            // empty list, so the wait simply goes on. The title looked for is the file name
            // without its extension: "Scanned Letter.djvu" becomes "Scanned Letter".
            for (const auto& b : library->booksInAlbum(*library->allAlbum()).value_or(FVLibrary::Books{}))
                if (b->title() == "Scanned Letter") book = b;
            return static_cast<bool>(book);
        },
        120));
    EXPECT_TRUE(core::Paths::exists(library->imageFileForBook(*book, false))) << "a cover";

    for (const char* round : {"as imported", "converted again", "opened after conversion"}) {
        SCOPED_TRACE(round);
        const std::string optimized = library->optimizedPathForBook(*book, false);
        // Only the second round deletes the optimised copy, before the book is presented. The
        // third round then opens whatever the second one left at that path.
        if (std::string(round) == "converted again") core::Paths::removeAll(optimized);
        run.delegate->presentBook(book, false);
        auto reader = run.delegate->bookController();
        ASSERT_TRUE(reader);
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                // The cast belongs to the condition: a finished reader showing another kind of
                // view keeps the wait going until it times out, and the cast below can count on a
                // non-null view.
                return reader->contentRendered() && !reader->loading() &&
                       std::dynamic_pointer_cast<FVPDFBookView>(reader->bookView());
            },
            60));
        auto view = std::dynamic_pointer_cast<FVPDFBookView>(reader->bookView());
        EXPECT_EQ(view->pageCount(), 2);
        if (std::string(round) == "as imported") {
            core::runMainLoopFor(0.5);
            const std::string artifacts = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
            fs::create_directories(artifacts);
            auto* window = ui::Window::keyWindow();
            ASSERT_TRUE(window);
            EXPECT_TRUE(window->snapshotPNG(artifacts + "/djvu-reading.png"));
        }
        run.delegate->dismissBookController();
        // The reader is still held here, so its view can be asked whether it has left the window.
        // The next round presents the same book and should not meet the old screen.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader->view()->window(); }, 10));
    }
    run.terminate();
    // The manager is reset while the library still exists, then the library is let go.
    FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
    FVLibrary::setSharedLibrary(nullptr);
}

}  // namespace
