// The album table manager: its layouts and flags as tables, then in the window with a real
// library: index sections, deleting and removing, dragging, the library's notifications,
// the screens it opens, downloads in progress and hostile metadata.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "RestAndAnswers.h"
#include "CatalogTestSupport.h"
#include "FVAlbumTableManager.h"
#include "FVBookInfoController.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryHelper.h"
#include "FVEditBookController.h"
#include "FVInfoTableViewCell.h"
#include "FVInputStringController.h"
#include "ListTestSupport.h"
#include "Settling.h"
#include "WindowSupport.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"

namespace {

using liststest::ListsFixture;

// Drives FVAlbumTableManager over a library that each test fills itself. A test calls screen() and
// then manage(), which puts a manager on that screen; manager(), table() and layout() read through
// screen_ and need both done. Some checks ask the manager's table methods directly, others act as
// the user through the table after show() and let the result settle. Books that would be opened
// are recorded in presented through a replaced presenter, so a test can tell what was opened and
// whether it was animated.
class AlbumManagerTest : public ListsFixture {
protected:
    // The library and screens of the base fixture come first. The presenter is a static hook whose
    // lambda captures this test, so TearDown has to take it out again.
    void SetUp() override {
        ListsFixture::SetUp();
        FOLIVO_REQUIRE_DISPLAY();
        FVAlbumTableManager::setBookPresenterForTesting(
            [this](const std::shared_ptr<FVBook>& b, bool animated) { presented.push_back({b->title(), animated}); });
    }
    void TearDown() override {
        FVAlbumTableManager::setBookPresenterForTesting(nullptr);
        for (auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
        // A sheet is closed by its cancel index rather than 0, because 0 can be an action, as
        // "Cancel Download" is below.
        for (auto& s : ui::ActionSheet::visibleSheets()) s->dismissWithClickedButtonIndex(s->cancelButtonIndex(), false);
        ListsFixture::TearDown();
    }
    // Uses the current screen or makes the first one. The screen is handed the shared pointer, and
    // callers work with a plain reference, so a reference from an earlier manage() should not be
    // used once another manager is installed.
    FVAlbumTableManager& manage(std::shared_ptr<FVAlbum> album, bool user) {
        auto& s = screen_ ? *screen_ : screen();
        auto manager = std::make_shared<FVAlbumTableManager>(&s, std::move(album), user);
        s.install(manager);
        return *manager;
    }
    // The cast is unchecked: it holds only when the screen's manager was installed by manage().
    FVAlbumTableManager& manager() { return static_cast<FVAlbumTableManager&>(*screen_->manager); }
    ui::TableView& table() { return *screen_->tableView(); }
    // The table as text: each section as "header:rows", the first book row, and the
    // placeholder row's text and colour when it shows.
    std::string layout() {
        auto& m = manager();
        auto& t = table();
        std::string out;
        // A section without a header is written as "-", so "-:1 A:10 B:10" is one row without a
        // header above two lettered sections of ten.
        for (std::size_t s = 0; s < m.numberOfSectionsInTableView(t); ++s)
            out += m.tableViewTitleForHeaderInSection(t, s).value_or("-") + ":" +
                   std::to_string(m.tableViewNumberOfRowsInSection(t, s)) + " ";
        // Where the first book stands depends on the rows before it: 0,1 behind a placeholder in
        // the same section, 1,0 when the placeholder has a section to itself.
        const auto& first = m.tableHelper().firstItemIndexPath();
        out += "first=" + std::to_string(first.section) + "," + std::to_string(first.row);
        // The placeholder is read at section 0, row 0, the one place it can take in these layouts.
        if (m.usePlaceholderCellForEditing(m.editing())) {
            auto cell = m.tableViewCellForRowAtIndexPath(t, {0, 0});
            const bool black = cell->textLabel()->textColor() == gfx::Color::black();
            out += " ph='" + cell->textLabel()->text() + "' " + (black ? "black" : "grey");
            // Colour and selection style have to agree: the black "Add Books" row can be tapped,
            // the grey notice cannot. A mismatch is a non-fatal failure, so the text is still
            // returned for comparison.
            EXPECT_EQ(black ? ui::TableViewCellSelectionStyle::Blue : ui::TableViewCellSelectionStyle::None,
                      cell->selectionStyle());
        }
        return out;
    }
    // Reads the books held by the table helper, not the cells drawn, so rows scrolled out of sight
    // count too.
    std::vector<std::string> shownTitles() {
        std::vector<std::string> out;
        for (const auto& b : *manager().tableHelper().books()) out.push_back(b->title());
        return out;
    }
    // Goes through the table as a user's confirmed delete would, then settles, so callers can
    // check sections and rows straight away.
    void commitDelete(const ui::IndexPath& ip) {
        table().userCommitEditing(ui::TableViewCellEditingStyle::Delete, ip);
        settle();
    }
    // Title and animated flag of the books opened, oldest first.
    std::vector<std::pair<std::string, bool>> presented;
};

// Compares the layout in and out of edit mode for an empty, a small and a large collection and for
// the recent imports. The books add up to 3 + 2 + 20 = 25, which is the row count expected under
// "Recent".
TEST_F(AlbumManagerTest, LayoutForEachKind) {
    for (int i = 0; i < 3; ++i) book("Library " + std::to_string(i));
    auto small = library_->createUserAlbumWithName("Small");
    auto none = library_->createUserAlbumWithName("None");
    auto large = library_->createUserAlbumWithName("Large");
    for (int i = 0; i < 2; ++i) library_->addBook(book("Small " + std::to_string(i)), *small);
    // Ten titles in A and ten in B make 20 books, enough for lettered sections; the two books of
    // "Small" stay in one section without a header.
    for (char c : std::string("AB"))
        for (int i = 0; i < 10; ++i) library_->addBook(book(std::string(1, c) + std::to_string(i)), *large);
    // Letters appear only in a list sorted by title, so the order is set before the layout is
    // read.
    library_->updateAlbum(*large, FVLibrary::SortTitle);
    struct Case {
        std::shared_ptr<FVAlbum> album;
        bool user;
        std::string normal, editing;
    };
    // In edit mode the add row joins the books of a plain list (2 rows become 3) but gets a
    // section of its own before lettered ones, moving the first book from 0,0 to 1,0. The recent
    // imports keep three sections throughout: add row, downloads, books. An empty collection reads
    // the same in both modes.
    const Case cases[] = {
        {none, true, "-:1 first=0,1 ph='No Books in Collection' grey", "-:1 first=0,1 ph='No Books in Collection' grey"},
        {small, true, "-:2 first=0,0", "-:3 first=0,1 ph='Add Books' black"},
        {large, true, "A:10 B:10 first=0,0", "-:1 A:10 B:10 first=1,0 ph='Add Books' black"},
        {library_->recentImportsAlbum(), false, "-:0 -:0 Recent:25 first=2,0",
         "-:1 -:0 Recent:25 first=2,0 ph='Add Books' black"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.album->name());
        screen();
        auto& m = manage(c.album, c.user);
        EXPECT_EQ(c.normal, layout());
        m.setEditing(true);
        EXPECT_EQ(c.editing, layout());
        // Leaving edit mode has to restore the first layout exactly, with no add row left over.
        m.setEditing(false);
        EXPECT_EQ(c.normal, layout());
    }
    // The recent imports with nothing: the placeholder; a download in progress gets its header.
    now_ += 7 * 24 * 3600;
    screen();
    auto& recent = manage(library_->recentImportsAlbum(), false);
    // The clock has moved on 604800 seconds, a week, so none of the 25 books counts as recent. The
    // three sections remain and the grey notice takes the first.
    EXPECT_EQ("-:1 -:0 -:0 first=2,0 ph='No Books in Collection' grey", layout());
    FVCatalogEntryDownloadManager::sharedManager().downloadEntryWithURL(net::URL::withString("file:///nonexistent/x.epub"));
    recent.reloadBooks(true);
    EXPECT_EQ(FVCatalogEntryDownloadManager::sharedManager().incompleteEntries().size(), recent.incompleteEntries().size());
    // Checked only while the entry is listed. A download in progress is enough to remove the grey
    // notice, so section 0 falls to no rows although there are still no books.
    if (!recent.incompleteEntries().empty()) EXPECT_EQ("-:0 In-Progress:1 -:0 first=2,0", layout());
}

// With no books in the whole library there is nothing to edit or add, so the request for edit mode
// is refused and the notice row cannot be selected.
TEST_F(AlbumManagerTest, EmptyAllBooksShowsTheGreyRowAndCannotEdit) {
    screen();
    auto& m = manage(library_->allAlbum(), false);
    EXPECT_EQ("-:1 first=0,1 ph='No Books in Collection' grey", layout());
    EXPECT_FALSE(m.tableViewWillSelectRowAtIndexPath(table(), {0, 0}));
    EXPECT_FALSE(m.usePlaceholderCellForEditing(true));
    m.setEditing(true);
    EXPECT_FALSE(m.editing());
}

// Checks, for each kind of album, which sort codes it takes and whether it can be sorted, added to
// and edited.
TEST_F(AlbumManagerTest, SortsAndFlagsForEachKind) {
    auto a = book("Alpha", "Ann"), b = book("Beta", "Bob");
    library_->setSubjects({"Poetry"}, *a, false);
    library_->setSubjects({"Poetry"}, *b, false);
    library_->accessBook(a, std::nullopt, 0.1);
    library_->accessBook(b, std::nullopt, 0.2);
    // Runs before "Gamma" is created, so only "Alpha" and "Beta" get an expiration and the loans
    // album leaves the third book out.
    db_->executeUpdate("update book set expiration = 1000");  // both are loans
    auto collection = library_->createUserAlbumWithName("Mine");
    library_->addBook(a, *collection);
    auto book3 = book("Gamma", "Ann");
    // This collection holds two of the three books, so one is left to add. "Full" holds all three,
    // which is why it is not addable.
    library_->addBook(b, *collection);
    auto full = library_->createUserAlbumWithName("Full");
    for (const auto& x : {a, b, book3}) library_->addBook(x, *full);
    struct Case {
        const char* name;
        std::shared_ptr<FVAlbum> album;
        bool user;
        // One letter per code in that order: "NYYYN" takes 1, 2 and 3 and refuses 0 and 6. Among
        // these albums only the loans take 6.
        std::string sorts;  // 0 1 2 3 6 supported
        bool sortable, addable, editable;
    };
    const Case cases[] = {
        {"all", library_->allAlbum(), false, "YYYYN", true, false, true},
        {"latest", library_->latestAccessAlbum(), false, "NNNNN", false, false, true},
        {"recent", library_->recentImportsAlbum(), false, "NNNNN", false, true, true},
        {"user", collection, true, "YYYYN", true, true, true},
        {"full user", full, true, "YYYYN", true, false, true},
        {"author", library_->createTransientAlbumWithBookValue("Ann", FVLibrary::PropertyAuthor, 1), false, "NYNYN",
         true, false, true},
        {"subject", library_->createTransientAlbumWithBookValue("Poetry", FVLibrary::PropertySubject, 1), false,
         "NYYYN", true, false, true},
        {"loans", library_->createTransientAlbumWithBookValue("> 0", FVLibrary::PropertyExpiration, 6), false,
         "NYYYY", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case, so that no state of the previous manager carries over.
        screen();
        auto& m = manage(c.album, c.user);
        std::string sorts;
        for (int code : {0, 1, 2, 3, 6}) sorts += m.supportsSort(code) ? "Y" : "N";
        EXPECT_EQ(c.sorts, sorts);
        EXPECT_EQ(c.sortable, m.sortable());
        EXPECT_EQ(c.addable, m.addable());
        EXPECT_EQ(c.editable, m.editable());
        // Being editable does not bring the add row: with every book already in the collection, it
        // stays away even in edit mode.
        if (std::string(c.name) == "full user") EXPECT_FALSE(m.usePlaceholderCellForEditing(true));
    }
}

// Choosing the sort already in use must neither reload the table nor notify the screen. A
// different one reloads exactly once and is stored on the library's album.
TEST_F(AlbumManagerTest, SameSortChangesNothing) {
    book("One"), book("Two");
    screen();
    auto& m = manage(library_->allAlbum(), false);
    const int sort = m.sort();
    const auto reloads = table().reloadDataCount();
    const int told = screen_->statusChanges;
    m.setSort(sort);
    EXPECT_EQ(reloads, table().reloadDataCount());
    EXPECT_EQ(told, screen_->statusChanges);
    // Picks 1 or 2, whichever is not in use, so the change is real whatever the album's starting
    // sort.
    m.setSort(sort == 1 ? 2 : 1);
    EXPECT_EQ(reloads + 1, table().reloadDataCount());
    EXPECT_NE(sort, library_->allAlbum()->sort());
}

TEST_F(AlbumManagerTest, ValidateURLString) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"", std::nullopt},
        {"example.org/b.epub", "http://example.org/b.epub"},
        {"https://x.org/b.epub", "https://x.org/b.epub"},
        {"a b", std::nullopt},
    };
    for (const auto& [input, result] : cases) {
        auto url = FVAlbumTableManager::validateURLString(input);
        // Both sides are optional strings, so a refused address and a wrong one both show up in
        // the same comparison.
        EXPECT_EQ(result, url ? std::optional<std::string>(url->absoluteString()) : std::nullopt) << input;
    }
}

// --- in the window ---------------------------------------------------------------------------

TEST_F(AlbumManagerTest, IndexSections) {
    library_->updateAlbum(*library_->allAlbum(), FVLibrary::SortTitle);
    // No leading article: "A Story" would file under "S".
    for (int i = 0; i < 19; ++i) book(std::string(1, static_cast<char>('A' + i)) + "ook");
    // The loop above made 19 books, "Aook" to "Sook", one short of the index.
    screen();
    auto& m = manage(library_->allAlbum(), false);
    show();
    EXPECT_TRUE(table().sectionIndexTitles().empty());
    EXPECT_EQ(1u, table().numberOfSections());
    // The 20th book turns the index on while the table is showing, and its digit puts it under
    // "#".
    book("1984");
    settle();
    // The index lists all 26 letters and "#", 27 entries, even though only 20 of them have a
    // section.
    std::vector<std::string> letters;
    for (char c = 'A'; c <= 'Z'; ++c) letters.push_back(std::string(1, c));
    letters.push_back("#");
    EXPECT_EQ(letters, table().sectionIndexTitles());
    // The digit sorts before the letters, so "#" is the first section although it comes last in
    // the index.
    EXPECT_EQ(std::optional<std::string>("#"), m.tableViewTitleForHeaderInSection(table(), 0));
    EXPECT_EQ("1984", m.tableHelper().bookAtIndexPath(ui::IndexPath{0, 0})->title());
    EXPECT_EQ(20u, table().numberOfSections());
    // The index jumps to a letter's section.
    EXPECT_EQ(1u, m.tableViewSectionForSectionIndexTitle(table(), "A", 0));
    ASSERT_TRUE(window_->snapshotPNG(artifact("lists-all-books.png")));
    // Five more books make 25, so it is the change of sort and not the count that takes the index
    // away.
    for (int i = 0; i < 5; ++i) book("Z" + std::to_string(i));
    m.setSort(FVLibrary::SortLastAccess);
    settle();
    EXPECT_TRUE(table().sectionIndexTitles().empty());
}

// Deletes across the 20-book limit and down to nothing, checking when the table can drop rows in
// place and when it has to reload.
TEST_F(AlbumManagerTest, DeletingFromAllBooks) {
    library_->updateAlbum(*library_->allAlbum(), FVLibrary::SortTitle);
    // i % 5 spreads 20 books over B to F, four to a letter. With "Zed" there are 21, so the first
    // deletion leaves 20 and the index stays.
    for (int i = 0; i < 20; ++i) book(std::string(1, static_cast<char>('B' + i % 5)) + "ook " + std::to_string(i));
    auto zed = book("Zed");
    screen();
    auto& m = manage(library_->allAlbum(), false);
    show();
    m.setEditing(true);
    EXPECT_EQ("Delete", m.tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(table(), {0, 0}));
    // The only "Z" book takes its section with it, without a full reload.
    const std::size_t sections = table().numberOfSections();
    const auto reloads = table().reloadDataCount();
    // The path is asked for while the book still exists, to check afterwards that deleting it
    // removed the file as well.
    const std::string path = library_->pathForBook(*zed, false);
    // "Z" sorts last, so its single book is row 0 of the last section.
    commitDelete({sections - 1, 0});
    EXPECT_EQ(sections - 1, table().numberOfSections());
    EXPECT_EQ(reloads, table().reloadDataCount());
    EXPECT_FALSE(library_->bookWithObjectId(zed->objectId()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(m.editing());
    // The 20th of 20: the list loses its index and reloads.
    commitDelete({0, 0});
    EXPECT_TRUE(table().sectionIndexTitles().empty());
    EXPECT_GT(table().reloadDataCount(), reloads);
    EXPECT_EQ(1u, table().numberOfSections());
    // Down to the last book: edit mode ends and the grey row takes its place.
    while (m.tableHelper().itemCount() > 1) commitDelete({0, 0});
    // Counted before the last deletion, because the end of edit mode has to reach the screen as a
    // status change.
    const int told = screen_->statusChanges;
    commitDelete({0, 0});
    EXPECT_FALSE(m.editing());
    EXPECT_GT(screen_->statusChanges, told);
    EXPECT_EQ("-:1 first=0,1 ph='No Books in Collection' grey", layout());
    ASSERT_TRUE(window_->snapshotPNG(artifact("lists-empty.png")));
}

// In a user collection deleting only removes the book from it, the add row leads in edit mode, and
// rows can be dragged.
TEST_F(AlbumManagerTest, UserCollectionRemoveAddRowAndDrag) {
    auto album = library_->createUserAlbumWithName("Shelf");
    std::vector<std::shared_ptr<FVBook>> books;
    for (const char* t : {"One", "Two", "Three"}) {
        books.push_back(book(t));
        library_->addBook(books.back(), *album);
    }
    // A book outside the collection gives the add row something to offer; without it the
    // collection would be full and the row missing.
    book("Outside");
    // Dragging rewrites the collection's own order, so the list has to be shown in that order.
    library_->updateAlbum(*album, FVLibrary::SortNatural);
    screen();
    auto& m = manage(album, true);
    show();
    m.setEditing(true);
    settle();
    // Four rows are the add row and three books, so book n stands in row n + 1, counting n from 0.
    EXPECT_EQ("-:4 first=0,1 ph='Add Books' black", layout());
    EXPECT_EQ("Remove", m.tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(table(), {0, 1}));
    EXPECT_EQ(ui::TableViewCellEditingStyle::Insert, m.tableViewEditingStyleForRowAtIndexPath(table(), {0, 0}));
    EXPECT_FALSE(m.tableViewCanMoveRowAtIndexPath(table(), {0, 0}));
    EXPECT_TRUE(m.tableViewCanMoveRowAtIndexPath(table(), {0, 2}));
    // Dragged above the add row, a book lands in row 1; the stored order follows.
    table().userMoveRow({0, 3}, {0, 0});
    // Row 3 was "Three". It is dropped on the add row, which keeps its place at row 0.
    settle();
    EXPECT_EQ((std::vector<std::string>{"Three", "One", "Two"}), shownTitles());
    std::vector<std::string> stored;
    // Kept in a local because the loop walks what it points to; dereferencing the temporary in the
    // loop header would leave nothing to own the list.
    const auto storedBooks = library_->booksInAlbum(*album, 0);
    for (const auto& b : *storedBooks) stored.push_back(b->title());
    EXPECT_EQ(shownTitles(), stored);
    // Removing keeps the book in the library.
    commitDelete({0, 1});
    EXPECT_EQ((std::vector<std::string>{"One", "Two"}), shownTitles());
    // Row 1 held "Three", which is books[2]: gone from the collection, still found in the library.
    EXPECT_TRUE(library_->bookWithObjectId(books[2]->objectId()));
    ASSERT_TRUE(window_->snapshotPNG(artifact("lists-collection-editing.png")));
}

// Changes are made on the library, not through the table, and the list has to follow them by
// itself.
TEST_F(AlbumManagerTest, Notifications) {
    auto album = library_->createUserAlbumWithName("Shelf");
    auto first = book("First", "Old Name");
    auto second = book("Second", "Other");
    library_->addBook(first, *album);
    library_->addBook(second, *album);
    screen();
    auto& m = manage(album, true);
    show();
    library_->addBook(book("Third"), *album);
    settle();
    EXPECT_EQ(3u, m.tableHelper().itemCount());
    library_->removeBook(second, *album);
    settle();
    EXPECT_EQ((std::vector<std::string>{"First", "Third"}), shownTitles());
    // Renames the author throughout the library; the row already listed must show the new name.
    library_->replaceBookValue("Old Name", "New Name", FVLibrary::PropertyAuthor);
    settle();
    EXPECT_EQ("New Name", m.tableHelper().bookAtIndexPath(ui::IndexPath{0, 0})->author());
    // A book deleted while its information screen is pushed: back to the list.
    library_->setDescription("About it", first);
    // The description set above makes this open the information screen; a book with neither cover
    // nor description would open the editor.
    m.bookInfoAction(first);
    settle();
    ASSERT_TRUE(dynamic_cast<FVBookInfoController*>(nav_->topViewController().get()));
    library_->deleteBook(first);
    // Popping back may take several turns of the main loop, so it runs until the list is on top
    // again; the next line reports a failure to get there.
    core::runMainLoopUntil([&] { return nav_->topViewController() == screen_; }, 10.0);
    EXPECT_EQ(screen_, nav_->topViewController());
    EXPECT_EQ((std::vector<std::string>{"Third"}), shownTitles());
}

// Checks which screen a book's information action opens, and what a tap on a row does in and out
// of edit mode.
TEST_F(AlbumManagerTest, OpeningBooksAndTheirScreens) {
    auto covered = book("Covered"), described = book("Described"), plain = book("Plain");
    library_->setImageData(core::Data(gfx::Image::blank(4, 4).pngData()), std::nullopt, covered);
    library_->setDescription("Words", described);
    // Title order fixes the rows: "Covered" 0, "Described" 1, "Plain" 2. The taps at the end rely
    // on it.
    library_->updateAlbum(*library_->allAlbum(), FVLibrary::SortTitle);
    screen();
    auto& m = manage(library_->allAlbum(), false);
    show();
    struct Case {
        std::shared_ptr<FVBook> book;
        bool info;
    };
    // A cover or a description alone is enough for the information screen. A book with neither
    // goes straight to the editor.
    for (const Case& c : {Case{covered, true}, Case{described, true}, Case{plain, false}}) {
        m.bookInfoAction(c.book);
        settle();
        auto top = nav_->topViewController();
        if (c.info) {
            auto* info = dynamic_cast<FVBookInfoController*>(top.get());
            ASSERT_NE(nullptr, info) << c.book->title();
            EXPECT_EQ(c.book->objectId(), info->book()->objectId());
            // The page opened from the row offers "Read" in the toolbar below it, which opens the book.
            EXPECT_FALSE(nav_->isToolbarHidden()) << c.book->title();
            std::shared_ptr<ui::BarButtonItem> read;
            for (const auto& item : info->toolbarItems())
                if (item && item->title() == "Read") read = item;
            ASSERT_TRUE(read) << c.book->title();
            if (c.book == covered) {
                // The page loads asynchronously, so the picture waits for it.
                ASSERT_TRUE(core::runMainLoopUntil([&] { return !info->webView()->isLoading(); }, 10.0));
                ASSERT_TRUE(window_->snapshotPNG(artifact("book-info-from-pie.png")));
            }
            // The first call fetches the button's action, the second runs it.
            read->action()();
            ASSERT_FALSE(presented.empty());
            EXPECT_EQ(c.book->title(), presented.back().first);
            // Emptied for the next case, and so that the count after the row tap starts from zero.
            presented.clear();
        } else {
            auto* editor = dynamic_cast<FVEditBookController*>(top.get());
            ASSERT_NE(nullptr, editor) << c.book->title();
            editor->dismiss();
        }
        core::runMainLoopUntil([&] { return nav_->topViewController() == screen_; }, 10.0);
        // A screen still on the stack after the wait is popped here without animation, so that the
        // next case starts from the list.
        if (nav_->topViewController() != screen_) nav_->popViewControllerAnimated(false);
        settle();
    }
    table().userSelectRow({0, 0});
    ASSERT_EQ(1u, presented.size());
    EXPECT_EQ("Covered", presented[0].first);
    EXPECT_TRUE(presented[0].second);
    m.setEditing(true);
    // All Books has no add row, so row 1 is still "Described" in edit mode. The tap opens its
    // editor, and the count below shows that no book was opened.
    table().userSelectRow({0, 1});
    settle();
    auto* editor = dynamic_cast<FVEditBookController*>(nav_->topViewController().get());
    ASSERT_NE(nullptr, editor);
    EXPECT_EQ("Described", editor->book()->title());
    EXPECT_EQ(1u, presented.size());
}

// The book at the top of the list can be read and set, and the drawn rows have to agree with what
// the manager answers.
TEST_F(AlbumManagerTest, TopScrollBook) {
    library_->updateAlbum(*library_->allAlbum(), FVLibrary::SortLastAccess);
    // Sorted by last access the 40 books stay in one section, so 0,17 is a valid row with more
    // below it to scroll.
    for (int i = 0; i < 40; ++i) book("Scroll " + std::to_string(i));
    screen();
    auto& m = manage(library_->allAlbum(), false);
    show();
    EXPECT_EQ(m.tableHelper().bookAtIndexPath(ui::IndexPath{0, 0})->objectId(), m.topScrollBook()->objectId());
    auto target = m.tableHelper().bookAtIndexPath(ui::IndexPath{0, 17});
    m.setTopScrollBook(target);
    ASSERT_TRUE(m.topScrollBook());
    EXPECT_EQ(target->objectId(), m.topScrollBook()->objectId());
    // The row drawn at the top is that book's: rows are drawn as tall as the list counts them.
    settle();
    const auto visible = table().indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front(), (ui::IndexPath{0, 17}));
}

// Titles and authors with markup, entities, format specifiers, right-to-left text, an emoji and
// 5000 characters must show unchanged, and odd first characters must file correctly.
TEST_F(AlbumManagerTest, HostileMetadata) {
    const std::vector<std::string> titles = {"<b>Bold</b>", "Fish &amp; Chips", "100% %@ %d", "\u05e9\u05dc\u05d5\u05dd",
                                             "Smile \U0001F600", std::string(5000, 'w')};
    for (const auto& t : titles) book(t, "<i>" + t + "</i>");
    library_->updateAlbum(*library_->allAlbum(), FVLibrary::SortLastAccess);
    screen();
    auto& m = manage(library_->allAlbum(), false);
    show();
    // Six books sorted by last access form a single section, so the row number alone reaches each
    // of them.
    for (std::size_t row = 0; row < titles.size(); ++row) {
        auto cell = m.tableViewCellForRowAtIndexPath(table(), {0, row});
        const auto& b = m.tableHelper().bookAtIndexPath(ui::IndexPath{0, row});
        // The label reads back what GTK shows: markup would have lost its tags.
        EXPECT_EQ(b->title(), cell->textLabel()->text());
        EXPECT_EQ(b->author(), cell->detailTextLabel()->text());
    }
    ASSERT_TRUE(window_->snapshotPNG(artifact("lists-hostile.png")));

    // Keys that are no letters stand under "#", wherever they sort.
    for (const char* t : {"1 Digit", "\u00bfQue?", "\u201cQuoted\u201d"}) book(t);
    for (int i = 0; i < 16; ++i) book(std::string(1, static_cast<char>('A' + i)) + " Filler");
    // 6 + 3 + 16 = 25 books, enough for the index once the list is sorted by title.
    m.setSort(FVLibrary::SortTitle);
    settle();
    // Without an index the headers would be empty and the comparisons below would say nothing
    // about filing.
    ASSERT_FALSE(table().sectionIndexTitles().empty());
    for (std::size_t s = 0; s < table().numberOfSections(); ++s) {
        const std::string header = m.tableViewTitleForHeaderInSection(table(), s).value_or("");
        for (std::size_t r = 0; r < table().numberOfRowsInSection(s); ++r) {
            auto b = m.tableHelper().bookAtIndexPath(ui::IndexPath{s, r});
            // Every row is checked against the letter worked out from its own book, so a book
            // under a wrong header is caught wherever it stands.
            EXPECT_EQ(FVAlbumTableManager::firstLetterOfComparisonTitle(*b), header) << b->title();
            if (b->title() == "1 Digit" || b->title() == "\u00bfQue?" || b->title() == "\u201cQuoted\u201d")
                EXPECT_EQ("#", header) << b->title();
        }
    }
}

// Follows downloads through the list: typed address, success, duplicate, failure, cancelling and
// deletion. The steps build on one another, so their order matters.
TEST_F(AlbumManagerTest, DownloadsInProgress) {
    catalogtest::Server server;
    server.set("/book.epub", {200, "application/epub+zip", catalogtest::epub("Served Book", "Server Author")});
    // The text of this header is what the failure alert has to show as the reason.
    server.set("/gone.epub", {404, "text/plain", "nothing", {{"Folivo-Error-Message", "Gone fishing"}}});
    server.set("/slow.epub", {200, "application/epub+zip", "", {}, true});
    // This local hides the fixture's manager(); the album manager is m in this test.
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    screen();
    auto& m = manage(library_->recentImportsAlbum(), false);
    m.setAddText("Download Book from URL");
    show();
    // Names what a download row shows at its right edge. The spinner is looked for first, then the
    // accessory view of the current mode, whose image is compared with the helper's badges.
    auto accessoryOf = [&](std::size_t row) -> std::string {
        auto* cell = dynamic_cast<FVInfoTableViewCell*>(table().cellForRowAtIndexPath({1, row}));
        if (!cell) return "no cell";
        if (cell->activity()) return "spinner";
        auto* image = dynamic_cast<ui::ImageView*>(
            (m.editing() ? cell->editingAccessoryView() : cell->accessoryView()).get());
        if (!image) return "none";
        if (image->image().sameAs(m.incompleteHelper()->failBadge())) return "error";
        if (image->image().sameAs(m.incompleteHelper()->downloadBadge())) return "download";
        return "other";
    };

    // Typing an address: "Download" only for a valid text; saving pops the screen.
    m.add();
    settle();
    auto input = std::dynamic_pointer_cast<FVInputStringController>(nav_->topViewController());
    ASSERT_TRUE(input);
    EXPECT_EQ("Download Book", input->title());
    // The text field may not exist yet when the screen has just been pushed, so the main loop runs
    // until it does.
    core::runMainLoopUntil([&] { return input->textField() != nullptr; }, 10.0);
    ASSERT_NE(nullptr, input->textField());
    input->textField()->setText("a b");
    // The button is refreshed by hand after the text is set from code. "a b" is no valid address,
    // so there is no button at all.
    input->updateSaveControl();
    EXPECT_EQ(nullptr, input->navigationItem().rightBarButtonItem());
    input->textField()->setText(server.url("/book.epub").absoluteString());
    input->updateSaveControl();
    ASSERT_NE(nullptr, input->navigationItem().rightBarButtonItem());
    EXPECT_EQ("Download", input->navigationItem().rightBarButtonItem()->title());
    input->saveAction();
    // Started at once: listed in progress, with a spinner.
    ASSERT_EQ(1u, m.incompleteEntries().size());
    EXPECT_EQ(std::optional<std::string>("In-Progress"), m.tableViewTitleForHeaderInSection(table(), 1));
    {
        // The list is covered by the input screen, so a separate cell is filled by the helper. The
        // test has not run the main loop since saving, which leaves the entry in progress.
        FVInfoTableViewCell cell("Probe", true);
        m.incompleteHelper()->updateCell(&cell, screen_.get(), m.incompleteEntries()[0], false);
        EXPECT_TRUE(cell.activity());
    }
    core::runMainLoopUntil([&] { return nav_->topViewController() == screen_; }, 10.0);
    EXPECT_EQ(screen_, nav_->topViewController());
    // Waits for both halves of the handover: the entry has left the downloads and the book has
    // reached the list.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return m.incompleteEntries().empty() && m.tableHelper().itemCount() == 1; },
                                       60.0));
    settle();
    EXPECT_EQ(std::optional<std::string>("Recent"), m.tableViewTitleForHeaderInSection(table(), 2));
    EXPECT_EQ("Served Book", m.tableHelper().bookAtIndexPath(ui::IndexPath{2, 0})->title());

    // The same address again: an alert, and no new row.
    EXPECT_FALSE(m.downloadEntryWithURL(server.url("/book.epub")));
    // The refusal is immediate, so the alert is looked up without running the main loop.
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ("Alert", alerts[0]->title());
    EXPECT_EQ("'Served Book' is already in your library.", alerts[0]->message());
    EXPECT_EQ("OK", alerts[0]->buttonTitleAtIndex(0));
    alerts[0]->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(0u, table().numberOfRowsInSection(1));

    // A failure: the error badge, the failure alert, then the download badge and sheet.
    EXPECT_TRUE(m.downloadEntryWithURL(server.url("/gone.epub")));
    // The emptiness check comes first because the entry is taken by index.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return !m.incompleteEntries().empty() && manager.downloadStatusForEntry(m.incompleteEntries()[0]) == 5; },
        30.0));
    settle();
    EXPECT_EQ("error", accessoryOf(0));
    // Edit mode uses a separate accessory view, so the error badge is checked in both modes.
    m.setEditing(true);
    settle();
    EXPECT_EQ("error", accessoryOf(0));
    m.setEditing(false);
    settle();
    const std::string name = m.incompleteEntries()[0]->title();
    // The first tap on a failed row explains the failure; only after that alert is dismissed does
    // the row offer the download again.
    table().userSelectRow({1, 0});
    alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ("Import Failed", alerts[0]->title());
    EXPECT_EQ("Failed to download and import '" + name + "': Gone fishing", alerts[0]->message());
    // The alert fades in.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return testsupport::atRest(*window_); }, 10));
    ASSERT_TRUE(testsupport::waitUntilSettled(*window_));
    ASSERT_TRUE(window_->snapshotPNG(artifact("lists-import-failed.png")));
    alerts[0]->dismissWithClickedButtonIndex(0, false);
    settle();
    // Dismissing the alert must also let go of the entry it was about, or a later sheet could act
    // on it.
    EXPECT_FALSE(m.incompleteActionTarget());
    EXPECT_EQ("download", accessoryOf(0));
    table().userSelectRow({1, 0});
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(1u, sheets.size());
    EXPECT_EQ("Download '" + name + "' to your library?", sheets[0]->title());
    EXPECT_EQ(FVAlbumTableManager::DownloadSheetTag, sheets[0]->tag());
    sheets[0]->dismissWithClickedButtonIndex(sheets[0]->cancelButtonIndex(), false);

    // A stalled download: the cancel sheet, and "Cancel Download" ends it.
    EXPECT_TRUE(m.downloadEntryWithURL(server.url("/slow.epub")));
    settle();
    // A new download is added at the end, so the last row is the slow one even with the failed
    // entry still listed.
    const std::size_t slow = m.incompleteEntries().size() - 1;
    // Held in a local because it is still needed after cancelling, when its status is asked for.
    const auto entry = m.incompleteEntries()[slow];
    EXPECT_EQ("spinner", accessoryOf(slow));
    table().userSelectRow({1, slow});
    sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(1u, sheets.size());
    EXPECT_EQ("Cancel download of '" + entry->title() + "'?", sheets[0]->title());
    // The tag tells this sheet from the download sheet, which is opened by the same tap on a row
    // in another state.
    EXPECT_EQ(FVAlbumTableManager::CancelSheetTag, sheets[0]->tag());
    // The sheet fades in.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return testsupport::atRest(*window_); }, 10));
    ASSERT_TRUE(testsupport::waitUntilSettled(*window_));
    ASSERT_TRUE(window_->snapshotPNG(artifact("lists-cancel-sheet.png")));
    EXPECT_EQ("Cancel Download", sheets[0]->buttonTitleAtIndex(0));
    // Clicks the real GTK button, so the sheet's own handler runs instead of a direct call to
    // dismiss it.
    g_signal_emit_by_name(sheets[0]->buttonWidgetAtIndex(0), "clicked");
    settle();
    EXPECT_EQ(0, manager.downloadStatusForEntry(entry));
    // Cancelling stops the transfer but keeps the row, which now offers the download again.
    EXPECT_EQ("download", accessoryOf(slow));

    // Deleting an in-progress row in edit mode takes it off the manager's list.
    m.setEditing(true);
    settle();
    // Counted beforehand so that both lists, the download manager's and the table's, can be shown
    // to lose exactly one entry.
    const std::size_t before = manager.incompleteEntries().size();
    table().userCommitEditing(ui::TableViewCellEditingStyle::Delete, {1, slow});
    settle();
    EXPECT_EQ(before - 1, manager.incompleteEntries().size());
    EXPECT_EQ(before - 1, m.incompleteEntries().size());
}

}  // namespace
