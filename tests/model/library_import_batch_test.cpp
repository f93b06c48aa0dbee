// Books imported together in one library transaction: a book that fails leaves the others in, what committed is on
// the disk for any other reader, pictures written before are moved into place, and a batch stops starting books once
// its time is spent.
#include <gtest/gtest.h>

#include <filesystem>

#include "FVBookContent.h"
#include "epub/FVEPUBBookContent.h"
#include "library_files_test_support.h"
#include "platform/core/Strings.h"

using namespace libraryfiles;
namespace fs = std::filesystem;

namespace {

using LibraryImportBatch = LibraryFilesFixture;

FVBookImport importOf(const std::string& path) {
    FVBookImport item;
    item.content = std::make_shared<FVEPUBBookContent>(path, "");
    item.source = "file://" + path;
    return item;
}

std::vector<std::string> importedTitles(const Notifications& seen) {
    std::vector<std::string> titles;
    for (const auto& line : seen.lines)
        if (core::hasPrefix(line, "FVLibraryImportedBookNotification:"))
            titles.push_back(line.substr(line.find(':') + 1));
    return titles;
}

TEST_F(LibraryImportBatch, ABookThatFailsLeavesTheBooksBeforeAndAfterItCommitted) {
    const std::string first = bookFile("First.epub", epub(titled("First", "A")));
    const std::string broken = bookFile("Broken.epub", epub(titled("Broken", "B")));
    const std::string third = bookFile("Third.epub", epub(titled("Third", "C")));
    const std::string brokenBytes = testsupport::readFile(broken);
    // The pictures as a worker thread left them.
    const std::string cover = work_.file("first.cover");
    const std::string thumbnail = work_.file("first.thumbnail");
    testsupport::writeFile(cover, "cover bytes");
    testsupport::writeFile(thumbnail, "thumbnail bytes");
    FVLibrary::setFileFailureInjectorForTesting(
        [broken](const std::string& step, const std::string& path) { return step == "place book" && path == broken; });

    std::vector<FVBookImport> items{importOf(first), importOf(broken), importOf(third)};
    items[0].imageFile = cover;
    items[0].thumbnailFile = thumbnail;
    Notifications seen;
    std::vector<std::string> settled;
    library_->importBooksWithContent(items, 0, [&](FVBookImport& item) {
        settled.push_back(core::Paths::lastComponent(item.content->path()) + (item.book ? " in" : " failed"));
        // Each book's notification has gone out by the time it is settled.
        if (item.book) EXPECT_EQ(importedTitles(seen).back(), item.book->title());
    });

    EXPECT_EQ(settled, (std::vector<std::string>{"First.epub in", "Broken.epub failed", "Third.epub in"}));
    ASSERT_TRUE(items[0].book && items[2].book);
    EXPECT_FALSE(items[1].book);
    ASSERT_TRUE(items[1].error);
    EXPECT_NE(items[1].error->find("Unable to move book file"), std::string::npos) << *items[1].error;
    EXPECT_EQ(importedTitles(seen), (std::vector<std::string>{"First", "Third"}));
    // Committed: another connection to the file reads both.
    auto other = FMDatabase::databaseWithPath(file_.path);
    ASSERT_TRUE(other->open());
    EXPECT_EQ(librarytest::rows(*other, "select title from book order by oid"),
              (std::vector<std::string>{"First", "Third"}));
    // The failed book's file is where it was, whole; the others' files are in the library.
    EXPECT_EQ(testsupport::readFile(broken), brokenBytes);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(library_->pathForBook(*items[2].book, false)));
    EXPECT_EQ(testsupport::readFile(library_->imageFileForBook(*items[0].book, false)), "cover bytes");
    EXPECT_EQ(testsupport::readFile(library_->thumbnailFileForBook(*items[0].book, false)), "thumbnail bytes");
    EXPECT_FALSE(fs::exists(cover)) << "moved, not copied";
    EXPECT_FALSE(fs::exists(library_->imageFileForBook(*items[2].book, false)));
}

TEST_F(LibraryImportBatch, BooksPastTheBudgetWaitUntriedForTheNextBatch) {
    std::vector<FVBookImport> items;
    for (const char* title : {"One", "Two", "Three"})
        items.push_back(importOf(bookFile(std::string(title) + ".epub", epub(titled(title, "W")))));
    int settled = 0;
    // A budget spent at once: the first book is always started, the rest wait.
    library_->importBooksWithContent(items, 1e-9, [&](FVBookImport&) { ++settled; });
    EXPECT_EQ(settled, 1);
    EXPECT_TRUE(items[0].book);
    EXPECT_FALSE(items[1].tried());
    EXPECT_FALSE(items[2].tried());
    library_->importBooksWithContent(items, 0, [&](FVBookImport&) { ++settled; });
    EXPECT_EQ(settled, 3) << "a tried book is not tried again";
    EXPECT_EQ(rows("select title from book order by oid"), (std::vector<std::string>{"One", "Two", "Three"}));
}

}  // namespace
