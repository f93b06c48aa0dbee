// The Library tab in the running shell: its three modes on an empty library, the mode kept
// across restarts, the sort bar of the book list, the sort codes, what cover flow reads and
// sets, the authors and groups lists with the screens they open, and names that are not
// plain words.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RestAndAnswers.h"
#include "BuildConfig.h"
#include "FVAlbumController.h"
#include "FVAlbumTableManager.h"
#include "FVAuthorsTableManager.h"
#include "FVEditAlbumController.h"
#include "FVEditBookPropertyController.h"
#include "FVGroupsTableManager.h"
#include "FVLibrary.h"
#include "FVLibraryController.h"
#include "FolivoAppDelegate.h"
#include "FolivoAppState.h"
#include "Settling.h"
#include "SimulatedRun.h"
#include "WindowSupport.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

// Puts one element per value side by side, so {"history", "poetry"} gives two dc:subject elements
// in that order. Values are escaped first, which lets HostileNamesShowAsPlainText pass a name like
// "<b>x</b>" without breaking the book's metadata.
std::string subjects(const std::vector<std::string>& values) {
    std::string out;
    for (const auto& v : values) out += "<dc:subject>" + libraryfiles::xmlEscaped(v) + "</dc:subject>";
    return out;
}

// The helpers look everything up again at each call, through run_ or the shared library and state,
// so they stay right after startRun() has replaced the run. References a test has taken itself,
// such as screen or t, belong to the run they came from and must be taken again after a restart.
class LibraryTabTest : public testsupport::EmptyLibraryRunTest {
protected:
    FVLibrary& library() { return *FVLibrary::sharedLibrary(); }
    ui::NavigationController& nav() { return *run_->delegate->libraryNavController(); }
    // The tab's root, shown.
    FVLibraryController& tab() {
        // Not a plain getter: it selects the Library tab, has the root's view made and waits for
        // the window. The helpers built on it, such as table(), rows() and lastItem(), do the
        // same. The root is the bottom of the stack, whatever is pushed over it.
        run_->delegate->tabController()->setSelectedIndex(FolivoAppDelegate::LibraryTab);
        auto root = std::dynamic_pointer_cast<FVLibraryController>(nav().viewControllers().front());
        EXPECT_TRUE(root);
        root->view();
        settle();
        return *root;
    }
    // Goes through tab(), so each use also brings the Library tab to the front and settles it.
    ui::TableView& table() { return *tab().tableView(); }
    // What a step set going has been taken up and the window laid out and drawn after it: a
    // list reloads and scrolls only once it has its size.
    void settle() {
        // Pending work is finished first, as it may change the layout that the second wait is for.
        // Without a window only the first wait applies.
        EXPECT_TRUE(testsupport::waitUntilIdle());
        if (auto window = run_->delegate->window()) EXPECT_TRUE(testsupport::waitUntilSettled(*window));
    }

    // The user's choice of a segment: the segment's button pressed.
    void choose(ui::SegmentedControl& control, int segment) {
        // Pressing the GTK button runs the control's own handling, which setting the selected
        // index in code might not. A toggle button that is already active emits nothing, so
        // choosing the current segment changes nothing.
        GtkWidget* button = control.segmentWidget(static_cast<std::size_t>(segment));
        ASSERT_TRUE(button);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
        settle();
    }
    // The mode constants serve directly as segment indexes, so their values must follow the order
    // of the segments.
    void chooseMode(int mode) { choose(*tab().modeControl(), mode); }
    // Emits the button's own signal, so the sheet handles the choice and closes as it would for a
    // user. The index should come from cancelButtonIndex() or destructiveButtonIndex(), not from a
    // fixed number.
    void press(ui::ActionSheet& sheet, int button) {
        GtkWidget* widget = sheet.buttonWidgetAtIndex(button);
        ASSERT_TRUE(widget);
        g_signal_emit_by_name(widget, "clicked");
        settle();
    }
    // Calls the item's action directly, without a widget. A missing item or action ends only this
    // helper, and the calling test goes on.
    void tap(const std::shared_ptr<ui::BarButtonItem>& item) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->action());
        item->action()();
        settle();
    }
    // The toolbar's last item as a word.
    std::string lastItem() {
        // The items are recognised by identity with the controller's own controls, not by title.
        // "space" means the toolbar ends in the spacer, with nothing to edit or add, as in the
        // empty books and authors lists.
        const auto& items = tab().toolbar()->items();
        if (items.empty()) return "none";
        const auto& last = items.back();
        if (last == tab().editControl()) return "Edit";
        if (last == tab().doneControl()) return "Done";
        if (last == tab().addControl()) return "Add";
        if (last == tab().spaceControl()) return "space";
        return "other";
    }
    // Each section as "header:row|row|..." with the rows' texts as the data source gives them.
    std::vector<std::string> rows() {
        // Asks the data source and not the table's visible cells, so rows scrolled out of view are
        // included. A section without a header starts with "-" and a missing cell shows as "?".
        // Two rows under "Subjects" read "Subjects:History|Poetry".
        auto& t = table();
        auto* source = t.dataSource();
        std::vector<std::string> out;
        for (std::size_t s = 0; s < source->numberOfSectionsInTableView(t); ++s) {
            std::string line = source->tableViewTitleForHeaderInSection(t, s).value_or("-") + ":";
            for (std::size_t r = 0; r < source->tableViewNumberOfRowsInSection(t, s); ++r) {
                auto cell = source->tableViewCellForRowAtIndexPath(t, {s, r});
                line += (r ? "|" : "") + (cell ? cell->textLabel()->text() : std::string("?"));
            }
            out.push_back(line);
        }
        return out;
    }
    // Only asks the delegate whether the row may be selected. Nothing is selected, so no screen
    // opens.
    bool selectable(const ui::IndexPath& ip) {
        return table().delegate()->tableViewWillSelectRowAtIndexPath(table(), ip).has_value();
    }
    std::vector<std::string> bookTitles() {
        // In the authors and groups modes another manager is in place, the cast fails and the list
        // is empty. Tests that use it must be in Books mode.
        auto* books = dynamic_cast<FVAlbumTableManager*>(tab().tableManager());
        std::vector<std::string> out;
        if (books)
            for (const auto& b : *books->tableHelper().books()) out.push_back(b->title());
        return out;
    }
    void saveArtifact(const std::string& name) {
        auto& window = *run_->delegate->window();
        // Waits for movement to end and then for the drawing, so the picture shows the finished
        // screen.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return testsupport::atRest(window); }, 10));
        EXPECT_TRUE(testsupport::waitUntilSettled(window));
        const std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/" + name;
        core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
        EXPECT_TRUE(run_->delegate->window()->snapshotPNG(path));
    }
    // The screen pushed over the tab's root, once it is on top.
    template <class Screen>
    std::shared_ptr<Screen> pushed() {
        // Each check assigns screen again, so it ends up holding the result of the last try. If no
        // screen of that class reaches the top in time the result is null, which the tests assert
        // against before using it.
        std::shared_ptr<Screen> screen;
        core::runMainLoopUntil(
            [&] { return (screen = std::dynamic_pointer_cast<Screen>(nav().topViewController())) != nullptr; }, 10);
        settle();
        return screen;
    }
    // One controller left on the stack means that only the root remains. Pops are waited for this
    // way before the root's table is used again.
    bool backAtTheRoot() {
        return core::runMainLoopUntil([&] { return nav().viewControllers().size() == 1; }, 10);
    }
    // Serves both the collection editor and the property editor, which need only textField() in
    // common. The outcome of the wait is dropped, so after a timeout the field comes back as it
    // is, possibly null, and callers assert it.
    template <class Editor>
    ui::TextField* fieldOf(Editor& editor) {
        // The editor follows its field once it has appeared, when the field takes the keyboard.
        core::runMainLoopUntil([&] { return editor.textField() && editor.textField()->isFirstResponder(); }, 10);
        return editor.textField();
    }
    // The counterpart of bookTitles() for a pushed album screen, in the order that screen lists
    // its books.
    std::vector<std::string> titlesOf(FVAlbumController& album) {
        std::vector<std::string> out;
        for (const auto& b : *album.tableManager().tableHelper().books()) out.push_back(b->title());
        return out;
    }
    // Asks the library and not the list on screen, so a rename is checked in the stored books.
    std::size_t booksBy(const std::string& author) {
        return library().booksWithValue(author, FVLibrary::PropertyAuthor, FVLibrary::SortTitle).size();
    }
    // The number the next run reads to choose its mode, which lets a test compare the stored value
    // with what the control shows.
    std::int64_t storedSubtab() {
        return FolivoAppState::sharedState().selectedSubtabForTab(FolivoAppDelegate::LibraryTab);
    }
};

// Books and authors have a single section without a header, while groups keep both headers and the
// built-in "Latest Reads" even with no books. That is why only the second section's row is a
// placeholder there.
TEST_F(LibraryTabTest, EmptyLibraryInEachMode) {
    struct Case {
        int mode;
        std::vector<std::string> rows;
        std::vector<ui::IndexPath> unselectable;
        std::string last;
        const char* picture;
    };
    // The groups list ends in "Add" and not "Edit": no collection or subject exists to edit, but a
    // collection can still be created.
    const Case cases[] = {
        {FVLibraryController::BooksMode, {"-:No Books in Library"}, {{0, 0}}, "space", "library-books-empty.png"},
        {FVLibraryController::AuthorsMode, {"-:No Authors in Library"}, {{0, 0}}, "space", "library-authors-empty.png"},
        {FVLibraryController::GroupsMode,
         {"Collections:Latest Reads", "Subjects:No Subjects"},
         {{1, 0}},
         "Add",
         "library-groups-empty.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        chooseMode(c.mode);
        EXPECT_EQ(rows(), c.rows);
        for (const auto& ip : c.unselectable) EXPECT_FALSE(selectable(ip));
        EXPECT_EQ(lastItem(), c.last);
        saveArtifact(c.picture);
    }
    // The grey rows are the placeholders, not books.
    chooseMode(FVLibraryController::GroupsMode);
    auto* groups = dynamic_cast<FVGroupsTableManager*>(tab().tableManager());
    ASSERT_TRUE(groups);
    // The only built-in collection here is "Latest Reads".
    // GroupsListBuiltinsCollectionsAndSubjects shows the count going to 2 once a book has an
    // expiration.
    EXPECT_EQ(groups->builtins(), 1u);
    EXPECT_FALSE(groups->editable());
    auto cell = table().dataSource()->tableViewCellForRowAtIndexPath(table(), {1, 0});
    EXPECT_NE(cell->textLabel()->textColor(), gfx::Color::black());
    EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);
}

// Each startRun() opens the program anew on the same stored state, so what the control shows
// afterwards must come from storage.
TEST_F(LibraryTabTest, ModeIsKeptAcrossRestarts) {
    chooseMode(FVLibraryController::AuthorsMode);
    EXPECT_EQ(storedSubtab(), 1);

    startRun();
    auto& authors = tab();
    // The segment, the title and the table manager are checked together, as all three have to
    // follow the restored mode.
    EXPECT_EQ(authors.modeControl()->selectedSegmentIndex(), FVLibraryController::AuthorsMode);
    EXPECT_EQ(authors.navigationItem().title(), "Authors");
    // The tab's own label stays "Library" while the navigation title changes with the mode.
    EXPECT_EQ(nav().tabBarItem().title(), "Library");
    EXPECT_TRUE(dynamic_cast<FVAuthorsTableManager*>(authors.tableManager()));

    // A damaged state opens the books, and the control never sees the number.
    FolivoAppState::sharedState().setSelectedSubtab(7, FolivoAppDelegate::LibraryTab);
    // The state is changed before the restart because the mode is read when the screen is made.
    // The number 7 matches none of the three modes.
    startRun();
    auto& books = tab();
    EXPECT_EQ(books.modeControl()->selectedSegmentIndex(), FVLibraryController::BooksMode);
    EXPECT_EQ(books.navigationItem().title(), "Books");
    EXPECT_TRUE(dynamic_cast<FVAlbumTableManager*>(books.tableManager()));
    // The bad number is also replaced in storage, so the next start no longer finds it.
    EXPECT_EQ(storedSubtab(), 0);
}

// With a bar height of h, the sort bar rests at 0 and the table starts at h. Editing moves the bar
// to h and the table to 2h, and Done puts both back.
TEST_F(LibraryTabTest, SortBarSlidesInWhileTheBookListIsEdited) {
    importBook("Cherry", "Ann Able");
    importBook("Apple", "Cid Cole");
    importBook("Banana", "Bea Bond");
    auto& screen = tab();
    chooseMode(FVLibraryController::BooksMode);
    const double bar = FVLibraryController::kBarHeight;
    EXPECT_EQ(screen.sortView()->frame().y(), 0);
    EXPECT_EQ(screen.tableView()->frame().y(), bar);
    EXPECT_EQ(lastItem(), "Edit");

    tap(screen.editControl());
    EXPECT_EQ(screen.sortView()->frame().y(), bar);
    EXPECT_EQ(screen.tableView()->frame().y(), 2 * bar);
    // The table gives up height when it moves down, so its lower edge still meets the bottom of
    // the view and the last rows can be reached.
    EXPECT_EQ(screen.tableView()->frame().maxY(), screen.view()->bounds().height());
    EXPECT_EQ(lastItem(), "Done");
    saveArtifact("library-books-editing.png");

    choose(*screen.sortControl(), 1);
    EXPECT_EQ(library().allAlbum()->sort(), FVLibrary::SortAuthor);
    // Authors sort by surname: Able, Bond, Cole, which puts Cherry first and Apple last.
    EXPECT_EQ(bookTitles(), (std::vector<std::string>{"Cherry", "Banana", "Apple"}));

    choose(*screen.sortControl(), 3);
    EXPECT_EQ(library().allAlbum()->sort(), FVLibrary::SortNatural);
    // The natural order is read and not assumed, so the expected result of the drag is worked out
    // from whatever order the list had.
    const auto order = bookTitles();
    ASSERT_EQ(order.size(), 3u);
    ASSERT_TRUE(table().dataSource()->tableViewCanMoveRowAtIndexPath(table(), {0, 2}));
    table().userMoveRow({0, 2}, {0, 0});
    settle();
    // The third book moves to the top and the other two shift down one place while keeping their
    // order.
    const std::vector<std::string> dragged = {order[2], order[0], order[1]};
    EXPECT_EQ(bookTitles(), dragged);

    tap(screen.doneControl());
    EXPECT_EQ(screen.sortView()->frame().y(), 0);
    EXPECT_EQ(screen.tableView()->frame().y(), bar);
    EXPECT_EQ(lastItem(), "Edit");

    // Both the chosen sort and the dragged order must survive, so they are read from a new run.
    startRun();
    EXPECT_EQ(tab().sortControl()->selectedSegmentIndex(), 3);
    EXPECT_EQ(bookTitles(), dragged);

    // With one book there is nothing to sort: no bar.
    for (const auto& book : library().booksInAlbum(*library().allAlbum()).value_or(FVLibrary::Books()))
        if (book->title() != "Apple") library().deleteBook(book);
    // Two of the three books are gone, and the list has to take that up before Edit is tapped.
    settle();
    // Uses tab() and not screen, which belongs to the run before the restart.
    tap(tab().editControl());
    EXPECT_EQ(lastItem(), "Done");
    EXPECT_EQ(tab().sortView()->frame().y(), 0);
    EXPECT_EQ(tab().tableView()->frame().y(), bar);
}

// The first part checks the two conversions as plain functions, the second a stored sort that has
// no segment of its own.
TEST_F(LibraryTabTest, SortSegmentsAndASortWithoutOne) {
    // Segments 0 to 3 stand for sorts 1, 2, 3 and 0. Numbers on either side of that range, 4 and
    // -1, fall back to 0.
    const std::pair<int, int> segments[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 0}, {-1, 0}};
    for (auto [segment, sort] : segments) EXPECT_EQ(FVLibraryController::sortForSegment(segment), sort) << segment;
    // The reverse direction. Sorts 5 and 6 have no segment and give -1, so they do not pass for
    // one of the four.
    const std::pair<int, int> sorts[] = {{1, 0}, {2, 1}, {3, 2}, {0, 3}, {6, -1}, {5, -1}};
    for (auto [sort, segment] : sorts) EXPECT_EQ(FVLibraryController::segmentForSort(sort), segment) << sort;

    importBook("One", "Ann");
    importBook("Two", "Bob");
    // Set through the library because no segment leads to this sort. The restart then makes the
    // screen start with it.
    library().updateAlbum(*library().allAlbum(), FVLibrary::SortExpiration);
    startRun();
    auto& screen = tab();
    EXPECT_EQ(screen.sortControl()->selectedSegmentIndex(), ui::SegmentedControl::NoSegment);
    // Showing the list must not write a sort back. If the empty selection were turned into a sort,
    // sortForSegment(-1) would store 0 here.
    EXPECT_EQ(library().allAlbum()->sort(), FVLibrary::SortExpiration);
    // Going through the other modes and back selects nothing either.
    chooseMode(FVLibraryController::AuthorsMode);
    chooseMode(FVLibraryController::BooksMode);
    EXPECT_EQ(screen.sortControl()->selectedSegmentIndex(), ui::SegmentedControl::NoSegment);
    // Editing brings in the sort bar, as there are two books, and that must not choose a sort
    // either. The restart below confirms it for the stored value.
    tap(screen.editControl());
    EXPECT_EQ(library().allAlbum()->sort(), FVLibrary::SortExpiration);
    startRun();
    EXPECT_EQ(library().allAlbum()->sort(), FVLibrary::SortExpiration);
}

// Cover flow asks this screen for an album, its sort and the book in focus. In each mode the album
// is the whole library; what differs is the sort and how a book maps to a row.
TEST_F(LibraryTabTest, CoverFlowReadsAndSetsTheList) {
    std::vector<std::shared_ptr<FVBook>> books;
    for (int i = 0; i < 40; ++i) {
        // Numbers are padded to two digits so that sorting by title keeps them in numeric order:
        // "Book 02" comes before "Book 10".
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        books.push_back(importBook("Book " + n, "Writer " + n));
    }
    // Shares its author with "Book 10" and comes before it by title, which the authors part below
    // relies on.
    auto another = importBook("Another", "Writer 10");
    library().updateAlbum(*library().allAlbum(), FVLibrary::SortTitle);
    auto& screen = tab();

    struct Case {
        int mode;
        int sortedBy;
    };
    // Authors mode reports the author sort whatever the library's own is. The other two report the
    // sort stored for the library, which is by title at this point.
    for (auto c : {Case{FVLibraryController::BooksMode, FVLibrary::SortTitle},
                   Case{FVLibraryController::AuthorsMode, FVLibrary::SortAuthor},
                   Case{FVLibraryController::GroupsMode, FVLibrary::SortTitle}}) {
        chooseMode(c.mode);
        // Starts at -1 in every turn, so a call that left it unset would fail the comparison and
        // not pass on the previous value.
        int sortedBy = -1;
        auto album = screen.albumSortedBy(sortedBy);
        EXPECT_EQ(album, library().allAlbum()) << c.mode;
        EXPECT_EQ(sortedBy, c.sortedBy) << c.mode;
    }
    // The loop ended in Groups mode and no focus has been set yet, so there is no book to report.
    EXPECT_EQ(screen.focusBook(), nullptr);

    chooseMode(FVLibraryController::BooksMode);
    screen.setFocusBook(books[20]);
    auto focus = screen.focusBook();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->title(), "Book 20");

    chooseMode(FVLibraryController::AuthorsMode);
    screen.setFocusBook(books[10]);
    focus = screen.focusBook();
    ASSERT_TRUE(focus);
    // A row in this mode stands for an author, not a book. Focusing "Book 10" goes to the row of
    // "Writer 10", and reading it back gives that author's first book by title, "Another".
    EXPECT_EQ(focus->objectId(), another->objectId());
    // Setting the focus has to scroll the list to the author's row, so the offset is no longer
    // zero.
    EXPECT_GT(table().contentOffsetY(), 0);
    saveArtifact("library-authors.png");

    // The books' own sort shows in Books mode.
    library().updateAlbum(*library().allAlbum(), FVLibrary::SortLastAccess);
    chooseMode(FVLibraryController::BooksMode);
    int sortedBy = -1;
    screen.albumSortedBy(sortedBy);
    EXPECT_EQ(sortedBy, FVLibrary::SortLastAccess);
}

// Twenty authors stay in one plain section, and the twenty-first brings in letter headers and the
// index.
TEST_F(LibraryTabTest, AuthorsGetLetterSectionsFromTwentyOne) {
    // Gives twenty distinct authors, from "Author" for 'A' to "Tuthor" for 'T'.
    for (int i = 0; i < 20; ++i) importBook("Title " + std::to_string(i), std::string(1, char('A' + i)) + "uthor");
    auto& screen = tab();
    chooseMode(FVLibraryController::AuthorsMode);
    EXPECT_EQ(table().numberOfSections(), 1u);
    EXPECT_TRUE(table().sectionIndexTitles().empty());
    EXPECT_FALSE(table().dataSource()->tableViewTitleForHeaderInSection(table(), 0));

    importBook("Title 20", "Zed Last");
    // The mode is not chosen again, so the list has to regroup by itself after the import.
    settle();
    EXPECT_GT(table().numberOfSections(), 1u);
    EXPECT_FALSE(table().sectionIndexTitles().empty());
    // The first header comes from "Author", the first name in the sorted list.
    EXPECT_EQ(table().dataSource()->tableViewTitleForHeaderInSection(table(), 0), std::optional<std::string>("A"));
    auto* authors = dynamic_cast<FVAuthorsTableManager*>(screen.tableManager());
    ASSERT_TRUE(authors);
    EXPECT_EQ(authors->authorCount(), 21u);
    // "Zed Last" files under its surname.
    EXPECT_EQ(FVAuthorsTableManager::firstLetterOfComparisonAuthor("Zed Last"), "L");
    // A name that begins with a digit is filed under "#" and not under the digit itself.
    EXPECT_EQ(FVAuthorsTableManager::firstLetterOfComparisonAuthor("1984"), "#");
    EXPECT_EQ(FVAuthorsTableManager::firstLetterOfComparisonAuthor(""), "");
}

// The same row does two things: outside editing it opens the author's books, while editing it
// opens the author for renaming.
TEST_F(LibraryTabTest, AuthorsOpenTheirBooksAndAreRenamedInEveryBook) {
    importBook("Zebra", "John Doe");
    importBook("Apple", "John Doe");
    importBook("Other", "Ann Other");
    auto& screen = tab();
    chooseMode(FVLibraryController::AuthorsMode);
    auto* authors = dynamic_cast<FVAuthorsTableManager*>(screen.tableManager());
    ASSERT_TRUE(authors);
    // John Doe has two books but one row, and stands first because Doe sorts before Other.
    EXPECT_EQ(rows(), (std::vector<std::string>{"-:John Doe|Ann Other"}));
    const ui::IndexPath doe{0, 0};
    ASSERT_EQ(authors->authorAtIndexPath(doe), std::optional<std::string>("John Doe"));

    table().userSelectRow(doe);
    auto album = pushed<FVAlbumController>();
    ASSERT_TRUE(album);
    EXPECT_EQ(album->title(), "John Doe");
    // Sorted by title, as Zebra was imported first.
    EXPECT_EQ(titlesOf(*album), (std::vector<std::string>{"Apple", "Zebra"}));
    EXPECT_EQ(album->placeholderText(), "No Books by John Doe");
    nav().popViewControllerAnimated(false);
    // Waited for because the next steps use the root's own table and toolbar.
    ASSERT_TRUE(backAtTheRoot());

    tap(screen.editControl());
    table().userSelectRow(doe);
    auto editor = pushed<FVEditBookPropertyController>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), "Edit Author");
    auto* field = fieldOf(*editor);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "John Doe");
    EXPECT_EQ(field->placeholder(), "Enter author");
    field->setText("Jane Roe");
    settle();
    // The button is read after the text has been set and settled, since the editor decides by the
    // text whether to offer it.
    auto save = editor->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(save);
    // The action is called without tap(), and the sheet it puts up is looked at straight away.
    save->action()();
    auto sheet = editor->confirmationSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Are you sure you want to change all books with this author?");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Edit Author");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");

    // Cancel changes nothing and stays.
    press(*sheet, sheet->cancelButtonIndex());
    settle();
    EXPECT_EQ(nav().topViewController(), editor);
    EXPECT_EQ(booksBy("John Doe"), 2u);

    // Goes through saving a second time from the same editor, which shows that cancelling left it
    // usable with the new name still in the field.
    save = editor->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(save);
    save->action()();
    sheet = editor->confirmationSheet();
    ASSERT_TRUE(sheet);
    press(*sheet, sheet->destructiveButtonIndex());
    ASSERT_TRUE(backAtTheRoot());
    settle();
    EXPECT_EQ(booksBy("John Doe"), 0u);
    EXPECT_EQ(booksBy("Jane Roe"), 2u);
    // The list is sorted anew after the rename: Other now comes before Roe, so Ann Other moves up.
    EXPECT_EQ(rows(), (std::vector<std::string>{"-:Ann Other|Jane Roe"}));
}

// While editing, the first row of the first section is "Add Collection", so selecting it opens an
// empty editor and not a collection.
TEST_F(LibraryTabTest, CollectionsAreAddedAndSubjectsOpened) {
    importBook("Beta", "Bob", subjects({"poetry"}));
    importBook("Alpha", "Cid Able", subjects({"poetry"}));
    auto& screen = tab();
    chooseMode(FVLibraryController::GroupsMode);
    tap(screen.editControl());
    table().userSelectRow({0, 0});
    auto editor = pushed<FVEditAlbumController>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), "Add Collection");
    EXPECT_EQ(editor->tableViewTitleForHeaderInSection(*editor->tableView(), 0), std::optional<std::string>("Name"));
    auto* field = fieldOf(*editor);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholder(), "Enter collection name");
    // No save button is offered until there is a usable name. The blanks entered next do not count
    // as one.
    EXPECT_FALSE(editor->navigationItem().rightBarButtonItem());
    field->setText("   ");
    settle();
    EXPECT_FALSE(editor->navigationItem().rightBarButtonItem());
    field->setText("Shelf");
    settle();
    auto save = editor->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(save);
    save->action()();
    ASSERT_TRUE(backAtTheRoot());
    settle();
    // The list is still being edited after the save, so "Add Collection" stays on top and the new
    // collection follows the built-in one.
    EXPECT_EQ(rows().front(), "Collections:Add Collection|Latest Reads|Shelf");

    // A subject lists its books by title, with the sorts that make sense for it.
    tap(screen.doneControl());
    // Section 1 holds the subjects and "poetry" is the only one, so it is row 0.
    table().userSelectRow({1, 0});
    auto album = pushed<FVAlbumController>();
    ASSERT_TRUE(album);
    EXPECT_EQ(album->title(), "Poetry");
    EXPECT_EQ(titlesOf(*album), (std::vector<std::string>{"Alpha", "Beta"}));
    // A subject offers three sorts. The library's own bar has a further segment for the natural
    // order, which is missing here.
    auto* sorts = album->sortControl();
    ASSERT_TRUE(sorts);
    std::vector<std::string> segments;
    for (std::size_t i = 0; i < sorts->numberOfSegments(); ++i) segments.push_back(sorts->titleForSegmentAtIndex(i));
    EXPECT_EQ(segments, (std::vector<std::string>{"Title", "Author", "Recent"}));
    nav().popViewControllerAnimated(false);
    ASSERT_TRUE(backAtTheRoot());

    tap(screen.editControl());
    // While editing, a subject opens the same kind of editor that authors use, told apart by its
    // title.
    table().userSelectRow({1, 0});
    auto subjectEditor = pushed<FVEditBookPropertyController>();
    ASSERT_TRUE(subjectEditor);
    EXPECT_EQ(subjectEditor->title(), "Edit Subject");
}

// Covers each kind of row at once: the add row, built-in collections, a user's collection and
// subjects.
TEST_F(LibraryTabTest, GroupsListBuiltinsCollectionsAndSubjects) {
    auto a = importBook("Alpha", "Ann", subjects({"poetry"}));
    auto b = importBook("Beta", "Bob", subjects({"history", "poetry"}));
    // An expiration on a book is what makes "Loans" appear. It is written straight to the database
    // before Groups mode is chosen, so the list is built with it.
    ASSERT_TRUE(library().database()->executeUpdate("update book set expiration = 900000000 where oid = ?",
                                                    {static_cast<std::int64_t>(a->objectId())}));
    auto shelf = library().createUserAlbumWithName("Shelf");
    library().addBook(b, *shelf);
    auto& screen = tab();
    chooseMode(FVLibraryController::GroupsMode);
    auto* groups = dynamic_cast<FVGroupsTableManager*>(screen.tableManager());
    ASSERT_TRUE(groups);
    // "poetry" belongs to both books but takes one row. Subjects are shown capitalised and in
    // alphabetical order.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Collections:Latest Reads|Loans|Shelf", "Subjects:History|Poetry"}));
    EXPECT_EQ(groups->builtins(), 2u);
    EXPECT_EQ(lastItem(), "Edit");
    saveArtifact("library-groups.png");

    tap(screen.editControl());
    EXPECT_EQ(lastItem(), "Done");
    // Taken before the array named table is declared below, which hides the fixture's table() for
    // the rest of the test.
    auto& t = table();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Collections:Add Collection|Latest Reads|Loans|Shelf",
                                                "Subjects:History|Poetry"}));
    struct Row {
        ui::IndexPath ip;
        bool selectable, editable;
        ui::TableViewCellEditingStyle style;
    };
    using Style = ui::TableViewCellEditingStyle;
    // Editing puts "Add Collection" at row 0 and moves the rest down by one: built-ins at 1 and 2,
    // "Shelf" at 3. The add row inserts, "Shelf" can be deleted and the built-ins refuse
    // everything. Subjects can be opened but have no insert or delete mark.
    const Row table[] = {
        {{0, 0}, true, true, Style::Insert}, {{0, 1}, false, false, Style::None}, {{0, 2}, false, false, Style::None},
        {{0, 3}, true, true, Style::Delete}, {{1, 0}, true, true, Style::None},   {{1, 1}, true, true, Style::None},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(std::to_string(r.ip.section) + "," + std::to_string(r.ip.row));
        EXPECT_EQ(selectable(r.ip), r.selectable);
        EXPECT_EQ(t.dataSource()->tableViewCanEditRowAtIndexPath(t, r.ip), r.editable);
        EXPECT_EQ(t.delegate()->tableViewEditingStyleForRowAtIndexPath(t, r.ip), r.style);
    }
    saveArtifact("library-groups-editing.png");

    // Deleting the only collection keeps its book and leaves subjects to edit.
    t.userCommitEditing(ui::TableViewCellEditingStyle::Delete, {0, 3});
    settle();
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"Collections:Add Collection|Latest Reads|Loans", "Subjects:History|Poetry"}));
    // The two albums that remain are the two built-ins.
    EXPECT_EQ(library().allAlbumCount(), 2);
    EXPECT_EQ(library().userAlbumCount(), 0);
    // Editing goes on because the subjects can still be edited.
    // DeletingTheLastCollectionEndsEditing covers the case with none.
    EXPECT_EQ(lastItem(), "Done");
}

// The book has no subject, so once the collection is deleted nothing editable is left, and the
// list must leave editing by itself.
TEST_F(LibraryTabTest, DeletingTheLastCollectionEndsEditing) {
    importBook("Alpha", "Ann");
    library().createUserAlbumWithName("Only");
    auto& screen = tab();
    chooseMode(FVLibraryController::GroupsMode);
    tap(screen.editControl());
    ASSERT_TRUE(screen.tableManager()->editing());
    // Row 2 is "Only", after "Add Collection" and "Latest Reads".
    table().userCommitEditing(ui::TableViewCellEditingStyle::Delete, {0, 2});
    settle();
    EXPECT_FALSE(screen.tableManager()->editing());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Collections:Latest Reads", "Subjects:No Subjects"}));
    EXPECT_EQ(lastItem(), "Add");
    EXPECT_EQ(library().allAlbumCount(), 1);
}

// Drops outside the user's own collections are moved to the nearest place among them: the start
// when dropped too high, the end when dropped in the subjects.
TEST_F(LibraryTabTest, CollectionsAreDraggedAmongThemselves) {
    importBook("Alpha", "Ann");
    for (const char* name : {"One", "Two", "Three"}) library().createUserAlbumWithName(name);
    auto& screen = tab();
    chooseMode(FVLibraryController::GroupsMode);
    tap(screen.editControl());
    auto& t = table();
    // Without a loan one collection is built in: the first user collection is row 2 while editing.
    auto userOrder = [&] {
        // The call fills both vectors, but only the albums matter here. Each name is followed by a
        // blank, hence the trailing blank in the expected strings.
        std::vector<std::shared_ptr<FVAlbum>> albums;
        std::vector<FVLibrary::Books> books;
        library().getUserAlbums(albums, books);
        std::string out;
        for (const auto& a : albums) out += a->name() + " ";
        return out;
    };
    EXPECT_EQ(rows().front(), "Collections:Add Collection|Latest Reads|One|Two|Three");

    // Row 4 is "Three". The built-in row 1 and the add row 0 cannot be picked up.
    ASSERT_TRUE(t.dataSource()->tableViewCanMoveRowAtIndexPath(t, {0, 4}));
    EXPECT_FALSE(t.dataSource()->tableViewCanMoveRowAtIndexPath(t, {0, 1}));
    EXPECT_FALSE(t.dataSource()->tableViewCanMoveRowAtIndexPath(t, {0, 0}));
    // Dropped on the place of "Latest Reads", the collection goes to the first user position
    // instead and the built-in one stays on top.
    t.userMoveRow({0, 4}, {0, 1});
    settle();
    EXPECT_EQ(rows().front(), "Collections:Add Collection|Latest Reads|Three|One|Two");
    EXPECT_EQ(userOrder(), "Three One Two ");

    // Row 2 is now "Three". Its target lies in the subjects section, so it ends up last among the
    // collections, which restores the first order.
    t.userMoveRow({0, 2}, {1, 0});
    settle();
    EXPECT_EQ(rows().front(), "Collections:Add Collection|Latest Reads|One|Two|Three");
    EXPECT_EQ(userOrder(), "One Two Three ");

    // A restart lists them in the stored order.
    startRun();
    // The new run is not in editing, so the add row is missing from the expected list.
    chooseMode(FVLibraryController::GroupsMode);
    EXPECT_EQ(rows().front(), "Collections:Latest Reads|One|Two|Three");
}

// The names hold markup, format placeholders, a quote, an emoji, right-to-left letters and a
// thousand characters. Each is used as author, subject and collection, and must come through
// unchanged except for the trimming and capitals noted below.
TEST_F(LibraryTabTest, HostileNamesShowAsPlainText) {
    const std::string rtl = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // Hebrew
    const std::string emoji = "\xF0\x9F\x93\x9A Books";
    const std::string longName(1000, 'x');
    const std::vector<std::string> names = {"<b>x</b>", "%@ %d", "O'Brien", emoji, rtl, longName};
    for (std::size_t i = 0; i < names.size(); ++i) {
        importBook("Title " + std::to_string(i), names[i], subjects({names[i]}));
        // The blanks around the name are there to be trimmed. The collections are compared with
        // the bare name further down.
        library().createUserAlbumWithName("  " + names[i] + " ");
    }
    auto& screen = tab();
    chooseMode(FVLibraryController::AuthorsMode);
    auto* authors = dynamic_cast<FVAuthorsTableManager*>(screen.tableManager());
    ASSERT_TRUE(authors);
    std::vector<std::string> shownAuthors;
    for (const auto& key : *authors->tableHelper().groups()) shownAuthors.push_back(std::get<std::string>(key));
    for (const auto& name : names)
        EXPECT_NE(std::find(shownAuthors.begin(), shownAuthors.end(), name), shownAuthors.end()) << name.substr(0, 20);
    // Kept in a variable because each call to rows() settles the window and reads the whole list
    // again.
    const auto authorRows = rows();
    for (const auto& name : names) {
        bool found = false;
        // A section is one joined string here, so a name is searched for within it and not
        // compared with it.
        for (const auto& line : authorRows) found = found || line.find(name) != std::string::npos;
        EXPECT_TRUE(found) << name.substr(0, 20);
    }
    saveArtifact("library-authors-hostile.png");

    chooseMode(FVLibraryController::GroupsMode);
    auto* groups = dynamic_cast<FVGroupsTableManager*>(screen.tableManager());
    ASSERT_TRUE(groups);
    std::vector<std::string> collections, subjectNames;
    for (const auto& key : *groups->tableHelper().groups()) {
        // The group key's type tells the two kinds apart: an album is a collection, built-in ones
        // included, and a string is a subject.
        if (const auto* album = std::get_if<std::shared_ptr<FVAlbum>>(&key))
            collections.push_back((*album)->name());
        else
            subjectNames.push_back(std::get<std::string>(key));
    }
    for (const auto& name : names) {
        // Trimmed collection names; subjects capitalised by the library's rule.
        EXPECT_NE(std::find(collections.begin(), collections.end(), name), collections.end()) << name.substr(0, 20);
        // The expected subject is made with the library's own function, so the check does not
        // repeat its rule for names that begin with a sign or a letter without capitals.
        const std::string subject = FVLibrary::capitalizedString(name);
        EXPECT_NE(std::find(subjectNames.begin(), subjectNames.end(), subject), subjectNames.end())
            << subject.substr(0, 20);
    }
    // Every row's text is the stored name itself, markup and placeholders included.
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < table().dataSource()->tableViewNumberOfRowsInSection(table(), s); ++r) {
            // Key and cell are fetched for the same index path. The list is not being edited, so
            // no add row comes between them.
            auto key = groups->groupAtIndexPath({s, r});
            ASSERT_TRUE(key);
            const std::string text =
                table().dataSource()->tableViewCellForRowAtIndexPath(table(), {s, r})->textLabel()->text();
            if (const auto* album = std::get_if<std::shared_ptr<FVAlbum>>(&*key))
                EXPECT_EQ(text, (*album)->name());
            else
                EXPECT_EQ(text, std::get<std::string>(*key));
        }
    saveArtifact("library-groups-hostile.png");
}

}  // namespace
