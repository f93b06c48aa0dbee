// Books dropped into the shared folder go into the library in batches: every book is announced with its book, a book
// that fails leaves the others in, and at no moment of a pass (nor after a cancel) is a book neither in the library nor
// still waiting as the user's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "SharedFolderSupport.h"
#include "library_files_test_support.h"

namespace fs = std::filesystem;

namespace {

using sharedfolder::settle;
using SharedFolderBatch = sharedfolder::SharedFolderTest;

constexpr int kBooks = 8;

std::string titleOf(int i) { return "Batch Book " + std::to_string(i); }

// Every file name under a folder, at any depth.
std::multiset<std::string> fileNamesUnder(const std::string& folder) {
    std::multiset<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) names.insert(it->path().filename().string());
    return names;
}

class SharedFolderBatchTest : public SharedFolderBatch {
protected:
    void SetUp() override {
        SharedFolderBatch::SetUp();
        for (int i = 0; i < kBooks; ++i) {
            const std::string path = shared + "/book" + std::to_string(i) + ".epub";
            testsupport::writeFile(path, libraryfiles::epub(libraryfiles::titled(titleOf(i), "Batch Writer")));
            settle(path);
        }
    }
    // Titles committed to the library file, read through a connection of their own.
    std::set<std::string> committedTitles() const {
        auto other = FMDatabase::databaseWithPath(dir.file("DB.dat"));
        other->setBusyRetryTimeout(50000);
        std::set<std::string> titles;
        if (!other->open()) return titles;
        for (const auto& t : librarytest::rows(*other, "select title from book")) titles.insert(t);
        return titles;
    }
    // Books that are neither committed nor lying anywhere as their file: what a quit at this moment would lose.
    std::vector<std::string> lostBooks() const {
        const auto committed = committedTitles();
        const auto waiting = fileNamesUnder(core::Paths::join(core::Paths::temporary(), "FolivoImports"));
        const auto back = fileNamesUnder(shared);
        std::vector<std::string> lost;
        for (int i = 0; i < kBooks; ++i) {
            const std::string name = "book" + std::to_string(i) + ".epub";
            if (!committed.count(titleOf(i)) && !waiting.count(name) && !back.count(name)) lost.push_back(name);
        }
        return lost;
    }
};

TEST_F(SharedFolderBatchTest, EveryBookIsAnnouncedWithItsBookAndNoneIsLostAtAnyMoment) {
    testsupport::writeFile(shared + "/broken.epub", "no book at all");
    settle(shared + "/broken.epub");
    std::vector<std::string> announced;
    std::vector<std::string> lostAtSomeMoment;
    auto check = [&] {
        for (const auto& name : lostBooks()) lostAtSomeMoment.push_back(name);
    };
    auto& center = core::NotificationCenter::defaultCenter();
    auto imported = center.addObserver(FVLibrary::ImportedBookNotification, {}, [&](const core::Notification& n) {
        auto* book = std::any_cast<std::shared_ptr<FVBook>>(&n.payload);
        announced.push_back(book && *book ? (*book)->title() : "(no book)");
        check();
    });
    auto status =
        center.addObserver(FVCatalogEntryDownloadManager::StatusChangeNotification, {}, [&](const core::Notification&) {
            check();
        });

    library->importFileSystemBooks();
    ASSERT_TRUE(waitForImports([&] { return bookCount() == kBooks && fs::exists(shared + "/broken.epub"); }, 120))
        << bookCount() << " of " << kBooks;
    std::sort(announced.begin(), announced.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kBooks; ++i) expected.push_back(titleOf(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(announced, expected) << "once each, with its book";
    EXPECT_EQ(lostAtSomeMoment, std::vector<std::string>{});
    EXPECT_EQ(testsupport::readFile(shared + "/broken.epub"), "no book at all");
}

TEST_F(SharedFolderBatchTest, ACancelledPassKeepsItsCommittedBooksAndGivesBackTheRestWhole) {
    std::shared_ptr<core::Timer> cancel;
    auto imported = core::NotificationCenter::defaultCenter().addObserver(
        FVLibrary::ImportedBookNotification, {}, [&](const core::Notification&) {
            // The user's click comes between two turns of the loop, not inside the library's call.
            if (!cancel)
                cancel = core::Timer::scheduled(0, false, [&](core::Timer&) { manager().cancelAllDownloads(); });
        });
    library->importFileSystemBooks();
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            return cancel && !cancel->isValid() &&
                   std::none_of(manager().incompleteEntries().begin(), manager().incompleteEntries().end(),
                                [&](const auto& e) {
                                    const int s = manager().downloadStatusForEntry(e);
                                    return s >= FVCatalogEntryDownloadManager::StatusQueued &&
                                           s <= FVCatalogEntryDownloadManager::StatusImporting;
                                });
        },
        120));
    const auto committed = committedTitles();
    EXPECT_GE(committed.size(), 1u);
    EXPECT_EQ(static_cast<std::int64_t>(committed.size()), bookCount());
    EXPECT_EQ(lostBooks(), std::vector<std::string>{});
    // Each book is in the library or back in the folder, never both, and the files back are whole.
    for (int i = 0; i < kBooks; ++i) {
        const std::string path = shared + "/book" + std::to_string(i) + ".epub";
        EXPECT_NE(committed.count(titleOf(i)) == 1, fs::exists(path)) << path;
        if (fs::exists(path))
            EXPECT_EQ(testsupport::readFile(path),
                      libraryfiles::epub(libraryfiles::titled(titleOf(i), "Batch Writer")));
    }
}

}  // namespace
