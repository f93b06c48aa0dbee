// The controls and bars that list screens lean on: a segmented control whose selection
// from code reports like a press and whose segments can be removed, bar items compared by
// their named actions, bars that slide, the tab bar giving way to a pushed screen, and a
// text field's clear button and Return key.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

// Gives each test a new window; the tests that need it on screen set its root controller and show
// it themselves.
class UiBarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>();
    }
    void TearDown() override { window.reset(); }
    std::shared_ptr<ui::Window> window;
};

// Builds a five-segment control that appends its selected index to sent on every value change. The
// action holds the control weakly, since a strong pointer kept inside the control's own action
// would be a cycle. The vector is held by reference and must outlive the control.
std::shared_ptr<ui::SegmentedControl> control(std::vector<int>& sent) {
    auto c = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{"Title", "Author", "Recent", "Manual", "Expires"});
    std::weak_ptr<ui::SegmentedControl> weak = c;
    c->addAction([weak, &sent] { sent.push_back(weak.lock()->selectedSegmentIndex()); }, ui::ControlEventValueChanged);
    return c;
}

}  // namespace

// Five steps give three reports: 2 for the first selection, -1 for clearing it, 1 for the press.
// The repeated 2 and the out-of-range 9 leave the selection as it was and send nothing.
TEST_F(UiBarsTest, SegmentSelectedFromCodeReportsLikeAPressOnlyWhenItChanges) {
    std::vector<int> sent;
    auto c = control(sent);
    c->setSelectedSegmentIndex(2);
    c->setSelectedSegmentIndex(2);  // no change, nothing sent
    c->setSelectedSegmentIndex(ui::SegmentedControl::NoSegment);
    c->setSelectedSegmentIndex(9);  // out of range reads as no segment: no change either
    // Emitting the button's own signal takes the path of a real press, without a pointer.
    g_signal_emit_by_name(c->segmentWidget(1), "clicked");
    EXPECT_EQ((std::vector<int>{2, -1, 1}), sent);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->segmentWidget(1))));
}

// A selection behind the removed segment moves down by one (3 becomes 2), one in front stays (0),
// and removing the selected segment itself leaves none (-1).
TEST_F(UiBarsTest, RemovingASegmentClosesUpTheRestAndKeepsTheSelectionOnItsSegment) {
    struct Case {
        int selected;
        std::size_t removed;
        int selectedAfter;
    };
    for (const Case& k : {Case{3, 1, 2}, Case{0, 1, 0}, Case{1, 1, -1}}) {
        std::vector<int> sent;
        auto c = control(sent);
        c->setSelectedSegmentIndex(k.selected);
        // Drops the report caused by selecting the starting segment, so the check for emptiness
        // below speaks of the removal alone.
        sent.clear();
        c->removeSegmentAtIndex(k.removed, false);
        EXPECT_EQ(4u, c->numberOfSegments());
        EXPECT_EQ(k.selectedAfter, c->selectedSegmentIndex()) << "removing " << k.removed << " of " << k.selected;
        EXPECT_TRUE(sent.empty());  // not a choice of the user's
    }
    std::vector<int> sent;
    auto c = control(sent);
    c->removeSegmentAtIndex(1);
    // Indexes count from the closed-up row: with "Author" gone it reads Title, Recent, Manual,
    // Expires, so index 2 now takes out "Manual".
    c->removeSegmentAtIndex(2);
    EXPECT_EQ("Recent", c->titleForSegmentAtIndex(1));
    EXPECT_EQ("Expires", c->titleForSegmentAtIndex(2));
    // The buttons know their new places: a press on the last one reports index 2.
    g_signal_emit_by_name(c->segmentWidget(2), "clicked");
    EXPECT_EQ((std::vector<int>{2}), sent);
    c->removeSegmentAtIndex(7);  // no such segment
    EXPECT_EQ(3u, c->numberOfSegments());
}

// Two items match when both the target's address and the action's name are equal. An item without
// a named action matches nothing, not even itself, while two null items count as the same.
TEST_F(UiBarsTest, BarItemsCompareByTheirNamedActions) {
    // Only the addresses matter here: they stand in for two different target objects.
    int target = 0, other = 0;
    using Item = ui::BarButtonItem;
    auto edit = Item::withSystemItem(ui::BarButtonSystemItem::Edit, {&target, "editAction:"}, [] {});
    auto edit2 = Item::withSystemItem(ui::BarButtonSystemItem::Edit, {&target, "editAction:"}, [] {});
    auto done = Item::withSystemItem(ui::BarButtonSystemItem::Done, {&target, "doneAction:"}, [] {});
    auto elsewhere = Item::withSystemItem(ui::BarButtonSystemItem::Edit, {&other, "editAction:"}, [] {});
    auto unnamed = Item::withSystemItem(ui::BarButtonSystemItem::Edit, [] {});
    EXPECT_TRUE(Item::sameAction(edit.get(), edit2.get()));
    EXPECT_FALSE(Item::sameAction(edit.get(), done.get()));
    EXPECT_FALSE(Item::sameAction(edit.get(), elsewhere.get()));
    EXPECT_FALSE(Item::sameAction(unnamed.get(), unnamed.get()));
    EXPECT_FALSE(Item::sameAction(edit.get(), nullptr));
    EXPECT_TRUE(Item::sameAction(nullptr, nullptr));
}

TEST_F(UiBarsTest, BarsSlideAndTheTabBarGivesWayToAPushedScreenThatAsks) {
    auto root = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(root);
    auto other = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({nav, other});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    // Read after the window is shown, when the view has its real size; the layout checks below are
    // relative to it.
    const double height = nav->view()->bounds().height();

    nav->setNavigationBarHidden(true, true);
    nav->setToolbarHidden(false, true);
    // The model holds the new layout at once; the hidden bar has left through the top edge.
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // With the navigation bar gone the content starts at 0, and the toolbar now takes its height
    // off the bottom.
    EXPECT_EQ(0.0, nav->contentView().frame().y());
    EXPECT_EQ(height - ui::Toolbar::kHeight, nav->contentView().frame().height());
    EXPECT_EQ(-ui::NavigationBar::kHeight, nav->navigationBar().frame().y());
    EXPECT_FALSE(nav->toolbar().isHidden());
    // The controller's flag changes at once, but the bar's view is hidden only when its slide has
    // ended, so this needs the main loop.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return nav->navigationBar().isHidden(); }, 10.0));
    nav->setNavigationBarHidden(false, true);
    // On the way back the bar's view is unhidden at the start, otherwise there would be nothing to
    // see sliding in.
    EXPECT_FALSE(nav->navigationBar().isHidden());
    EXPECT_EQ(0.0, nav->navigationBar().frame().y());
    EXPECT_EQ(ui::NavigationBar::kHeight, nav->contentView().frame().y());

    // The height with the tab bar showing, kept to prove that hiding the bar adds exactly
    // TabBar::kHeight and that showing it again takes it back.
    const double tabContent = tabs->contentView().frame().height();
    auto plain = std::make_shared<ui::ViewController>();
    auto editor = std::make_shared<ui::ViewController>();
    // Set before the push, because the tab bar is expected to be hidden as soon as the push
    // returns.
    editor->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(plain, false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    nav->pushViewController(editor, false);
    EXPECT_TRUE(tabs->isTabBarHidden());
    EXPECT_TRUE(tabs->tabBar().isHidden());
    EXPECT_EQ(tabContent + ui::TabBar::kHeight, tabs->contentView().frame().height());
    // Another tab has its own stack; coming back to this one hides the bar again.
    tabs->setSelectedIndex(1);
    EXPECT_FALSE(tabs->isTabBarHidden());
    tabs->setSelectedIndex(0);
    EXPECT_TRUE(tabs->isTabBarHidden());
    // This uncovers the plain screen, which does not ask for the bar to be hidden, so the bar
    // returns although the stack is still two deep.
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    EXPECT_FALSE(tabs->tabBar().isHidden());
    EXPECT_EQ(tabContent, tabs->contentView().frame().height());
}

// Follows one field through not editing, editing with text, cleared, and filled again; the clear
// button and the Return key are checked against the state at each step.
TEST_F(UiBarsTest, ClearButtonShowsOverTextWhileEditingAndReturnWaitsForText) {
    auto holder = std::make_shared<ui::ViewController>();
    window->setRootViewController(holder);
    window->makeKeyAndVisible();
    auto field = std::make_shared<ui::TextField>(ui::Rect{10, 10, 300, 40});
    holder->view()->addSubview(field);
    // Counts how often the field asks about Return, so a press that is held back shows as an
    // unchanged count.
    struct Returns : ui::TextFieldDelegate {
        int count = 0;
        bool textFieldShouldReturn(ui::TextField&) override { return ++count, true; }
    } returns;
    field->setDelegate(&returns);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setEnablesReturnKeyAutomatically(true);
    field->setText("Jane");
    EXPECT_FALSE(field->isClearButtonShown());  // not editing yet
    ASSERT_TRUE(field->becomeFirstResponder());
    // The focus settles through the main loop, so editing may begin some time after
    // becomeFirstResponder() has returned.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return field->isEditing(); }, 10.0));
    EXPECT_TRUE(field->isClearButtonShown());

    int changes = 0;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        ui::TextField::TextDidChangeNotification, field.get(), [&](const core::Notification&) { ++changes; });
    // The clear button is the entry's secondary icon. Pressing it empties the text and is
    // announced as a change, just once.
    g_signal_emit_by_name(field->entryWidget(), "icon-press", GTK_ENTRY_ICON_SECONDARY);
    EXPECT_EQ("", field->text());
    EXPECT_EQ(1, changes);
    EXPECT_FALSE(field->isClearButtonShown());  // nothing left to clear

    // GTK emits "activate" for the Return key. The field is empty here, so the delegate must not
    // be asked; the same signal after new text counts 1.
    g_signal_emit_by_name(field->entryWidget(), "activate");
    EXPECT_EQ(0, returns.count);
    field->setText("Jane Roe");
    g_signal_emit_by_name(field->entryWidget(), "activate");
    EXPECT_EQ(1, returns.count);
    // The delegate is a local declared after the field and is destroyed before it, so the field
    // must let go of it first.
    field->setDelegate(nullptr);
}
