// The in-book search panel on the real reading screen: with the EPUB page view and its real
// searcher (moby-dick, the lantern fixture), and with the test page view and a searcher whose
// thread hands results over when the test says.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "FVBookNavigationPoint.h"
#include "FVBookSearchController.h"
#include "FVBookSearchResult.h"
#include "FVBookSearchTableViewCell.h"
#include "FVBookSearcher.h"
#include "FVEPUBBookView.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "PanelTestSupport.h"
#include "Settling.h"
#include "TestSearcher.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/PopoverController.h"

namespace {

using readertest::PanelTest;
using readertest::TestSearcher;

// Drives the search panel the way a reader would and checks its rows, buttons, marks and scroll
// position. The fixture's helpers open the panel, start a search and build a row's cell on demand,
// and the tests combine these with waits on the main loop. A phrase goes from the search bar
// through the panel to the searcher, while results travel back over the main loop, so the panel
// can lag behind a searcher that has already finished. Tests with the real searcher therefore wait
// for the searcher first and the panel second. Tests with the hand-driven searcher decide
// themselves when results arrive and when the search ends.
bool sameColor(const std::optional<gfx::Color>& a, const gfx::Color& b) {
    return a && std::abs(a->red - b.red) < 0.01 && std::abs(a->green - b.green) < 0.01 && std::abs(a->blue - b.blue) < 0.01;
}

class SearchPanel : public PanelTest {
protected:
    // Waits for the view and its table, then runs the loop for another 0.3 s so that work queued
    // by the opening gets its turn. A timeout is recorded as a failure but the panel is still
    // returned.
    std::shared_ptr<FVBookSearchController> open() {
        auto panel = opener->openFind();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return panel->isViewLoaded() && panel->tableView(); }, 10));
        core::runMainLoopFor(0.3);
        return panel;
    }
    // Calls the search button's handler directly, so whatever the panel does synchronously is done
    // on return and can be checked before the main loop runs again.
    static void search(FVBookSearchController& panel, const std::string& text) {
        panel.searchBar()->setText(text);
        panel.searchBarSearchButtonClicked(*panel.searchBar());
    }
    bool searchEnds(FVBookSearchController& panel, double seconds = 60) {
        return core::runMainLoopUntil(
            [&] { return !opener->searcher()->searching() && !panel.navigationItem().rightBarButtonItem() ||
                         (panel.navigationItem().rightBarButtonItem() &&
                          !panel.navigationItem().rightBarButtonItem()->customView() && !opener->searcher()->searching()); },
            seconds);
    }
    // Folds the state of the right button into one string: empty without a button, "spinner" while
    // it carries a custom view, otherwise its title. Tests wait on "Clear" to learn that the panel
    // has noticed the end of a search.
    static std::string rightTitle(FVBookSearchController& panel) {
        const auto& item = panel.navigationItem().rightBarButtonItem();
        if (!item) return "";
        return item->customView() ? "spinner" : item->title();
    }
    // The cell of a row as the list shows it (made and decorated as for display).
    static std::shared_ptr<FVBookSearchTableViewCell> cellAt(FVBookSearchController& panel, std::size_t row) {
        // The panel is asked directly rather than the table, so rows scrolled out of view can be
        // checked too. The result is null when the panel answers with another class of cell, such
        // as the activity row.
        ui::TableView& table = *panel.tableView();
        auto cell = std::dynamic_pointer_cast<FVBookSearchTableViewCell>(
            panel.tableViewCellForRowAtIndexPath(table, {0, row}));
        if (cell) panel.tableViewWillDisplayCell(table, *cell, {0, row});
        return cell;
    }
    // The first row wholly in view.
    static std::size_t firstVisibleRow(ui::TableView& table) {
        // A row cut off at the top doesn't count, hence the rounding up. The 0.01 absorbs rounding
        // in the offset: 10.005 rows gives 10 and not 11, while 10.5 rows still gives 11.
        return static_cast<std::size_t>(std::ceil(table.contentOffsetY() / table.rowHeight() - 0.01));
    }
    // Makes ten entries of three pages. The capabilities decide what a row can show: without the
    // search result context, its text comes from the navigation point instead.
    readertest::TestBookOptions nineSections(unsigned capabilities) {
        readertest::TestBookOptions options;
        options.pagesPerSection = std::vector<int>(10, 3);
        options.capabilities = capabilities;
        return options;
    }
};

// Follows one search from the empty panel to the page of a chosen result. The rows are compared
// with text computed here from the searcher's own results, so the test doesn't depend on
// particular passages of the book.
TEST_F(SearchPanel, WhaleInMobyDick) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/moby-dick.epub");
    ASSERT_TRUE(openCorpus("moby-dick.epub"));
    auto panel = open();
    ASSERT_TRUE(panel);
    {
        SCOPED_TRACE("first opening");
        EXPECT_EQ("Search Book", panel->title());
        // Focus arrives through the main loop, so it is waited for and not read straight after
        // opening.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return panel->searchBar()->isFirstResponder(); }, 5));
        EXPECT_EQ("Enter search phrase", panel->searchBar()->placeholder());
        EXPECT_EQ(0u, panel->tableView()->numberOfRowsInSection(0));
        EXPECT_FALSE(panel->navigationItem().rightBarButtonItem());
    }
    {
        SCOPED_TRACE("one character");
        // The list of visible alerts is shared by the whole program, so the test looks for one
        // more than before instead of exactly one.
        const std::size_t before = ui::AlertView::visibleAlerts().size();
        search(*panel, "a");
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(before + 1, alerts.size());
        auto alert = alerts.back();
        EXPECT_EQ("Search Error", alert->title());
        EXPECT_EQ("You must search for at least two characters.", alert->message());
        EXPECT_EQ("OK", alert->buttonTitleAtIndex(0));
        // Closes the alert through its real button, so that it isn't still up during the search
        // that follows.
        g_signal_emit_by_name(alert->buttonWidgetAtIndex(0), "clicked");
        // Without terms here, the single character was turned away before it reached the searcher.
        EXPECT_FALSE(opener->searcher()->searchTerms());
    }
    search(*panel, "whale");
    EXPECT_EQ("spinner", rightTitle(*panel));
    auto* view = epubView();
    snapshot("search-running");
    // Two waits, because the searcher finishes before the panel hears of it. Reading the panel's
    // results after the first wait alone could find some of them missing.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !opener->searcher()->searching(); }, 120));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rightTitle(*panel) == "Clear"; }, 10));
    const auto results = opener->searcher()->searchResults();
    ASSERT_FALSE(results.empty());
    // The sizes must agree before the comparison below, since std::equal with three iterators
    // reads as many elements from the second list as the first one has.
    ASSERT_EQ(results.size(), panel->searchResults().size());
    EXPECT_TRUE(std::equal(results.begin(), results.end(), panel->searchResults().begin()));
    for (std::size_t r = 0; r < std::min<std::size_t>(results.size(), 20); ++r) {
        auto cell = cellAt(*panel, r);
        std::string text;
        core::Range range;
        // The expected text is built from the same excerpt length that the panel uses, then put
        // through the same white space step before the ellipses are added.
        results[r]->getText(text, range, FVBookSearchController::kContextLength);
        ASSERT_GT(range.length, 0u);
        // The source's line breaks and indentation read as one space.
        FVBookSearchController::collapseWhiteSpace(text, range);
        // The leading dots are expected in front of every excerpt checked here, but the trailing
        // ones are left off when it already ends in a full stop: "saw the whale." becomes "...saw
        // the whale." with nothing added.
        const std::string expected = "..." + text + (text.back() == '.' ? "" : "...");
        EXPECT_EQ(expected, cell->textLabel()->text());
        // The highlight counts from the start of the label's text, so the three leading dots push
        // it along: a match at 7 in the collapsed excerpt is marked at 10.
        EXPECT_EQ(range.location + 3, cell->highlightRange().location);
        // Moby-Dick's contents come from its navigation document: each match names its entry.
        EXPECT_FALSE(cell->detailTextLabel()->text().empty()) << "match " << r << " names no contents entry";
    }
    // The mark over the matched word, where the label's own layout puts it.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !panel->tableView()->visibleCells().empty(); }, 5));
    // The mark's frame needs a cell that the list has really laid out, so this takes one from the
    // visible cells and not one made by cellAt.
    auto* shownCell = dynamic_cast<FVBookSearchTableViewCell*>(panel->tableView()->visibleCells().front());
    ASSERT_TRUE(shownCell && shownCell->highlightView());
    {
        ui::Label& label = *shownCell->textLabel();
        // The highlight range counts UTF-16 units. Cutting the UTF-8 string at the same number
        // would measure the wrong text as soon as an accented letter or curly quote comes before
        // the match.
        const std::u16string text = core::toUtf16(label.text());
        const auto range = shownCell->highlightRange();
        // The mark should start at the label's left edge plus the width of the text before the
        // match, measured in the label's own font. One unit of tolerance allows for rounding.
        const double x = label.frame().x() +
                         ui::Label::sizeWithFont(core::fromUtf16(text.substr(0, range.location)), label.font()).width;
        EXPECT_NEAR(x, shownCell->highlightView()->frame().x(), 1.0);
        EXPECT_NEAR(label.frame().y(), shownCell->highlightView()->frame().y(), 1.0);
    }
    snapshot("search-done");
    EXPECT_GE(view ? 1 : 0, 1);

    // A result in a later chapter.
    const int here = reader->section();
    // Takes a result more than two sections ahead, so that reaching its section proves a jump and
    // can't be mistaken for the place already open.
    auto later = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r->section() > here + 2; });
    ASSERT_NE(later, results.end());
    // The distance into the results serves as the row number, which holds because both lists were
    // found equal, order included, above.
    panel->tableView()->userSelectRow({0, static_cast<std::size_t>(later - results.begin())});
    EXPECT_EQ(1, opener->dismissals());
    EXPECT_EQ(*later, opener->lastSelectedResult());
    // The section alone isn't enough: the page must also have settled before the snapshot of its
    // marks is taken.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return settled() && reader->section() == (*later)->section(); }, 60));
    snapshot("search-page-marks");
}

// Searches a book with 100 matches from a section that has none, then reopens the panel from two
// other places. The list should scroll to the place being read each time, with a tint on that
// chapter's rows or a border where the chapter would fall between them.
TEST_F(SearchPanel, LanternBandsAnchoringReopeningAndClearing) {
    ASSERT_TRUE(openFile(readertest::writeLanternBook(dir.path())));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(3.0), 3));  // chapter 4
    auto panel = open();
    search(*panel, "lantern");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !opener->searcher()->searching(); }, 60));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rightTitle(*panel) == "Clear"; }, 10));
    ASSERT_EQ(100u, panel->searchResults().size());
    ui::TableView& table = *panel->tableView();
    // Chapter 5 is section 4; its first result is row 60.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return std::abs(table.contentOffsetY() - 60 * table.rowHeight()) < 1; }, 5))
        << table.contentOffsetY();
    EXPECT_FALSE(panel->hasNavPointResults());
    // With nothing to tint, the place shows as a line between two rows: the bottom border of row
    // 59 and the top border of row 60. The other rows must have neither.
    for (std::size_t r = 0; r < 100; ++r) {
        auto cell = cellAt(*panel, r);
        EXPECT_FALSE(sameColor(cell->backgroundColor(), FVBookSearchTableViewCell::kBandColor)) << r;
        EXPECT_EQ(r == 59, cell->highlightBottomBorder()) << r;
        EXPECT_EQ(r == 60, cell->highlightTopBorder()) << r;
    }
    // The detail line puts the enclosing part before the chapter, joined by an arrow.
    EXPECT_EQ("Part Two\u2192Chapter 5", cellAt(*panel, 60)->detailTextLabel()->text());
    snapshot("search-lantern-bands");
    panel->tableView()->userSelectRow({0, 60});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return settled() && reader->section() == 4; }, 60));

    struct Case {
        int section;
        std::size_t banded;  // first banded row, or none
        bool bottomOfLast;
    };
    {
        SCOPED_TRACE("read at chapter 2");
        ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(1.0), 1));
        // Nothing is searched after this opening: the phrase and the 100 results come from the
        // searcher, which outlives the panel. The search field doesn't take the focus this time,
        // as there are results to look at.
        panel = open();
        EXPECT_EQ("lantern", panel->searchBar()->text());
        EXPECT_FALSE(panel->searchBar()->isFirstResponder());
        ASSERT_EQ(100u, panel->searchResults().size());
        for (std::size_t r = 0; r < 100; ++r) {
            auto cell = cellAt(*panel, r);
            // Section 1 holds rows 20 to 39, so exactly those are tinted. A chapter with matches
            // of its own gets the tint and no borders.
            EXPECT_EQ(r >= 20 && r < 40, sameColor(cell->backgroundColor(), FVBookSearchTableViewCell::kBandColor)) << r;
            EXPECT_FALSE(cell->highlightTopBorder() || cell->highlightBottomBorder()) << r;
        }
        EXPECT_TRUE(core::runMainLoopUntil([&] { return std::abs(panel->tableView()->contentOffsetY() - 20 * panel->tableView()->rowHeight()) < 1; }, 5));
        // Closes the panel by its backdrop, without choosing a result, so the reader stays at
        // chapter 2 until the test moves it.
        FVViewControllerAdditions::allPopovers().back()->backdropClicked();
    }
    {
        SCOPED_TRACE("read at chapter 7");
        ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(6.0), 6));
        panel = open();
        ui::TableView& list = *panel->tableView();
        // Chapter 7 lies after the last match, so the list is scrolled to its end. With rows 50
        // high and 400 in view, for example, that is 100 * 50 - 400 = 4600.
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] { return std::abs(list.contentOffsetY() - (100 * list.rowHeight() - list.visibleRect().height())) < 1; }, 5))
            << list.contentOffsetY();
        // With no row after the place, the bottom border of the last row is the whole mark.
        EXPECT_TRUE(cellAt(*panel, 99)->highlightBottomBorder());
        // Another letter case starts nothing.
        search(*panel, "LANTERN");
        EXPECT_FALSE(opener->searcher()->searching());
        EXPECT_EQ(100u, panel->searchResults().size());
        EXPECT_EQ("Clear", rightTitle(*panel));
        // Clearing works in two stages. The field and the terms are empty as soon as the button
        // has been pressed, while the rows go later, through the main loop.
        ASSERT_TRUE(press(panel->navigationItem().rightBarButtonItem()));
        EXPECT_EQ("", panel->searchBar()->text());
        EXPECT_FALSE(opener->searcher()->searchTerms());
        ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().empty(); }, 10));
        EXPECT_EQ(0u, list.numberOfRowsInSection(0));
        // The search for no terms ends on the searcher's thread.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return rightTitle(*panel).empty(); }, 5)) << rightTitle(*panel);
        // A search that finds nothing shows a single "No Matches" row, unlike the cleared panel,
        // whose list has no rows at all.
        search(*panel, "nowhere to be found");
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !opener->searcher()->searching(); }, 60));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return rowTexts(list) == std::vector<std::string>{"No Matches"}; }, 10));
    }
}

// Takes one panel through a running search, a declined stop, a held-back update and a confirmed
// stop. The searcher doesn't finish by itself, so each of these states lasts until the test ends
// it.
TEST_F(SearchPanel, TheTestSearcherSearchingStoppingAndDeferring) {
    ASSERT_TRUE(openTestBook(nineSections(FVBookViewCapabilityNavigationPoints | FVBookViewCapabilitySearchResultContext)));
    auto searcher = std::make_shared<TestSearcher>(reader->bookContent());
    // Must come before open(), because a panel is given its searcher when it is constructed.
    opener->setSearcher(searcher);
    auto panel = open();
    // Quotes, a backslash and a closing script tag would be altered or cut short by a step that
    // put the phrase into script or markup unescaped, or escaped it once too often.
    search(*panel, "\"'\\</script>");
    ASSERT_EQ(1u, searcher->termsAsked().size());
    EXPECT_EQ("\"'\\</script>", searcher->termsAsked()[0].value_or("")) << "the phrase reaches the searcher unchanged";
    EXPECT_TRUE(searcher->searching());
    EXPECT_EQ("spinner", rightTitle(*panel));
    ui::TableView& table = *panel->tableView();
    // While a search runs without results, the list isn't empty: its one row is the activity cell.
    ASSERT_EQ(1u, table.numberOfRowsInSection(0));
    auto placeholder = std::dynamic_pointer_cast<FVActivityIndicatorTableViewCell>(
        panel->tableViewCellForRowAtIndexPath(table, {0, 0}));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ("Searching...", placeholder->textLabel()->text());
    EXPECT_TRUE(placeholder->activity());
    // The marking is started by a timer, so it hasn't happened yet when search() returns and the
    // main loop has to run first.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return testView()->callCount("highlightSearchResults") > 0; }, 5))
        << "the page marks the hits once the search has started";
    snapshot("search-searching");

    // A tap on the spinner asks to stop.
    auto spinner = panel->navigationItem().rightBarButtonItem()->customView();
    ASSERT_FALSE(spinner->subviews().empty());
    auto* tap = dynamic_cast<FVGestureView*>(spinner->subviews().back().get());
    ASSERT_TRUE(tap);
    panel->gestureViewDidTapAndHold(*tap, false, {1, 1});
    EXPECT_EQ("Stop search for '\"'\\</script>' in book?", sheetTitle()) << "shown literally";
    EXPECT_EQ((std::vector<std::string>{"Stop Search", "Continue Search"}), sheetButtons());
    // Continuing must leave the search untouched, as the steps below still hand over results to
    // it.
    ASSERT_TRUE(pressSheetButton("Continue Search"));
    EXPECT_TRUE(searcher->searching());

    // Deferral: a press held on the list keeps the rows as they are.
    table.pointerPressed();
    searcher->handOver(TestSearcher::resultsInSections({1, 2}));
    // The hand-over's report is queued on the main loop when it returns: idle, it has come.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(panel->searchResults().empty());
    table.pointerReleased();
    searcher->handOver(TestSearcher::resultsInSections({3}));
    // Three results, two held back and one new, show that the deferred batch was kept and joined
    // the list with the next report.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().size() == 3; }, 5));

    // The "Searching..." row: here the rows exist, so stop through a fresh search with no results.
    table.userSelectRow({0, 0});
    EXPECT_EQ(1, opener->dismissals()) << "a result row closes the panel";
    panel = open();
    search(*panel, "other");
    // The old rows have to go before row 0 is selected. Until then it would be a result, and
    // selecting it would close the panel instead of asking about the search.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().empty(); }, 5));
    panel->tableView()->userSelectRow({0, 0});
    // The activity row works as a button: the selection is taken back at once and the stop sheet
    // appears.
    EXPECT_FALSE(panel->tableView()->indexPathForSelectedRow());
    EXPECT_EQ("Stop search for 'other' in book?", sheetTitle());
    snapshot("search-stop-sheet");
    ASSERT_TRUE(pressSheetButton("Stop Search"));
    // The searcher stops as the sheet's button is pressed, but the panel's own button follows
    // through the main loop, hence the wait below.
    EXPECT_FALSE(searcher->searching());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rightTitle(*panel) == "Clear"; }, 5));
    EXPECT_EQ(std::vector<std::string>{"No Matches"}, rowTexts(*panel->tableView()));
    // A cancelled search starts again with the same terms.
    const int started = searcher->searchesStarted();
    // The terms are the same as before, which starts nothing after a completed search. After a
    // cancelled one it must, or the reader could never get the rest of the results.
    search(*panel, "other");
    EXPECT_EQ(started + 1, searcher->searchesStarted());
    EXPECT_TRUE(searcher->searching());
    searcher->end();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rightTitle(*panel) == "Clear"; }, 5));
}

// Scrolls to row 10 of 40, then adds results before and after it. Rows added above must move the
// offset by their height, and rows added below must leave it alone.
TEST_F(SearchPanel, InsertedResultsKeepTheFirstVisibleRowInPlace) {
    ASSERT_TRUE(openTestBook(nineSections(FVBookViewCapabilityNavigationPoints | FVBookViewCapabilitySearchResultContext)));
    auto searcher = std::make_shared<TestSearcher>(reader->bookContent());
    opener->setSearcher(searcher);
    auto panel = open();
    search(*panel, "match");
    searcher->handOver(TestSearcher::resultsInSections(std::vector<int>(40, 5)));
    ui::TableView& table = *panel->tableView();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().size() == 40; }, 5));
    // The offset is set again at every poll until it holds and there are visible cells, so the
    // test goes on only from a list that really stands at row 10.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            table.setContentOffsetY(10 * table.rowHeight());
            return firstVisibleRow(table) == 10 && !table.visibleCells().empty();
        },
        10));
    // Keeps the result object itself, so that the later check shows the same match in place and
    // not merely a similar row.
    const auto first = panel->searchResults()[10];
    // These five go in at the front, so the result at index 10 moves to 15 and the offset has to
    // grow from 10 to 15 row heights.
    searcher->handOver(TestSearcher::resultsInSections(std::vector<int>(5, 5)), 0, {});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().size() == 45; }, 5));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return std::abs(table.contentOffsetY() - 15 * table.rowHeight()) <= 1; }, 5))
        << table.contentOffsetY();
    EXPECT_EQ(first, panel->searchResults()[15]);
    const double offset = table.contentOffsetY();
    searcher->handOver(TestSearcher::resultsInSections(std::vector<int>(5, 6)));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().size() == 50; }, 5));
    // The result count can be right before a scroll adjustment has run. Waiting for idle gives an
    // unwanted shift the time to show up.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_NEAR(offset, table.contentOffsetY(), 1.0);
    searcher->end();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !searcher->searching(); }, 5));
}

// Checks the tint and borders row by row for small result lists, always reading in section 5. The
// panels are built directly and not by the opener, so that a case can leave out the navigation
// point.
TEST_F(SearchPanel, BandsMarkWhereThePlaceBeingReadLies) {
    ASSERT_TRUE(openTestBook(nineSections(FVBookViewCapabilityNavigationPoints | FVBookViewCapabilitySearchResultContext)));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithSection(5, 1), 5));
    struct Case {
        std::vector<int> orders;
        bool place;
        // One flag per result row, so these lists must be as long as the list of orders.
        std::vector<bool> tinted, bottom, top;
    };
    // In order: matches in section 5 are tinted; with matches only around it, {3, 3, 7, 7} gets
    // the border under row 1 and above row 2; with all matches after it, row 0 has a top border;
    // with all before it, the last row has a bottom border. The last case has a match in section 5
    // but no navigation point, and then nothing is marked.
    const Case cases[] = {
        {{3, 5, 5, 7}, true, {false, true, true, false}, {false, false, false, false}, {false, false, false, false}},
        {{3, 3, 7, 7}, true, {false, false, false, false}, {false, true, false, false}, {false, false, true, false}},
        {{7, 8}, true, {false, false}, {false, false}, {true, false}},
        {{2, 3}, true, {false, false}, {false, true}, {false, false}},
        {{3, 5, 7}, false, {false, false, false}, {false, false, false}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.orders) + (c.place ? "" : " without a place"));
        auto searcher = std::make_shared<TestSearcher>(reader->bookContent());
        opener->setSearcher(searcher);
        auto panel = std::make_shared<FVBookSearchController>(reader->bookView(), searcher);
        panel->setCurrentSection(5);
        if (c.place) panel->setCurrentNavigationPoint(reader->bookView()->navigationPoint());
        // Asking for the view makes the panel load it, since no opener presents this one and
        // search() needs the search bar.
        panel->view();
        search(*panel, "match");
        searcher->handOver(TestSearcher::resultsInSections(c.orders));
        searcher->end();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().size() == c.orders.size(); }, 5));
        for (std::size_t r = 0; r < c.orders.size(); ++r) {
            auto cell = cellAt(*panel, r);
            EXPECT_EQ(c.tinted[r], sameColor(cell->backgroundColor(), FVBookSearchTableViewCell::kBandColor)) << r;
            EXPECT_EQ(c.bottom[r], cell->highlightBottomBorder()) << r;
            EXPECT_EQ(c.top[r], cell->highlightTopBorder()) << r;
        }
    }
}

TEST_F(SearchPanel, RowTextsWithAndWithoutContext) {
    ASSERT_TRUE(openTestBook(nineSections(FVBookViewCapabilityNavigationPoints)));
    auto searcher = std::make_shared<TestSearcher>(reader->bookContent());
    opener->setSearcher(searcher);
    auto panel = open();
    search(*panel, "match");
    // Sections past the book's end have no navigation point.
    searcher->handOver(TestSearcher::resultsInSections({100, 101, 2}));
    searcher->end();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().size() == 3; }, 5));
    EXPECT_EQ((std::vector<std::string>{"Unknown match #0", "Unknown match #1", "Chapter 3"}),
              rowTexts(*panel->tableView()));
    // Both building the rows again and refreshing the results must do without new lookups, so the
    // count is taken after the first pass and compared after the two.
    const std::size_t asked = testView()->callCount("navigationPointForBookTargetPosition");
    rowTexts(*panel->tableView());
    panel->updateSearchResults();
    EXPECT_EQ(asked, testView()->callCount("navigationPointForBookTargetPosition"))
        << "each result's point is asked once, also when there is none";
    // Two levels of absence: the optional holds a value once the point has been looked up, and the
    // null pointer inside it says that there is none. Without the difference, results without a
    // point would be looked up again each time.
    ASSERT_TRUE(panel->searchResults()[0]->navigationPoint().has_value());
    EXPECT_FALSE(*panel->searchResults()[0]->navigationPoint());
}

// The book's source line breaks and indentation read as single spaces, and the mark follows.
TEST(SearchPanelContext, WhiteSpaceRunsBecomeOneSpaceAndTheMatchMoves) {
    struct Case {
        std::string text;
        core::Range match;
        std::string shown;
        core::Range mark;
    };
    // In the first case the match is at 15, after a line break and eight spaces. Those nine
    // characters become one, so it moves back by eight to 7. White space alone shrinks to one
    // space and isn't trimmed away. In the last case five characters, the line separator among
    // them, become one, so 9 turns into 5; the accented letter counts as one there, although it
    // takes two bytes in UTF-8.
    const Case cases[] = {
        {"of the\n        Nightingale, and", {15, 11}, "of the Nightingale, and", {7, 11}},
        {"plain text", {6, 4}, "plain text", {6, 4}},
        {"  \r\n\t", {0, 0}, " ", {0, 0}},
        {"caf\u00e9\n   \u2028whale", {9, 5}, "caf\u00e9 whale", {5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Works on copies, because the function changes both the text and the range in place.
        std::string text = c.text;
        core::Range range = c.match;
        FVBookSearchController::collapseWhiteSpace(text, range);
        EXPECT_EQ(c.shown, text);
        EXPECT_EQ(c.mark, range);
    }
}

// Hands over three made-up results to cover the ellipsis rules: text running on both sides, text
// ending in a full stop, and a result whose range is empty.
TEST_F(SearchPanel, ContextEllipsesAndMarks) {
    ASSERT_TRUE(openTestBook(nineSections(FVBookViewCapabilityNavigationPoints | FVBookViewCapabilitySearchResultContext)));
    auto searcher = std::make_shared<TestSearcher>(reader->bookContent());
    opener->setSearcher(searcher);
    auto panel = open();
    search(*panel, "match");
    const std::string middle = "a long text before the word whale and a long text after it goes on";
    const std::string ending = "it ends with whale.";
    // The ranges are offset and length: "whale" starts at 28 in the first text and at 13 in the
    // second. The third has length 0, meaning there is nothing to mark.
    FVBookSearcher::Results results{
        std::make_shared<FVBookSearchResult>(middle, core::Range{28, 5}, 1),
        std::make_shared<FVBookSearchResult>(ending, core::Range{13, 5}, 1),
        std::make_shared<FVBookSearchResult>("no match here", core::Range{3, 0}, 1),
    };
    searcher->handOver(results);
    searcher->end();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->searchResults().size() == 3; }, 5));
    struct Case {
        std::size_t row;
        bool leading, trailing, marked;
    };
    for (const Case& c : {Case{0, true, true, true}, Case{1, true, false, true}, Case{2, false, false, false}}) {
        SCOPED_TRACE(c.row);
        auto cell = cellAt(*panel, c.row);
        std::string text;
        core::Range range;
        results[c.row]->getText(text, range, FVBookSearchController::kContextLength);
        const std::string shown = cell->textLabel()->text();
        EXPECT_EQ(c.leading, shown.rfind("...", 0) == 0) << shown;
        // The last test keeps a text's own full stop from being taken for part of an ellipsis.
        EXPECT_EQ(c.trailing, shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0 &&
                                  text.back() != '.')
            << shown;
        EXPECT_EQ(c.marked, cell->highlightView() != nullptr);
        if (c.marked) EXPECT_EQ(range.location + 3, cell->highlightRange().location);
        // A result without a match is shown as it is, with no dots on either side.
        if (!c.marked) EXPECT_EQ(text, shown);
    }
}

// Closes the panel in the middle of a search and checks that it is released and that later results
// cause no marking, while the searcher itself carries on.
TEST_F(SearchPanel, NothingReachesAClosedPanel) {
    ASSERT_TRUE(openTestBook(nineSections(FVBookViewCapabilityNavigationPoints)));
    auto searcher = std::make_shared<TestSearcher>(reader->bookContent());
    opener->setSearcher(searcher);
    // Watches the panel without keeping it alive. The block below drops the test's own reference,
    // so the pointer can expire once the others are gone.
    std::weak_ptr<FVBookSearchController> weak;
    {
        auto panel = open();
        weak = panel;
        search(*panel, "match");
        // Closed in the same turn as the search started: its 0 s timer must do nothing.
        FVViewControllerAdditions::allPopovers().back()->backdropClicked();
    }
    // Counted before the main loop runs again, so a call made by the pending timer would show up
    // as a difference below.
    const std::size_t marks = testView()->callCount("highlightSearchResults");
    EXPECT_TRUE(core::runMainLoopUntil([&] { return weak.expired(); }, 10)) << "the opener released the panel";
    EXPECT_EQ(marks, testView()->callCount("highlightSearchResults"));
    // Reports results to a searcher whose panel has gone. Waiting for idle afterwards lets the
    // report be delivered before the count is compared.
    searcher->handOver(TestSearcher::resultsInSections({1, 2}));
    searcher->end();
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(marks, testView()->callCount("highlightSearchResults"));
    EXPECT_EQ(2u, searcher->searchResults().size()) << "the search went on without the panel";
}

TEST_F(SearchPanel, PhoneProfileFullScreenWithReadButton) {
    ASSERT_TRUE(openFile(readertest::writeLanternBook(dir.path())));
    // Has to be set before open(), so that the panel is presented for a phone from the start.
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    auto panel = open();
    search(*panel, "lantern");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !opener->searcher()->searching(); }, 60));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rightTitle(*panel) == "Clear"; }, 10));
    ASSERT_TRUE(panel->navigationItem().leftBarButtonItem());
    EXPECT_EQ("Read", panel->navigationItem().leftBarButtonItem()->title());
    snapshot("search-phone");
    ASSERT_TRUE(press(panel->navigationItem().leftBarButtonItem()));
    EXPECT_EQ(1, opener->dismissals());
    // On the phone the panel is the reader's modal view controller, so the closing is complete
    // when the reader no longer has one.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader->modalViewController(); }, 5));
}

}  // namespace
