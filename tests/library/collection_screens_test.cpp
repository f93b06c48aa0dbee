// The screens around the library lists: one collection's books with its sort bar, the
// Downloads screen, the book picker of a user collection, and the editors that rename an
// author or subject in every book and create or rename a collection. Each runs in the
// Library tab's shape (a navigation controller inside a tab bar) in a 768 x 1024 window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "RestAndAnswers.h"
#include "FVAlbumController.h"
#include "FVCriteriaAlbum.h"
#include "FVDownloadsController.h"
#include "FVEditAlbumController.h"
#include "FVEditBookPropertyController.h"
#include "FVSelectBooksController.h"
#include "ListTestSupport.h"
#include "Settling.h"
#include "WindowSupport.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBarController.h"

namespace {

using Item = ui::BarButtonItem;

// Reduces the right bar button to one word that tests can compare: "none" without a button, the
// title of a custom button, or the name of a system item. A system item not listed here gives
// "other", so an unexpected button fails a comparison instead of passing for none.
std::string rightItem(ui::ViewController& vc) {
    const auto& item = vc.navigationItem().rightBarButtonItem();
    if (!item) return "none";
    if (!item->isSystemItem()) return item->title();
    switch (item->systemItem()) {
        case ui::BarButtonSystemItem::Edit:
            return "Edit";
        case ui::BarButtonSystemItem::Done:
            return "Done";
        case ui::BarButtonSystemItem::Add:
            return "Add";
        case ui::BarButtonSystemItem::Save:
            return "Save";
        default:
            return "other";
    }
}

// Runs a bar button's action. The action is copied first because running it may replace the
// button, as Edit gives way to Done, and the reference passed in could then stand for the new item
// while the old function is still executing. A failed ASSERT leaves this helper, not the calling
// test.
void press(const std::shared_ptr<Item>& item) {
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->action());
    auto action = item->action();
    action();
}

// Presses a button of a shown sheet as the user would.
void answer(const std::shared_ptr<ui::ActionSheet>& sheet, int index) {
    ASSERT_TRUE(sheet);
    g_signal_emit_by_name(sheet->buttonWidgetAtIndex(index), "clicked");
}

// The text of a row as the screen's data source gives it.
std::string rowText(FVTableViewController& screen, const ui::IndexPath& ip) {
    // Going through the data source lets a test read a row that is not on screen. A missing
    // source, cell or label gives "(no cell)", which shows up in the failure message instead of
    // crashing the run.
    auto* source = screen.tableView()->dataSource();
    auto cell = source ? source->tableViewCellForRowAtIndexPath(*screen.tableView(), ip) : nullptr;
    return cell && cell->textLabel() ? cell->textLabel()->text() : std::string("(no cell)");
}

std::vector<std::string> segmentTitles(const ui::SegmentedControl& control) {
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < control.numberOfSegments(); ++i) titles.push_back(control.titleForSegmentAtIndex(i));
    return titles;
}

// Names a reader may give: markup, format directives, a quote, emoji, right-to-left text,
// and a very long one.
const std::vector<std::string>& hostileNames() {
    // Built once and shared by reference. Tests wrap these names in spaces and expect the bare
    // name back, so an entry must not begin or end with a space. The collection editor test also
    // expects its collections back in this order.
    static const std::vector<std::string> names{
        "<b>x</b>",
        "%@ %d",
        "O'Brien",
        "\xF0\x9F\x93\x9A Books \xF0\x9F\x98\x80",
        "\xD7\xA1\xD7\xA4\xD7\xA8\xD7\x99\xD7\x9D \xD7\x98\xD7\x95\xD7\x91\xD7\x99\xD7\x9D",
        std::string(1000, 'w')};
    return names;
}

// Puts the list fixture's navigation controller inside a tab bar, which is needed to see the tab
// bar hide and to find modal screens. A test calls showRoot() first, since push() and the modal
// checks use the nav_ and tabs_ it sets up.
class CollectionScreensTest : public liststest::ListsFixture {
protected:
    // A test that stops early may leave a sheet or modal screen open. Sheets go first, with -1 so
    // that no button counts as pressed, then the modal while tabs_ still exists to dismiss it. The
    // window gives up its root before the controllers are released, and the base fixture goes
    // last.
    void TearDown() override {
        for (const auto& sheet : ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(-1, false);
        if (tabs_ && tabs_->modalViewController()) tabs_->dismissModalViewControllerAnimated(false);
        if (window_) window_->setRootViewController(nullptr);
        tabs_.reset();
        root_.reset();
        liststest::ListsFixture::TearDown();
    }

    // A book with subjects, imported from an EPUB file the test makes.
    std::shared_ptr<FVBook> bookWithSubjects(const std::string& title, const std::string& author,
                                             const std::vector<std::string>& subjects) {
        // Subjects are pasted into the XML unescaped, so callers must pass text without markup
        // characters. That is why the hostile names are typed into an editor instead of being
        // imported this way. The books_ counter gives each file its own name.
        std::string metadata = libraryfiles::titled(title, author);
        for (const auto& s : subjects) metadata += "<dc:subject>" + s + "</dc:subject>";
        return library_->importBookWithPath(
            bookFile("subject-" + std::to_string(++books_) + ".epub", libraryfiles::epub(metadata)), false,
            std::nullopt, std::nullopt, "");
    }
    // Writes the column straight into the database, past the library. The book object passed in
    // keeps whatever it had loaded, so a test should look at the value through a collection made
    // afterwards.
    void setExpiration(const FVBook& book, std::int64_t when) {
        ASSERT_TRUE(db_->executeUpdate("update book set expiration = ? where oid = ?",
                                       {when, static_cast<std::int64_t>(book.objectId())}));
    }

    // Shows root as the Library tab does: in a navigation controller, inside a tab bar.
    void showRoot(std::shared_ptr<ui::ViewController> root) {
        root_ = root;
        nav_ = std::make_shared<ui::NavigationController>(root);
        tabs_ = std::make_shared<ui::TabBarController>();
        tabs_->setViewControllers({nav_, std::make_shared<ui::ViewController>()});
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
        ASSERT_TRUE(testsupport::waitUntilShown(*window_));
    }
    // Until the window's views have come to rest and it has been drawn since, for a picture.
    void waitAtRest() {
        ASSERT_TRUE(core::runMainLoopUntil([&] { return testsupport::atRest(*window_); }, 10));
        ASSERT_TRUE(testsupport::waitUntilSettled(*window_));
    }
    // Pushes a screen and waits until it is on top and its table has placed its rows.
    void push(const std::shared_ptr<FVTableViewController>& screen) {
        // Pushed without animation, so the screen is on top at once and just the table's rows
        // remain to wait for.
        nav_->pushViewController(screen, false);
        waitForRows(*screen);
    }
    // An empty table never has a visible row, so a count of zero also ends the wait. Without that
    // case a screen with nothing to list would run into the ten-second limit.
    static void waitForRows(FVTableViewController& screen) {
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                auto table = screen.tableView();
                return table && (!table->indexPathsForVisibleRows().empty() || table->flattenedCount() == 0);
            },
            10.0));
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }
    std::vector<std::string> titlesOf(const FVBookTableHelper::Books& books) {
        std::vector<std::string> titles;
        for (const auto& b : books) titles.push_back(b->title());
        return titles;
    }
    // Lists authors in title order, so expectations line up with titles: books One, Other and Two
    // by Ann, Bob and Ann give Ann, Bob, Ann. A query without a result counts as an empty list.
    std::vector<std::string> authorsOfAllBooks() {
        std::vector<std::string> authors;
        for (const auto& b :
             library_->booksInAlbum(*library_->allAlbum(), FVLibrary::SortTitle).value_or(FVLibrary::Books{}))
            authors.push_back(b->author());
        return authors;
    }

    std::shared_ptr<ui::TabBarController> tabs_;
    std::shared_ptr<ui::ViewController> root_;
};

}  // namespace

TEST_F(CollectionScreensTest, EachKindOfCollectionOffersItsOwnSortsAndEverySegmentSetsItsCode) {
    // The three books share an author and a subject, and next get the same expiration and shelf,
    // so the four collections below hold the same books and differ in kind alone.
    for (int i = 0; i < 3; ++i) bookWithSubjects("Book " + std::to_string(i), "Ann Author", {"History"});
    for (const auto& b : library_->booksInAlbum(*library_->allAlbum()).value_or(FVLibrary::Books{}))
        setExpiration(*b, 1000);
    auto user = library_->createUserAlbumWithName("Shelf");
    for (const auto& b : library_->booksInAlbum(*library_->allAlbum()).value_or(FVLibrary::Books{}))
        library_->addBook(b, *user);
    // Here the value is a condition, not a text to match: an expiration of 1000 is above 0, so all
    // three books count as loans. The 6 is the code that the Expires segment must carry.
    auto loans = library_->createTransientAlbumWithBookValue("> 0", FVLibrary::PropertyExpiration, 6);
    // segments and codes run in parallel: codes[i] is the sort that the segment titled segments[i]
    // must set. For loans, index 3 pairs "Expires" with 6.
    struct Kind {
        const char* name;
        std::shared_ptr<FVAlbum> album;
        bool user;
        std::vector<std::string> segments;
        std::vector<int> codes;
    };
    // An author collection has no Author sort, as its books share one author. Expires appears for
    // loans and Manual for user collections, both at index 3 but with codes 6 and 0.
    const std::vector<Kind> kinds{
        {"author",
         library_->createTransientAlbumWithBookValue("Ann Author", FVLibrary::PropertyAuthor, 1),
         false,
         {"Title", "Recent"},
         {1, 3}},
        {"subject",
         library_->createTransientAlbumWithBookValue("History", FVLibrary::PropertySubject, 1),
         false,
         {"Title", "Author", "Recent"},
         {1, 2, 3}},
        {"loans", loans, false, {"Title", "Author", "Recent", "Expires"}, {1, 2, 3, 6}},
        {"user collection", user, true, {"Title", "Author", "Recent", "Manual"}, {1, 2, 3, 0}},
    };
    showRoot(std::make_shared<ui::ViewController>());
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto screen = std::make_shared<FVAlbumController>(kind.album, kind.user);
        push(screen);
        ui::SegmentedControl& control = *screen->sortControl();
        EXPECT_EQ(kind.segments, segmentTitles(control));
        for (std::size_t i = 0; i < kind.codes.size(); ++i) {
            EXPECT_EQ(kind.codes[i], screen->sortForSegment(static_cast<int>(i)));
            EXPECT_EQ(static_cast<int>(i), screen->segmentForSort(kind.codes[i]));
            // The user's press on the segment stores its code with the album.
            control.setSelectedSegmentIndex(ui::SegmentedControl::NoSegment);
            // With the selection cleared just before, the click is a change even on the segment
            // that was already chosen. It is raised on the real widget, so the control's own
            // handler has to carry the code to the table manager and the album.
            g_signal_emit_by_name(control.segmentWidget(i), "clicked");
            EXPECT_EQ(kind.codes[i], screen->tableManager().sort()) << kind.segments[i];
            EXPECT_EQ(kind.codes[i], kind.album->sort()) << kind.segments[i];
        }
        // Beyond the remaining segments: the manual order; a sort without a segment: none.
        EXPECT_EQ(0, screen->sortForSegment(static_cast<int>(kind.codes.size())));
        // Tries the codes that some kinds lack and skips those this kind has. An author collection
        // is tested with 0, 2 and 6, loans with 0 alone, and a user collection with 6 alone.
        for (int code : {0, 2, 6})
            if (std::find(kind.codes.begin(), kind.codes.end(), code) == kind.codes.end())
                EXPECT_EQ(-1, screen->segmentForSort(code)) << code;
        if (std::string(kind.name) == "author") {
            // The removed "Author" segment leaves -1 behind, not its old index.
            EXPECT_EQ(-1, screen->authorSortSegment());
            // Without Author, Recent moves up from index 2 to 1, so its stored index has to follow
            // the removal.
            EXPECT_EQ(1, screen->recentSortSegment());
            EXPECT_EQ(-1, screen->naturalSortSegment());
            EXPECT_EQ(-1, screen->expirationSortSegment());
        }
        // Back to the empty root, so the next kind is pushed onto the same stack as this one.
        nav_->popViewControllerAnimated(false);
    }
}

TEST_F(CollectionScreensTest, TheSortBarSlidesInWhileEditingASortableList) {
    for (const char* title : {"Beta", "Alpha", "Gamma"}) book(title, "Ann Author");
    auto album = library_->createTransientAlbumWithBookValue("Ann Author", FVLibrary::PropertyAuthor, 1);
    showRoot(std::make_shared<ui::ViewController>());
    auto screen = std::make_shared<FVAlbumController>(album, false);
    push(screen);
    EXPECT_EQ("Ann Author", screen->title());
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    EXPECT_TRUE(nav_->isToolbarHidden());
    // Outside editing the bar is parked just above the view, at minus its own height, and the
    // table starts at the top edge.
    EXPECT_EQ(-FVAlbumController::SortBarHeight, screen->sortView()->frame().y());
    EXPECT_EQ(0.0, screen->tableView()->frame().y());
    EXPECT_EQ("Edit", rightItem(*screen));
    EXPECT_TRUE(screen->tableView()->allowsSelectionDuringEditing());

    // Kept in a variable of its own because the press replaces the button in the navigation item.
    const auto editItem = screen->navigationItem().rightBarButtonItem();
    press(editItem);
    EXPECT_TRUE(screen->tableManager().editing());
    EXPECT_EQ("Done", rightItem(*screen));
    EXPECT_EQ(0.0, screen->sortView()->frame().y());
    // The table moves down by the bar's height and must also shrink by it. The next check holds
    // its bottom to the view's bottom, so the last rows are not pushed out of reach.
    EXPECT_EQ(FVAlbumController::SortBarHeight, screen->tableView()->frame().y());
    EXPECT_EQ(screen->view()->bounds().height(), screen->tableView()->frame().maxY());
    // A status change that keeps the button's action keeps the very item.
    const auto doneItem = screen->navigationItem().rightBarButtonItem();
    screen->updateControls();
    EXPECT_EQ(doneItem, screen->navigationItem().rightBarButtonItem());
    // The picture is taken once the views have stopped moving, so it shows the bar in place and
    // not halfway in.
    waitAtRest();
    ASSERT_TRUE(window_->snapshotPNG(artifact("collection-sort-bar.png")));

    press(doneItem);
    EXPECT_EQ("Edit", rightItem(*screen));
    EXPECT_EQ(-FVAlbumController::SortBarHeight, screen->sortView()->frame().y());
    EXPECT_EQ(0.0, screen->tableView()->frame().y());

    // Starts at a value that is no sort code, so reading 1 afterwards proves that the call filled
    // it in.
    int sortedBy = -1;
    EXPECT_EQ(album, screen->albumSortedBy(sortedBy));
    EXPECT_EQ(1, sortedBy);
    // By title the rows are Alpha, Beta, Gamma, so row 2 is Gamma. The focus is then compared with
    // the top book of the scroll position, not with Gamma itself.
    auto gamma = screen->tableManager().tableHelper().bookAtIndexPath(ui::IndexPath{0, 2});
    screen->setFocusBook(gamma);
    EXPECT_EQ(screen->tableManager().topScrollBook(), screen->focusBook());

    // With one book left the list is not sortable: editing shows no bar.
    library_->deleteBook(library_->booksInAlbum(*album).value()[0]);
    // The collection is read again because the first deletion moved another book to index 0. Three
    // books less two leaves one.
    library_->deleteBook(library_->booksInAlbum(*album).value()[0]);
    waitForRows(*screen);
    press(screen->navigationItem().rightBarButtonItem());
    EXPECT_TRUE(screen->tableManager().editing());
    EXPECT_EQ(-FVAlbumController::SortBarHeight, screen->sortView()->frame().y());
}

TEST_F(CollectionScreensTest, AnEmptyUserCollectionFillsThroughThePickerInTickOrder) {
    for (const char* title : {"Cherry", "Apple", "Banana", "Damson"}) book(title);
    auto shelf = library_->createUserAlbumWithName("Shelf");
    showRoot(std::make_shared<ui::ViewController>());
    auto screen = std::make_shared<FVAlbumController>(shelf, true);
    push(screen);
    // An empty user collection has nothing to edit, so the button offers Add until books arrive.
    EXPECT_EQ("Add", rightItem(*screen));

    press(screen->navigationItem().rightBarButtonItem());
    // The result is not checked here: a picker that failed to open leaves modal null, and the
    // ASSERT below stops the test.
    core::runMainLoopUntil([&] { return tabs_->modalViewController() != nullptr; }, 10.0);
    auto modal = std::dynamic_pointer_cast<ui::NavigationController>(tabs_->modalViewController());
    ASSERT_TRUE(modal);
    auto picker = std::dynamic_pointer_cast<FVSelectBooksController>(modal->topViewController());
    ASSERT_TRUE(picker);
    waitForRows(*picker);
    EXPECT_EQ("Select Books", picker->title());
    EXPECT_EQ((std::vector<std::string>{"Apple", "Banana", "Cherry", "Damson"}),
              titlesOf(*picker->bookHelper().books()));
    EXPECT_TRUE(picker->navigationItem().leftBarButtonItem());
    EXPECT_EQ("none", rightItem(*picker));

    auto& table = *picker->tableView();
    table.userSelectRow({0, 2});  // Cherry
    EXPECT_EQ("Save", rightItem(*picker));
    table.userSelectRow({0, 2});
    EXPECT_EQ("none", rightItem(*picker));  // the last untick takes Save away
    // Ticked from the bottom row up, so the tick order Damson, Cherry, Banana, Apple is the
    // reverse of the title order and the two cannot be mistaken for each other below.
    table.userSelectRow({0, 3});            // Damson
    table.userSelectRow({0, 2});            // Cherry
    table.userSelectRow({0, 1});            // Banana
    table.userSelectRow({0, 0});            // Apple
    EXPECT_EQ(ui::TableViewCellAccessoryType::Checkmark, table.cellForRowAtIndexPath({0, 0})->accessoryType());
    waitAtRest();
    ASSERT_TRUE(window_->snapshotPNG(artifact("select-books.png")));

    // Banana leaves the library while the picker is open: it leaves the list and the ticks.
    library_->deleteBook(picker->selectedBooks()[2]);
    // Index 2 of the ticks was Banana, the third one ticked. The main loop has to run until the
    // open list has gone from four books to three.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return picker->bookHelper().books()->size() == 3; }, 10));
    EXPECT_EQ((std::vector<std::string>{"Apple", "Cherry", "Damson"}), titlesOf(*picker->bookHelper().books()));
    // The remaining ticks close up and keep their order: taking Banana from Damson, Cherry,
    // Banana, Apple leaves Damson, Cherry, Apple.
    EXPECT_EQ((std::vector<std::string>{"Damson", "Cherry", "Apple"}), titlesOf(picker->selectedBooks()));
    // A new book shows up unticked.
    book("Elder");
    EXPECT_TRUE(core::runMainLoopUntil([&] { return picker->bookHelper().books()->size() == 4; }, 10));
    EXPECT_EQ(4u, picker->bookHelper().books()->size());

    press(picker->navigationItem().rightBarButtonItem());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !tabs_->modalViewController(); }, 10.0));
    // Sets the shelf to its manual order before reading it. That order must equal the tick order
    // in the picker, which a title sort would hide by putting Apple first.
    library_->updateAlbum(*shelf, FVLibrary::SortNatural);
    EXPECT_EQ((std::vector<std::string>{"Damson", "Cherry", "Apple"}),
              titlesOf(library_->booksInAlbum(*shelf, FVLibrary::SortNatural).value()));
    waitForRows(*screen);
    // The same button has turned from Add to Edit now that the shelf holds books.
    EXPECT_EQ("Edit", rightItem(*screen));

    // The next picker leaves out what the collection holds.
    screen->tableManager().addBooks();
    // Opened through the table manager this time, since the right button no longer adds. The
    // picker is a new one and must be fetched from the modal screen again.
    core::runMainLoopUntil([&] { return tabs_->modalViewController() != nullptr; }, 10.0);
    modal = std::dynamic_pointer_cast<ui::NavigationController>(tabs_->modalViewController());
    ASSERT_TRUE(modal);
    picker = std::dynamic_pointer_cast<FVSelectBooksController>(modal->topViewController());
    ASSERT_TRUE(picker);
    // Damson, Cherry and Apple are on the shelf and Banana is deleted, which leaves Elder.
    EXPECT_EQ((std::vector<std::string>{"Elder"}), titlesOf(*picker->bookHelper().books()));
    press(picker->navigationItem().leftBarButtonItem());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !tabs_->modalViewController(); }, 10.0));

    // Renaming the collection through the library renames its open screen.
    library_->updateUserAlbum(shelf, "Top Shelf");
    // No main loop runs between the rename and these checks, so both the screen's title and the
    // text in the bar must have changed when the call returns.
    EXPECT_EQ("Top Shelf", screen->title());
    EXPECT_EQ("Top Shelf", nav_->navigationBar().titleText());
}

TEST_F(CollectionScreensTest, TheDownloadsScreenOffersEditOnceThereIsSomethingToEdit) {
    showRoot(std::make_shared<ui::ViewController>());
    auto downloads = std::make_shared<FVDownloadsController>();
    push(downloads);
    EXPECT_EQ("Downloads", downloads->title());
    EXPECT_EQ("none", rightItem(*downloads));
    // With nothing to list the screen still has one row, which carries this message, and Edit is
    // held back.
    EXPECT_EQ("No Recent Downloads", rowText(*downloads, {0, 0}));
    ASSERT_TRUE(window_->snapshotPNG(artifact("downloads-empty.png")));
    book("Fresh Import");
    // The import happens while the screen is open, so the table has to place its new rows before
    // the button is read.
    waitForRows(*downloads);
    EXPECT_EQ("Edit", rightItem(*downloads));
    press(downloads->navigationItem().rightBarButtonItem());
    EXPECT_EQ("Done", rightItem(*downloads));
    // Editing puts an entry row at the top, so index 0 now names the download action instead of
    // the first item.
    EXPECT_EQ("Download Book from URL", rowText(*downloads, {0, 0}));
    waitAtRest();
    ASSERT_TRUE(window_->snapshotPNG(artifact("downloads-editing.png")));
    // An address goes to the manager; a bad one starts nothing.
    EXPECT_FALSE(downloads->downloadEntryWithURL(std::nullopt));
}

TEST_F(CollectionScreensTest, RenamingAnAuthorAsksFirstAndChangesEveryBookOfThatAuthor) {
    book("One", "Ann Author");
    book("Two", "Ann Author");
    book("Other", "Bob Writer");
    showRoot(std::make_shared<ui::ViewController>());
    // The target just counts. It does not close the editor, so the test pops the screen itself at
    // the end.
    int dismissed = 0;
    auto editor = std::make_shared<FVEditBookPropertyController>("Ann Author", FVLibrary::PropertyAuthor, "Author");
    editor->setDismissTarget([&](FVEditBookPropertyController&) { ++dismissed; });
    push(editor);
    EXPECT_EQ("Edit Author", editor->title());
    // The tab bar stays hidden as long as the editor is on the stack. The last line of the test
    // checks that it comes back after the pop.
    EXPECT_TRUE(tabs_->isTabBarHidden());
    ui::TextField* field = editor->textField();
    ASSERT_TRUE(field);
    EXPECT_EQ("Ann Author", field->text());
    EXPECT_EQ("Enter author", field->placeholder());
    // Author names are not autocorrected, while the subject editor in the next test does allow it.
    EXPECT_FALSE(field->autocorrection());
    EXPECT_TRUE(field->enablesReturnKeyAutomatically());
    EXPECT_EQ(ui::TextFieldViewMode::WhileEditing, field->clearButtonMode());
    EXPECT_EQ("Save", rightItem(*editor));

    // Text made of white space counts as blank, tabs and line breaks included. Save disappears as
    // soon as the text is set, and calling saveAction directly must not bring up the sheet either,
    // so the rule does not depend on the button being hidden.
    for (const char* blank : {"", "   ", "\t \n"}) {
        field->setText(blank);
        EXPECT_EQ("none", rightItem(*editor)) << "'" << blank << "'";
        editor->saveAction();  // nothing to confirm
        EXPECT_FALSE(editor->confirmationSheet());
    }
    field->setText("Jane Roe");
    EXPECT_EQ("Save", rightItem(*editor));
    press(editor->navigationItem().rightBarButtonItem());
    auto sheet = editor->confirmationSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ("Are you sure you want to change all books with this author?", sheet->title());
    EXPECT_EQ("Edit Author", sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()));
    EXPECT_EQ("Cancel", sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()));
    waitAtRest();
    ASSERT_TRUE(window_->snapshotPNG(artifact("edit-author-confirm.png")));

    answer(sheet, sheet->cancelButtonIndex());
    // Cancel leaves everything as it was: the target is not called, the books keep their author
    // and the editor stays on top, ready for another try.
    EXPECT_EQ(0, dismissed);
    EXPECT_EQ((std::vector<std::string>{"Ann Author", "Bob Writer", "Ann Author"}), authorsOfAllBooks());
    EXPECT_EQ(editor, nav_->topViewController());

    press(editor->navigationItem().rightBarButtonItem());
    // Fetched again because the sheet just answered belongs to the first press.
    sheet = editor->confirmationSheet();
    ASSERT_TRUE(sheet);
    answer(sheet, sheet->destructiveButtonIndex());
    EXPECT_EQ(1, dismissed);
    EXPECT_EQ("Jane Roe", editor->value());
    // Both of Ann's books changed and Bob's, between them in title order, did not.
    EXPECT_EQ((std::vector<std::string>{"Jane Roe", "Bob Writer", "Jane Roe"}), authorsOfAllBooks());

    nav_->popViewControllerAnimated(false);
    EXPECT_FALSE(tabs_->isTabBarHidden());
}

TEST_F(CollectionScreensTest, HostileAuthorsAndSubjectsAreStoredByTheLibrarysRules) {
    showRoot(std::make_shared<ui::ViewController>());
    int round = 0;
    for (int property : {FVLibrary::PropertyAuthor, FVLibrary::PropertySubject}) {
        for (const std::string& name : hostileNames()) {
            SCOPED_TRACE(std::to_string(property) + ": " + name.substr(0, 20));
            // A number in the old value makes it different in each pass, so the editor finds this
            // pass's book and none from an earlier one.
            const std::string old = "Old Value " + std::to_string(++round);
            auto b = property == FVLibrary::PropertyAuthor ? bookWithSubjects("Book", old, {})
                                                           : bookWithSubjects("Book", "Someone", {old});
            ASSERT_TRUE(b);
            // Subjects are kept in the form capitalizedString gives, so the editor is opened with
            // the old subject in that form. An author is looked up as written.
            auto editor = std::make_shared<FVEditBookPropertyController>(
                property == FVLibrary::PropertySubject ? FVLibrary::capitalizedString(old) : old, property,
                property == FVLibrary::PropertyAuthor ? "Author" : "Subject");
            push(editor);
            EXPECT_EQ(property == FVLibrary::PropertySubject, editor->textField()->autocorrection());
            // The added spaces must be gone from the stored value, for authors and subjects alike.
            editor->textField()->setText("  " + name + "  ");
            editor->saveAction();
            ASSERT_TRUE(editor->confirmationSheet());
            // Button 0 is the one that confirms the change.
            answer(editor->confirmationSheet(), 0);
            // Authors are stored as typed apart from the trimming, while subjects are capitalized
            // as well. The expected text comes from the library's own function, so it holds for
            // markup, emoji and right-to-left names too.
            const std::string stored =
                property == FVLibrary::PropertySubject ? FVLibrary::capitalizedString(name) : name;
            EXPECT_EQ(stored, editor->value());
            // The property decides how the result is looked up: an author by counting the books
            // that carry it, a subject by reading the list of this one book, which must hold the
            // new subject and no longer the old one.
            if (property == FVLibrary::PropertyAuthor)
                EXPECT_EQ(1, library_->countBooksWithValue(name, property));
            else
                EXPECT_EQ((std::vector<std::string>{stored}), library_->subjectsForBook(*b));
            nav_->popViewControllerAnimated(false);
            // The book goes before the next pass, so later passes do not meet it.
            library_->deleteBook(b);
        }
    }
}

TEST_F(CollectionScreensTest, TheCollectionEditorCreatesAndRenamesButNeverSavesABlankName) {
    showRoot(std::make_shared<ui::ViewController>());
    int round = 0;
    for (const std::string& name : hostileNames()) {
        SCOPED_TRACE(name.substr(0, 20));
        // Counts calls to the dismiss target: still 0 after blank saves, exactly 1 after the real
        // one.
        int dismissed = 0;
        auto editor = std::make_shared<FVEditAlbumController>();
        editor->setDismissTarget([&](FVEditAlbumController&) { ++dismissed; });
        push(editor);
        EXPECT_TRUE(editor->isNew());
        EXPECT_EQ("Add Collection", editor->title());
        EXPECT_EQ(std::optional<std::string>("Name"),
                  editor->tableViewTitleForHeaderInSection(*editor->tableView(), 0));
        ASSERT_TRUE(editor->textField());
        EXPECT_EQ("Enter collection name", editor->textField()->placeholder());
        EXPECT_TRUE(tabs_->isTabBarHidden());
        EXPECT_TRUE(editor->navigationItem().leftBarButtonItem());
        for (const char* blank : {"", "  ", "\n"}) {
            editor->textField()->setText(blank);
            EXPECT_EQ("none", rightItem(*editor));
            // Called directly because no Save button is offered. The editor must refuse by itself:
            // the target is not called and album() stays null, so no collection was made.
            editor->saveAction();
            EXPECT_EQ(0, dismissed);
            EXPECT_FALSE(editor->album());
        }
        editor->textField()->setText(" " + name + " ");
        // name() gives the raw text with its spaces. Trimming happens on saving, as the new
        // collection's name shows further down.
        EXPECT_EQ(" " + name + " ", editor->name());
        // One picture is enough, so it is taken in the first pass, with the name still unsaved in
        // the field.
        if (round++ == 0) {
            waitAtRest();
            ASSERT_TRUE(window_->snapshotPNG(artifact("add-collection.png")));
        }
        press(editor->navigationItem().rightBarButtonItem());
        EXPECT_EQ(1, dismissed);
        ASSERT_TRUE(editor->album());
        EXPECT_EQ(name, editor->album()->name());
        nav_->popViewControllerAnimated(false);
        // The name shows as it is typed, never read as markup.
        auto shown = std::make_shared<FVAlbumController>(editor->album(), true);
        push(shown);
        EXPECT_EQ(name, nav_->navigationBar().titleText());
        nav_->popViewControllerAnimated(false);
        // Both the editor and the collection's screen have been popped, and the tab bar that the
        // editor hid must be back.
        EXPECT_FALSE(tabs_->isTabBarHidden());

        // Renaming: the field starts with the name; a blank one is never offered.
        auto renamer = std::make_shared<FVEditAlbumController>(editor->album());
        push(renamer);
        EXPECT_FALSE(renamer->isNew());
        EXPECT_EQ("Edit Collection", renamer->title());
        EXPECT_EQ(name, renamer->textField()->text());
        renamer->textField()->setText("   ");
        EXPECT_EQ("none", rightItem(*renamer));
        renamer->textField()->setText(name + " 2");
        // Saves over the existing collection. The new name is checked after the loop for all
        // collections together.
        press(renamer->navigationItem().rightBarButtonItem());
        nav_->popViewControllerAnimated(false);
    }
    std::vector<std::shared_ptr<FVAlbum>> albums;
    std::vector<FVLibrary::Books> books;
    // Fills two parallel lists. The names alone are compared; the books are asked for because the
    // call takes both.
    library_->getUserAlbums(albums, books);
    std::vector<std::string> names, expected;
    for (const auto& a : albums) names.push_back(a->name());
    for (const auto& n : hostileNames()) expected.push_back(n + " 2");
    // One entry for each name, in the order of creation, proves two things: renaming added no
    // second collection, and neither the blank attempts nor the refused saves left one behind.
    EXPECT_EQ(expected, names);

    // An editor whose opener has gone still stores what the user saved.
    auto editor = std::make_shared<FVEditAlbumController>();
    {
        // Stands in for a screen that owns the editor. It dies at the end of this block, so the
        // weak pointer held by the dismiss target is already empty when the save below calls it.
        auto opener = std::make_shared<int>(0);
        std::weak_ptr<int> weak = opener;
        editor->setDismissTarget([weak](FVEditAlbumController&) {
            if (auto o = weak.lock()) ++*o;
        });
    }
    push(editor);
    editor->textField()->setText("Orphan");
    editor->saveAction();
    ASSERT_TRUE(editor->album());
    // Read back from the library by its id, so the check covers what was stored and not merely the
    // object the editor holds.
    EXPECT_EQ("Orphan", library_->userAlbumWithObjectId(editor->album()->objectId())->name());
}
