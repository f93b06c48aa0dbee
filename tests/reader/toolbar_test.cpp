// The reader toolbar, its action list with the arranging mode, the touch-zone help and the
// position display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "BuildConfig.h"
#include "FVBookPositionHUDView.h"
#include "FVBookToolbar.h"
#include "FVBookToolbarActionsController.h"
#include "FVBookTouchZonesView.h"
#include "FolivoDefaults.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

core::Array numbers(std::initializer_list<core::Value> values) { return core::Array(values); }

// What a toolbar shows, in words: the command labels and "space".
std::vector<std::string> readToolbar(const FVBookToolbar& toolbar) {
    std::vector<std::string> words;
    for (const auto& item : toolbar.items()) {
        if (item->isSpace())
            words.push_back("space");
        else
            words.push_back(FVBookToolbar::labelForBookToolbarItem(item->tag()).value_or("?"));
    }
    return words;
}

std::vector<int> tabTags(const ui::TabBar& bar) {
    std::vector<int> tags;
    for (const auto& item : bar.items()) tags.push_back(item->tag());
    return tags;
}

std::string artifact(const std::string& name) {
    std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/" + name;
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    return path;
}

// Keeps the settings these tests change and puts them back.
class ToolbarTest : public ::testing::Test {
protected:
    // The settings are shared, so each test starts from known ones: Settings, Bookmarks and Find
    // on the bar and the orientation at -1. The old values are read before the first change, or
    // TearDown would put back the test's own.
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        auto& d = FolivoDefaults::sharedDefaults();
        items_ = d.bookToolbarItems();
        orientation_ = d.orientation();
        left_ = d.touchLeftDirection();
        right_ = d.touchRightDirection();
        d.setBookToolbarItems(numbers({2, 4, 5}));
        d.setOrientation(-1);
    }
    void TearDown() override {
        // gtest runs TearDown even when SetUp gave up early. Without a display nothing was saved,
        // and writing the members back would replace the settings with their initial values.
        if (!testsupport::haveDisplay()) return;
        auto& d = FolivoDefaults::sharedDefaults();
        d.setBookToolbarItems(items_);
        d.setOrientation(orientation_);
        d.setTouchLeftDirection(left_);
        d.setTouchRightDirection(right_);
    }

private:
    // An optional keeps a list that was not stored apart from one that was stored empty.
    std::optional<core::Array> items_;
    std::int64_t orientation_ = -1, left_ = 0, right_ = 0;
};

}  // namespace

TEST(BookToolbarItems, StoredListIsSanitised) {
    struct Case {
        const char* name;
        std::optional<core::Array> stored;
        std::vector<int> read;
    };
    // A stored number is kept if it is whole, lies in 1 to 13 and has not come before; the order
    // stays. In the first case the second 2 is a duplicate and 0, 14, 100 and -1 are out of range,
    // which leaves 2 and 5. 100 is the More button, not a command to store. 3.0 counts as 3, while
    // 2.5, the text "4" and true are dropped.
    const Case cases[] = {
        {"duplicates and strangers", numbers({2, 2, 0, 14, 100, 5, -1}), {2, 5}},
        {"order kept", numbers({13, 1, 7}), {13, 1, 7}},
        {"not whole numbers", numbers({core::Value(3.0), core::Value(2.5), core::Value("4"), core::Value(true)}), {3}},
        {"nothing stored", std::nullopt, {}},
        {"all thirteen",
         numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FVBookToolbar::sanitizedBookToolbarItems(c.stored), c.read);
    }
}

TEST(BookToolbarItems, LabelsAndIcons) {
    EXPECT_EQ(FVBookToolbar::labelForBookToolbarItem(11), "Font Size ↑");
    EXPECT_EQ(FVBookToolbar::labelForBookToolbarItem(100), "More");
    EXPECT_EQ(FVBookToolbar::imageNameForBookToolbarItem(1), "delete-icon.png");
    EXPECT_EQ(FVBookToolbar::imageNameForBookToolbarItem(100), "more-icon.png");
    // Valid tags are 1 to 13 and 100. Numbers just outside yield no label and an empty image, so a
    // caller can look up a tag without checking it first.
    for (int item : {0, 14, -1, 99}) {
        EXPECT_EQ(FVBookToolbar::labelForBookToolbarItem(item), std::nullopt) << item;
        EXPECT_FALSE(FVBookToolbar::imageForBookToolbarItem(item)) << item;
    }
    // Every command has its icon in the bundle.
    for (int item = 1; item <= 13; ++item) EXPECT_TRUE(FVBookToolbar::imageForBookToolbarItem(item)) << item;
    EXPECT_TRUE(FVBookToolbar::imageForBookToolbarItem(100));
}

TEST_F(ToolbarTest, ToolbarAndActionListFollowTheSetting) {
    // The toolbar takes its items from the setting when it is made: 2, 4 and 5 in that order, a
    // space after each, and More at the end without having been stored.
    auto toolbar = std::make_shared<FVBookToolbar>(ui::Rect{0, 0, 768, 44});
    EXPECT_EQ(readToolbar(*toolbar),
              (std::vector<std::string>{"Settings", "space", "Bookmarks", "space", "Find", "space", "More"}));
    auto list = toolbar->moreActionsController();
    list->view();
    ASSERT_TRUE(list->tableView());
    const std::size_t rows = list->tableViewNumberOfRowsInSection(*list->tableView(), 0);
    std::vector<int> commands;
    for (std::size_t r = 0; r < rows; ++r) commands.push_back(list->bookToolbarItemForRow(r));
    // The list offers what the toolbar lacks: 1 to 13 without 2, 4 and 5, in rising order. The tab
    // bar repeats the toolbar with More (100) last, and that tab, index 3, is the selected one.
    EXPECT_EQ(commands, (std::vector<int>{1, 3, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(tabTags(*list->tabBar()), (std::vector<int>{2, 4, 5, 100}));
    EXPECT_EQ(list->tabBar()->selectedIndex(), 3u);
    EXPECT_EQ(list->navigationItem().title(), "Actions");

    auto cell = list->tableViewCellForRowAtIndexPath(*list->tableView(), ui::IndexPath::forRow(2, 0));
    EXPECT_EQ(cell->reuseIdentifier(), "ActionTableCell");
    EXPECT_EQ(cell->textLabel()->text(), "Find Next");
}

TEST_F(ToolbarTest, CommandsCallTheirActionsWithTheToolbar) {
    auto toolbar = std::make_shared<FVBookToolbar>(ui::Rect{0, 0, 768, 44});
    std::vector<std::pair<int, FVBookToolbar*>> calls;
    // Of these two only 100 is registered as navigational, so the checks below can tell the flag
    // apart for each command. The action gets the toolbar it was called on, and the pairs record
    // both command and sender.
    for (int item : {4, 100})
        toolbar->setTarget([&calls, item](FVBookToolbar& sender) { calls.emplace_back(item, &sender); }, item,
                           item == 100);
    toolbar->setTarget([&calls](FVBookToolbar& t) { calls.emplace_back(7, &t); }, 7, true);
    toolbar->setTarget({}, 7, false);  // taken back: no command and not navigational
    toolbar->setTarget([&calls](FVBookToolbar& t) { calls.emplace_back(14, &t); }, 14, true);  // ignored

    // 4 and 100 have actions. 2 was not given one, 7 lost its own, and 14, 0 and -3 are no
    // commands: these must pass without a call.
    for (int item : {4, 100, 2, 7, 14, 0, -3}) toolbar->invokeActionForBookToolbarItem(item);
    EXPECT_EQ(calls, (std::vector<std::pair<int, FVBookToolbar*>>{{4, toolbar.get()}, {100, toolbar.get()}}));
    EXPECT_TRUE(toolbar->actionForBookToolbarItemIsNavigational(100));
    EXPECT_FALSE(toolbar->actionForBookToolbarItemIsNavigational(4));
    EXPECT_FALSE(toolbar->actionForBookToolbarItemIsNavigational(7));
    EXPECT_FALSE(toolbar->actionForBookToolbarItemIsNavigational(14));

    // A press on the button goes through its tag.
    calls.clear();
    auto bookmarks = toolbar->barButtonItemWithTag(4);
    ASSERT_TRUE(bookmarks);
    ASSERT_TRUE(bookmarks->widget());
    g_signal_emit_by_name(bookmarks->widget(), "clicked");
    auto settings = toolbar->barButtonItemWithTag(2);
    ASSERT_TRUE(settings);
    g_signal_emit_by_name(settings->widget(), "clicked");  // nothing registered
    EXPECT_EQ(calls, (std::vector<std::pair<int, FVBookToolbar*>>{{4, toolbar.get()}}));
    EXPECT_FALSE(toolbar->barButtonItemWithTag(9));
    // Rebuilding keeps what the commands do.
    FolivoDefaults::sharedDefaults().setBookToolbarItems(numbers({9, 4}));
    // Changing the setting has rebuilt the toolbar, now with 9 and 4. The action belongs to the
    // command and not to the button, so 4 still works: one call from the click and one from here.
    toolbar->invokeActionForBookToolbarItem(4);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(toolbar->barButtonItemWithTag(9));
}

TEST_F(ToolbarTest, ChoosingFromTheListClosesIt) {
    auto toolbar = std::make_shared<FVBookToolbar>(ui::Rect{0, 0, 768, 44});
    struct Case {
        const char* name;
        std::function<void(FVBookToolbarActionsController&)> choose;
        int selected;
    };
    // The list works out the command from the place chosen. Tab 3 is More, which stands for no
    // command and gives 0; tab 2 is Find, 5; row 9 is the last of 1, 3 and 6 to 13, so Share, 13.
    const Case cases[] = {
        {"More tab",
         [](FVBookToolbarActionsController& l) {
             g_signal_emit_by_name(l.tabBar()->buttonWidgetAtIndex(3), "clicked");
         },
         0},
        {"Find tab",
         [](FVBookToolbarActionsController& l) {
             g_signal_emit_by_name(l.tabBar()->buttonWidgetAtIndex(2), "clicked");
         },
         5},
        {"row of Share",
         [](FVBookToolbarActionsController& l) { l.tableView()->userSelectRow(ui::IndexPath::forRow(9, 0)); }, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = toolbar->moreActionsController();
        list->view();
        int dismissed = 0;
        // The list holds this function, so the list is captured by reference; a copy of the shared
        // pointer would keep the list alive through itself.
        list->setDismissTarget([&](FVBookToolbarActionsController& sender) {
            EXPECT_EQ(&sender, list.get());
            ++dismissed;
        });
        c.choose(*list);
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(list->selectedBookToolbarItem(), c.selected);
    }
}

TEST_F(ToolbarTest, ArrangingThroughTheTabBarStoresTheOrderAndRebuildsEveryToolbar) {
    auto toolbar = std::make_shared<FVBookToolbar>(ui::Rect{0, 0, 768, 44});
    // This toolbar did not open the list. It is here to show that a new order reaches toolbars
    // that had no part in arranging.
    auto other = std::make_shared<FVBookToolbar>(ui::Rect{0, 0, 1024, 44});
    auto list = toolbar->moreActionsController();
    auto nav = std::make_shared<ui::NavigationController>(list);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    // Arranging takes the left button away and must bring back this very object, which is compared
    // by pointer further down.
    auto keptLeft = ui::BarButtonItem::withTitle("Read", ui::BarButtonItemStyle::Bordered);
    list->navigationItem().setLeftBarButtonItem(keptLeft);
    int dismissed = 0;
    list->setDismissTarget([&](FVBookToolbarActionsController&) { ++dismissed; });
    ui::TabBar& bar = *list->tabBar();

    list->editAction();
    ASSERT_TRUE(list->isCustomizing());
    EXPECT_EQ(list->navigationItem().title(), "Configure");
    EXPECT_EQ(list->navigationItem().leftBarButtonItem(), nullptr);
    EXPECT_TRUE(list->navigationItem().hidesBackButton());
    ASSERT_TRUE(bar.customizingPanel());
    // The panel offers the thirteen commands, those already on the bar included, and index i holds
    // command i + 1.
    EXPECT_EQ(bar.customizingItems().size(), 13u);
    // The panel covers the list above the tab bar.
    EXPECT_EQ(bar.customizingPanel()->frame().maxY(), bar.frame().minY());

    // Share (13) onto the Bookmarks tab; Settings moves to the end; "More" stays put.
    EXPECT_TRUE(bar.userDropCustomizingItem(12, 1));
    EXPECT_TRUE(bar.userMoveTab(0, 2));
    // Index 3 is More. It can be neither moved nor replaced, so both attempts are refused and
    // change nothing.
    EXPECT_FALSE(bar.userMoveTab(3, 0));
    EXPECT_FALSE(bar.userDropCustomizingItem(0, 3));
    // An item already on the bar trades places.
    EXPECT_TRUE(bar.userDropCustomizingItem(4, 0));
    // From 2, 4, 5: Share replaces 4 and gives 2, 13, 5; moving the first tab to index 2 gives 13,
    // 5, 2; dropping command 5 on the first tab swaps it with 13, so that no command stands on the
    // bar twice.
    EXPECT_EQ(tabTags(bar), (std::vector<int>{5, 13, 2, 100}));
    EXPECT_EQ(bar.titleAtIndex(1), "Share");
    // Presses while arranging choose nothing.
    g_signal_emit_by_name(bar.buttonWidgetAtIndex(0), "clicked");
    EXPECT_EQ(dismissed, 0);

    core::runMainLoopFor(0.2);
    ASSERT_TRUE(window->snapshotPNG(artifact("reader-toolbar-arranging.png")));

    list->editAction();
    EXPECT_FALSE(list->isCustomizing());
    EXPECT_FALSE(bar.customizingPanel());
    // 100 is left out of the stored order, as the toolbar adds More itself.
    EXPECT_EQ(FVBookToolbar::bookToolbarItems(), (std::vector<int>{5, 13, 2}));
    EXPECT_EQ(list->toolbarItemNumbers(), (std::vector<int>{5, 13, 2}));
    EXPECT_EQ(list->tableViewNumberOfRowsInSection(*list->tableView(), 0), 10u);
    // The rows follow the new order: 4 is back in the list and 13 has left it, which gives 1, 3,
    // 4, 6 and so on.
    EXPECT_EQ(list->bookToolbarItemForRow(3), 6);
    for (auto* t : {toolbar.get(), other.get()})
        EXPECT_EQ(readToolbar(*t),
                  (std::vector<std::string>{"Find", "space", "Share", "space", "Settings", "space", "More"}));
    EXPECT_EQ(list->navigationItem().title(), "Actions");
    EXPECT_EQ(list->navigationItem().leftBarButtonItem(), keptLeft);
    EXPECT_FALSE(list->navigationItem().hidesBackButton());
    core::runMainLoopFor(0.2);
    ASSERT_TRUE(window->snapshotPNG(artifact("reader-action-list.png")));

    // Arranging that changes nothing stores nothing.
    FolivoDefaults::sharedDefaults().setBookToolbarItems(numbers({5, 13, 2, 5}));
    // The stored list with its second 5 reads as 5, 13, 2, the same as the bar. A save at the end
    // of arranging would write the short list, so the surviving duplicate proves that none took
    // place.
    list->editAction();
    list->editAction();
    EXPECT_EQ(FolivoDefaults::sharedDefaults().bookToolbarItems(), numbers({5, 13, 2, 5}));
    window->setRootViewController(nullptr);
}

TEST_F(ToolbarTest, RotationLockSwapsTheIconOnEveryToolbar) {
    FolivoDefaults::sharedDefaults().setBookToolbarItems(numbers({7, 2}));
    auto first = std::make_shared<FVBookToolbar>(ui::Rect{0, 0, 768, 44});
    auto second = std::make_shared<FVBookToolbar>(ui::Rect{0, 0, 768, 44});
    const gfx::Image lock = FVBookToolbar::imageForBookToolbarItem(7);
    EXPECT_EQ(FVBookToolbar::imageNameForBookToolbarItem(7), "lock-icon.png");
    for (auto* t : {first.get(), second.get()}) EXPECT_TRUE(t->barButtonItemWithTag(7)->image().sameAs(lock));

    // No toolbar is told anything here: the change of the setting alone must reach both.
    FolivoDefaults::sharedDefaults().setOrientation(1);
    EXPECT_EQ(FVBookToolbar::imageNameForBookToolbarItem(7), "unlock-icon.png");
    const gfx::Image unlock = FVBookToolbar::imageForBookToolbarItem(7);
    EXPECT_FALSE(unlock.sameAs(lock));
    for (auto* t : {first.get(), second.get()}) EXPECT_TRUE(t->barButtonItemWithTag(7)->image().sameAs(unlock));

    FolivoDefaults::sharedDefaults().setOrientation(-1);
    for (auto* t : {first.get(), second.get()}) EXPECT_TRUE(t->barButtonItemWithTag(7)->image().sameAs(lock));
}

TEST_F(ToolbarTest, TheMoreListsIconsStandInFromItsEdge) {
    auto toolbar = std::make_shared<FVBookToolbar>(ui::Rect{0, 0, 768, 44});
    auto list = toolbar->moreActionsController();
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    window->setRootViewController(list);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    // The cell exists only once the table has laid out its rows, which happens while the main loop
    // runs; the pointer taken below would be null before.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return list->tableView()->cellForRowAtIndexPath({0, 0}); }, 10));
    core::runMainLoopFor(0.2);
    ASSERT_TRUE(window->snapshotPNG(artifact("reader-more-list.png")));
    auto* cell = list->tableView()->cellForRowAtIndexPath({0, 0});
    const ui::Rect icon = cell->imageView()->frame();
    // The icon at its own size, a margin in from the list's edge, the text a margin after it.
    EXPECT_GE(icon.x(), 10);
    EXPECT_EQ(28, icon.width());
    EXPECT_GE(cell->textLabel()->frame().x(), icon.maxX() + 10);
    window->setRootViewController(nullptr);
}

TEST_F(ToolbarTest, ToolbarPicture) {
    // With every command on it the toolbar is at its fullest, so the picture also shows whether
    // room is left for More.
    FolivoDefaults::sharedDefaults().setBookToolbarItems(numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::white(0.95));
    auto toolbar = std::make_shared<FVBookToolbar>(ui::Rect{0, 1024 - 88, 768, 44});
    window->addSubview(toolbar);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    ASSERT_TRUE(testsupport::waitUntilSettled(*window));
    const std::string path = artifact("reader-toolbar.png");
    ASSERT_TRUE(window->snapshotPNG(path));
    const gfx::Image png = gfx::Image::fromFile(path);
    ASSERT_TRUE(png);
    // The icons' light glyphs show on the bar's tint.
    cairo_surface_t* s = png.surface();
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Counts pixels whose red, green and blue are all above 235. Only the toolbar's 44 rows are
    // scanned, from 936 up to 980, because the window's background, 0.95 * 255 = 242, is itself
    // light enough to count.
    auto lightPixels = [&](int x0, int x1) {
        int light = 0;
        for (int y = 1024 - 88; y < 1024 - 44; ++y)
            for (int x = x0; x < x1; ++x) {
                // Cairo packs a pixel into one 32-bit number in native byte order, with red in
                // bits 16 to 23, green in 8 to 15 and blue in the lowest eight.
                const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                if (((px >> 16) & 0xff) > 235 && ((px >> 8) & 0xff) > 235 && (px & 0xff) > 235) ++light;
            }
        return light;
    };
    EXPECT_GT(lightPixels(0, 768), 13 * 40);
    // With all thirteen commands "More" still fits at the right end.
    EXPECT_GT(lightPixels(768 - 48, 768), 20);
}

TEST_F(ToolbarTest, TouchZoneTexts) {
    struct Case {
        int direction;
        const char* left;
        const char* right;
    };
    // -1 turns back, 1 turns on and 0 does nothing, so that side shows no text. The centre text
    // does not depend on either setting.
    const Case cases[] = {
        {-1, "Click Left:\nPrevious Page", "Click Right:\nPrevious Page"},
        {0, "", ""},
        {1, "Click Left:\nNext Page", "Click Right:\nNext Page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        FolivoDefaults::sharedDefaults().setTouchLeftDirection(c.direction);
        FolivoDefaults::sharedDefaults().setTouchRightDirection(c.direction);
        auto view = FVBookTouchZonesView::loadFromInterface();
        ASSERT_TRUE(view);
        auto text = [&](int tag) { return dynamic_cast<ui::Label*>(view->viewWithTag(tag))->text(); };
        EXPECT_EQ(text(2), c.left);
        EXPECT_EQ(text(4), "Click Center:\nShow/Hide Controls");
        EXPECT_EQ(text(6), c.right);
    }
}

TEST_F(ToolbarTest, TouchZoneBoxes) {
    // The interface, loaded as the reading screen loads it: the help is the last object.
    FVBookTouchZonesView::registerInterface();
    std::vector<std::shared_ptr<ui::View>> objects;
    ASSERT_TRUE(ui::loadInterface(FVBookTouchZonesView::InterfaceName, objects));
    ASSERT_FALSE(objects.empty());
    auto view = std::dynamic_pointer_cast<FVBookTouchZonesView>(objects.back());
    ASSERT_TRUE(view);
    view->awakeFromNib();
    for (int tag : {1, 3, 5}) {
        auto* box = dynamic_cast<FVRoundedRectView*>(view->viewWithTag(tag));
        ASSERT_TRUE(box) << tag;
        EXPECT_EQ(box->cornerRadius(), 10) << tag;
    }
    // Upright, sideways and a smaller size, to show that the boxes are worked out from the width
    // and not kept at fixed positions.
    for (ui::Size size : {ui::Size{768, 1024}, ui::Size{1024, 768}, ui::Size{500, 700}}) {
        SCOPED_TRACE(size.width);
        view->setFrame({{0, 0}, size});
        view->layoutIfNeeded();
        const ui::Rect l = view->viewWithTag(1)->frame();
        const ui::Rect c = view->viewWithTag(3)->frame();
        const ui::Rect r = view->viewWithTag(5)->frame();
        // The left box's x serves as the margin. It must occur four times, at both edges and
        // between the boxes, and the centre box takes what is left: the three widths and 4 * m
        // make up the full width.
        const double m = l.x();
        EXPECT_DOUBLE_EQ(c.x(), m + l.width() + m);
        EXPECT_DOUBLE_EQ(c.width(), size.width - l.width() - r.width() - 4 * m);
        EXPECT_NEAR(r.maxX(), size.width - m, 1e-9);
        EXPECT_NEAR(c.maxX() + m, r.x(), 1e-9);
        EXPECT_DOUBLE_EQ(c.y(), l.y());
    }
}

TEST_F(ToolbarTest, PositionDisplayRows) {
    auto hud = FVBookPositionHUDView::loadFromInterface();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->cornerRadius(), 10);
    hud->setFrame({0, 0, 300, 100});
    const double large = hud->largeFontSize(), small = hud->fontSize();
    ASSERT_GT(large, small);
    struct Case {
        const char* chapter;
        const char* page;
        // y and height of chapter, page and position (-1: hidden), and the fonts of page and position.
        double rows[3][2];
        double pageFont, positionFont;
    };
    // With two or three rows each takes 100 / (rows + 1) of the height, the block is centred and
    // fractions are cut off. Two rows: height 33.3, tops at 16.7 and 50, so 33, 16 and 50. Three
    // rows: height 25, tops at 12.5, 37.5 and 62.5, so 12, 37 and 62. The position alone fills the
    // whole height.
    const Case cases[] = {
        {"", "", {{-1, 0}, {-1, 0}, {0, 100}}, -1, large},
        {"Chapter 1", "", {{16, 33}, {-1, 0}, {50, 33}}, -1, small},
        {"", "Page 3/10", {{-1, 0}, {16, 33}, {50, 33}}, large, small},
        {"Chapter 1", "Page 3/10", {{12, 25}, {37, 25}, {62, 25}}, small, small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chapter) + "|" + c.page);
        hud->setChapterText(c.chapter);
        hud->setPageText(c.page);
        hud->setBookPositionText("40% into Book");
        hud->layoutSubviews();
        ui::Label* labels[3] = {hud->chapterLabel(), hud->pageLabel(), hud->bookPositionLabel()};
        for (int i = 0; i < 3; ++i) {
            // An empty text hides its label through alpha, and the rows that remain close up. The
            // frame of a hidden label does not matter and is not checked.
            if (c.rows[i][0] < 0) {
                EXPECT_EQ(labels[i]->alpha(), 0) << i;
                continue;
            }
            EXPECT_EQ(labels[i]->alpha(), 1) << i;
            EXPECT_EQ(labels[i]->frame(), (ui::Rect{5, c.rows[i][0], 290, c.rows[i][1]})) << i;
        }
        // The chapter stays large in each case, while the page is large only without a chapter and
        // the position only by itself.
        EXPECT_EQ(hud->chapterLabel()->fontSize(), large);
        if (c.pageFont > 0) {
            EXPECT_EQ(hud->pageLabel()->fontSize(), c.pageFont);
        }
        EXPECT_EQ(hud->bookPositionLabel()->fontSize(), c.positionFont);
        EXPECT_TRUE(hud->bookPositionLabel()->isBold());
    }
}

TEST_F(ToolbarTest, HelpAndPositionDisplayPicture) {
    // The directions differ, so the picture shows Previous Page on the left and Next Page on the
    // right. Nothing in it is measured; the test asks only that it can be written.
    FolivoDefaults::sharedDefaults().setTouchLeftDirection(-1);
    FolivoDefaults::sharedDefaults().setTouchRightDirection(1);
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::rgba(0.98, 0.96, 0.90));
    auto help = FVBookTouchZonesView::loadFromInterface();
    ASSERT_TRUE(help);
    help->setFrame(window->bounds());
    window->addSubview(help);
    auto hud = FVBookPositionHUDView::loadFromInterface();
    ASSERT_TRUE(hud);
    hud->setChapterText("Chapter 2");
    hud->setPageText("Page 3/10");
    hud->setBookPositionText("40% into Book");
    hud->setCenter({384, 200});
    window->addSubview(hud);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    core::runMainLoopFor(0.2);
    ASSERT_TRUE(window->snapshotPNG(artifact("reader-touch-zones.png")));
}
