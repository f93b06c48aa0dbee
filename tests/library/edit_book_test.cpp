/*
 * Drives the book editor and its cover lookup in real GTK windows, by calling controller actions
 * and clicking button widgets, then checks what stands in the library's database and files. The
 * EditBookTest fixture opens an editor over the screen, window and library it takes from
 * ListsFixture, and counts its dismissals. CoverLookupTest adds a loopback HTTP server that plays
 * the cover service. Parts of the interface answer only when the main loop runs, so a test acts,
 * runs the loop until a condition holds, and then checks. The lookup address lives in the shared
 * defaults, so TearDown sets it again after each test.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FVActivityIndicatorTableViewCell.h"
#include "FVAlbumTableManager.h"
#include "FVBookInfoController.h"
#include "FVButtonTableViewCell.h"
#include "FVEditBookController.h"
#include "FVScalingImageView.h"
#include "FVSelectGroupsController.h"
#include "FVViewControllerAdditions.h"
#include "FolivoDefaults.h"
#include "RestAndAnswers.h"
#include "ListTestSupport.h"
#include "LoopbackServer.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "WindowSupport.h"
#include "platform/core/Dates.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"

namespace {

namespace fs = std::filesystem;

// A PNG of one real row whose header then claims the given size: what a picture claims is all a bounded decode
// looks at.
std::vector<std::uint8_t> claimingPNG(std::uint32_t width, std::uint32_t height) {
    // In a PNG the height is a big-endian 32-bit number at offset 20: 8 signature bytes, 4 of
    // length, 4 of chunk type and 4 of width come before it. A height of 100000 is written as the
    // bytes 00 01 86 A0.
    auto png = testsupport::monochromePNG(width, 1, true);
    for (int i = 0; i < 4; ++i) png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    // The header chunk's checksum covers its type and 13 data bytes, 17 in all from offset 12, and
    // stands right behind them at 29. Left as it was, a decoder could refuse the file for the
    // checksum and never get to judge the size.
    const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

std::string pngBytes(const gfx::Image& image) {
    auto data = image.pngData();
    return std::string(data.begin(), data.end());
}

// The state shared by the tests is the editor under test and the number of times it asked to be
// dismissed. Both start fresh for each test, since GoogleTest makes a new fixture object every
// time.
class EditBookTest : public liststest::ListsFixture {
protected:
    void SetUp() override {
        liststest::ListsFixture::SetUp();
        FOLIVO_REQUIRE_DISPLAY();
    }
    // GoogleTest runs this even when SetUp stopped early, so editor_ may still be null here.
    // Sheets, alerts and a presented lookup are closed without animation and before the editor is
    // released, so none of them is left showing for the next test.
    void TearDown() override {
        // Index -1 names no button, so closing a leftover sheet or alert does not stand for a
        // press of one of its answers.
        for (auto& sheet : ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(-1, false);
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1, false);
        if (editor_ && editor_->imageList() && editor_->imageList()->presentingViewController())
            editor_->imageList()->dismissModalViewControllerAnimated(false);
        editor_.reset();
        // The defaults object is shared by the whole process, so an address stored by one test
        // would otherwise outlast the server it belongs to.
        FolivoDefaults::sharedDefaults().setObject(core::Value("http://127.0.0.1:9"),
                                                   FVEditBookController::CoverSearchAddressKey);
        liststest::ListsFixture::TearDown();
    }

    // The editor pushed over a plain screen in a 768 x 1024 window; its dismissal counts and pops it.
    FVEditBookController& open(const std::shared_ptr<FVBook>& book) {
        screen();
        show();
        editor_ = std::make_shared<FVEditBookController>(book);
        // The pop happens only while the editor is still on top, so a second dismissal is counted
        // but cannot take another screen off the stack.
        editor_->setDismissTarget([this](FVEditBookController& e) {
            ++dismissed_;
            if (nav_->topViewController().get() == &e) nav_->popViewControllerAnimated(false);
        });
        nav_->pushViewController(editor_, false);
        // ASSERT macros need a function returning void, so a timeout here is recorded as a failure
        // and the test still goes on with the editor it gets.
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] { return editor_->titleField() && editor_->navigationItem().leftBarButtonItem(); }, 10.0));
        EXPECT_TRUE(testsupport::waitUntilIdle());
        return *editor_;
    }
    // Reads the cell the table has at that place now. The result can be null and a row may be made
    // anew when it changes, so fetch it again after running the main loop instead of keeping the
    // pointer.
    ui::TableViewCell* cell(std::size_t section, std::size_t row) {
        return editor_->tableView()->cellForRowAtIndexPath({section, row});
    }
    // The editor takes the Save button away when saving is not allowed, so its mere presence is
    // the thing to test.
    bool hasSave() const { return editor_->navigationItem().rightBarButtonItem() != nullptr; }
    // Sets the whole text at once and then lets the loop go idle, so that whatever the editor does
    // about the change, such as adding or removing Save, is done before the caller checks it. A
    // null field ends this helper only, not the calling test.
    void type(ui::TextField* field, const std::string& text) {
        ASSERT_NE(field, nullptr);
        field->setText(text);
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }
    // The first pair of parentheses fetches the button's action, the second runs it. Without a
    // Save button the assertion leaves this helper alone, and the test carries on with nothing
    // saved.
    void save() {
        ASSERT_TRUE(hasSave());
        editor_->navigationItem().rightBarButtonItem()->action()();
    }
    // Emits the GTK signal on the real widget, so the press takes the same way through the sheet
    // as a user's click. The first button with the title wins, and a title that is not there is
    // recorded as a failure.
    static void press(ui::ActionSheet& sheet, const std::string& title) {
        for (int i = 0; i < sheet.numberOfButtons(); ++i)
            if (sheet.buttonTitleAtIndex(i) == title) {
                g_signal_emit_by_name(sheet.buttonWidgetAtIndex(i), "clicked");
                return;
            }
        ADD_FAILURE() << "no button " << title;
    }
    static void press(ui::AlertView& alert, const std::string& title) {
        for (int i = 0; i < alert.numberOfButtons(); ++i)
            if (alert.buttonTitleAtIndex(i) == title) {
                g_signal_emit_by_name(alert.buttonWidgetAtIndex(i), "clicked");
                return;
            }
        ADD_FAILURE() << "no button " << title;
    }
    // The red button's title, and a press of it.
    std::string redButtonTitle() {
        // The red button is the first row of section 2, below the texts (section 0) and the cover,
        // subjects and collections (section 1).
        auto* c = dynamic_cast<FVButtonTableViewCell*>(cell(2, 0));
        return c ? c->button().title() : "<no cell>";
    }
    void pressRedButton() {
        auto* c = dynamic_cast<FVButtonTableViewCell*>(cell(2, 0));
        ASSERT_NE(c, nullptr);
        g_signal_emit_by_name(c->button().buttonWidget(), "clicked");
    }
    void setLoan(const std::shared_ptr<FVBook>& book, const std::string& loanData, double expiration) {
        // The statement changes the database row only, so the expiration is set on the book object
        // in memory as well. The row gets whole seconds, because the cast drops the fraction that
        // the object keeps.
        db_->executeUpdate("update book set loan_data = ?, expiration = ? where oid = ?",
                           {loanData, static_cast<std::int64_t>(expiration), book->objectId()});
        book->setExpirationTime(expiration);
    }
    void setCover(const std::shared_ptr<FVBook>& book, int width, int height) {
        // The same PNG is passed for both data arguments. Tests that delete the cover rely on a
        // cover file and a thumbnail file both being there afterwards.
        const auto png = testsupport::solidImage(width, height, 0.1, 0.4, 0.9).pngData();
        library_->setImageData(core::Data(png), core::Data(png), book);
    }
    // Asks the library by id, because the shared pointer a test holds stays valid after the book
    // has been deleted and so proves nothing.
    bool bookExists(const std::shared_ptr<FVBook>& book) {
        return library_->bookWithObjectId(book->objectId()) != nullptr;
    }

    std::shared_ptr<FVEditBookController> editor_;
    // Runs on over several editors in one test: a cancel followed by a save in a second editor
    // reads 1 and then 2. A test that wants to count afresh sets it to 0 itself.
    int dismissed_ = 0;
};

// Walks five books through the table layout. Collections decide whether section 1 has a third row,
// the cover decides the height of its first row, and the loan decides the wording of the red
// button.
TEST_F(EditBookTest, LayoutFollowsCollectionsCoverAndLoan) {
    struct Case {
        const char* name;
        bool collections;
        bool cover;
        std::optional<double> expiresIn;  // loan data with this expiration (0: none), or no loan
        const char* red;
    };
    // An expiration of 0 still reads "Return Book", as does one an hour ahead. Only a loan that
    // ran out, here an hour ago, is offered for deletion like a book without a loan.
    const Case cases[] = {
        {"plain", false, false, std::nullopt, "Delete Book"},
        {"collections-cover", true, true, std::nullopt, "Delete Book"},
        {"loan-no-expiry", false, true, 0.0, "Return Book"},
        {"loan-future", true, false, 3600.0, "Return Book"},
        {"loan-past", false, false, -3600.0, "Delete Book"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Collections outlast a case, since all cases share one library. The shelf is therefore
        // made for the second case, removed for the third, made again for the fourth and removed
        // for the fifth.
        if (c.collections && library_->userAlbumCount() == 0) library_->createUserAlbumWithName("Shelf");
        if (!c.collections)
            while (library_->userAlbumCount() > 0) {
                // The lists are read again on each pass and the first album is deleted, until the
                // count reaches 0.
                std::vector<std::shared_ptr<FVAlbum>> albums;
                std::vector<FVLibrary::Books> books;
                library_->getUserAlbums(albums, books);
                library_->deleteUserAlbum(albums.front());
            }
        auto b = book(std::string("Book ") + c.name, "Author");
        if (c.cover) setCover(b, 300, 400);
        // Zero must reach the database as zero and not as the present time plus zero, which would
        // be a loan expiring this very moment instead of one with no expiry.
        if (c.expiresIn)
            setLoan(b, "loan", *c.expiresIn == 0 ? 0 : core::timeIntervalSinceReferenceDate() + *c.expiresIn);
        auto& e = open(b);
        EXPECT_EQ(e.title(), "Edit");
        auto& table = *e.tableView();
        EXPECT_EQ(e.tableViewTitleForHeaderInSection(table, 0), std::optional<std::string>("Title & Author"));
        ASSERT_EQ(e.tableViewNumberOfRowsInSection(table, 1), c.collections ? 3u : 2u);
        std::vector<std::string> rows;
        for (std::size_t r = 0; r < e.tableViewNumberOfRowsInSection(table, 1); ++r)
            rows.push_back(e.tableViewCellForRowAtIndexPath(table, {1, r})->textLabel()->text());
        std::vector<std::string> expected{"Cover Image", "Subjects"};
        if (c.collections) expected.push_back("Collections");
        EXPECT_EQ(rows, expected);
        // The cover row is 60 high with a picture and 68 without, the latter being also the height
        // of the title row checked next.
        EXPECT_EQ(e.tableViewHeightForRowAtIndexPath(table, {1, 0}), c.cover ? 60 : 68);
        EXPECT_EQ(e.tableViewHeightForRowAtIndexPath(table, {0, 0}), 68);
        auto* coverCell = dynamic_cast<FVActivityIndicatorTableViewCell*>(cell(1, 0));
        ASSERT_NE(coverCell, nullptr);
        // The preview is recognised by its type. It measures 57 by 57 although the cover is 300 by
        // 400, so the frame does not follow the picture's proportions.
        auto* preview = dynamic_cast<FVScalingImageView*>(coverCell->accessoryView().get());
        if (c.cover) {
            ASSERT_NE(preview, nullptr);
            EXPECT_EQ(preview->frame().size.width, 57);
            EXPECT_EQ(preview->frame().size.height, 57);
        } else {
            EXPECT_EQ(coverCell->accessoryView(), nullptr);
        }
        EXPECT_EQ(redButtonTitle(), c.red);
        EXPECT_EQ(e.titleField()->text(), std::string("Book ") + c.name);
        if (std::string(c.name) == "collections-cover") {
            ASSERT_TRUE(testsupport::waitAtRest(*window_));
            ASSERT_TRUE(window_->snapshotPNG(artifact("book-editor.png")));
        }
        // Popped directly and not through Cancel, so no dismissal is counted, and released so that
        // the next case starts with an editor of its own.
        nav_->popViewControllerAnimated(false);
        editor_.reset();
    }
}

// Builds its own window with a tab bar controller around the navigation controller, where open()
// would show the plain screen. The bar has to go when the editor is pushed and come back when it
// is popped.
TEST_F(EditBookTest, PushedInATabItHidesTheTabBar) {
    auto b = book("Tabbed");
    screen();
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({nav_});
    window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
    window_->setRootViewController(tabs);
    window_->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window_));
    EXPECT_FALSE(tabs->isTabBarHidden());
    editor_ = std::make_shared<FVEditBookController>(b);
    nav_->pushViewController(editor_, false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editor_->titleField() != nullptr; }, 10.0));
    EXPECT_EQ(editor_->title(), "Edit");
    EXPECT_TRUE(tabs->isTabBarHidden());
    nav_->popViewControllerAnimated(false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    // window_ belongs to the fixture and outlives this function, so the local tab bar controller
    // is taken out of it here.
    window_->setRootViewController(nullptr);
}

// Each step starts from what the last one left, so Save has to go, return, go and return within
// one editor. One letter is enough for a title, spaces and a tab are not, and the author may be
// empty. Cancel stays throughout.
TEST_F(EditBookTest, SaveNeedsATitleThatIsNotBlank) {
    auto& e = open(book("Dune", "Frank Herbert"));
    EXPECT_TRUE(hasSave());
    struct Step {
        const char* title;
        const char* author;
        bool save;
    };
    for (const Step& s : {Step{"", "Frank Herbert", false}, Step{"D", "Frank Herbert", true},
                          Step{"   \t ", "Frank Herbert", false}, Step{"Dune", "", true}}) {
        SCOPED_TRACE(std::string("'") + s.title + "' / '" + s.author + "'");
        type(e.titleField(), s.title);
        type(e.authorField(), s.author);
        EXPECT_EQ(hasSave(), s.save);
        EXPECT_NE(e.navigationItem().leftBarButtonItem(), nullptr);
    }
}

// Two editors on one book: the first is changed and cancelled, the second changes the texts, a
// collection and the subjects and is saved. The database is read directly, so the result does not
// depend on what the book object holds in memory.
TEST_F(EditBookTest, SaveStoresTrimmedTextsCollectionsAndSubjectsAndCancelChangesNothing) {
    auto shelf = library_->createUserAlbumWithName("Shelf");
    auto dune = book("Dune", "Frank Herbert");
    library_->setSubjects({"Fiction"}, *dune, false);
    {
        auto& e = open(dune);
        // Made after the editor has opened, so it records only what typing and cancelling would
        // announce, which must be nothing.
        libraryfiles::Notifications seen;
        type(e.titleField(), "Changed");
        e.navigationItem().leftBarButtonItem()->action()();
        EXPECT_EQ(dismissed_, 1);
        EXPECT_TRUE(seen.lines.empty());
        EXPECT_EQ(rows("select title from book where oid = " + std::to_string(dune->objectId())),
                  std::vector<std::string>({"Dune"}));
        editor_.reset();
    }
    auto& e = open(dune);
    type(e.titleField(), "  Children of Dune ");
    type(e.authorField(), " Frank Herbert  ");
    // Tick the collection and a new subject in the checklists, as a user would.
    e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 2});
    // The checklist is pushed over the editor, and its rows may be used only once it is on top.
    // Coming back waits for the title field too, since the editor's table has to be there again
    // before it is used.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav_->topViewController() == e.checklist(); }, 10.0));
    e.checklist()->tableViewDidSelectRowAtIndexPath(*e.checklist()->tableView(), {0, 0});
    e.checklist()->doneAction();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav_->topViewController() == editor_ && e.titleField(); }, 10.0));
    e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 1});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav_->topViewController() == e.checklist(); }, 10.0));
    // checklist() serves both collections and subjects, so the cast proves that the Subjects row
    // opened the right one and gives access to addSubject.
    auto* subjects = dynamic_cast<FVSelectSubjectsController*>(e.checklist().get());
    ASSERT_NE(subjects, nullptr);
    // The same subject in two spellings must end as one row, written "Poetry", beside the
    // "Fiction" that the book had before.
    subjects->addSubject("poetry");
    subjects->addSubject("Poetry");
    subjects->doneAction();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav_->topViewController() == editor_ && e.titleField(); }, 10.0));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    save();
    // The cancel of the first editor was 1, so the save makes it 2.
    EXPECT_EQ(dismissed_, 2);
    const std::string id = std::to_string(dune->objectId());
    // Title and author are joined with a bar, so a space left at the end of the title or the start
    // of the author would show up in the comparison.
    EXPECT_EQ(rows("select title || '|' || author from book where oid = " + id),
              std::vector<std::string>({"Children of Dune|Frank Herbert"}));
    EXPECT_EQ(rows("select album_oid from album_books where book_oid = " + id),
              std::vector<std::string>({std::to_string(shelf->objectId())}));
    EXPECT_EQ(rows("select subject from book_subjects where book_oid = " + id + " order by subject"),
              std::vector<std::string>({"Fiction", "Poetry"}));
}

// Titles that look like markup, format strings or SQL, that lie outside the basic plane, run right
// to left or are very long must all come through unchanged except for the spaces around them.
TEST_F(EditBookTest, HostileTitlesAreShownAsTextAndStoredTrimmed) {
    const std::string rtl = "\u05e1\u05e4\u05e8 \u05d8\u05d5\u05d1";
    const std::vector<std::string> texts{"<b>x</b>",         "%@ %d", "O'Brien",
                                         "\U0001F4DA books", rtl,     std::string(5000, 'w')};
    auto b = book("Start", "Someone");
    for (const auto& text : texts) {
        // Only the first 20 bytes go into the trace, which keeps the 5000 letters of the last text
        // out of a failure message.
        SCOPED_TRACE(text.substr(0, 20));
        auto& e = open(b);
        // The field shows what the previous round saved, "Start" in the first. This checks the
        // display of every text but the last, which is left for the end of the test.
        EXPECT_EQ(e.titleField()->text(), b->title());
        type(e.titleField(), "  " + text + " ");
        type(e.authorField(), text);
        save();
        EXPECT_EQ(library_->bookWithObjectId(b->objectId())->title(), text);
        EXPECT_EQ(library_->bookWithObjectId(b->objectId())->author(), text);
        editor_.reset();
    }
    // Shown back as typed, no markup read.
    auto& e = open(b);
    EXPECT_EQ(e.titleField()->text(), texts.back());
}

TEST_F(EditBookTest, DeletingTheCoverRemovesItsFilesOnlyOnSave) {
    auto b = book("Covered");
    setCover(b, 200, 300);
    // The paths are taken while the cover exists, so the same two files can be looked for after it
    // has gone.
    const std::string cover = library_->imageFileForBook(*b, false), thumb = library_->thumbnailFileForBook(*b, false);
    // Cancel has to come first: it leaves the cover in place for the second round, whose Save
    // removes it for good.
    for (bool saving : {false, true}) {
        SCOPED_TRACE(saving ? "save" : "cancel");
        auto& e = open(b);
        ASSERT_TRUE(e.bookImage());
        e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 0});
        auto sheet = e.shownSheet();
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(sheet->title(), "Edit Cover Image");
        // With a cover the delete button stands third, at index 2, and pushes Cancel to index 3.
        // Without one, Cancel itself is at index 2, as checked at the end.
        ASSERT_EQ(sheet->numberOfButtons(), 4);
        EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Delete Cover Image");
        EXPECT_EQ(sheet->destructiveButtonIndex(), 2);
        EXPECT_EQ(sheet->buttonTitleAtIndex(3), "Cancel");
        press(*sheet, "Delete Cover Image");
        // The editor forgets its picture at once, while the files stay until Save.
        EXPECT_FALSE(e.bookImage());
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] { return e.tableViewHeightForRowAtIndexPath(*e.tableView(), {1, 0}) == 68; }, 10));
        EXPECT_EQ(e.tableViewHeightForRowAtIndexPath(*e.tableView(), {1, 0}), 68);
        if (saving)
            save();
        else
            e.navigationItem().leftBarButtonItem()->action()();
        // After the cancelled round both files must exist, after the saved round neither.
        EXPECT_EQ(fs::exists(cover), !saving);
        EXPECT_EQ(fs::exists(thumb), !saving);
        editor_.reset();
    }
    // Without a cover the sheet has three buttons, the third "Cancel", and that changes nothing.
    auto& e = open(b);
    e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 0});
    auto sheet = e.shownSheet();
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Cancel");
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    press(*sheet, "Cancel");
    // Nothing may be marked as changed here, or a later Save would touch the cover though the user
    // only looked at the sheet.
    EXPECT_FALSE(e.bookImageChanged());
}

// Hands pictures to the editor as the picker would, one above the limit and one below it, and then
// lets a real picker refuse two files.
TEST_F(EditBookTest, PickedPicturesArePreviewedAndStoredAtMost720) {
    auto b = book("Pictured");
    auto& e = open(b);
    auto picker = std::make_shared<ui::ImagePickerController>();
    // A large picture: the spinner until the next turn of the loop, then the preview.
    e.imagePickerControllerDidFinishPickingImage(*picker, testsupport::solidImage(1600, 1200, 0.9, 0.2, 0.1));
    EXPECT_TRUE(e.resizing());
    auto* coverCell =
        dynamic_cast<FVActivityIndicatorTableViewCell*>(e.tableViewCellForRowAtIndexPath(*e.tableView(), {1, 0}).get());
    ASSERT_NE(coverCell, nullptr);
    EXPECT_TRUE(coverCell->activity());
    // The shrinking is done by a later turn of the loop, so until then the picture's size must not
    // be relied on.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !e.resizing(); }, 10.0));
    // The longer side is brought to 720 and the other follows: 720 / 1600 is 0.45, and 1200 times
    // 0.45 is 540.
    EXPECT_EQ(e.bookImage().width(), 720);
    EXPECT_EQ(e.bookImage().height(), 540);
    // The row is made again without its spinner.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            // The cell is looked up on every turn, because the row is replaced and a pointer kept
            // from before would be the old cell.
            auto* c = dynamic_cast<FVActivityIndicatorTableViewCell*>(cell(1, 0));
            return c && !c->activity();
        },
        10));
    coverCell = dynamic_cast<FVActivityIndicatorTableViewCell*>(cell(1, 0));
    ASSERT_NE(coverCell, nullptr);
    EXPECT_FALSE(coverCell->activity());
    EXPECT_NE(dynamic_cast<FVScalingImageView*>(coverCell->accessoryView().get()), nullptr);
    save();
    // Read back from the file, so this checks what was written and not what the editor held.
    gfx::Image stored = gfx::Image::fromFile(library_->imageFileForBook(*b, false));
    EXPECT_EQ(stored.width(), 720);
    EXPECT_EQ(stored.height(), 540);
    EXPECT_EQ(gfx::Image::fromFile(library_->thumbnailFileForBook(*b, false)).width(), 125);
    editor_.reset();

    // A small one is the preview at once.
    auto& again = open(b);
    // Both sides are within 720, so there is nothing to shrink: no spinner, and the picture keeps
    // its 500 by 400.
    again.imagePickerControllerDidFinishPickingImage(*picker, testsupport::solidImage(500, 400, 0.2, 0.9, 0.1));
    EXPECT_FALSE(again.resizing());
    EXPECT_EQ(again.bookImage().width(), 500);
    EXPECT_TRUE(again.bookImageChanged());

    // A file that is no picture is refused by the picker itself, which says why.
    const std::string bogus = bookFile("not-a-picture.png", "this is text, not a picture");
    auto shown = std::make_shared<ui::ImagePickerController>();
    // The editor is the delegate, so a picture wrongly let through would reach it and change the
    // width of 500 that is checked for each file.
    shown->setDelegate(&again);
    shown->view();
    // The file is small, but its header claims 10,000,000,000 pixels. It has to be refused for the
    // claim, with the same message as the text file.
    const auto bomb = claimingPNG(100000, 100000);
    const std::string huge = bookFile("huge.png", std::string(bomb.begin(), bomb.end()));
    for (const std::string& file : {bogus, huge}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(shown->chooseFile(file));
        EXPECT_NE(shown->message().find("Image Format Error"), std::string::npos);
        EXPECT_NE(shown->message().find("cannot be saved as cover art"), std::string::npos);
        EXPECT_EQ(again.bookImage().width(), 500);
    }
}

// The clear button belongs to a field only while that field is edited, so neither has one when the
// editor opens.
TEST_F(EditBookTest, FieldsClearWhileEditingAndReturnOnlyEndsEditing) {
    auto b = book("Dune", "Frank Herbert");
    auto& e = open(b);
    for (ui::TextField* field : {e.titleField(), e.authorField()}) {
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->clearButtonMode(), ui::TextFieldViewMode::WhileEditing);
        EXPECT_FALSE(field->autocorrection());
        EXPECT_FALSE(field->isClearButtonShown()) << "not while another field or nothing is edited";
    }
    ui::TextField* title = e.titleField();
    // The focus arrives through the main loop, hence the wait before the clear button is looked
    // for.
    ASSERT_TRUE(title->becomeFirstResponder());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return title->isEditing(); }, 10.0));
    EXPECT_TRUE(title->isClearButtonShown());
    // The clear button empties the title as typing would: Save goes.
    g_signal_emit_by_name(title->entryWidget(), "icon-press", GTK_ENTRY_ICON_SECONDARY);
    EXPECT_EQ(title->text(), "");
    EXPECT_FALSE(hasSave());
    type(title, "Dune Messiah");
    EXPECT_TRUE(hasSave());
    // Return ends the editing and nothing more: nothing stored, the editor stays.
    g_signal_emit_by_name(title->entryWidget(), "activate");
    // The new title is still only in the field: the library keeps "Dune", the editor stays on top
    // and no dismissal is counted.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !title->isEditing(); }, 10.0));
    EXPECT_EQ(dismissed_, 0);
    EXPECT_EQ(nav_->topViewController(), editor_);
    EXPECT_EQ(library_->bookWithObjectId(b->objectId())->title(), "Dune");
    EXPECT_EQ(title->text(), "Dune Messiah");
}

TEST_F(EditBookTest, InAPopoverItsSheetPickerAndLookupReturnToIt) {
    // As the reading screen shows it on a tablet: in a navigation controller in a 320 x 480
    // popover. Its dismissal closes the popover.
    FolivoDefaults::sharedDefaults().setObject(core::Value(std::string()), FVEditBookController::CoverSearchAddressKey);
    auto b = book("Dune", "Frank Herbert");
    setCover(b, 200, 300);
    const std::string cover = library_->imageFileForBook(*b, false);
    // The cover's bytes are kept so that the end of the test can show the file is exactly the
    // same, not merely still there.
    const std::string coverBytes = testsupport::readFile(cover);
    screen();
    show();
    editor_ = std::make_shared<FVEditBookController>(b);
    // Here a dismissal closes the popovers instead of popping a navigation stack, which is why the
    // editor is not made through open().
    editor_->setDismissTarget([this](FVEditBookController&) {
        ++dismissed_;
        FVViewControllerAdditions::dismissAllPopovers();
    });
    // Counts the callback given to the presentation. It must stay 0, because the editor's own
    // dismissal is not a click outside the popover.
    int closedOutside = 0;
    FVViewControllerAdditions::presentViewController(editor_, *screen_, *screen_->view(), false,
                                                     [&] { ++closedOutside; });
    ASSERT_EQ(FVViewControllerAdditions::allPopovers().size(), 1u);
    auto popover = FVViewControllerAdditions::allPopovers().front();
    auto& e = *editor_;
    ASSERT_TRUE(core::runMainLoopUntil([&] { return e.titleField() && e.navigationItem().leftBarButtonItem(); }, 10));
    // The popover has popped in and its screen has been laid out.
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return e.tableView()->frame().width() > 0; }, 10));
    EXPECT_EQ(popover->popoverContentSize(), (ui::Size{320, 480}));
    EXPECT_LE(e.tableView()->frame().width(), 320);
    EXPECT_GT(e.tableView()->frame().width(), 0);
    EXPECT_EQ(redButtonTitle(), "Delete Book");
    type(e.titleField(), "Typed in the popover");
    EXPECT_TRUE(hasSave());
    ASSERT_TRUE(window_->snapshotPNG(artifact("book-editor-popover.png")));
    // Back in the popover: the editor shown, what was typed still there.
    auto stillThere = [&] {
        // The field is tested before its text is read, as it may be null. Exactly one popover
        // means that the picker's has gone and the editor's has not, and a count of 0 means the
        // editor was not dismissed along the way.
        return popover->isPopoverVisible() && FVViewControllerAdditions::allPopovers().size() == 1 && e.titleField() &&
               e.titleField()->text() == "Typed in the popover" && dismissed_ == 0;
    };

    // The cover sheet shows above the popover; its Cancel returns to it.
    e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 0});
    auto sheet = e.shownSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->title(), "Edit Cover Image");
    press(*sheet, "Cancel");
    // The sheet's answer is told once it has faded out.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !sheet->superview(); }, 10));
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(stillThere()) << "after the sheet";

    // The picker opens in a popover of its own over the editor's; cancelled, it leaves the editor's.
    e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 0});
    press(*e.shownSheet(), "Select from Photo Album");
    // Two popovers have to be open together: had the picker replaced the editor's, the count would
    // stay at 1.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return e.imagePicker() && FVViewControllerAdditions::allPopovers().size() == 2; }, 10))
        << "the picker over the editor";
    e.imagePicker()->cancel();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return FVViewControllerAdditions::allPopovers().size() == 1; }, 10));
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(stillThere()) << "after the picker";

    // The cover lookup covers the window from inside the popover; its Cancel returns to the popover.
    e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 0});
    press(*e.shownSheet(), "Lookup on Web");
    auto list = e.imageList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return list->messageLabel()->text() == "No covers found"; }, 10));
    EXPECT_TRUE(list->presentingViewController());
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    ASSERT_TRUE(window_->snapshotPNG(artifact("book-editor-popover-lookup.png")));
    // The lookup is presented over the window, so its Cancel has to end only that presentation and
    // leave the popover beneath it alone.
    list->cancelAction();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !list->presentingViewController(); }, 10));
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(stillThere()) << "after the lookup";
    EXPECT_FALSE(e.bookImageChanged());

    // Cancel closes the popover and stores nothing.
    e.navigationItem().leftBarButtonItem()->action()();
    EXPECT_EQ(dismissed_, 1);
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
    EXPECT_EQ(closedOutside, 0) << "closed by the editor, not by a click outside";
    auto stored = library_->bookWithObjectId(b->objectId());
    EXPECT_EQ(stored->title(), "Dune");
    EXPECT_EQ(testsupport::readFile(cover), coverBytes);
}

// Goes into the subjects checklist and back by its Cancel. The field is fetched again afterwards,
// since the table may have been built anew and would then have to be filled from the unsaved text.
TEST_F(EditBookTest, TypedTextsSurviveTheChecklists) {
    auto& e = open(book("Old", "Author"));
    type(e.titleField(), "New");
    e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 1});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav_->topViewController() == e.checklist(); }, 10.0));
    e.checklist()->cancelAction();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav_->topViewController() == editor_ && e.titleField(); }, 10.0));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(e.titleField()->text(), "New");
    EXPECT_TRUE(hasSave());
}

TEST_F(EditBookTest, DeleteAsksThenDeletesTheBookAndClosesOnce) {
    auto keep = book("Keep");
    setCover(keep, 40, 40);
    auto& e = open(keep);
    EXPECT_EQ(redButtonTitle(), "Delete Book");
    pressRedButton();
    auto sheet = e.shownSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->title(), "Permanently delete this book?");
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Delete Book");
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    press(*sheet, "Cancel");
    EXPECT_TRUE(bookExists(keep));
    EXPECT_EQ(dismissed_, 0);

    // Both paths are taken before the deletion, while the book is still in the library.
    const std::string cover = library_->imageFileForBook(*keep, false);
    const std::string file = library_->pathForBook(*keep, false);
    pressRedButton();
    // Each press of the red button shows a sheet of its own, so it is asked for again and the
    // first one is not reused.
    press(*e.shownSheet(), "Delete Book");
    EXPECT_FALSE(bookExists(keep));
    EXPECT_FALSE(fs::exists(cover));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(dismissed_, 1);
    EXPECT_FALSE(hasSave());
    // A late Save or cover writes nothing for the deleted book.
    e.saveAction();
    // The test's pointer still refers to the deleted book, so the call has a valid object but no
    // row behind it, and no cover file may appear. The count stays at 1, so the late Save did not
    // dismiss a second time.
    library_->setImageData(core::Data{1, 2, 3}, std::nullopt, keep);
    EXPECT_FALSE(fs::exists(cover));
    EXPECT_EQ(dismissed_, 1);
}

// The editor has to notice that its book was deleted by someone else. Save goes and even a proper
// title does not bring it back, but the editor stays open until the user cancels.
TEST_F(EditBookTest, ABookDeletedElsewhereCanOnlyBeCancelled) {
    auto gone = book("Gone");
    auto other = book("Other");
    auto& e = open(gone);
    // Another book goes first, to show that the editor does not react to just any deletion.
    library_->deleteBook(other);
    EXPECT_TRUE(hasSave());
    library_->deleteBook(gone);
    EXPECT_FALSE(hasSave());
    type(e.titleField(), "Typed after");
    EXPECT_FALSE(hasSave());
    ASSERT_NE(e.navigationItem().leftBarButtonItem(), nullptr);
    EXPECT_EQ(dismissed_, 0);
    e.navigationItem().leftBarButtonItem()->action()();
    EXPECT_EQ(dismissed_, 1);
}

TEST_F(EditBookTest, ExpiredLoanIsDeletedAndALiveOneCannotBeReturned) {
    auto expired = book("Expired loan");
    // A minute past its end, the loan counts as an ordinary book: the sheet offers deletion and no
    // return is tried.
    setLoan(expired, "loan-1", core::timeIntervalSinceReferenceDate() - 60);
    auto& e = open(expired);
    EXPECT_EQ(redButtonTitle(), "Delete Book");
    pressRedButton();
    press(*e.shownSheet(), "Delete Book");
    EXPECT_FALSE(bookExists(expired));
    EXPECT_EQ(dismissed_, 1);
    editor_.reset();
    // Set back so that the second half can count its own single dismissal.
    dismissed_ = 0;

    auto loaned = book("Loaned");
    setLoan(loaned, "loan-2", core::timeIntervalSinceReferenceDate() + 86400);
    auto& r = open(loaned);
    EXPECT_EQ(redButtonTitle(), "Return Book");
    pressRedButton();
    auto sheet = r.shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Return this loaned book? This will delete the book from your library.");
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Return Book");
    press(*sheet, "Return Book");
    // Three alerts in turn. Cancel leaves the book alone, and the loop then asks for the return
    // again to raise the second alert. "Retry Return" fails the same way and raises the third,
    // whose "Delete Book" removes the book without returning it.
    for (const char* answer : {"Cancel", "Retry Return", "Delete Book"}) {
        SCOPED_TRACE(answer);
        auto alert = r.shownAlert();
        ASSERT_TRUE(alert && alert->isVisible());
        EXPECT_EQ(alert->title(), "Error!");
        EXPECT_EQ(alert->message(), "Error returning loaned book: No return service is available.");
        // The failed attempt must be over by now. A loading state left behind would block the
        // editor, which is why Cancel, Save and the back button are checked after the first alert.
        EXPECT_FALSE(r.loading());
        if (std::string(answer) == "Cancel") {
            press(*alert, "Cancel");
            EXPECT_NE(r.navigationItem().leftBarButtonItem(), nullptr);
            EXPECT_TRUE(hasSave());
            EXPECT_FALSE(r.navigationItem().hidesBackButton());
            EXPECT_TRUE(bookExists(loaned));
            pressRedButton();
            press(*r.shownSheet(), "Return Book");
        } else {
            press(*alert, answer);
        }
    }
    EXPECT_FALSE(bookExists(loaned));
    EXPECT_EQ(dismissed_, 1);
}

// Starts from the library list and not from open(), so the dismissal wired up by the application
// itself is tested. Whether there is an information page in between or not, one deletion has to
// lead back to the list.
TEST_F(EditBookTest, DeletingFromTheLibraryListPopsBackToTheListOnce) {
    // Through the information page (a book with a cover) and straight from the pie (one without).
    for (bool throughInfo : {true, false}) {
        SCOPED_TRACE(throughInfo ? "list, information page, editor" : "list, editor");
        auto doomed = book(throughInfo ? "Covered" : "Plain");
        if (throughInfo) setCover(doomed, 40, 60);
        book("Other");
        auto& host = screen();
        auto manager = std::make_shared<FVAlbumTableManager>(&host, library_->allAlbum(), false);
        host.install(manager);
        show();
        // The same action leads to two places: the information page for a book with a cover, the
        // editor for one without.
        manager->bookInfoAction(doomed);
        if (throughInfo) {
            ASSERT_TRUE(core::runMainLoopUntil(
                [&] { return dynamic_cast<FVBookInfoController*>(nav_->topViewController().get()) != nullptr; }, 10.0));
            auto info = std::dynamic_pointer_cast<FVBookInfoController>(nav_->topViewController());
            ASSERT_TRUE(core::runMainLoopUntil([&] { return info->isAppearing(); }, 10.0));
            ASSERT_TRUE(testsupport::waitAtRest(*window_));
            info->editAction();
        }
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return dynamic_cast<FVEditBookController*>(nav_->topViewController().get()) != nullptr; }, 10.0));
        // This editor was made by the code under test, so it is held in a local and editor_ and
        // dismissed_ play no part.
        auto editor = std::dynamic_pointer_cast<FVEditBookController>(nav_->topViewController());
        ASSERT_TRUE(core::runMainLoopUntil([&] { return editor->titleField() != nullptr; }, 10.0));
        ASSERT_TRUE(testsupport::waitUntilIdle());
        editor->deleteAction();
        press(*editor->shownSheet(), "Delete Book");
        EXPECT_TRUE(core::runMainLoopUntil([&] { return nav_->topViewController() == screen_; }, 10.0));
        EXPECT_EQ(nav_->topViewController(), screen_);
        // Only the list may be left. With the information page between, popping the editor alone
        // would leave a page about a deleted book.
        EXPECT_EQ(nav_->viewControllers().size(), 1u);
        EXPECT_FALSE(bookExists(doomed));
        // The window lets go of this round's controllers before the next round sets up new ones.
        window_->setRootViewController(nullptr);
        editor.reset();
        manager.reset();
    }
}

// --- the cover lookup ---------------------------------------------------------------------------

class CoverLookupTest : public EditBookTest {
protected:
    // Has to run before the lookup is opened, and TearDown replaces the address again once the
    // test is over.
    void useServer() {
        FolivoDefaults::sharedDefaults().setObject(core::Value(server_.base()),
                                                   FVEditBookController::CoverSearchAddressKey);
    }
    // Opens the lookup and waits for its first answer.
    FVImageListController& lookUp(FVEditBookController& e) {
        // Taps the cover row and chooses the web lookup. The list's index becomes 0 with its first
        // answer, even when that answer is "none", so the wait also ends for failed lookups. The
        // returned reference relies on the editor still holding the list.
        e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 0});
        press(*e.shownSheet(), "Lookup on Web");
        auto list = e.imageList();
        EXPECT_TRUE(list);
        EXPECT_TRUE(core::runMainLoopUntil([&] { return list->imageIndex() == 0 && !list->isLoading(); }, 10.0));
        EXPECT_TRUE(testsupport::waitAtRest(*window_));
        return *list;
    }
    // The index is the one expected after the move, counted from 0. Both conditions are awaited,
    // so that the checks that follow see the finished answer and not a list still loading.
    void step(FVImageListController& list, bool next, int index) {
        if (next)
            list.nextAction();
        else
            list.previousAction();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return list.imageIndex() == index && !list.isLoading(); }, 10.0));
        EXPECT_TRUE(testsupport::waitAtRest(*window_));
    }
    // Every lookup the server has seen so far in this test, so callers compare with an earlier
    // count instead of expecting 0.
    std::vector<testsupport::Request> lookups() const { return server_.requestsFor("/covers.php"); }
    testsupport::Server server_;
};

// Gives the number as text, counted from 1 as in the request. Without one the result is empty,
// which the responder below answers with 404.
std::string indexOf(const testsupport::Request& r) {
    for (const auto& [k, v] : r.queryItems())
        if (k == "index") return v;
    return "";
}

TEST_F(CoverLookupTest, BrowsesResultsWithTheStoredTitleAndSelectsOne) {
    // The service has two covers, one within the size limit and one above it, and answers 404 from
    // the third on.
    server_.respond("/covers.php", [](const testsupport::Request& r) {
        const std::string index = indexOf(r);
        testsupport::Reply reply;
        reply.contentType = "image/png";
        if (index == "1")
            reply.body = pngBytes(testsupport::solidImage(300, 450, 0.9, 0.1, 0.1));
        else if (index == "2")
            reply.body = pngBytes(testsupport::solidImage(1000, 1500, 0.1, 0.9, 0.1));
        else
            reply.status = 404;
        return reply;
    });
    useServer();
    auto b = book("Pride & Prejudice", "Jane Austen");
    auto& e = open(b);
    type(e.titleField(), "Typed but not saved");
    auto& list = lookUp(e);
    EXPECT_EQ(list.title(), "Cover Lookup");
    ASSERT_TRUE(list.image());
    EXPECT_EQ(list.image()->width(), 300);
    // The label counts from 1 like the request does, while imageIndex() counts from 0.
    EXPECT_EQ(list.indexLabel()->text(), "1");
    step(list, true, 1);
    ASSERT_TRUE(list.image());
    EXPECT_EQ(list.indexLabel()->text(), "2");
    step(list, true, 2);
    EXPECT_FALSE(list.image());
    // The wording differs from the "No covers found" of a lookup whose first answer already fails.
    EXPECT_EQ(list.messageLabel()->text(), "No more covers found");
    step(list, false, 1);
    ASSERT_TRUE(list.image());
    // The picture was 1000 by 1500. Its height is brought to 720, a factor of 0.48, which makes
    // the width 480.
    EXPECT_EQ(list.image()->height(), 720);

    const auto seen = lookups();
    // Four results were shown but only three asked for: stepping back shows the second one without
    // a new request.
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].path, "/covers.php");
        // The title is the stored one, not the text typed before the lookup. Its ampersand has to
        // travel as %26, since a bare one would end the title and begin another parameter.
        EXPECT_EQ(seen[i].query, "mode=r&size=l&index=" + std::to_string(i + 1) +
                                     "&title=Pride%20%26%20Prejudice&author=Jane%20Austen");
    }
    list.selectAction();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !list.presentingViewController(); }, 10.0));
    EXPECT_EQ(e.bookImage().height(), 720);
    EXPECT_EQ(e.bookImage().width(), 480);
    // The list slides away before the picture is taken.
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    ASSERT_TRUE(window_->snapshotPNG(artifact("book-editor-looked-up-cover.png")));
    type(e.titleField(), "Pride and Prejudice");
    save();
    gfx::Image stored = gfx::Image::fromFile(library_->imageFileForBook(*b, false));
    EXPECT_EQ(stored.width(), 480);
    EXPECT_EQ(stored.height(), 720);
}

// The values hold characters that mean something in a query: a bare # would cut it short, & would
// split it, and + may be read as a space. The server's decoded pairs must match the originals in
// order, and an empty title or author is left out altogether.
TEST_F(CoverLookupTest, QueryValuesAreEncodedWhole) {
    server_.respond("/covers.php", [](const testsupport::Request&) {
        testsupport::Reply reply;
        reply.status = 404;
        return reply;
    });
    useServer();
    struct Case {
        const char* title;
        const char* author;
        std::vector<std::pair<std::string, std::string>> query;  // empty: no request
    };
    const Case cases[] = {
        {"Pride & Prejudice",
         "Jane Austen",
         {{"mode", "r"}, {"size", "l"}, {"index", "1"}, {"title", "Pride & Prejudice"}, {"author", "Jane Austen"}}},
        {"C++ #1? a=b", "", {{"mode", "r"}, {"size", "l"}, {"index", "1"}, {"title", "C++ #1? a=b"}}},
        {"", "Émile Zola", {{"mode", "r"}, {"size", "l"}, {"index", "1"}, {"author", "Émile Zola"}}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.author);
        auto b = book("Someone's book", "x");
        library_->updateBook(b, c.title, c.author, {}, {});
        // The server keeps counting over all cases, so only the growth since here tells what this
        // case asked.
        const std::size_t before = lookups().size();
        auto& e = open(b);
        auto& list = lookUp(e);
        EXPECT_EQ(list.messageLabel()->text(), "No covers found");
        const auto seen = lookups();
        if (c.query.empty()) {
            // With neither title nor author there is nothing to look for, so the message appears
            // without a request.
            EXPECT_EQ(seen.size(), before);
        } else {
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_EQ(seen.back().queryItems(), c.query);
        }
        list.cancelAction();
        core::runMainLoopUntil([&] { return !list.presentingViewController(); }, 10.0);
        nav_->popViewControllerAnimated(false);
        editor_.reset();
    }
}

TEST_F(CoverLookupTest, WhatIsNoCoverGivesTheNoneMessage) {
    struct Case {
        const char* name;
        testsupport::Reply reply;
    };
    testsupport::Reply html;
    html.contentType = "text/html";
    html.body = "<html><body>Not a picture</body></html>";
    testsupport::Reply huge;
    huge.contentType = "image/png";
    // 100000 times 100000 is the 10^10 pixels in the case's name. The reply is small and properly
    // labelled as a PNG, so only its claimed size can make it no cover.
    const auto bomb = claimingPNG(100000, 100000);
    huge.body.assign(bomb.begin(), bomb.end());
    for (const Case& c : {Case{"html", html}, Case{"claims 10^10 pixels", huge}}) {
        SCOPED_TRACE(c.name);
        server_.set("/covers.php", c.reply);
        useServer();
        auto& e = open(book("Some Title", "Some Author"));
        auto& list = lookUp(e);
        EXPECT_FALSE(list.image());
        EXPECT_EQ(list.messageLabel()->text(), "No covers found");
        list.cancelAction();
        core::runMainLoopUntil([&] { return !list.presentingViewController(); }, 10.0);
        nav_->popViewControllerAnimated(false);
        editor_.reset();
    }
    // No service address: nothing is asked, and the list says so at once.
    FolivoDefaults::sharedDefaults().setObject(core::Value(""), FVEditBookController::CoverSearchAddressKey);
    const std::size_t before = lookups().size();
    auto& e = open(book("Another", "Author"));
    auto& list = lookUp(e);
    EXPECT_EQ(list.messageLabel()->text(), "No covers found");
    // The count is unchanged, so the message came without asking the server.
    EXPECT_EQ(lookups().size(), before);
}

TEST_F(CoverLookupTest, CancelWhileTheServerStallsChangesNothing) {
    // The server receives the request but keeps this reply back until release() is called, so the
    // lookup can be cancelled while it waits.
    testsupport::Reply held;
    held.hold = true;
    held.contentType = "image/png";
    held.body = pngBytes(testsupport::solidImage(200, 300, 0.5, 0.5, 0.5));
    server_.set("/covers.php", held);
    useServer();
    auto& e = open(book("Slow", "Server"));
    // These are the first steps of lookUp, written out because lookUp would wait for an answer
    // that is being held.
    e.tableViewDidSelectRowAtIndexPath(*e.tableView(), {1, 0});
    press(*e.shownSheet(), "Lookup on Web");
    auto list = e.imageList();
    // Cancelling makes sense only once the request has reached the server. Earlier, there might be
    // no reply left to arrive late.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/covers.php") == 1; }, 10.0));
    EXPECT_TRUE(list->isLoading());
    list->cancelAction();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !list->presentingViewController(); }, 10.0));
    // Released only after the list has gone, so the picture comes too late. The further request
    // gives it time to arrive before the checks, which would otherwise pass merely by being early.
    server_.release("/covers.php");
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-release")));
    EXPECT_FALSE(e.bookImage());
    EXPECT_FALSE(e.bookImageChanged());
    // Still the value from before any answer: the late picture did not reach the list, which the
    // shared pointer in this test keeps alive.
    EXPECT_EQ(list->imageIndex(), -1);
}

}  // namespace
