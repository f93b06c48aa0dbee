// The table over GTK's list view: 10,000 rows in 26 sections with an index strip, cell
// reuse, scrolling to the last row, deleting with confirmation, reordering with correction.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "Artifacts.h"
#include "BuildConfig.h"
#include "LogCounter.h"
#include "PictureSupport.h"
#include "TableDrawing.h"
#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace {

class Letters : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit Letters(std::size_t total) {
        rows.resize(26);
        for (std::size_t i = 0; i < total; ++i)
            rows[i % 26].push_back(std::string(1, char('A' + i % 26)) + std::to_string(i));
    }
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return rows.size(); }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t s) override { return rows[s].size(); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& t,
                                                                      const ui::IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
            ++made;
        }
        cell->textLabel()->setText(rows[ip.section][ip.row]);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t s) override {
        return std::string(1, char('A' + s));
    }
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override {
        std::vector<std::string> out;
        for (char c = 'A'; c <= 'Z'; ++c) out.emplace_back(1, c);
        return out;
    }
    bool tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void tableViewCommitEditingStyle(ui::TableView& t, ui::TableViewCellEditingStyle style,
                                     const ui::IndexPath& ip) override {
        if (style != ui::TableViewCellEditingStyle::Delete) return;
        rows[ip.section].erase(rows[ip.section].begin() + static_cast<long>(ip.row));
        t.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
    }
    void tableViewMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath& from, const ui::IndexPath& to) override {
        auto moved = rows[from.section][from.row];
        rows[from.section].erase(rows[from.section].begin() + static_cast<long>(from.row));
        rows[to.section].insert(rows[to.section].begin() + static_cast<long>(to.row), moved);
    }
    // Rows never leave their section.
    ui::IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(ui::TableView&, const ui::IndexPath& from,
                                                                    const ui::IndexPath& proposed) override {
        return proposed.section == from.section ? proposed : ui::IndexPath{from.section, 0};
    }
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override { selected.push_back(ip); }

    std::vector<std::vector<std::string>> rows;
    std::vector<ui::IndexPath> selected;
    int made = 0;
};

class UiTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 600});
        table = std::make_shared<ui::TableView>(window->bounds());
        table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        window->addSubview(table);
        window->makeKeyAndVisible();
    }
    void show(Letters& data) {
        table->setDelegate(&data);
        table->setDataSource(&data);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !table->indexPathsForVisibleRows().empty(); }, 10.0));
    }
    static void press(GtkWidget* w) {
        ASSERT_NE(nullptr, w);
        g_signal_emit_by_name(w, "clicked");
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TableView> table;
};

// A row that fits its title to the text while it is placed, as the program's own cells do;
// its two colours change with each reload, so a row left from before shows.
class MeasuringRows : public ui::TableViewDataSource {
public:
    class Cell : public ui::TableViewCell {
    public:
        Cell() : ui::TableViewCell(ui::TableViewCellStyle::Default, "Measuring") {
            title = std::make_shared<ui::Label>();
            title->setBackgroundColor(gfx::Color::white());
            contentView().addSubview(title);
        }
        void layoutSubviews() override {
            ui::TableViewCell::layoutSubviews();
            const ui::Size fits = title->sizeThatFits({});
            const ui::Rect room = contentView().bounds();
            title->setFrame({10, std::floor((room.height() - fits.height) / 2),
                             std::min(std::ceil(fits.width), room.width() - 20), std::ceil(fits.height)});
        }
        std::shared_ptr<ui::Label> title;
    };
    static gfx::Color colour(std::size_t row, int reload) {
        return (row + static_cast<std::size_t>(reload)) % 2 ? gfx::Color::rgba(0, 0, 1) : gfx::Color::rgba(0, 0.5, 0);
    }
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return rows; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& t,
                                                                      const ui::IndexPath& ip) override {
        auto cell = std::dynamic_pointer_cast<Cell>(t.dequeueReusableCellWithIdentifier("Measuring"));
        if (!cell) cell = std::make_shared<Cell>();
        cell->title->setText("Row " + std::to_string(ip.row) + " of reload " + std::to_string(reloads));
        cell->contentView().setBackgroundColor(colour(ip.row, reloads));
        return cell;
    }
    std::size_t rows = 2000;
    int reloads = 0;
};

// Until the window has drawn n more frames.
void waitForFrames(GtkWidget* widget, int n) { ASSERT_TRUE(testsupport::waitForFrames(widget, n)); }

// Until the window has laid the list out n more times: what the table still has to do after a
// layout pass is done by then.
void waitForLayouts(ui::TableView& table, int n) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(table.listWidget());
    ASSERT_NE(nullptr, clock);
    int passes = 0;
    const gulong handler =
        g_signal_connect_swapped(clock, "layout", G_CALLBACK(+[](int* count) { ++*count; }), &passes);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            gtk_widget_queue_allocate(table.listWidget());
            return passes >= n;
        },
        10.0));
    g_signal_handler_disconnect(clock, handler);
}

TEST_F(UiTableTest, RowsThatMeasureTheirLabelsWhilePlacedAreAllDrawnInPlace) {
    // GTK draws no list item that was asked to be placed again during the placing, and says
    // so; such rows stay blank until something else moves the list.
    testsupport::LogCounter unplaced(testsupport::kUnallocatedSnapshot);
    MeasuringRows data;
    table->setDataSource(&data);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !table->indexPathsForVisibleRows().empty(); }, 10.0));
    waitForFrames(table->listWidget(), 3);
    // A reload to fewer rows further down, as a list that is refreshed does.
    table->setContentOffsetY(20000);
    waitForFrames(table->listWidget(), 3);
    data.rows = 1500;
    ++data.reloads;
    table->reloadData();
    waitForFrames(table->listWidget(), 3);
    table->setContentOffsetY(0);
    ++data.reloads;
    table->reloadData();
    waitForFrames(table->listWidget(), 3);
    EXPECT_EQ(0u, unplaced.count()) << unplaced.first();

    const std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/table-measured-rows.png";
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    ASSERT_TRUE(window->snapshotPNG(path));
    const gfx::Image shown = gfx::Image::fromFile(path);
    ASSERT_TRUE(shown);
    const auto visible = table->indexPathsForVisibleRows();
    ASSERT_GE(visible.size(), 10u);
    EXPECT_EQ(0u, visible.front().row);
    double last = -1;
    for (const auto& ip : visible) {
        ui::TableViewCell* cell = table->cellForRowAtIndexPath(ip);
        ASSERT_NE(nullptr, cell);
        graphene_rect_t b;
        ASSERT_TRUE(gtk_widget_compute_bounds(cell->widget(), GTK_WIDGET(window->gtkWindow()), &b));
        EXPECT_GT(b.origin.y, last) << "row " << ip.row << " below the one before";
        last = b.origin.y;
        if (b.origin.y + b.size.height > shown.height()) continue;
        // Right of the title, halfway down the row: this reload's colour for the row.
        const gfx::Color want = MeasuringRows::colour(ip.row, data.reloads);
        const auto pixel = testsupport::pixelAt(shown, static_cast<int>(b.origin.x + b.size.width) - 40,
                                                static_cast<int>(b.origin.y + b.size.height / 2));
        EXPECT_TRUE(testsupport::looksLike(pixel, static_cast<int>(want.red * 255), static_cast<int>(want.green * 255),
                                           static_cast<int>(want.blue * 255), 40))
            << "row " << ip.row << " at y " << b.origin.y << ": " << testsupport::describe(pixel);
    }
}

TEST_F(UiTableTest, TenThousandRowsMakeOnlyAScreenfulOfCells) {
    Letters data(10000);
    show(data);
    EXPECT_EQ(26u, table->numberOfSections());
    EXPECT_EQ(10000u + 26u, table->flattenedCount());
    EXPECT_EQ(26u, table->sectionIndexTitles().size());
    EXPECT_EQ((ui::IndexPath{0, 0}), table->indexPathsForVisibleRows().front());
    // GTK keeps a bounded pool of list items whatever the length of the list.
    const int madeAtTop = data.made;
    EXPECT_LT(madeAtTop, 1000);

    const ui::IndexPath last{25, data.rows[25].size() - 1};
    table->scrollToRowAtIndexPath(last, ui::TableViewScrollPosition::Bottom, false);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            const auto v = table->indexPathsForVisibleRows();
            return !v.empty() && v.back() == last;
        },
        10.0));
    ASSERT_NE(nullptr, table->cellForRowAtIndexPath(last));
    EXPECT_EQ(data.rows[25].back(), table->cellForRowAtIndexPath(last)->textLabel()->text());
    // Scrolling reused cells instead of making one per row.
    EXPECT_LT(data.made - madeAtTop, 50);
}

TEST_F(UiTableTest, IndexStripScrollsToItsSection) {
    Letters data(10000);
    show(data);
    table->userSelectSectionIndex(12);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            const auto v = table->indexPathsForVisibleRows();
            for (const auto& ip : v)
                if (ip.section == 12) return true;
            return false;
        },
        10.0));
}

TEST_F(UiTableTest, SelectionReachesTheDelegate) {
    Letters data(100);
    show(data);
    table->userSelectRow({0, 2});
    EXPECT_EQ((std::vector<ui::IndexPath>{{0, 2}}), data.selected);
    ASSERT_TRUE(table->indexPathForSelectedRow());
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    table->setEditing(true, false);
    table->userSelectRow({0, 1});  // no selection while editing by default
    EXPECT_EQ(1u, data.selected.size());
}

TEST_F(UiTableTest, DeleteAsksForConfirmationThenRemovesTheRow) {
    Letters data(10000);
    show(data);
    table->setEditing(true, true);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            auto* c = table->cellForRowAtIndexPath({0, 1});
            return c && c->editingControlWidget();
        },
        10.0))
        << "the second row shows its delete control";
    ui::TableViewCell* cell = table->cellForRowAtIndexPath({0, 1});
    ASSERT_NE(nullptr, cell);
    const std::string next = data.rows[0][2];
    ASSERT_EQ(nullptr, cell->deleteConfirmationWidget());
    press(cell->editingControlWidget());
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    press(cell->deleteConfirmationWidget());
    EXPECT_EQ(10000u + 26u - 1u, table->flattenedCount());
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            auto* c = table->cellForRowAtIndexPath({0, 1});
            return c && c->textLabel()->text() == next;
        },
        10.0));
    EXPECT_EQ(table->numberOfRowsInSection(0), data.rows[0].size());
}

TEST_F(UiTableTest, ReorderingMovesTheRowWithTargetCorrection) {
    Letters data(10000);
    show(data);
    table->setEditing(true, false);
    const std::string moved = data.rows[0][0];
    table->userMoveRow({0, 0}, {0, 3});
    EXPECT_EQ(moved, data.rows[0][3]);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            auto* c = table->cellForRowAtIndexPath({0, 3});
            return c && c->textLabel()->text() == moved;
        },
        10.0));
    // Another section is refused by the delegate: the row goes to its own section's top.
    table->userMoveRow({0, 3}, {1, 2});
    EXPECT_EQ(moved, data.rows[0][0]);
    EXPECT_EQ(table->numberOfRowsInSection(1), data.rows[1].size());
    // Past the end of the section: the end.
    table->userMoveRow({0, 0}, {0, 100000});
    EXPECT_EQ(moved, data.rows[0].back());
}

TEST_F(UiTableTest, BatchInsertAndSectionChangesKeepTheModelInStep) {
    Letters data(100);
    show(data);
    table->beginUpdates();
    data.rows[3].insert(data.rows[3].begin(), "new");
    table->insertRowsAtIndexPaths({{3, 0}}, ui::TableViewRowAnimation::Fade);
    data.rows.erase(data.rows.begin() + 5);
    table->deleteSections({5}, ui::TableViewRowAnimation::Fade);
    table->endUpdates();
    EXPECT_EQ(25u, table->numberOfSections());
    EXPECT_EQ(100u + 1u - 4u + 25u, table->flattenedCount());
    table->scrollToRowAtIndexPath({3, 0}, ui::TableViewScrollPosition::Top, false);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            auto* c = table->cellForRowAtIndexPath({3, 0});
            return c && c->textLabel()->text() == "new";
        },
        10.0));
}

TEST_F(UiTableTest, AReloadKeepsTheOffsetAndAnOffsetSetRightAfterAChangeHolds) {
    MeasuringRows data;
    data.rows = 400;
    table->setDataSource(&data);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !table->indexPathsForVisibleRows().empty(); }, 10.0));
    const double row = table->rowHeight();
    auto firstShown = [&] {
        const auto visible = table->indexPathsForVisibleRows();
        return visible.empty() ? std::size_t(-1) : visible.front().row;
    };
    table->setContentOffsetY(50 * row);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return firstShown() == 50; }, 10.0));
    {
        SCOPED_TRACE("a reload");
        ++data.reloads;
        table->reloadData();
        EXPECT_NEAR(50 * row, table->contentOffsetY(), 0.5) << "the offset asked for, before GTK's layout";
        waitForFrames(table->listWidget(), 3);
        EXPECT_NEAR(50 * row, table->contentOffsetY(), 0.5);
        EXPECT_EQ(50u, firstShown());
    }
    {
        SCOPED_TRACE("rows put in above, and the offset moved with them in the same turn");
        data.rows += 5;
        ++data.reloads;
        table->reloadData();
        table->scrollRectToVisible({0, 55 * row, 1, table->visibleRect().height() + 1}, false);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return firstShown() == 55; }, 10.0));
        waitForFrames(table->listWidget(), 3);
        EXPECT_NEAR(55 * row, table->contentOffsetY(), 0.5);
    }
    {
        SCOPED_TRACE("a row scrolled to the top right after a reload, then rows added below");
        ++data.reloads;
        table->reloadData();
        table->scrollToRowAtIndexPath({0, 300}, ui::TableViewScrollPosition::Top, false);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return firstShown() == 300; }, 10.0)) << table->contentOffsetY();
        const double offset = table->contentOffsetY();
        std::vector<ui::IndexPath> added;
        for (std::size_t i = data.rows; i < data.rows + 5; ++i) added.push_back({0, i});
        data.rows += 5;
        table->insertRowsAtIndexPaths(added, ui::TableViewRowAnimation::None);
        waitForFrames(table->listWidget(), 3);
        EXPECT_NEAR(offset, table->contentOffsetY(), 0.5) << "rows added below move nothing";
        EXPECT_EQ(300u, firstShown());
    }
}

TEST_F(UiTableTest, AnimatedScrollGlidesToTheSamePlaceAsAJump) {
    Letters data(300);
    show(data);
    const ui::IndexPath target{4, 3};
    auto topRow = [&] {
        const auto rows = table->indexPathsForVisibleRows();
        return rows.empty() ? std::optional<ui::IndexPath>() : std::optional<ui::IndexPath>(rows.front());
    };
    // Where a jump puts the row at the top, once it has been put exactly in place.
    table->scrollToRowAtIndexPath(target, ui::TableViewScrollPosition::Top, false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return topRow() == target; }, 10.0));
    waitForLayouts(*table, 4);
    const double jumped = table->contentOffsetY();
    ASSERT_GT(jumped, 100.0);

    // Animated: the rows pass through positions in between and end at the same place. Every
    // place the glide sets is noted with the time into the glide it was set at. A frame in the
    // middle of the glide's time shows a place in between; a machine too loaded to draw a frame
    // within the glide's time shows only its end, and the glide is tried again.
    struct Glide {
        gint64 start = 0;
        std::vector<std::pair<double, double>> places;  // seconds into the glide, offset
    } glide;
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(table->listWidget()));
    const gulong noting = g_signal_connect_swapped(adjustment, "value-changed", G_CALLBACK(+[](Glide* g, GtkAdjustment* a) {
                                                       g->places.emplace_back((g_get_monotonic_time() - g->start) / 1e6,
                                                                              gtk_adjustment_get_value(a));
                                                   }),
                                                   &glide);
    const double duration = ui::TableView::kScrollAnimationDuration;
    std::vector<double> middle;  // the places set in the middle half of the glide's time
    for (int attempt = 0; attempt < 10 && middle.empty(); ++attempt) {
        table->setContentOffsetY(0);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return topRow() == ui::IndexPath{0, 0}; }, 10.0));
        waitForLayouts(*table, 2);
        ASSERT_EQ(0.0, table->contentOffsetY());
        glide.places.clear();
        glide.start = g_get_monotonic_time();
        table->scrollToRowAtIndexPath(target, ui::TableViewScrollPosition::Top, true);
        ASSERT_TRUE(table->isScrollAnimating()) << "the glide starts at once";
        // GTK refines the heights of rows it has not shown yet as they pass by, so the landing
        // place can differ from the jump's by a few points: the row at the top is what counts.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !table->isScrollAnimating() && topRow() == target; }, 10.0))
            << "ended at " << table->contentOffsetY() << ", the jump at " << jumped;
        std::vector<double> glided;
        for (const auto& [at, y] : glide.places) {
            if (at >= duration) break;  // the end, and the exact placing after it
            // The list snaps each place set to a whole pixel, just below it.
            glided.push_back(std::floor(y));
            if (at > duration / 4 && at < duration * 3 / 4) middle.push_back(y);
        }
        EXPECT_TRUE(std::is_sorted(glided.begin(), glided.end())) << "the glide goes one way:" << [&] {
            std::string all;
            for (const auto& [at, y] : glide.places) all += " " + std::to_string(at) + "s " + std::to_string(y);
            return all;
        }();
    }
    g_signal_handler_disconnect(adjustment, noting);
    ASSERT_FALSE(middle.empty()) << "no frame came within the glide's time in ten glides";
    for (double y : middle) EXPECT_TRUE(y > 1.0 && y < jumped - 1.0) << y << " is not between 0 and " << jumped;
}

TEST_F(UiTableTest, AnOffsetSetRightAfterAScrollToARowStays) {
    Letters data(300);
    show(data);
    // What the scroll to the row still has to do after the next layout pass must not put the
    // rows back there once the caller has moved them elsewhere: the table tries it for up to
    // three layout passes and confirms the place once the loop is idle after one, so four
    // passes and the idle loop are waited for.
    table->scrollToRowAtIndexPath({4, 3}, ui::TableViewScrollPosition::Top, false);
    table->setContentOffsetY(0);
    waitForLayouts(*table, 4);
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(table->contentOffsetY(), 0.0);
    ASSERT_FALSE(table->indexPathsForVisibleRows().empty());
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), (ui::IndexPath{0, 0}));
}

}  // namespace

namespace {

// Two lists a screen switches between, as a tab switches modes: one with a few titled sections
// of short rows, one with a single untitled section.
class Groups : public ui::TableViewDataSource {
public:
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return sections.size(); }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t s) override {
        return sections[s].second.size();
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& t,
                                                                      const ui::IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setText(sections[ip.section].second[ip.row]);
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t s) override {
        if (sections[s].first.empty()) return std::nullopt;
        return sections[s].first;
    }
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
};

}  // namespace

TEST_F(UiTableTest, DrawnRowsAreExactlyTheCountedOnesAfterEveryChange) {
    Groups groups, shared;
    for (const char* title : {"Collections", "Subjects", "Loading"}) {
        std::vector<std::string> rows;
        for (int i = 0; i < 9; ++i) rows.push_back(std::string(title) + " " + std::to_string(i));
        groups.sections.emplace_back(title, rows);
    }
    shared.sections.emplace_back("", std::vector<std::string>{"Shared 1", "Shared 2"});
    table->setDataSource(&groups);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !table->indexPathsForVisibleRows().empty(); }, 10.0));
    auto check = [&](const std::string& after) {
        waitForFrames(table->listWidget(), 3);
        EXPECT_EQ("", testsupport::drawnRowsMismatch(*table)) << "after " << after;
    };
    check("the first load");
    for (double y : {120.0, 260.0, 410.0, 90.0, 0.0}) {
        table->setContentOffsetY(y);
        check("a scroll to " + std::to_string(static_cast<int>(y)));
    }
    table->setEditing(true, true);
    check("editing on");
    table->setContentOffsetY(300);
    check("a scroll while editing");
    groups.sections[0].second.resize(2);
    table->reloadData();
    check("a reload with fewer rows");
    table->setEditing(false, true);
    check("editing off");
    // Another mode: the titles of the one before must not stay over its rows.
    table->setDataSource(&shared);
    table->reloadData();
    check("a switch to another list");
    table->setDataSource(&groups);
    table->reloadData();
    table->setContentOffsetY(0);
    check("a switch back");
}

TEST_F(UiTableTest, APlainHeadersTitleKeepsTheRowsInsetFromTheEdge) {
    Letters data(52);
    show(data);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return table->cellForRowAtIndexPath({0, 0}); }, 10.0));
    ASSERT_TRUE(testsupport::waitUntilSettled(*window));
    const gfx::Image shot = table->snapshotImage();
    ASSERT_TRUE(shot);
    ASSERT_TRUE(shot.writePNG(testsupport::artifactPath("table-plain-header.png")));
    // The first header's bar runs from the edge; its white title starts a margin in from it.
    const auto isWhite = [&](int x, int y) {
        const auto p = testsupport::pixelAt(shot, x, y);
        return p.red > 230 && p.green > 230 && p.blue > 230;
    };
    EXPECT_FALSE(isWhite(1, 12)) << testsupport::describe(testsupport::pixelAt(shot, 1, 12));
    bool whiteNearEdge = false, whiteTitle = false;
    for (int y = 2; y < 22; ++y) {
        for (int x = 0; x < 10; ++x) whiteNearEdge |= isWhite(x, y);
        for (int x = 10; x < 40; ++x) whiteTitle |= isWhite(x, y);
    }
    EXPECT_FALSE(whiteNearEdge) << "the title stands against the edge";
    EXPECT_TRUE(whiteTitle) << "the title is drawn after the margin";
}

// A row put in among the rows on screen draws itself; the rows around it keep the pictures GTK
// holds for them, those below only moving down (each redrawn picture of a row is one more to
// paint where the whole list is repainted by the processor).
// Rows with titles of their own, which move with them when rows are put in before.
class TitledRows : public MeasuringRows {
public:
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& t,
                                                                      const ui::IndexPath& ip) override {
        auto cell = MeasuringRows::tableViewCellForRowAtIndexPath(t, ip);
        static_cast<Cell*>(cell.get())->title->setText(titles.at(ip.row));
        return cell;
    }
    void insert(std::size_t at, std::string title) {
        titles.insert(titles.begin() + static_cast<std::ptrdiff_t>(at), std::move(title));
        rows = titles.size();
    }
    std::vector<std::string> titles;
};

TEST_F(UiTableTest, RowsPutInAmongTheShownOnesRedrawOnlyThemselves) {
    TitledRows data;
    for (int i = 0; i < 400; ++i) data.insert(static_cast<std::size_t>(i), "Book " + std::to_string(i));
    table->setDataSource(&data);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return table->indexPathsForVisibleRows().size() > 8; }, 10.0));
    waitForFrames(table->listWidget(), 3);
    auto titleOf = [](ui::TableViewCell* cell) { return static_cast<MeasuringRows::Cell*>(cell)->title.get(); };
    // Puts the rows in (at their places after the change, in order) and checks the rows shown before.
    auto putIn = [&](const std::vector<std::size_t>& places) {
        struct Seen {
            ui::TableViewCell* cell;
            std::string title;
            int cellCount, contentCount, titleCount;
        };
        std::vector<Seen> before;
        for (const ui::IndexPath& ip : table->indexPathsForVisibleRows()) {
            ui::TableViewCell* cell = table->cellForRowAtIndexPath(ip);
            ASSERT_NE(nullptr, cell);
            before.push_back({cell, titleOf(cell)->text(), cell->snapshotCount(), cell->contentView().snapshotCount(),
                              titleOf(cell)->snapshotCount()});
        }
        ASSERT_GT(before.size(), 8u);
        std::vector<ui::IndexPath> rows;
        for (std::size_t at : places) {
            data.insert(at, "New book " + std::to_string(at));
            rows.push_back({0, at});
        }
        table->beginUpdates();
        table->insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
        table->endUpdates();
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                for (std::size_t at : places)
                    if (!table->cellForRowAtIndexPath({0, at})) return false;
                return true;
            },
            10.0));
        waitForFrames(table->listWidget(), 3);
        for (std::size_t at : places)
            EXPECT_EQ("New book " + std::to_string(at), titleOf(table->cellForRowAtIndexPath({0, at}))->text());
        int redrawn = 0, stayed = 0;
        for (const ui::IndexPath& ip : table->indexPathsForVisibleRows()) {
            ui::TableViewCell* cell = table->cellForRowAtIndexPath(ip);
            if (!cell) continue;
            // Each row shows its own title in its new place.
            EXPECT_EQ(data.titles[ip.row], titleOf(cell)->text()) << "row " << ip.row;
            const auto was = std::find_if(before.begin(), before.end(),
                                          [&](const Seen& s) { return s.title == data.titles[ip.row]; });
            if (was == before.end()) continue;
            ++stayed;
            if (cell != was->cell || cell->snapshotCount() != was->cellCount ||
                cell->contentView().snapshotCount() != was->contentCount ||
                titleOf(cell)->snapshotCount() != was->titleCount)
                ++redrawn;
        }
        EXPECT_GT(stayed, 6);
        EXPECT_EQ(0, redrawn) << "of " << stayed << " rows shown before and still shown";
    };
    {
        SCOPED_TRACE("one row");
        putIn({4});
    }
    {
        SCOPED_TRACE("two rows apart, in one update");
        putIn({2, 7});
    }
}
