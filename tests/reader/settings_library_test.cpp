// The settings screen against the rest of the program: the export switch and the reset that
// write through to the shared folder, and an open book restyled by Save.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "FVBook.h"
#include "FVBookController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVColorAdditions.h"
#include "FVGeneralDefaultsController.h"
#include "FVLabeledViewTableViewCell.h"
#include "FVLibrary.h"
#include "Settling.h"
#include "TemporaryLibrary.h"
#include "TestBook.h"
#include "TestBookView.h"
#include "library_files_test_support.h"
#include "platform/ui/Switch.h"
#include "settings_test_support.h"

using settingstest::SettingsTest;
namespace fs = std::filesystem;

namespace {

// Checks that settings reach beyond the settings screen: into the shared folder of exported books
// and into a book that is open. The fixture puts a temporary library beside the settings
// controller, and the tests import small books into it, operate the controller and then look at
// files or at the page view. Exporting runs as a pass that ends on the main loop, so the folder is
// read only after waiting for it when a setting has changed.
constexpr int kGeneral = 0;

class SettingsWithLibrary : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        library_ = std::make_unique<testsupport::TemporaryLibrary>();
        core::Paths::createDirectories(libraryfiles::sharedFolder());
    }
    // The settings go first, then a running export pass gets up to 30 s to finish before the
    // library is destroyed, as it would otherwise lose the library it works on. The check for null
    // covers a setup that failed before the library was made.
    void TearDown() override {
        SettingsTest::TearDown();
        if (library_) core::runMainLoopUntil([&] { return !library_->library().exporting(); }, 30);
        library_.reset();
    }
    // The title names the source file and, with the author, also goes into the book's own
    // metadata. Exported names are built from these, such as "Writer - Alpha.epub".
    std::shared_ptr<FVBook> importEPUB(const std::string& title, const std::string& author) {
        const std::string path = work_.file(title + ".epub");
        testsupport::writeFile(path, libraryfiles::epub(libraryfiles::titled(title, author)));
        return library_->library().importBookWithPath(path, false, std::nullopt, std::nullopt, "");
    }
    // The book files in the shared folder (its own hidden folder aside).
    static std::vector<std::string> sharedBooks() {
        std::vector<std::string> names;
        // With an error code, a missing folder gives an empty list instead of an exception.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(libraryfiles::sharedFolder(), ec))
            if (entry.path().filename().string().front() != '.') names.push_back(entry.path().filename());
        // A directory is listed in no particular order, so the names are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Two paths with the same number on one file system are the same file. lstat doesn't follow
    // symbolic links, so a link of that kind would show its own number and not pass for a hard
    // link. Returns 0 when the file can't be examined.
    static std::uint64_t inode(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    bool waitForExportPass() {
        return core::runMainLoopUntil([&] { return !library_->library().exporting(); }, 30);
    }

    testsupport::TempDir work_;
    std::unique_ptr<testsupport::TemporaryLibrary> library_;
};

}  // namespace

TEST_F(SettingsWithLibrary, ExportSwitchWritesThroughAndCancelKeepsIt) {
    // Off before the imports, so that the folder starts empty and any file in it later is the
    // switch's doing.
    FolivoDefaults::sharedDefaults().setExportBooks(false);
    auto alpha = importEPUB("Alpha", "Writer");
    auto beta = importEPUB("Beta", "Writer");
    ASSERT_TRUE(alpha && beta);
    ASSERT_TRUE(sharedBooks().empty());
    show(kGeneral);
    auto* general = dynamic_cast<FVGeneralDefaultsController*>(&tab(kGeneral));
    // The table has no cell for the row until it has laid it out, so the test waits before taking
    // the pointer.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return general->tableView()->cellForRowAtIndexPath({0, 3}); }, 10));
    auto* row = dynamic_cast<FVLabeledViewTableViewCell*>(general->tableView()->cellForRowAtIndexPath({0, 3}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->label().text(), "Export Books to Shared Folder");
    auto* sw = dynamic_cast<ui::Switch*>(row->view().get());
    ASSERT_TRUE(sw);
    // Flips the GTK widget itself, so the change takes the same path through its signal as a click
    // would.
    gtk_switch_set_active(GTK_SWITCH(sw->switchWidget()), TRUE);
    ASSERT_TRUE(waitForExportPass());
    settingstest::dismissOverlays();
    // Cancel comes after the export has finished, to show that it takes back neither the setting
    // nor the files.
    controller_->cancelAction();
    EXPECT_TRUE(FolivoDefaults::sharedDefaults().exportBooks()) << "the switch wrote through; Cancel keeps it";
    EXPECT_EQ(sharedBooks(), (std::vector<std::string>{"Writer - Alpha.epub", "Writer - Beta.epub"}));
    const std::string shared = libraryfiles::sharedFolder();
    EXPECT_EQ(inode(shared + "/Writer - Alpha.epub"), inode(library_->library().pathForBook(*alpha, false)))
        << "a hard link to the library's file";
    EXPECT_EQ(inode(shared + "/Writer - Beta.epub"), inode(library_->library().pathForBook(*beta, false)));
}

TEST_F(SettingsWithLibrary, AResetThatTurnsExportOffRemovesTheCopies) {
    // The reset can only turn the export off if the shipped value is off, so this is checked
    // before the rest relies on it.
    ASSERT_FALSE(core::Coerce::toBool(FolivoDefaults::defaultValues()["exportBooks"]))
        << "the shipped defaults keep the export off";
    // On before the imports, so both books are in the shared folder at once and there is something
    // for the reset to remove.
    FolivoDefaults::sharedDefaults().setExportBooks(true);
    auto kept = importEPUB("Kept", "Writer");
    auto dropped = importEPUB("Dropped", "Writer");
    ASSERT_TRUE(kept && dropped);
    ASSERT_EQ(sharedBooks().size(), 2u);
    show(kGeneral);
    controller_->resetDefaults();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    // The reset asks first; pressing the sheet's first button confirms it.
    activate(sheets[0]->buttonWidgetAtIndex(0));
    EXPECT_FALSE(FolivoDefaults::sharedDefaults().exportBooks());
    ASSERT_TRUE(waitForExportPass());
    EXPECT_TRUE(sharedBooks().empty()) << "the reset brought the shared folder in line";
    // A book deleted now leaves nothing behind that the next activation would take in again.
    library_->library().deleteBook(dropped);
    EXPECT_EQ(library_->bookCount(), 1);
    // Takes in whatever lies in the shared folder. A copy of the deleted book left there would
    // come back as a new book and raise the count to 2.
    library_->library().importFileSystemBooks();
    // The pass has run, and whatever it took has been imported.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            return !library_->library().sharedFolderPassPending() &&
                   FVCatalogEntryDownloadManager::sharedManager().incompleteEntries().empty();
        },
        30));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(library_->bookCount(), 1);
}

// Opens a real reader on a test book and counts the page view's reloads around two Saves, one with
// changes and one without.
TEST_F(SettingsWithLibrary, SaveRestylesAnOpenBookOnce) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    defaults.setEnableTips(false);
    defaults.setPageEffect(std::string("None"));
    core::UserDefaults::standard().setObject(core::Value(false), "invertColors");
    // Starts from white, so the green saved below is sure to be a change.
    core::UserDefaults::standard().setObject(core::Value("#FFFFFF"), "backgroundColorName");
    readertest::TestBookFormat format;
    const std::string bookPath = format.writeBook(work_.file("book.testbook"), readertest::TestBookOptions{});
    auto book = library_->library().importBookWithPath(bookPath, true, std::nullopt, std::nullopt, "");
    ASSERT_TRUE(book);
    auto reader = std::make_shared<FVBookController>();
    auto readerWindow = std::make_shared<ui::Window>();
    readerWindow->setRootViewController(reader);
    readerWindow->makeKeyAndVisible();
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return gtk_widget_get_mapped(GTK_WIDGET(readerWindow->gtkWindow())) && reader->visible(); }, 10));
    reader->setBook(book);
    // Waits for the rendering and both loading states, because a reload belonging to the opening
    // would otherwise be counted as the Save's.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            return reader->contentRendered() && !reader->loading() && reader->bookView() &&
                   !reader->bookView()->loading();
        },
        20));
    auto* page = dynamic_cast<readertest::TestBookView*>(reader->bookView().get());
    ASSERT_TRUE(page);
    // The opening may have caused reloads of its own, so the checks compare with this count and
    // not with zero.
    const std::size_t reloads = page->reloads().size();

    auto settings = std::make_shared<FVDefaultsController>();
    // Two changed colours must lead to one reload. Restyling once per changed key would give two.
    settings->setObject("#2E8B57", "backgroundColorName");
    settings->setObject("#101010", "foregroundColorName");
    settings->saveAction();
    EXPECT_EQ(page->reloads().size(), reloads + 1) << "one restyle for the whole Save";
    EXPECT_EQ(reader->outlets().bookBackgroundView->backgroundColor(), FVColorAdditions::colorWithHexString("#2E8B57"));
    // Nothing changed: no restyle.
    auto again = std::make_shared<FVDefaultsController>();
    again->saveAction();
    EXPECT_EQ(page->reloads().size(), reloads + 1);

    // Takes the reader out of its window before both are released, then waits for idle so that
    // work they left queued runs while the library still exists.
    readerWindow->setRootViewController(nullptr);
    reader.reset();
    readerWindow.reset();
    EXPECT_TRUE(testsupport::waitUntilIdle());
}
