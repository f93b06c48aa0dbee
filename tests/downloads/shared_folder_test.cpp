// The shared-folder import from end to end: files dropped into Documents go through the
// real download pipeline into a real library.
#include <gtest/gtest.h>

#include <filesystem>

#include "SharedFolderSupport.h"

namespace fs = std::filesystem;

namespace {

using sharedfolder::settle;
using DownloadSharedFolder = sharedfolder::SharedFolderTest;

TEST_F(DownloadSharedFolder, DroppedBooksReachTheLibraryAndFailuresComeBack) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    auto& manager = DownloadSharedFolder::manager();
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
    ASSERT_TRUE(waitForImports(
        [&] { return bookCount() == static_cast<std::int64_t>(books.size()) && fs::exists(shared + "/broken.epub"); },
        240))
        << bookCount() << " of " << books.size() << " imported";
    EXPECT_EQ(testsupport::readFile(shared + "/broken.epub"), "not a book at all") << "the failed file came back";

    // It is not tried again until it changes.
    const std::size_t queued = manager.incompleteEntries().size();
    library->importFileSystemBooks();
    EXPECT_EQ(manager.incompleteEntries().size(), queued);
    EXPECT_TRUE(fs::exists(shared + "/broken.epub"));
}

}  // namespace

namespace {

TEST(DownloadSharedFolderPaths, PassFilesAreKnownByTheirPathComponents) {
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
