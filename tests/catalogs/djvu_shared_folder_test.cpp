// A DjVu book dropped into the shared folder goes through the real download pipeline into a
// real library: converted once into a PDF, imported with a cover, and converted again when
// its converted copy has been trimmed from the cache.
#include <gtest/gtest.h>

#include <filesystem>

#include "DjVuTestBook.h"
#include "FVBook.h"
#include "FVBookContent.h"
#include "FVBookTranslator.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "TestSupport.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "djvu/FVDJVUTranslator.h"
#include "pdf/FVPDFBookContent.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Image.h"
#include "platform/pdf/Document.h"

namespace fs = std::filesystem;

namespace {

int bookCount(FMDatabase& db) {
    auto rs = db.executeQuery("SELECT count(*) FROM book");
    return rs && rs->next() ? static_cast<int>(rs->longForColumnIndex(0)) : 0;
}

TEST(DownloadSharedFolder, ADjVuBookArrivesAsAPDFWithACover) {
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
    const std::string dropped = shared + "/Scan.djvu";
    ASSERT_TRUE(djvutest::makeBook(dir.file("work"), "cb", dropped));
    // Files younger than a few seconds are taken for files still being copied in.
    fs::last_write_time(dropped, fs::file_time_type::clock::now() - std::chrono::minutes(5));

    library->importFileSystemBooks();
    auto finished = [&] {
        for (const auto& e : manager.incompleteEntries())
            if (manager.downloadStatusForEntry(e) != FVCatalogEntryDownloadManager::StatusFailed) return false;
        return bookCount(*db) == 1;
    };
    ASSERT_TRUE(core::runMainLoopUntil(finished, 120)) << bookCount(*db) << " of 1 imported";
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
        if (round == 1) EXPECT_TRUE(std::dynamic_pointer_cast<FVDJVUTranslator>(translator)) << "converted again";
        // Cache trimming removes the converted copy; the DjVu book stays.
        if (round == 0) core::Paths::removeAll(library->optimizedPathForBook(*book, false));
    }

    manager.resetForTesting();
    FVLibrary::setSharedLibrary(nullptr);
}

}  // namespace
