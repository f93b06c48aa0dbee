// The table managers' base answers and the book-list helper's model: sections, index jumps,
// the row/item mapping, removing and moving, group rows, row heights and book cells.
#include <gtest/gtest.h>

#include "FVBookTableHelper.h"
#include "FVBookThumbnailCache.h"
#include "FVInfoTableViewCell.h"
#include "FVPieView.h"
#include "FolivoAppDelegate.h"
#include "FolivoDefaults.h"
#include "ListTestSupport.h"
#include "platform/core/Strings.h"
#include "platform/gfx/Image.h"

namespace {

using liststest::ListsFixture;
using Books = FVBookTableHelper::Books;

std::shared_ptr<FVBook> made(unsigned id, const std::string& title, double position = 0.0) {
    return std::make_shared<FVBook>(id, title, "Author " + title, "uuid-" + std::to_string(id), "", position, 0, 0, 0);
}

// Ids count up from 1 in list order, so books with equal titles still have different ids and
// uuids.
std::shared_ptr<const Books> titled(const std::vector<std::string>& titles) {
    auto books = std::make_shared<Books>();
    unsigned id = 1;
    for (const auto& t : titles) books->push_back(made(id++, t));
    return books;
}

// Fits only lists set without groups: std::get throws when the item holds something other than a
// book.
FVBookTableHelper::SectionTitleSelector byTitle() {
    return [](const FVBookTableHelper::Item& item) {
        return std::get<std::shared_ptr<FVBook>>(item)->title();
    };
}

// A manager with three sections, answering only titles where a test asks for them.
class ThreeSections : public FVTableManager {
public:
    using FVTableManager::FVTableManager;
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t s) override {
        if (s == titledSection) return std::string("Header");
        return std::nullopt;
    }
    // 99 lies beyond the three sections, so unless a test changes it no section has a title.
    std::size_t titledSection = 99;
};

// A list of helper items after `ownRows` rows of the owner in the first item's section.
class HelperManager : public FVTableManager {
public:
    explicit HelperManager(FVTableViewController* c) : FVTableManager(c), helper(c) {}
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return helper.sectionCount(); }
    // The first item's section holds the owner's rows followed by items. With the first item at
    // {0, 1}, section 0 has one row more than the helper counts there; with {1, 0} nothing is
    // added.
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t s) override {
        const auto& first = helper.firstItemIndexPath();
        return helper.numberOfItemsInSection(s) + (s == first.section ? first.row : 0);
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        // Paths before the first item belong to the owner and must be caught here, since the
        // helper has no item for them.
        if (ip < helper.firstItemIndexPath())
            return std::make_shared<FVInfoTableViewCell>("Own", true);
        return helper.cellForItemAtIndexPath(ip);
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t s) override {
        return helper.titleForSection(s);
    }
    // Own rows are passed on too, so the helper also answers for paths before its first item; the
    // row height test reads {0, 0} that way.
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
        return helper.heightForCellAtIndexPath(ip);
    }
    FVBookTableHelper helper;
};

class TableManagerTest : public ListsFixture {
protected:
    void SetUp() override {
        ListsFixture::SetUp();
        FOLIVO_REQUIRE_DISPLAY();
    }
    // The local pointer ends with this function, so the returned reference is good only as long as
    // the screen keeps the manager installed.
    HelperManager& helperScreen() {
        auto& s = screen();
        auto manager = std::make_shared<HelperManager>(&s);
        s.install(manager);
        return *manager;
    }
    HelperManager& helperManager() { return static_cast<HelperManager&>(*screen_->manager); }
};

TEST_F(TableManagerTest, BaseAnswers) {
    struct Case {
        ui::TableViewStyle style;
        std::size_t titledSection;
        std::vector<double> headers, footers;
        std::vector<bool> headerViews;
    };
    // In each row -1 stands exactly where the manager supplies no view. Grouped sections get small
    // heights and views unless they have text: the title takes them from header 1 in the second
    // case, and the footnote takes them from footer 2. A plain table gets neither heights nor
    // views.
    const Case cases[] = {
        {ui::TableViewStyle::Grouped, 99, {1, 1, 6}, {1, 1, -1}, {true, true, true}},
        {ui::TableViewStyle::Grouped, 1, {1, -1, 6}, {1, 1, -1}, {true, false, true}},
        {ui::TableViewStyle::Plain, 99, {-1, -1, -1}, {-1, -1, -1}, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        auto& s = screen(c.style);
        auto manager = std::make_shared<ThreeSections>(&s);
        manager->titledSection = c.titledSection;
        manager->setFooterText("Footnote");
        s.install(manager);
        auto& table = *s.tableView();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(c.headers[i], manager->tableViewHeightForHeaderInSection(table, i)) << i;
            // The footer text stands under the last section only; the others have none.
            EXPECT_EQ(i == 2 ? std::optional<std::string>("Footnote") : std::nullopt,
                      manager->tableViewTitleForFooterInSection(table, i));
            EXPECT_EQ(c.footers[i], manager->tableViewHeightForFooterInSection(table, i)) << i;
            auto header = manager->tableViewViewForHeaderInSection(table, i);
            EXPECT_EQ(c.headerViews[i], header != nullptr) << i;
            // A supplied view has an empty frame; the space it takes comes from the height answers
            // checked above.
            if (header) EXPECT_EQ(ui::Rect{}, header->frame());
            auto footer = manager->tableViewViewForFooterInSection(table, i);
            EXPECT_EQ(c.style == ui::TableViewStyle::Grouped && i < 2, footer != nullptr) << i;
            if (footer) EXPECT_EQ(ui::Rect{}, footer->frame());
        }
        EXPECT_EQ("Delete", manager->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(table, {0, 0}));
        EXPECT_EQ(68, manager->tableViewHeightForRowAtIndexPath(table, {0, 0}));
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
        EXPECT_EQ(45, manager->tableViewHeightForRowAtIndexPath(table, {0, 0}));
        // The idiom is global and the next case again expects 68 first, so it has to be set back
        // before the loop goes on.
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        EXPECT_FALSE(manager->addable() || manager->editable() || manager->editing() || manager->sortable());
    }
}

// Sections are found by walking the items in order and starting a new one whenever the title
// changes. The six books give runs of 2, 1 and 3.
TEST_F(TableManagerTest, SectionsCountRunsOfEqualTitles) {
    auto& m = helperScreen();
    m.helper.setGroups(nullptr, titled({"A", "A", "B", "C", "C", "C"}));
    m.helper.setSectionTitleExtractionTarget(byTitle());
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), *m.helper.sectionTitles());
    EXPECT_EQ(2u, m.helper.numberOfItemsInSection(0));
    EXPECT_EQ(1u, m.helper.numberOfItemsInSection(1));
    EXPECT_EQ(3u, m.helper.numberOfItemsInSection(2));
    // Moving the first item to section 1 puts an empty section in front: three runs make four
    // sections, and B moves from section 1 to 2.
    m.helper.setFirstItemIndexPath({1, 0});
    EXPECT_EQ(4u, m.helper.sectionCount());
    EXPECT_EQ(0u, m.helper.numberOfItemsInSection(0));
    EXPECT_EQ(std::optional<std::string>("B"), m.helper.titleForSection(2));
    // With no selector all the items form a single section, so the count is that one plus the
    // section in front, and there are no titles at all.
    m.helper.setSectionTitleExtractionTarget(nullptr);
    EXPECT_EQ(2u, m.helper.sectionCount());
    EXPECT_FALSE(m.helper.sectionTitles());

    // Equal titles apart (a key after "z" filed under "#") make sections of their own, so no
    // row falls under another letter's header.
    m.helper.setFirstItemIndexPath({0, 0});
    m.helper.setGroups(nullptr, titled({"#", "A", "B", "#"}));
    m.helper.setSectionTitleExtractionTarget(byTitle());
    EXPECT_EQ((std::vector<std::string>{"#", "A", "B", "#"}), *m.helper.sectionTitles());
}

// The jump goes to the last section whose title doesn't come after the index title. B, D and F are
// sections 1, 2 and 3 here, so E lands on D at 2 and Z on F at 3, while A, which comes before them
// all, falls back to the first item section. Case is ignored: by character codes "b" would come
// after F and give 3.
TEST_F(TableManagerTest, SectionForIndexTitle) {
    auto& m = helperScreen();
    m.helper.setGroups(nullptr, titled({"B", "D", "F"}));
    m.helper.setSectionTitleExtractionTarget(byTitle());
    m.helper.setFirstItemIndexPath({1, 0});
    const std::pair<const char*, std::size_t> cases[] = {{"b", 1}, {"C", 1}, {"A", 1}, {"E", 2}, {"Z", 3}};
    for (const auto& [title, section] : cases) EXPECT_EQ(section, m.helper.sectionForSectionIndexTitle(title)) << title;
}

// Walks every row the table reports and checks the mapping in both directions. The three starting
// paths cover one own row above the items, one empty section before them, and two.
TEST_F(TableManagerTest, RowsAndItemsRoundTrip) {
    auto& m = helperScreen();
    m.helper.setGroups(nullptr, titled({"A", "A", "B", "C", "C"}));
    m.helper.setSectionTitleExtractionTarget(byTitle());
    const ui::IndexPath firsts[] = {{0, 1}, {1, 0}, {2, 0}};
    for (const auto& first : firsts) {
        SCOPED_TRACE(std::to_string(first.section) + "," + std::to_string(first.row));
        m.helper.setFirstItemIndexPath(first);
        // The loops below take their bounds from the table, which has to count its sections and
        // rows again after the first item moved.
        screen_->tableView()->reloadData();
        // The index the next item row must have. With the first item at {0, 1}, row {0, 0} is the
        // owner's, {0, 1} and {0, 2} are items 0 and 1, {1, 0} is item 2, and section 2 holds
        // items 3 and 4.
        std::size_t seen = 0;
        auto& table = *screen_->tableView();
        for (std::size_t s = 0; s < table.numberOfSections(); ++s)
            for (std::size_t r = 0; r < table.numberOfRowsInSection(s); ++r) {
                const ui::IndexPath ip{s, r};
                const std::size_t index = m.helper.itemsIndexForIndexPath(ip);
                if (ip < first) {
                    EXPECT_EQ(core::NotFound, index);
                    continue;
                }
                // Stops at the first wrong index, because the next line looks up an item by the
                // same path.
                ASSERT_EQ(seen, index);
                // Two books are titled A and two are titled C, so the way back has to find the
                // very item and not just one with the same title.
                EXPECT_EQ(ip, m.helper.indexPathForItem(m.helper.itemAtIndexPath(ip)));
                ++seen;
            }
        // Without this count, a table that reported too few rows would pass, since the loops check
        // only the rows they visit.
        EXPECT_EQ(5u, seen);
        EXPECT_EQ(core::NotFound, m.helper.itemsIndexForIndexPath(std::nullopt));
        EXPECT_FALSE(m.helper.indexPathForItem(std::nullopt));
    }
}

// The groups and their books are two arrays matched by index, so each move or removal has to
// change both in the same way. The titles are chosen to show a mismatch: Ann must stay with a1,
// Bob with b1.
TEST_F(TableManagerTest, RemoveAndMoveKeepGroupsAndBooksParallel) {
    auto& m = helperScreen();
    auto groups = std::make_shared<FVBookTableHelper::Groups>(
        FVBookTableHelper::Groups{std::string("Ann"), std::string("Bob"), std::string("Cid"), std::string("Dee")});
    auto books = std::make_shared<FVBookTableHelper::GroupBooks>(FVBookTableHelper::GroupBooks{
        {made(1, "a1")}, {made(2, "b1"), made(3, "b2")}, {made(4, "c1")}, {made(5, "d1")}});
    m.helper.setGroups(groups, books);
    // Joins each group's name with its first book's title, which needs every group to have at
    // least one book.
    auto texts = [&] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < m.helper.itemCount(); ++i)
            out.push_back(std::get<std::string>((*m.helper.groups())[i]) + ":" +
                          (*m.helper.groupBooks())[i].front()->title());
        return out;
    };
    // Moving an item onto its own place must leave both arrays as they were.
    m.helper.moveItemAtIndexPath({0, 2}, {0, 2});
    EXPECT_EQ((std::vector<std::string>{"Ann:a1", "Bob:b1", "Cid:c1", "Dee:d1"}), texts());
    // The target is the index the item has afterwards. Ann is taken out, leaving Bob, Cid and Dee,
    // and then goes in at 2, which puts her between Cid and Dee.
    m.helper.moveItemAtIndexPath({0, 0}, {0, 2});
    EXPECT_EQ((std::vector<std::string>{"Bob:b1", "Cid:c1", "Ann:a1", "Dee:d1"}), texts());
    m.helper.moveItemAtIndexPath({0, 3}, {0, 0});
    EXPECT_EQ((std::vector<std::string>{"Dee:d1", "Bob:b1", "Cid:c1", "Ann:a1"}), texts());
    // Takes out Bob together with both of his books; the groups after him move up by one in both
    // arrays.
    m.helper.removeItemAtIndexPath({0, 1});
    EXPECT_EQ((std::vector<std::string>{"Dee:d1", "Cid:c1", "Ann:a1"}), texts());
}

// Counting the selector's calls shows when titles are worked out afresh: one call for each item,
// so two for each full pass.
TEST_F(TableManagerTest, HandingBackTheHeldArraysKeepsTheSections) {
    auto& m = helperScreen();
    int calls = 0;
    m.helper.setGroups(nullptr, titled({"A", "B"}));
    m.helper.setSectionTitleExtractionTarget([&](const FVBookTableHelper::Item& item) {
        ++calls;
        return std::get<std::shared_ptr<FVBook>>(item)->title();
    });
    // The result isn't needed. Asking for the count makes sure the sections have been worked out
    // before the calls are compared.
    m.helper.sectionCount();
    EXPECT_EQ(2, calls);
    // This is the same array the helper already holds, so the titles it has are kept and the
    // counter stays at 2.
    m.helper.setGroups(nullptr, m.helper.books());
    m.helper.sectionCount();
    EXPECT_EQ(2, calls);
    m.helper.setGroups(nullptr, titled({"A", "B"}));  // equal, but another array
    m.helper.sectionCount();
    EXPECT_EQ(4, calls);
}

// At most five titles are listed. Exactly five stand without a mark, seven are cut to five
// followed by an ellipsis, and an empty group gives no text at all rather than an empty string.
TEST_F(TableManagerTest, GroupDetailText) {
    auto& m = helperScreen();
    struct Case {
        int books;
        std::optional<std::string> detail;
    };
    const Case cases[] = {{0, std::nullopt},
                          {1, "t1"},
                          {5, "t1, t2, t3, t4, t5"},
                          {7, "t1, t2, t3, t4, t5, ..."}};
    for (const auto& c : cases) {
        Books list;
        for (int i = 1; i <= c.books; ++i) list.push_back(made(static_cast<unsigned>(i), "t" + std::to_string(i)));
        m.helper.setGroups(std::make_shared<FVBookTableHelper::Groups>(FVBookTableHelper::Groups{std::string("G")}),
                           std::make_shared<FVBookTableHelper::GroupBooks>(FVBookTableHelper::GroupBooks{list}));
        EXPECT_EQ(c.detail, m.helper.booksListForIndexPath(ui::IndexPath{0, 0})) << c.books;
    }
}

TEST_F(TableManagerTest, RowHeightsFollowTheThumbnailSettings) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    auto withThumb = book("Pictured");
    // Gives this book an image of its own, so that its row can follow the thumbnail size while the
    // row before the items keeps the base height.
    library_->setImageData(std::nullopt, core::Data(gfx::Image::blank(8, 8).pngData()), withThumb);
    auto& m = helperScreen();
    auto books = std::make_shared<Books>(Books{withThumb});
    struct Case {
        bool display;
        float size;
        bool phone;
        double bookRow, placeholderRow;
        bool timer;
    };
    // The base height is 68 on a pad and 45 on a phone, and a book's row takes the larger of base
    // and thumbnail size: 100 beats 68, 60 doesn't, but on a phone 60 beats 45. A size of 0 acts
    // like thumbnails switched off, with no timer.
    const Case cases[] = {
        {false, 100, false, 68, 68, false}, {true, 0, false, 68, 68, false},  {true, 100, false, 100, 68, true},
        {true, 60, false, 68, 68, true},    {true, 60, true, 60, 45, true},
    };
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.display) + " " + std::to_string(c.size) + " " + std::to_string(c.phone));
        ui::Device::setIdiomForTesting(c.phone ? ui::UserInterfaceIdiom::Phone : ui::UserInterfaceIdiom::Pad);
        defaults.setDisplayThumbnails(c.display);
        defaults.setThumbnailSize(c.size);
        // A fresh copy each time, because handing back the array the helper already holds would
        // let it keep what it worked out before.
        m.helper.setGroups(nullptr, std::make_shared<Books>(*books));
        // Leaves {0, 0} as a row of the owner, which is the path the placeholder height is read
        // from.
        m.helper.setFirstItemIndexPath({0, 1});
        screen_->tableView()->reloadData();
        m.helper.thumbnailDefaultsDidChange();
        settle();
        EXPECT_EQ(c.bookRow, m.helper.heightForCellAtIndexPath({0, 1}));
        EXPECT_EQ(c.placeholderRow, m.helper.heightForCellAtIndexPath({0, 0}));
        // The timer may already have fired while the loop ran, in which case it is no longer
        // pending but has left something in the cache. Either one shows that loading was started.
        EXPECT_EQ(c.timer, m.helper.thumbnailTimerPending() || FVBookThumbnailCache::sharedThumbnailCache().cachedCount() > 0);
        if (!c.timer) EXPECT_FALSE(m.helper.thumbnailTimerPending());
        // The cache is shared by all the cases, and thumbnails left in it would satisfy the timer
        // column of the next one. A memory warning is the signal to let go of them.
        core::NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    }
}

TEST_F(TableManagerTest, BookCellsShowProgress) {
    // Dropped first so that screen() sets up a new navigation controller; the tint below is set on
    // that one, before any cell is made.
    nav_.reset();
    auto& s = screen();
    nav_->navigationBar().setTintColor(FolivoAppDelegate::BarTintColor);
    auto manager = std::make_shared<HelperManager>(&s);
    s.install(manager);
    std::shared_ptr<FVBook> tapped;
    manager->helper.setBookInfoTarget([&](const std::shared_ptr<FVBook>& b) { tapped = b; });
    manager->helper.setGroups(nullptr, std::make_shared<Books>(Books{made(1, "Done", 1.0), made(2, "Quarter", 0.25)}));
    s.tableView()->reloadData();
    show();
    auto& table = *s.tableView();
    // Plain pointers to cells the table hands out. They are used only until the reload further
    // down, after which the cell is fetched again.
    auto* done = dynamic_cast<FVInfoTableViewCell*>(table.cellForRowAtIndexPath({0, 0}));
    auto* quarter = dynamic_cast<FVInfoTableViewCell*>(table.cellForRowAtIndexPath({0, 1}));
    // A missing cell and a cell of another type both end up null here, so this has to hold before
    // either is used.
    ASSERT_TRUE(done && quarter);
    // Progress decides the accessory: the finished book at 1.0 gets a checkmark and no view, the
    // one at 0.25 gets a pie filled to that share.
    EXPECT_EQ(ui::TableViewCellAccessoryType::Checkmark, done->accessoryType());
    EXPECT_EQ(nullptr, done->accessoryView());
    auto* pie = dynamic_cast<FVPieView*>(quarter->accessoryView().get());
    ASSERT_NE(nullptr, pie);
    EXPECT_DOUBLE_EQ(0.25, pie->piePercent());
    EXPECT_EQ(60, pie->frame().width());
    EXPECT_EQ(60, pie->frame().height());
    EXPECT_EQ(FolivoAppDelegate::BarTintColor.withAlpha(0.3), pie->pieColor());
    EXPECT_EQ(FolivoAppDelegate::BarTintColor.withAlpha(0.15), *pie->emptyColor());
    EXPECT_EQ((ui::EdgeInsets{10, 15, 10, 0}), pie->pieInsets());
    EXPECT_EQ(ui::TableViewCellAccessoryType::DisclosureIndicator, quarter->editingAccessoryType());
    // Ends a touch on the pie directly. It must reach the info target with the book of that row,
    // id 2, and leave the row unselected, so that a tap on the pie doesn't also count as choosing
    // the book.
    pie->touchEnded();
    ASSERT_TRUE(tapped);
    EXPECT_EQ(2u, tapped->objectId());
    EXPECT_FALSE(table.indexPathForSelectedRow());

    manager->helper.setUsePieViewCellAccessory(false);
    // The cells on screen were made with the pie switched on, so the table has to build them again
    // before the setting shows.
    table.reloadData();
    settle();
    auto* plain = table.cellForRowAtIndexPath({0, 1});
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(nullptr, plain->accessoryView());
}

}  // namespace
