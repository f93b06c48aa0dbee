// The shared-folder import from end to end: files dropped into Documents go through the
// real download pipeline into a real library.
#include <gtest/gtest.h>

#include <filesystem>

#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

void settle(const std::string& path) {
    // Files younger than a few seconds are taken for files still being copied in.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
}

std::int64_t bookCount(FMDatabase& db) {
    auto rs = db.executeQuery("SELECT COUNT(*) FROM book");
    return rs && rs->next() ? rs->longForColumnIndex(0) : -1;
}

TEST(DownloadSharedFolder, DroppedBooksReachTheLibraryAndFailuresComeBack) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    core::UserDefaults::standard().resetForTesting();
    core::Paths::removeAll(core::Paths::containerRoot());
    testsupport::TempDir dir;
    auto db = FMDatabase::databaseWithPath(dir.file("DB.dat"));
    db->setBusyRetryTimeout(50000);
    ASSERT_TRUE(db->open());
    auto library = std::make_shared<FVLibrary>(db);
    FVLibrary::setSharedLibrary(library);
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    manager.resetForTesting();

    const std::string shared = FVStringAdditions::stringWithImportExportPath();
    fs::create_directories(shared);
    std::vector<std::string> books;
    for (const auto& entry : fs::directory_iterator(corpus + "/epub")) {
        std::string name = entry.path().filename().string();
        fs::copy_file(entry.path(), shared + "/" + name);
        settle(shared + "/" + name);
        books.push_back(name);
    }
    ASSERT_FALSE(books.empty());
    // A book that is none, and a file of the same name waiting where it will come back.
    testsupport::writeFile(shared + "/broken.epub", "not a book at all");
    settle(shared + "/broken.epub");

    library->importFileSystemBooks();
    for (const auto& name : books) EXPECT_FALSE(fs::exists(shared + "/" + name)) << name << " was not taken";
    auto finished = [&] {
        for (const auto& e : manager.incompleteEntries()) {
            int status = manager.downloadStatusForEntry(e);
            if (status != FVCatalogEntryDownloadManager::StatusFailed) return false;
        }
        return bookCount(*db) == static_cast<std::int64_t>(books.size()) && fs::exists(shared + "/broken.epub");
    };
    ASSERT_TRUE(core::runMainLoopUntil(finished, 240)) << bookCount(*db) << " of " << books.size() << " imported";
    EXPECT_EQ(testsupport::readFile(shared + "/broken.epub"), "not a book at all") << "the failed file came back";

    // It is not tried again until it changes.
    const std::size_t queued = manager.incompleteEntries().size();
    library->importFileSystemBooks();
    EXPECT_EQ(manager.incompleteEntries().size(), queued);
    EXPECT_TRUE(fs::exists(shared + "/broken.epub"));

    manager.resetForTesting();
    FVLibrary::setSharedLibrary(nullptr);
}

}  // namespace

namespace {

TEST(DownloadSharedFolder, PassFilesAreKnownByTheirPathComponents) {
    const std::string imports = core::Paths::join(core::Paths::temporary(), "FolivoImports");
    struct Case {
        std::string path;
        bool passFile;
    };
    const Case cases[] = {
        {imports + "/pass/book.epub", true},
        {imports + "/pass/Wait...epub", true},  // dots inside a name are a name
        {imports + "/pass/Vol..2.epub", true},
        {imports + "/pass/..epub", true},
        {"pass/Broken...epub", true},  // relative: inside the imports folder
        {imports + "/pass/../book.epub", false},
        {imports + "/../FolivoImports/pass/book.epub", false},
        {imports + "/pass/..", false},
        {imports + "/pass/.", false},
        {imports + "/pass", false},
        {imports + "/pass/sub/book.epub", false},
        {imports + "/pass/", false},
        {"../pass/book.epub", false},
        {imports + "Other/pass/book.epub", false},
        {core::Paths::temporary() + "/Downloads/pass/book.epub", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FVCatalogEntryDownloadManager::isSharedFolderImportFile(c.path), c.passFile) << c.path;
}

}  // namespace
