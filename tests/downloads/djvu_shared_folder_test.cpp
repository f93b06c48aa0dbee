// A DjVu book dropped into the shared folder goes through the real download pipeline into a
// real library: converted once into a PDF, imported with a cover, and converted again when
// its converted copy has been trimmed from the cache.
#include <gtest/gtest.h>

#include <filesystem>

#include "DjVuTestBook.h"
#include "FVBook.h"
#include "FVBookContent.h"
#include "FVBookTranslator.h"
#include "SharedFolderSupport.h"
#include "TestSupport.h"
#include "db/FMResultSet.h"
#include "djvu/FVDJVUTranslator.h"
#include "pdf/FVPDFBookContent.h"
#include "platform/core/Paths.h"
#include "platform/gfx/Image.h"
#include "platform/pdf/Document.h"

namespace fs = std::filesystem;

namespace {

using DownloadSharedFolder = sharedfolder::SharedFolderTest;

TEST_F(DownloadSharedFolder, ADjVuBookArrivesAsAPDFWithACover) {
    const std::string dropped = shared + "/Scan.djvu";
    ASSERT_TRUE(djvutest::makeBook(dir.file("work"), "cb", dropped));
    sharedfolder::settle(dropped);

    library->importFileSystemBooks();
    ASSERT_TRUE(waitForImports([&] { return bookCount() == 1; }, 120)) << bookCount() << " of 1 imported";
    EXPECT_FALSE(fs::exists(dropped));

    unsigned oid = 0;
    {
        auto rs = db->executeQuery("SELECT oid FROM book");
        ASSERT_TRUE(rs && rs->next());
        oid = static_cast<unsigned>(rs->longForColumnIndex(0));
    }
    auto book = library->bookWithObjectId(oid);
    ASSERT_TRUE(book);
    // A cover made from the first page.
    EXPECT_TRUE(gfx::Image::fromFile(library->imageFileForBook(*book, false)));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round == 0 ? "as imported" : round == 1 ? "after trimming" : "the time after");
        auto translator = library->translatorForBook(*book);
        ASSERT_TRUE(translator);
        ASSERT_TRUE(translator->translate()) << translator->translateError().value_or("");
        auto content = std::dynamic_pointer_cast<FVPDFBookContent>(translator->bookContent());
        ASSERT_TRUE(content);
        EXPECT_EQ(content->doc()->pageCount(), 2);
        if (round == 1) {
            EXPECT_TRUE(std::dynamic_pointer_cast<FVDJVUTranslator>(translator)) << "converted again";
        }
        // Cache trimming removes the converted copy; the DjVu book stays.
        if (round == 0) core::Paths::removeAll(library->optimizedPathForBook(*book, false));
    }
}

}  // namespace
