// Export to the shared folder: hard links named "author - title.ext" that follow their book
// and go with it, found by identity, never touching a user's own file.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>

#include "library_files_test_support.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/AlertView.h"

using namespace libraryfiles;
namespace fs = std::filesystem;

namespace {

class LibraryExport : public LibraryFilesFixture {
protected:
    void SetUp() override {
        LibraryFilesFixture::SetUp();
        FolivoDefaults::sharedDefaults().setExportBooks(true);
    }
    static std::uint64_t inode(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

}  // namespace

TEST_F(LibraryExport, ExportsFollowTheirBookAndGoWithIt) {
    auto book = importEPUB("My/Book", "  Ann Author ");
    const std::string shared = sharedFolder();
    std::string exported = shared + "/Ann Author - My_Book.epub";
    ASSERT_TRUE(fs::exists(exported));
    EXPECT_EQ(library_->suggestedFileNameForBook(*book), "Ann Author - My_Book.epub");
    EXPECT_EQ(inode(exported), inode(library_->pathForBook(*book, false))) << "a link, not a copy";
    EXPECT_TRUE(library_->isExportedBookFile(exported));

    // Renamed by editing, and by the bulk replace of an author.
    library_->updateBook(book, "Better Title", "Ann Author", {}, {});
    EXPECT_EQ(listing(shared), (std::vector<std::string>{".Folivo", "Ann Author - Better Title.epub"}));
    library_->replaceBookValue(std::string("Ann Author"), std::string("Ann B. Author"), FVLibrary::PropertyAuthor);
    EXPECT_EQ(listing(shared), (std::vector<std::string>{".Folivo", "Ann B. Author - Better Title.epub"}));

    // Deleted with the book, even with exporting switched off since.
    FolivoDefaults::sharedDefaults().setExportBooks(false);
    library_->deleteBook(book);
    EXPECT_EQ(listing(shared), std::vector<std::string>{".Folivo"});
}

TEST_F(LibraryExport, AFailedRenameKeepsTheExport) {
    auto book = importEPUB("Kept", "Ann");
    const std::string shared = sharedFolder();
    const std::vector<std::string> before{".Folivo", "Ann - Kept.epub"};
    ASSERT_EQ(listing(shared), before);
    // The database refuses every change of a book.
    ASSERT_TRUE(db_->executeUpdate("create trigger refuse before update on book begin select raise(abort, 'no'); end"));
    EXPECT_ANY_THROW(library_->updateBook(book, "Renamed", "Ann", {}, {}));
    EXPECT_EQ(listing(shared), before) << "an edit that failed";
    EXPECT_ANY_THROW(library_->replaceBookValue(std::string("Ann"), std::string("Bea"), FVLibrary::PropertyAuthor));
    EXPECT_EQ(listing(shared), before) << "a bulk replace that failed";
    EXPECT_EQ(book->author(), "Ann");

    ASSERT_TRUE(db_->executeUpdate("drop trigger refuse"));
    library_->updateBook(book, "Renamed", "Ann", {}, {});
    EXPECT_EQ(listing(shared), (std::vector<std::string>{".Folivo", "Ann - Renamed.epub"}));
}

TEST_F(LibraryExport, AUsersOwnFilesAreNeverTouched) {
    const std::string shared = sharedFolder();
    // A file of the export's name before the book came: left alone, no export made.
    testsupport::writeFile(shared + "/Writer - Taken.epub", "mine");
    auto taken = importEPUB("Taken", "Writer");
    EXPECT_EQ(testsupport::readFile(shared + "/Writer - Taken.epub"), "mine");
    EXPECT_FALSE(library_->isExportedBookFile(shared + "/Writer - Taken.epub"));
    // The user's own hard link elsewhere does not make a file an export.
    testsupport::writeFile(shared + "/linked.epub", "mine too");
    fs::create_hard_link(shared + "/linked.epub", work_.file("elsewhere"));
    EXPECT_FALSE(library_->isExportedBookFile(shared + "/linked.epub"));
    // Renaming or deleting the book removes only its own link.
    library_->updateBook(taken, "Moved", "Writer", {}, {});
    library_->deleteBook(taken);
    EXPECT_EQ(testsupport::readFile(shared + "/Writer - Taken.epub"), "mine");
    EXPECT_EQ(testsupport::readFile(shared + "/linked.epub"), "mine too");
}

TEST_F(LibraryExport, TheFullPassRebuildsOrRemovesEveryExport) {
    ASSERT_TRUE(testsupport::haveDisplay());
    const std::string shared = sharedFolder();
    FolivoDefaults::sharedDefaults().setExportBooks(false);
    auto a = importEPUB("Alpha", "W");
    auto b = importEPUB("Beta", "W");
    testsupport::writeFile(shared + "/" + FVLibrary::LocalizedStringsFileName, "\"a\" = \"b\";");
    testsupport::writeFile(shared + "/not yet imported.epub", "x");
    std::shared_ptr<ui::AlertView> alert;
    auto runPass = [&] {
        library_->exportBooks(true);
        EXPECT_TRUE(library_->exporting());
        EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
        if (!ui::AlertView::visibleAlerts().empty()) alert = ui::AlertView::visibleAlerts()[0];
        // An import during the pass is exported once the pass has ended.
        auto late = importEPUB("Late " + std::to_string(listing(shared).size()), "W");
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !library_->exporting(); }, 30));
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        return late;
    };
    FolivoDefaults::sharedDefaults().setExportBooks(true);
    auto late = runPass();
    // The alert showed the pass's progress.
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title().rfind("Exporting book ", 0), 0u) << alert->title();
    EXPECT_TRUE(fs::exists(shared + "/W - Alpha.epub"));
    EXPECT_TRUE(fs::exists(shared + "/W - Beta.epub"));
    EXPECT_TRUE(fs::exists(shared + "/W - " + late->title() + ".epub"));
    FolivoDefaults::sharedDefaults().setExportBooks(false);
    runPass();
    EXPECT_EQ(listing(shared),
              (std::vector<std::string>{".Folivo", FVLibrary::LocalizedStringsFileName, "not yet imported.epub"}));
}

TEST_F(LibraryExport, CancelStopsThePass) {
    ASSERT_TRUE(testsupport::haveDisplay());
    const std::string shared = sharedFolder();
    FolivoDefaults::sharedDefaults().setExportBooks(false);
    for (int i = 0; i < 5; ++i) importEPUB("Book " + std::to_string(i), "W");
    FolivoDefaults::sharedDefaults().setExportBooks(true);
    std::shared_ptr<ui::AlertView> alert;
    {
        // The pass waits for the book list while the database is held here, so Cancel is
        // pressed while it runs.
        std::lock_guard<FMDatabase> hold(*db_);
        library_->exportBooks(true);
        ASSERT_TRUE(library_->exporting());
        ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
        alert = ui::AlertView::visibleAlerts()[0];
        EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Cancel");
        g_signal_emit_by_name(alert->buttonWidgetAtIndex(alert->cancelButtonIndex()), "clicked");
    }
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !library_->exporting(); }, 30));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(listing(shared), std::vector<std::string>{".Folivo"}) << "no book exported after Cancel";

    // The next pass is not held back by the cancelled one.
    library_->exportBooks(true);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !library_->exporting(); }, 30));
    EXPECT_EQ(listing(shared).size(), 6u);
}
