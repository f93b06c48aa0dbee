// Comic archives dropped into the shared folder go through the real download pipeline into a
// real library: converted once, imported with their first page as cover, and converted again
// when their converted copy has been trimmed from the cache.
#include <gtest/gtest.h>

#include <filesystem>

#include "FVBook.h"
#include "FVBookContent.h"
#include "FVBookTranslator.h"
#include "RarTestWriter.h"
#include "SharedFolderSupport.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "comic/FVCBRTranslator.h"
#include "db/FMResultSet.h"
#include "platform/core/Paths.h"
#include "platform/gfx/Image.h"

namespace fs = std::filesystem;

namespace {

using sharedfolder::settle;
using DownloadSharedFolder = sharedfolder::SharedFolderTest;

std::string png(int width, int height) {
    auto bytes = gfx::Image::blank(width, height).pngData();
    return std::string(bytes.begin(), bytes.end());
}

struct Row {
    unsigned oid;
    std::string title;
    std::string author;
};

std::vector<Row> books(FMDatabase& db) {
    std::vector<Row> rows;
    auto rs = db.executeQuery("SELECT oid, title, author FROM book ORDER BY title");
    while (rs && rs->next())
        rows.push_back({static_cast<unsigned>(rs->longForColumnIndex(0)), rs->stringForColumnIndex(1).value_or(""),
                        rs->stringForColumnIndex(2).value_or("")});
    return rows;
}

TEST_F(DownloadSharedFolder, ComicArchivesArriveAsPictureBooksWithCovers) {
    // The cover is the first page by name, wherever the archive keeps it.
    std::vector<ziptest::Entry> zip = {
        {"pages/02.png", png(30, 40), 8}, {"pages/01.png", png(60, 80), 0}, {"pages/03.png", png(30, 40), 8}};
    testsupport::writeFile(shared + "/Strip.cbz", ziptest::build(zip));
    testsupport::writeFile(
        shared + "/Jane Doe - Comic.cbr",
        rartest::build(
            {{"b.png", png(30, 40)}, {"a.png", png(90, 120)}, {"c.png", png(30, 40)}, {"d.png", png(30, 40)}}));
    settle(shared + "/Strip.cbz");
    settle(shared + "/Jane Doe - Comic.cbr");

    library->importFileSystemBooks();
    ASSERT_TRUE(waitForImports([&] { return books(*db).size() == 2; }, 120)) << books(*db).size() << " of 2 imported";
    EXPECT_FALSE(fs::exists(shared + "/Strip.cbz"));

    auto rows = books(*db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Comic");
    EXPECT_EQ(rows[0].author, "Jane Doe");
    EXPECT_EQ(rows[1].title, "Strip");
    const std::vector<std::pair<int, int>> coverSizes = {{90, 120}, {60, 80}};
    const std::vector<int> pageCounts = {4, 3};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        auto book = library->bookWithObjectId(rows[i].oid);
        ASSERT_TRUE(book);
        // The cover is the first page's picture (kept at its size or scaled, its shape kept).
        auto cover = gfx::Image::fromFile(library->imageFileForBook(*book, false));
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover.width() * coverSizes[i].second, cover.height() * coverSizes[i].first);

        // Opened from the library it is a picture book; and again after its converted copy was trimmed.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "as imported" : "after trimming");
            auto translator = library->translatorForBook(*book);
            ASSERT_TRUE(translator);
            ASSERT_TRUE(translator->translate()) << translator->translateError().value_or("");
            auto content = translator->bookContent();
            EXPECT_EQ(content->customBookViewClassName(), "FVEPUBPictureBookView");
            if (round == 0)
                EXPECT_EQ(content->contentType(), i == 0 ? "CBR" : "CBZ");
            else
                EXPECT_TRUE(std::dynamic_pointer_cast<FVCBRTranslator>(translator)) << "converted again";
            EXPECT_EQ(core::Paths::regularFilesBelow(library->optimizedPathForBook(*book, false)).size(),
                      static_cast<std::size_t>(pageCounts[i]) + 4);
            // Cache trimming removes the converted copy; the archive stays.
            core::Paths::removeAll(library->optimizedPathForBook(*book, false));
        }
    }
}

}  // namespace
