// The jumps panel on the real reading screen with the EPUB page view: the contents tab and the
// bookmarks tab with its editor, opened from the reader's Bookmarks button as a popover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "FVAnnotationsController.h"
#include "FVBaseTableViewCell.h"
#include "FVBookContent.h"
#include "FVBookJumpsController.h"
#include "FVBookNavigationPoint.h"
#include "FVBookmark.h"
#include "FVBookmarksController.h"
#include "FVEPUBBookView.h"
#include "FVEditBookmarkController.h"
#include "FVLibrary.h"
#include "FVTOCController.h"
#include "FVViewControllerAdditions.h"
#include "PanelTestSupport.h"
#include "library_files_test_support.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"

namespace {

using readertest::PanelTest;

// Drives the jumps panel as a reader would and compares what the panel shows with the open book
// and with the rows in the library database. A test opens a book, calls openTab to get the panel
// with a loaded table, then presses bar buttons or selects and edits rows. Popovers, the editor
// and page changes finish on the main loop, so the helpers poll for them with a time limit. What
// the panel hands back on closing is read from the opener: the number of dismissals, the last
// target and the last bookmarks-changed flag.
class JumpsPanel : public PanelTest {
public:
    using PanelTest::book;
    using PanelTest::library;
    using PanelTest::press;

    // Opens the panel and shows the tab (0 contents, 1 bookmarks, 2 annotations).
    std::shared_ptr<FVBookJumpsController> openTab(std::size_t tab) {
        // Fatal assertions need a function returning void, so a panel that fails to open is
        // recorded with EXPECT and returned as null. Callers assert on the result before using it.
        auto jumps = opener->openJumps();
        EXPECT_TRUE(jumps);
        if (!jumps) return nullptr;
        jumps->setSelectedIndex(tab);
        // The tab's own view has to load as well as the panel's. The tests dereference the result
        // of tabTable right after this call, and it stays null until then.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return jumps->isViewLoaded() && tabTable(*jumps, tab); }, 10));
        core::runMainLoopFor(0.3);
        return jumps;
    }
    // Finds the table of a tab, or null while its view is not loaded. Any index other than 0 or 1
    // selects the annotations tab. The three controllers have different types, so they are cast to
    // the common base for the conditional expression and then narrowed to the table controller; a
    // missing controller passes through the cast as null.
    static ui::TableView* tabTable(FVBookJumpsController& jumps, std::size_t tab) {
        ui::ViewController* c = tab == 0   ? static_cast<ui::ViewController*>(jumps.tocController().get())
                                : tab == 1 ? static_cast<ui::ViewController*>(jumps.bookmarksController().get())
                                           : static_cast<ui::ViewController*>(jumps.annotationsController().get());
        auto* table = dynamic_cast<FVTableViewController*>(c);
        return table && table->isViewLoaded() ? table->tableView().get() : nullptr;
    }
    // The editor on top of the bookmarks tab's navigation controller.
    static std::shared_ptr<FVEditBookmarkController> editorOf(FVBookJumpsController& jumps) {
        // The cast gives null when the bookmark list itself is on top, which editorGone takes as
        // the sign that the editor has been left.
        return std::dynamic_pointer_cast<FVEditBookmarkController>(jumps.bookmarksNavController->topViewController());
    }
    // Waits for the name field too, since the tests read or fill it as soon as this returns true.
    bool editorShown(FVBookJumpsController& jumps) {
        return core::runMainLoopUntil(
            [&] {
                auto e = editorOf(jumps);
                return e && e->isViewLoaded() && e->textFieldForName();
            },
            10);
    }
    bool editorGone(FVBookJumpsController& jumps) {
        return core::runMainLoopUntil([&] { return !editorOf(jumps); }, 10);
    }
    // The column text goes straight into the statement. Ordering by oid fixes the row order, so
    // results can be compared with literal lists.
    std::vector<std::string> dbRows(const std::string& columns) {
        return library->rows("select " + columns + " from book_bookmarks order by oid");
    }
    // Opens childrens-literature once its sections are measured, so that positions have texts.
    bool openChildrens() {
        if (!openCorpus("childrens-literature.epub")) return false;
        return core::runMainLoopUntil([&] { return reader->bookPositionAvailable(); }, 60);
    }
};

TEST_F(JumpsPanel, ContentsTabListsTheEntriesChecksTheOneBeingReadAndGoesToTheChosenOne) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openChildrens());
    const auto points = reader->bookContent()->navigationPoints().value_or(
        std::vector<std::shared_ptr<FVBookNavigationPoint>>{});
    std::vector<std::shared_ptr<FVBookNavigationPoint>> entries;
    // Only points with a level of zero or more are contents entries. The filtered list has to
    // match the table row for row, because row numbers below are used as indexes into it and the
    // other way round.
    for (const auto& p : points)
        if (p->level() >= 0) entries.push_back(p);
    ASSERT_EQ(22u, entries.size()) << "the 22 contents entries beside the page-list targets";
    auto fir = std::find_if(entries.begin(), entries.end(), [](const auto& p) { return p->label() == "195 THE FIR TREE"; });
    ASSERT_NE(fir, entries.end());
    reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithNavigationPoint(*fir));
    // The page view may answer a later point than the one asked for, so any order from the chosen
    // entry on is accepted. The point it really answers is kept in current, and the check mark is
    // compared with that, not with the fir tree entry.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return settled() && reader->bookView()->navigationPoint() &&
                     reader->bookView()->navigationPoint()->order() >= (*fir)->order(); }, 60));
    const auto current = reader->bookView()->navigationPoint();

    auto jumps = openTab(0);
    ASSERT_TRUE(jumps);
    ui::TableView& table = *tabTable(*jumps, 0);
    ASSERT_EQ(entries.size(), table.numberOfRowsInSection(0));
    int checked = 0;
    std::size_t checkedRow = 0;
    for (std::size_t r = 0; r < entries.size(); ++r) {
        // Cells are requested from the controller directly, so rows scrolled out of sight are
        // checked as well.
        auto cell = jumps->tocController()->tableViewCellForRowAtIndexPath(table, {0, r});
        EXPECT_EQ(entries[r]->label(), cell->textLabel()->text());
        EXPECT_EQ(entries[r]->level(), cell->indentationLevel());
        if (cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark) {
            ++checked;
            checkedRow = r;
        }
    }
    // Without a check mark checkedRow would still be 0, so the count has to be tested along with
    // the row.
    EXPECT_EQ(1, checked);
    EXPECT_EQ(current, entries[checkedRow]) << "the check mark follows the very point the page view answers";
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // The middle of the row may be off the middle of the visible area by up to one row
            // height. With rows 40 high, middles at 300 and 330 pass, while 300 and 345 do not.
            // The scroll may come after the table has loaded, hence the polling.
            const ui::Rect row = table.rectForRowAtIndexPath({0, checkedRow});
            const ui::Rect visible = table.visibleRect();
            return std::abs(row.midY() - visible.midY()) <= table.rowHeight();
        },
        5))
        << "the entry being read stands in the middle";
    snapshot("jumps-contents");

    auto happy = std::find_if(entries.begin(), entries.end(),
                              [](const auto& p) { return p->label() == "200 THE HAPPY PRINCE"; });
    ASSERT_NE(happy, entries.end());
    // Entries are in row order, so the distance from the beginning is the row number.
    table.userSelectRow({0, static_cast<std::size_t>(happy - entries.begin())});
    EXPECT_EQ(1, opener->dismissals());
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
    ASSERT_TRUE(opener->lastTarget());
    // Shared pointers compare by identity: the target has to carry the same point object that the
    // book content listed.
    EXPECT_EQ(*happy, opener->lastTarget()->navigationPoint());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return settled() && reader->bookView()->navigationPoint(); }, 60));
    const auto shown = reader->bookView()->navigationPoint();
    EXPECT_GE(shown->order(), (*happy)->order()) << shown->label();
    // A jump from the panel leaves something on the back stack, so the reader can return to the
    // earlier place.
    EXPECT_FALSE(reader->backStack().empty());
}

TEST_F(JumpsPanel, ABookWithoutContentsShowsOneGreyRowThatDoesNothing) {
    // Neither an NCX nor a navigation document.
    const std::string path = dir.file("No Contents.epub");
    testsupport::writeFile(path, libraryfiles::epub("<dc:title>No Contents</dc:title>"));
    ASSERT_TRUE(openFile(path));
    auto jumps = openTab(0);
    ASSERT_TRUE(jumps);
    ui::TableView& table = *tabTable(*jumps, 0);
    EXPECT_EQ(std::vector<std::string>{"No Chapters in Book"}, rowTexts(table));
    auto cell = jumps->tocController()->tableViewCellForRowAtIndexPath(table, {0, 0});
    EXPECT_EQ(ui::TableViewCellSelectionStyle::None, cell->selectionStyle());
    // The placeholder row must not act as an entry: selecting it leaves the panel open and sets no
    // target.
    table.userSelectRow({0, 0});
    EXPECT_EQ(0, opener->dismissals());
    EXPECT_FALSE(jumps->targetPosition());
}

// One long session whose steps build on each other, so their order matters. The number of
// bookmarks goes from 0 to 1 by Add, to 3 by two direct insertions, stays 3 through a rename and a
// cancelled add, falls to 2 and then 0 by deletion, and ends at 1 for the final choice.
TEST_F(JumpsPanel, BookmarksAreAddedRenamedDeletedAndChosen) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openChildrens());
    // The whole part of a read position is the section, so 2.02 lies a little way into section 2.
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(2.02), 2));
    // Held across the whole test to show that a reload refills this same list object and does not
    // put another in its place.
    const auto list = reader->bookmarkList();

    auto jumps = openTab(1);
    ASSERT_TRUE(jumps);
    auto tab = jumps->bookmarksController();
    ui::TableView& table = *tabTable(*jumps, 1);
    {
        SCOPED_TRACE("no bookmarks");
        EXPECT_EQ(std::vector<std::string>{"No Bookmarks in Book"}, rowTexts(table));
        table.userSelectRow({0, 0});
        EXPECT_EQ(0, opener->dismissals()) << "the grey row cannot be chosen";
        ASSERT_TRUE(tab->navigationItem().rightBarButtonItem());
        EXPECT_EQ(ui::BarButtonSystemItem::Add, tab->navigationItem().rightBarButtonItem()->systemItem());
        EXPECT_FALSE(tab->navigationItem().leftBarButtonItem());
        snapshot("jumps-bookmarks-empty");
    }
    // Worked out before the editor opens, as the name the editor should offer for the page on the
    // screen.
    const std::string proposed =
        reader->bookPositionStringForSection(reader->section(), reader->page(), false).value_or("");
    ASSERT_NE(std::string::npos, proposed.find("% into Book")) << proposed;
    {
        SCOPED_TRACE("Add");
        ASSERT_TRUE(press(tab->navigationItem().rightBarButtonItem()));
        ASSERT_TRUE(editorShown(*jumps));
        auto editor = editorOf(*jumps);
        EXPECT_EQ("Add Bookmark", editor->title());
        EXPECT_TRUE(jumps->isTabBarHidden()) << "the bottom bar is hidden";
        ui::TextField& field = *editor->textFieldForName();
        EXPECT_EQ(proposed, field.text());
        EXPECT_EQ("Name", editor->tableViewTitleForHeaderInSection(*editor->tableView(), 0).value_or(""));
        EXPECT_TRUE(core::runMainLoopUntil([&] { return field.isFirstResponder(); }, 5));
        ASSERT_TRUE(editor->navigationItem().leftBarButtonItem());
        EXPECT_EQ(ui::BarButtonSystemItem::Cancel, editor->navigationItem().leftBarButtonItem()->systemItem());
        ASSERT_TRUE(editor->navigationItem().rightBarButtonItem());
        // The Save button is taken away for an empty name and put back for a usable one, so its
        // presence has to be looked up again after each change of the text.
        field.setText("");
        EXPECT_FALSE(editor->navigationItem().rightBarButtonItem()) << "no Save for an empty name";
        field.setText("x");
        EXPECT_TRUE(editor->navigationItem().rightBarButtonItem());
        // Covers trimming, capitals, line breaks and markup characters in one name. It is stored
        // as "My <b>&amp;\nPlace", with the outer spaces gone and the inner line break kept, and
        // the list shows "My <b>&amp; Place", with the break turned into a space and the tag and
        // entity left as literal text.
        field.setText("  my <b>&amp;\nplace  ");
        snapshot("jumps-add-bookmark");
        ASSERT_TRUE(press(editor->navigationItem().rightBarButtonItem()));
        ASSERT_TRUE(editorGone(*jumps));
    }
    const std::string location =
        *reader->bookView()->bookmarkLocationForReadPosition(reader->readPosition());
    ASSERT_EQ(1u, dbRows("name").size());
    EXPECT_EQ("My <b>&amp;\nPlace", dbRows("name")[0]) << "trimmed and capitalised as the library stores names";
    EXPECT_EQ(location, dbRows("location")[0]);
    EXPECT_EQ(1u, list->size()) << "the reader's own list holds the bookmark after the reload";
    EXPECT_EQ(list, reader->bookmarkList());
    EXPECT_TRUE(tab->bookmarksChanged());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return table.numberOfRowsInSection(0) == 1; }, 5));
    {
        auto cell = tab->tableViewCellForRowAtIndexPath(table, {0, 0});
        EXPECT_EQ("My <b>&amp; Place", cell->textLabel()->text()) << "on one line, as typed";
        // The second line of the cell is derived in steps: the stored location becomes a read
        // position, that gives the navigation point there, and its label with those of its
        // ancestors is the expected text.
        const auto point = reader->bookView()->navigationPointForBookTargetPosition(
            FVBookTargetPosition::initWithReadPosition(reader->bookView()->readPositionForBookmarkLocation(location)));
        ASSERT_TRUE(point);
        EXPECT_EQ(point->labelIncludingAncestors(true), cell->detailTextLabel()->text());
    }

    // Two more, then the rename of the second while editing.
    library->library().createBookmarkWithName("second", "2.500000", 0.95, 2.5, *book);
    library->library().createBookmarkWithName("third", "2.600000", 0.97, 2.6, *book);
    // The two bookmarks were written to the library behind the panel's back. Calling
    // viewWillAppear makes the tab load them, as if it had just come on screen.
    tab->viewWillAppear(false);
    ASSERT_EQ(3u, list->size());
    ASSERT_TRUE(press(tab->navigationItem().rightBarButtonItem()));  // Edit
    ASSERT_TRUE(table.isEditing());
    EXPECT_EQ(ui::BarButtonSystemItem::Done, tab->navigationItem().rightBarButtonItem()->systemItem());
    // Editing puts an insert row on top, so three bookmarks make four rows and bookmark i, counted
    // from 0, stands in row i + 1. Row 2 chosen below is therefore the second bookmark.
    ASSERT_EQ(4u, table.numberOfRowsInSection(0));
    EXPECT_EQ("Bookmark Current Page", rowTexts(table)[0]);
    EXPECT_EQ(ui::TableViewCellEditingStyle::Insert, tab->tableViewEditingStyleForRowAtIndexPath(table, {0, 0}));
    EXPECT_EQ(ui::TableViewCellEditingStyle::Delete, tab->tableViewEditingStyleForRowAtIndexPath(table, {0, 1}));
    snapshot("jumps-bookmarks-editing");
    table.userSelectRow({0, 2});
    ASSERT_TRUE(editorShown(*jumps));
    {
        auto editor = editorOf(*jumps);
        EXPECT_EQ("Edit Bookmark", editor->title());
        EXPECT_EQ("Second", editor->textFieldForName()->text());
        editor->textFieldForName()->setText("renamed");
        ASSERT_TRUE(press(editor->navigationItem().rightBarButtonItem()));
        ASSERT_TRUE(editorGone(*jumps));
    }
    EXPECT_EQ((std::vector<std::string>{"My <b>&amp;\nPlace", "Renamed", "Third"}), dbRows("name"));

    // Row 0 and its insert control open the add editor; Cancel leaves it.
    table.userCommitEditing(ui::TableViewCellEditingStyle::Insert, {0, 0});
    ASSERT_TRUE(editorShown(*jumps));
    EXPECT_EQ("Add Bookmark", editorOf(*jumps)->title());
    ASSERT_TRUE(press(editorOf(*jumps)->navigationItem().leftBarButtonItem()));
    ASSERT_TRUE(editorGone(*jumps));
    // Cancel must not write anything: the three rows from before are still all there.
    EXPECT_EQ(3u, dbRows("name").size());

    // Deletions.
    table.userCommitEditing(ui::TableViewCellEditingStyle::Delete, {0, 1});
    // Row 1 held the first bookmark, since row 0 is the insert row.
    EXPECT_EQ((std::vector<std::string>{"Renamed", "Third"}), dbRows("name"));
    EXPECT_EQ(2u, list->size());
    EXPECT_EQ(3u, table.numberOfRowsInSection(0));
    // The same row is deleted twice because the next bookmark moves up into it: first "Renamed"
    // goes, then "Third".
    table.userCommitEditing(ui::TableViewCellEditingStyle::Delete, {0, 1});
    table.userCommitEditing(ui::TableViewCellEditingStyle::Delete, {0, 1});
    EXPECT_TRUE(list->empty());
    // While editing goes on, an empty list still shows the insert row. The grey placeholder
    // returns only after Done.
    EXPECT_EQ(std::vector<std::string>{"Bookmark Current Page"}, rowTexts(table));
    ASSERT_TRUE(press(tab->navigationItem().rightBarButtonItem()));  // Done
    EXPECT_FALSE(table.isEditing());
    EXPECT_EQ(std::vector<std::string>{"No Bookmarks in Book"}, rowTexts(table));
    EXPECT_EQ(ui::BarButtonSystemItem::Add, tab->navigationItem().rightBarButtonItem()->systemItem());

    // Choosing a bookmark closes the panel with its read position.
    library->library().createBookmarkWithName("far", "2.700000", 0.98, 2.7, *book);
    tab->viewWillAppear(false);
    // Outside editing there is no insert row, so row 0 is the bookmark itself and selecting it
    // chooses it rather than opening the editor.
    table.userSelectRow({0, 0});
    EXPECT_EQ(1, opener->dismissals());
    EXPECT_TRUE(opener->lastBookmarksChanged());
    ASSERT_TRUE(opener->lastTarget());
    // The expected position comes from the page view's own conversion of the stored location, the
    // same one the choice has to agree with, and not from the number 2.7.
    EXPECT_DOUBLE_EQ(reader->bookView()->readPositionForBookmarkLocation("2.700000"), opener->lastTarget()->readPosition());
}

// Runs four actions, each in a newly opened panel, and compares the flag on the panel with the one
// the opener receives on closing. The rename comes last and expects false after three cases that
// set the flag, so it also shows that the flag does not carry over from one panel to the next.
TEST_F(JumpsPanel, BookmarksChangedOnlyAfterDeletesAndLeavingTheAddEditor) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openChildrens());
    library->library().createBookmarkWithName("kept", "2.0", 0.2, 2.0, *book);
    struct Case {
        const char* name;
        // The actions reach the fixture through a JumpsPanel reference, which is why press,
        // library and book are made public there. A fatal assertion inside an action returns from
        // that action alone, and the checks in the loop still run.
        std::function<void(JumpsPanel&, FVBookJumpsController&, ui::TableView&)> act;
        bool changed;
    };
    const Case cases[] = {
        {"delete", [](JumpsPanel& t, FVBookJumpsController& j, ui::TableView& table) {
             t.press(j.bookmarksController()->navigationItem().rightBarButtonItem());
             table.userCommitEditing(ui::TableViewCellEditingStyle::Delete, {0, 1});
             // Puts the deleted bookmark back through the library. The later cases need at least
             // one, because the right button is Edit only when the list has bookmarks, and the
             // rename needs a bookmark in row 1.
             t.library->library().createBookmarkWithName("kept", "2.0", 0.2, 2.0, *t.book);
         }, true},
        {"add saved", [](JumpsPanel& t, FVBookJumpsController& j, ui::TableView&) {
             // Called directly because with a bookmark in the list the bar button is Edit, not
             // Add.
             j.bookmarksController()->addBookmark();
             ASSERT_TRUE(t.editorShown(j));
             t.press(editorOf(j)->navigationItem().rightBarButtonItem());
             ASSERT_TRUE(t.editorGone(j));
         }, true},
        {"add cancelled", [](JumpsPanel& t, FVBookJumpsController& j, ui::TableView&) {
             // Leaving the add editor by Cancel sets the flag too, although no bookmark is stored.
             j.bookmarksController()->addBookmark();
             ASSERT_TRUE(t.editorShown(j));
             t.press(editorOf(j)->navigationItem().leftBarButtonItem());
             ASSERT_TRUE(t.editorGone(j));
         }, true},
        {"rename", [](JumpsPanel& t, FVBookJumpsController& j, ui::TableView& table) {
             t.press(j.bookmarksController()->navigationItem().rightBarButtonItem());
             table.userSelectRow({0, 1});
             ASSERT_TRUE(t.editorShown(j));
             editorOf(j)->textFieldForName()->setText("other");
             t.press(editorOf(j)->navigationItem().rightBarButtonItem());
             ASSERT_TRUE(t.editorGone(j));
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto jumps = openTab(1);
        ASSERT_TRUE(jumps);
        c.act(*this, *jumps, *tabTable(*jumps, 1));
        EXPECT_EQ(c.changed, jumps->bookmarksChanged());
        // A click outside closes the panel through its dismiss action.
        ASSERT_FALSE(FVViewControllerAdditions::allPopovers().empty());
        FVViewControllerAdditions::allPopovers().back()->backdropClicked();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !opener->jumps(); }, 5));
        EXPECT_EQ(c.changed, opener->lastBookmarksChanged());
        // Closing without a choice must not send the reader anywhere.
        EXPECT_FALSE(opener->lastTarget());
        core::runMainLoopFor(0.3);
    }
}

TEST_F(JumpsPanel, AnAddedBookmarkIsBroughtIntoViewAmongThirty) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openChildrens());
    for (int i = 0; i < 30; ++i)
        library->library().createBookmarkWithName("mark " + std::to_string(i), std::to_string(1.0 + i * 0.01),
                                                  0.1 + i * 0.01, 1.0 + i * 0.01, *book);
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(2.0), 2));
    auto jumps = openTab(1);
    ASSERT_TRUE(jumps);
    ui::TableView& table = *tabTable(*jumps, 1);
    ASSERT_TRUE(press(jumps->bookmarksController()->navigationItem().rightBarButtonItem()));  // Edit
    table.userSelectRow({0, 0});
    ASSERT_TRUE(editorShown(*jumps));
    ASSERT_TRUE(press(editorOf(*jumps)->navigationItem().rightBarButtonItem()));
    ASSERT_TRUE(editorGone(*jumps));
    const auto& list = *reader->bookmarkList();
    ASSERT_EQ(31u, list.size());
    // The proposed name contains "into Book" and is stored with capitals, so the search is for
    // "Into Book". None of the thirty "mark" names contains it.
    auto added = std::find_if(list.begin(), list.end(), [](const auto& b) { return b->name().find("Into Book") != std::string::npos; });
    ASSERT_NE(added, list.end());
    // The table is still in editing mode, so the insert row shifts the bookmark down by one.
    const std::size_t row = static_cast<std::size_t>(added - list.begin()) + 1;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            const ui::Rect r = table.rectForRowAtIndexPath({0, row});
            const ui::Rect v = table.visibleRect();
            // The lower bound of zero covers a list shorter than the view, for which the
            // difference is negative and the clamp below would have its limits reversed.
            const double last = std::max(0.0, table.contentHeight() - v.height());
            // Centring puts the middle of the row at half the view height, limited to the
            // scrollable range. With 32 rows of 40 and a view 600 high, the content is 1280 and
            // the last offset 680; row 31 has its middle at 1260 and would want 960, so 680 is
            // expected.
            const double wanted = std::clamp(r.midY() - v.height() / 2, 0.0, last);
            return std::abs(table.contentOffsetY() - wanted) <= 1.0;
        },
        5))
        << "row " << row << " centred as far as the list allows; offset " << table.contentOffsetY();
}

TEST_F(JumpsPanel, DamagedBookmarkRowsShowTheirNamesAndCrashNothing) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openChildrens());
    const std::string longName(10000, 'w');
    // Written with plain SQL to get locations into the table that do not come from a page of the
    // book: a very large one, one that is not a number and a negative one.
    for (const char* location : {"999.5", "nan", "-3"})
        ASSERT_TRUE(library->db().executeUpdate(
            "insert into book_bookmarks (book_oid, name, location, book_position, book_section) values (?, ?, ?, 0, 0)",
            {book->objectId(), std::string("at ") + location, std::string(location)}));
    library->library().createBookmarkWithName(longName, "1.0", 0.1, 1.0, *book);
    auto jumps = openTab(1);
    ASSERT_TRUE(jumps);
    ui::TableView& table = *tabTable(*jumps, 1);
    const auto texts = rowTexts(table);
    ASSERT_EQ(4u, texts.size());
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "at 999.5"));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "at nan"));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "at -3"));
    for (std::size_t r = 0; r < texts.size(); ++r) {
        auto cell = jumps->bookmarksController()->tableViewCellForRowAtIndexPath(table, {0, r});
        // No chapter can be named for this location, so the second line stays empty while the name
        // is still shown.
        if (texts[r] == "at 999.5") EXPECT_EQ("", cell->detailTextLabel()->text());
        // Even the name of 10000 characters must leave its row at the ordinary height.
        EXPECT_DOUBLE_EQ(table.rowHeight(), table.rectForRowAtIndexPath({0, r}).height());
    }
    snapshot("jumps-bookmarks-damaged");
    for (std::size_t r = 0; r < texts.size(); ++r)
        if (texts[r] == "at nan") table.userSelectRow({0, r});
    // Choosing a bookmark whose location is not a number still closes the panel, and does so once.
    EXPECT_EQ(1, opener->dismissals());
}

TEST_F(JumpsPanel, PhoneEditingTakesTheReadButtonAwayAndDoneBringsItBack) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openChildrens());
    library->library().createBookmarkWithName("one", "2.0", 0.2, 2.0, *book);
    // Set before the panel is opened, so that it is built and presented for a phone: it then has a
    // Read button and is shown as a modal controller of the reader.
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    auto jumps = opener->openJumps();
    ASSERT_TRUE(jumps);
    jumps->setSelectedIndex(1);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return tabTable(*jumps, 1) != nullptr; }, 10));
    auto tab = jumps->bookmarksController();
    ASSERT_TRUE(tab->navigationItem().leftBarButtonItem());
    EXPECT_EQ("Read", tab->navigationItem().leftBarButtonItem()->title());
    ASSERT_TRUE(press(tab->navigationItem().rightBarButtonItem()));  // Edit
    EXPECT_FALSE(tab->navigationItem().leftBarButtonItem());
    snapshot("jumps-bookmarks-phone-editing");
    ASSERT_TRUE(press(tab->navigationItem().rightBarButtonItem()));  // Done
    ASSERT_TRUE(tab->navigationItem().leftBarButtonItem());
    EXPECT_EQ("Read", tab->navigationItem().leftBarButtonItem()->title());
    ASSERT_TRUE(press(tab->navigationItem().leftBarButtonItem()));
    EXPECT_EQ(1, opener->dismissals());
    // The dismissal is counted at once, but the modal controller may be released only later on the
    // main loop.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader->modalViewController(); }, 5));
}

}  // namespace
