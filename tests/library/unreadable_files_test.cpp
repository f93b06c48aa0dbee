// Files dropped into Documents that are no book Folivo can read: each fails with the reason
// the importer found, named by the user's own file name, is listed as failed, and the pass
// ends with one notice of how many could not be imported.
#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogTestSupport.h"
#include "RestAndAnswers.h"
#include "FVAlbumTableManager.h"
#include "FVCatalogEntryHelper.h"
#include "FVDownloadsController.h"
#include "FVLibraryController.h"
#include "PdfTestWriter.h"
#include "Settling.h"
#include "SharedFolderSupport.h"
#include "ZipTestWriter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace fs = std::filesystem;

namespace {

using sharedfolder::settle;
using Manager = FVCatalogEntryDownloadManager;

constexpr const char* kDamaged = "The file is damaged or incomplete.";
constexpr const char* kNoPages = "This PDF has no pages.";
constexpr const char* kNotABook = "This kind of file is not a book Folivo can read.";

std::string emptyPDF() {
    PdfTestWriter w;
    const int pages = w.add("<< /Type /Pages /Kids [] /Count 0 >>");
    w.root = w.add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    return w.bytes();
}

// A Palm database that says it is an eReader book and holds one record of nonsense.
std::string hostileEReader() {
    std::string palm(78, '\0');
    palm.replace(0, 7, "Hostile");
    palm.replace(60, 8, "PNRdPPrs");
    palm[77] = 1;  // one record
    std::string entry(8, '\0');
    entry[3] = 88;  // the record starts after this entry and two bytes of padding
    return palm + entry + std::string(2, '\0') + "\x01\x02nonsense record";
}

class UnreadableFiles : public sharedfolder::SharedFolderTest {
protected:
    void TearDown() override {
        catalogtest::dismissSheetsAndAlerts();
        sharedfolder::SharedFolderTest::TearDown();
    }
    void drop(const std::string& name, const std::string& bytes) {
        testsupport::writeFile(shared + "/" + name, bytes);
        settle(shared + "/" + name);
    }
    std::shared_ptr<FVCatalogEntry> entryNamed(const std::string& name) {
        for (const auto& e : manager().incompleteEntries())
            if (e->localFileName() == name) return e;
        return nullptr;
    }
};

TEST_F(UnreadableFiles, SayWhyAsFailedAndOnceAPass) {
    const std::string book = catalogtest::epub("Whole", "Author");
    const struct {
        std::string name, bytes, reason;
    } files[] = {
        {"notes.txt", "Just a shopping list, not a book.\n", kNotABook},
        {"picture.png", catalogtest::png(16), kNotABook},
        // Its name says EPUB; what it holds says it is no book at all.
        {"renamed-notes.epub", "Just a shopping list, renamed.\n", kNotABook},
        {"renamed-picture.pdf", catalogtest::png(16), kNotABook},
        {"truncated-childrens.epub", book.substr(0, book.size() / 2), kDamaged},
        {"empty.pdf", emptyPDF(), kNoPages},
        {"zero-bytes.pdf", "", kNoPages},
        {"header-only.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n%%EOF\n", kNoPages},
        {"broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog", kDamaged},
        {"zero-bytes.epub", "", kDamaged},
        {"bad-pictures.cbz", ziptest::build({{"01.jpg", "\xFF\xD8 not a picture"}, {"02.png", "\x89PNG nor this"}}),
         kDamaged},
        {"hostile.pdb", hostileEReader(), kDamaged},
    };
    for (const auto& f : files) drop(f.name, f.bytes);
    int notices = 0, told = 0;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        Manager::SharedFolderFailuresNotification, {}, [&](const core::Notification& n) {
            ++notices;
            if (const auto* failures = std::any_cast<Manager::SharedFolderFailures>(&n.payload))
                told = failures->unreadable;
        });

    library->importFileSystemBooks();
    ASSERT_TRUE(waitForImports([&] { return notices > 0; }, 120)) << "the pass never ended";
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(notices, 1) << "one notice for the pass";
    EXPECT_EQ(told, static_cast<int>(std::size(files)));

    FVCatalogEntryHelper helper;
    const std::string root = core::Paths::containerRoot();
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        auto entry = entryNamed(f.name);
        ASSERT_TRUE(entry);
        EXPECT_EQ(manager().downloadStatusForEntry(entry), Manager::StatusFailed);
        EXPECT_EQ(manager().downloadErrorForEntry(entry).value_or(""), f.reason);
        auto alert = helper.failAlertViewForEntry(*entry, manager().downloadErrorForEntry(entry));
        EXPECT_EQ(alert->message(), "Could not import '" + f.name + "': " + f.reason);
        EXPECT_EQ(alert->message().find(root), std::string::npos) << "no path of the program's own";
        EXPECT_TRUE(fs::exists(shared + "/" + f.name)) << "the file stays in Documents";
    }
    EXPECT_EQ(bookCount(), 0);

    // The downloads list shows them as failed, with their reasons, not in progress.
    auto list = std::make_shared<FVDownloadsController>();
    auto& downloads = list->tableManager();
    downloads.reloadBooks(false);
    ui::TableView table;
    EXPECT_EQ(downloads.tableViewTitleForHeaderInSection(table, 1).value_or(""), "Failed");
    auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(downloads.tableViewCellForRowAtIndexPath(table, {1, 0}));
    ASSERT_TRUE(cell && cell->detailTextLabel());
    EXPECT_EQ(cell->detailTextLabel()->text().rfind("Failed: ", 0), 0u) << cell->detailTextLabel()->text();

    // Nothing new in Documents: the next pass takes nothing and says nothing.
    library->importFileSystemBooks();
    // The pass has ended and said what it would.
    ASSERT_TRUE(waitForImports([&] { return !library->sharedFolderPassPending(); }, 120));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(notices, 1);
}

TEST_F(UnreadableFiles, TheLibraryTabTellsOnceWithAWayToSeeThem) {
    FOLIVO_REQUIRE_DISPLAY();
    catalogtest::ScreenWindow screen;
    auto libraryTab = std::make_shared<FVLibraryController>();
    screen.nav->pushViewController(libraryTab, false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return libraryTab->isAppearing(); }, 10));

    drop("notes.txt", "not a book");
    drop("picture.png", catalogtest::png(8));
    library->importFileSystemBooks();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return libraryTab->importFailuresAlert() != nullptr; }, 60));
    auto alert = libraryTab->importFailuresAlert();
    EXPECT_EQ(alert->message(), "2 files in Documents could not be imported.");
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    screen.savePicture("library-import-failures.png");

    // "Show" opens the list that names each file with its reason.
    g_signal_emit_by_name(alert->buttonWidgetAtIndex(1), "clicked");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return screen.nav->viewControllers().size() == 3; }, 10));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_FALSE(libraryTab->importFailuresAlert());
    screen.nav->popViewControllerAnimated(false);
    ASSERT_TRUE(testsupport::waitAtRest(*screen.window));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "told once";
}

}  // namespace
