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
#include "ListTestSupport.h"
#include "platform/core/NotificationCenter.h"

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

}  // namespace
