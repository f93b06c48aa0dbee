// Many books dropped into the shared folder at once, with a list of them on screen: each book
// arrives once with its own notification, a file that cannot be read fails alone, and once the
// pass is over the list shows exactly the downloads and books there are.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "FVAlbumTableManager.h"
#include "FVBook.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "HookedImporter.h"
#include "FVInfoTableViewCell.h"
#include "ListTestSupport.h"
#include "platform/core/FrameCoalescer.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Label.h"

namespace {

class SharedFolderLists : public liststest::ListsFixture {
protected:
    void SetUp() override {
        ListsFixture::SetUp();
        FOLIVO_REQUIRE_DISPLAY();
    }
    FVAlbumTableManager& manage(std::shared_ptr<FVAlbum> album) {
        auto& s = screen();
        auto manager = std::make_shared<FVAlbumTableManager>(&s, std::move(album), false);
        s.install(manager);
        return *manager;
    }
    // Drops a settled file into the shared folder.
    static void drop(const std::string& name, const std::string& bytes) {
        const std::string path = libraryfiles::sharedFolder() + "/" + name;
        testsupport::writeFile(path, bytes);
        libraryfiles::age(path);
    }
    // The title each row of the table shows, in row order, for the rows the table has cells for.
    std::vector<std::pair<ui::IndexPath, std::string>> shownTitles() {
        std::vector<std::pair<ui::IndexPath, std::string>> shown;
        auto& table = *screen_->tableView();
        for (const auto& ip : table.indexPathsForVisibleRows())
            if (auto* cell = dynamic_cast<FVInfoTableViewCell*>(table.cellForRowAtIndexPath(ip)))
                shown.emplace_back(ip, cell->textLabel()->text());
        return shown;
    }
};

TEST_F(SharedFolderLists, APassOfManyBooksPostsEachBookOnceAndEndsWithExactlyTheCurrentRows) {
    auto& downloads = FVCatalogEntryDownloadManager::sharedManager();
    auto& list = manage(library_->recentImportsAlbum());
    show();
    std::vector<std::string> announced;
    auto observer = core::NotificationCenter::defaultCenter().addObserver(
        FVLibrary::ImportedBookNotification, {}, [&](const core::Notification& n) {
            const auto* book = std::any_cast<std::shared_ptr<FVBook>>(&n.payload);
            announced.push_back(book && *book ? (*book)->title() : "(no book)");
        });
    std::set<std::string> titles;
    for (int i = 0; i < 12; ++i) {
        const std::string title = "Dropped Book " + std::to_string(i);
        titles.insert(title);
        drop("book-" + std::to_string(i) + ".epub", libraryfiles::epub(libraryfiles::titled(title, "Some Author")));
        // One file in the middle of the pass that is no book at all.
        if (i == 5) drop("broken.epub", "PK this is no archive");
    }
    library_->importFileSystemBooks();

    // The list catches up with the library and the downloads within a frame or so of the end.
    const auto caughtUp = [&] {
        if (library_->allAlbumCount() != 12 || downloads.incompleteEntries().size() != 1) return false;
        if (downloads.downloadStatusForEntry(downloads.incompleteEntries()[0]) !=
            FVCatalogEntryDownloadManager::StatusFailed)
            return false;
        return list.incompleteEntries() == downloads.incompleteEntries() && list.tableHelper().itemCount() == 12;
    };
    ASSERT_TRUE(core::runMainLoopUntil(caughtUp, 120)) << library_->allAlbumCount() << " books";
    settle();

    std::vector<std::string> sorted = announced;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, std::vector<std::string>(titles.begin(), titles.end())) << "each book announced once";
    std::set<std::string> shown;
    for (const auto& b : *list.tableHelper().books()) shown.insert(b->title());
    EXPECT_EQ(shown, titles);
    ASSERT_EQ(list.incompleteEntries().size(), 1u);
    EXPECT_NE(list.incompleteEntries()[0]->description().find("broken"), std::string::npos);
    auto& table = *screen_->tableView();
    EXPECT_EQ(list.tableViewNumberOfRowsInSection(table, 1), 1u) << "the failed file, listed as failed";
    EXPECT_EQ(list.tableViewNumberOfRowsInSection(table, 2), 12u);
}

// Books that arrive while the list is on screen go in as rows of their own, the rows already there kept; after every
// such update each row shows the book the list has at its place, and at the end the list is the library's, in order.
TEST_F(SharedFolderLists, BooksArrivingDuringAPassGetRowsOfTheirOwnAndEveryRowStaysRight) {
    // Enough books for letter sections, and every later title under a letter already there.
    for (const char letter : std::string("BCDEFG"))
        for (int i = 0; i < 4; ++i) book(std::string(1, letter) + " Shelved " + std::to_string(i));
    auto& list = manage(library_->allAlbum());
    show();
    auto& table = *screen_->tableView();
    ASSERT_GT(table.numberOfSections(), 1u) << "letter sections";
    const std::size_t sections = table.numberOfSections();
    const auto reloads = table.reloadDataCount();

    // After each change of the list's rows, what the cells on screen show against the books at their places.
    std::vector<std::string> wrong;
    int updates = 0;
    auto check = [&] {
        for (const auto& [ip, title] : shownTitles()) {
            auto book = list.tableHelper().bookAtIndexPath(ip);
            if (!book || book->title() != title)
                wrong.push_back(std::to_string(ip.section) + "/" + std::to_string(ip.row) + " shows " + title);
        }
    };
    std::size_t listed = list.tableHelper().itemCount();
    for (int i = 0; i < 18; ++i) {
        const char letter = "BCDEFG"[i % 6];
        drop("arrival-" + std::to_string(i) + ".epub",
             libraryfiles::epub(libraryfiles::titled(std::string(1, letter) + " Arrived " + std::to_string(i), "W")));
    }
    library_->importFileSystemBooks();
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            if (list.tableHelper().itemCount() != listed) {
                listed = list.tableHelper().itemCount();
                ++updates;
                // Laid out and drawn as the user would see it, then compared.
                EXPECT_TRUE(testsupport::waitUntilSettled(*window_));
                check();
            }
            return listed == 42 && !FVCatalogEntryDownloadManager::sharedManager().sharedFolderImportRunning();
        },
        120))
        << listed << " books listed";
    settle();
    check();
    EXPECT_GE(updates, 1);
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_EQ(table.reloadDataCount(), reloads) << "the new books went in as rows, not by reloading every row";
    EXPECT_EQ(table.numberOfSections(), sections);

    // Every book, in the library's order, with a row of its own.
    auto books = library_->booksInAlbum(*library_->allAlbum());
    ASSERT_TRUE(books);
    std::vector<std::string> expected, listedTitles;
    for (const auto& b : *books) expected.push_back(b->title());
    for (const auto& b : *list.tableHelper().books()) listedTitles.push_back(b->title());
    EXPECT_EQ(listedTitles, expected);
    std::size_t rows = 0;
    for (std::size_t s = 0; s < table.numberOfSections(); ++s) rows += table.numberOfRowsInSection(s);
    EXPECT_EQ(rows, 42u);
    // The last rows too, scrolled to.
    table.scrollToRowAtIndexPath(ui::IndexPath{sections - 1, table.numberOfRowsInSection(sections - 1) - 1},
                                 ui::TableViewScrollPosition::Bottom, false);
    settle();
    const auto bottom = shownTitles();
    ASSERT_FALSE(bottom.empty());
    EXPECT_EQ(bottom.back().second, expected.back());
    check();
    EXPECT_TRUE(wrong.empty()) << wrong.front();
}

// The pass's books go into the library in batches that leave most of a frame to the window; the books a batch had no
// time for follow in later ones, and none is lost.
TEST_F(SharedFolderLists, APassImportsInBatchesOfLessThanHalfAFrameAndLosesNoBook) {
    auto& downloads = FVCatalogEntryDownloadManager::sharedManager();
    std::vector<double> budgets;
    auto importer = std::make_shared<testsupport::HookedImporter>([&](double budget) { budgets.push_back(budget); });
    downloads.setImporter(importer);
    std::set<std::string> titles;
    for (int i = 0; i < 12; ++i) {
        const std::string title = "Batched Book " + std::to_string(i);
        titles.insert(title);
        drop("batched-" + std::to_string(i) + ".epub", libraryfiles::epub(libraryfiles::titled(title, "W")));
    }
    library_->importFileSystemBooks();
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return library_->allAlbumCount() == 12 && !downloads.sharedFolderImportRunning(); }, 120))
        << library_->allAlbumCount() << " books";
    ASSERT_FALSE(budgets.empty());
    const double halfFrame = static_cast<double>(core::FrameCoalescer::FrameMicroseconds) / 2e6;
    for (double budget : budgets) {
        EXPECT_GT(budget, 0.0) << "every batch has a budget";
        EXPECT_LE(budget, halfFrame);
    }
    const auto books = library_->booksInAlbum(*library_->allAlbum());
    ASSERT_TRUE(books);
    std::set<std::string> imported;
    for (const auto& b : *books) imported.insert(b->title());
    EXPECT_EQ(imported, titles);
}

}  // namespace
