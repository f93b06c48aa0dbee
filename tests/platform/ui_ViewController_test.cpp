// View controllers in their containers: appearance order, navigation, modal
// presentation, tabs with a delegate that may refuse.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Settling.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace {

using Log = std::vector<std::string>;

// Writes each appearance callback into the log as its name and the event, for example "A
// willAppear". Screens of one test share a log, so the order between different screens can be
// compared as well.
class Screen : public ui::ViewController {
public:
    // The title is set from name_ because the parameter has been moved from by then. Navigation
    // bars and back buttons show this title.
    Screen(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(name_); }
    void viewDidLoad() override { log_.push_back(name_ + " load"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + " didDisappear"); }

private:
    std::string name_;
    // Held by reference, so the log has to outlive the screen.
    Log& log_;
};

// Presses a GTK button as a click would.
void press(GtkWidget* button) {
    // A failed assertion here returns from press alone; the calling test is marked as failed but
    // goes on. The handlers run inside the emit, so callers can check immediate effects on the
    // next line.
    ASSERT_NE(nullptr, button);
    g_signal_emit_by_name(button, "clicked");
}

// Gives each test its own window and log; the display check in SetUp covers all tests built on it.
class UiControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>();
    }
    // The log is declared after the window and would be destroyed before it. Releasing the window
    // here lets controllers it still holds go while the log they refer to exists.
    void TearDown() override { window.reset(); }
    // Runs the loop until the log has the expected calls (transitions end), then past the
    // timers and idle work already due to catch extra calls, and compares.
    void expectLog(const Log& expected) {
        // Waits for the number of entries, not their content: a wrong order is reported by the
        // comparison without using up the timeout, and a missing call shows there once the 10
        // seconds are over.
        core::runMainLoopUntil([&] { return log.size() >= expected.size(); }, 10.0);
        EXPECT_TRUE(testsupport::waitPastTimers(0.05));
        EXPECT_EQ(expected, log);
    }
    std::shared_ptr<ui::Window> window;
    Log log;
};

TEST_F(UiControllerTest, PushAndPopCallAppearanceInOrder) {
    // Both rounds expect the same calls in the same order; animation may change only when they
    // come.
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "not animated");
        log.clear();
        auto a = std::make_shared<Screen>("A", log), b = std::make_shared<Screen>("B", log),
             c = std::make_shared<Screen>("C", log);
        auto nav = std::make_shared<ui::NavigationController>(a);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Compared without running the loop: the first screen's appearance is complete when
        // makeKeyAndVisible returns.
        EXPECT_EQ((Log{"A load", "A willAppear", "A didAppear"}), log);

        log.clear();
        nav->pushViewController(b, animated);
        // The stack and the parent link change within the push itself, even when it is animated;
        // just the appearance calls are waited for.
        EXPECT_EQ(b, nav->topViewController());
        EXPECT_EQ(nav.get(), b->navigationController());
        expectLog(Log{"B load", "A willDisappear", "B willAppear", "A didDisappear", "B didAppear"});
        EXPECT_EQ("B", nav->navigationBar().titleText());
        // After the transition the covered screen's view is out of the view tree, though its
        // controller stays on the stack.
        EXPECT_EQ(nullptr, a->view()->superview());

        // The back button shows the previous title and pops.
        log.clear();
        // Pushed without animation, so the back button can be pressed at once. The log is not
        // cleared in between: the list below holds five calls of this push and then four of the
        // pop.
        nav->pushViewController(c, false);
        ASSERT_NE(nullptr, nav->navigationBar().backButtonWidget());
        EXPECT_STREQ("B", gtk_button_get_label(GTK_BUTTON(nav->navigationBar().backButtonWidget())));
        press(nav->navigationBar().backButtonWidget());
        expectLog(Log{"C load", "B willDisappear", "C willAppear", "B didDisappear", "C didAppear",
                       "C willDisappear", "B willAppear", "C didDisappear", "B didAppear"});
        EXPECT_EQ(nullptr, c->navigationController());

        log.clear();
        EXPECT_EQ(b, nav->popViewControllerAnimated(animated));
        // There is no "A load" here: A kept its view while it was covered.
        expectLog(Log{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear"});
        EXPECT_EQ(nullptr, nav->popViewControllerAnimated(animated));  // the root stays
        EXPECT_EQ(1u, nav->viewControllers().size());

        log.clear();
        nav->pushViewController(b, false);
        nav->pushViewController(c, false);
        log.clear();
        // The popped controllers come back from the lower to the upper one. B lies between C and
        // the root and is not on screen, so it gets no appearance calls.
        auto popped = nav->popToRootViewControllerAnimated(animated);
        EXPECT_EQ((std::vector<std::shared_ptr<ui::ViewController>>{b, c}), popped);
        expectLog(Log{"C willDisappear", "A willAppear", "C didDisappear", "A didAppear"});
        EXPECT_EQ(nullptr, b->navigationController());
        // The next round starts with an empty window, and its log.clear() drops whatever this
        // removal logged.
        window->setRootViewController(nullptr);
    }
}

TEST_F(UiControllerTest, BarButtonsAndToolbarShowTheTopScreen) {
    auto a = std::make_shared<Screen>("A", log);
    auto nav = std::make_shared<ui::NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    int done = 0;
    auto doneItem = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [&] { ++done; });
    a->navigationItem().setRightBarButtonItem(doneItem);
    ASSERT_NE(nullptr, doneItem->widget());
    EXPECT_STREQ("Done", gtk_button_get_label(GTK_BUTTON(doneItem->widget())));
    press(doneItem->widget());
    EXPECT_EQ(1, done);
    doneItem->setEnabled(false);
    EXPECT_FALSE(gtk_widget_get_sensitive(doneItem->widget()));

    EXPECT_TRUE(nav->isToolbarHidden());
    auto share = ui::BarButtonItem::withTitle("Share", ui::BarButtonItemStyle::Bordered);
    // The items are set while the toolbar is hidden and must be there once it is shown. The
    // flexible space counts as an item, hence 2 below.
    a->setToolbarItems({ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), share});
    nav->setToolbarHidden(false);
    EXPECT_EQ(2u, nav->toolbar().items().size());
    EXPECT_TRUE(gtk_widget_is_ancestor(share->widget(), nav->toolbar().widget()));
    // Both bars take their height from the content view; a toolbar laid over the content would
    // fail here.
    EXPECT_EQ(window->bounds().height() - ui::NavigationBar::kHeight - ui::Toolbar::kHeight,
              nav->contentView().bounds().height());

    const gfx::Color tint = gfx::Color::rgba(0.1, 0.2, 0.3);
    nav->navigationBar().setTintColor(tint);
    nav->toolbar().setTintColor(tint);
    EXPECT_EQ(tint, *nav->navigationBar().backgroundColor());
    EXPECT_EQ(tint, *nav->toolbar().backgroundColor());
}

TEST_F(UiControllerTest, ModalPresentAndDismissCallAppearanceInOrder) {
    for (auto style : {ui::ModalTransitionStyle::CrossDissolve, ui::ModalTransitionStyle::CoverVertical,
                       ui::ModalTransitionStyle::FlipHorizontal}) {
        SCOPED_TRACE(static_cast<int>(style));
        log.clear();
        auto a = std::make_shared<Screen>("A", log);
        auto tabs = std::make_shared<ui::TabBarController>();
        // A sits two containers deep, in a navigation controller inside the tabs, so presenting
        // from it has to climb to the outermost one.
        tabs->setViewControllers({std::make_shared<ui::NavigationController>(a)});
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        auto r = std::make_shared<Screen>("R", log);
        auto modal = std::make_shared<ui::NavigationController>(r);
        modal->setModalTransitionStyle(style);
        log.clear();

        // Presented from a screen inside the tabs: the tab bar controller presents it.
        a->presentModalViewController(modal, true);
        // The links between the controllers and the window are in place as soon as the call
        // returns, before the transition has ended.
        EXPECT_EQ(modal, tabs->modalViewController());
        EXPECT_EQ(modal, a->modalViewController()) << "the screen that presented it sees it over itself";
        EXPECT_EQ(tabs.get(), modal->parentViewController());
        EXPECT_EQ(window.get(), modal->view()->window());
        // The presented screen's view loads only now, when it is first shown.
        expectLog(Log{"R load", "A willDisappear", "R willAppear", "A didDisappear", "R didAppear"});
        // Checked after the transition: whatever the style moved or faded must end with the view
        // filling the window and fully opaque, and with the presenter hidden.
        EXPECT_EQ(window->bounds(), modal->view()->frame());
        EXPECT_EQ(1.0, modal->view()->presentationAlpha());
        EXPECT_TRUE(tabs->view()->isHidden());

        // Dismissed from inside the presented screen.
        log.clear();
        r->dismissModalViewControllerAnimated(true);
        // The links are cleared at once, while the view leaves the window only with the end of the
        // transition, so its superview is checked after expectLog.
        EXPECT_EQ(nullptr, tabs->modalViewController());
        EXPECT_EQ(nullptr, a->modalViewController());
        expectLog(Log{"R willDisappear", "A willAppear", "R didDisappear", "A didAppear"});
        EXPECT_EQ(nullptr, modal->view()->superview());
        EXPECT_FALSE(tabs->view()->isHidden());
        window->setRootViewController(nullptr);
    }
}

// Notes each question before answering it, so a refused tab turns up in asked but not in selected.
// The refused controller is recognised by its address; with null, no tab is refused.
class VetoingDelegate : public ui::TabBarControllerDelegate {
public:
    ui::ViewController* refused = nullptr;
    Log asked, selected;
    bool tabBarControllerShouldSelectViewController(ui::TabBarController&, ui::ViewController& vc) override {
        asked.push_back(vc.tabBarItem().title());
        return &vc != refused;
    }
    void tabBarControllerDidSelectViewController(ui::TabBarController&, ui::ViewController& vc) override {
        selected.push_back(vc.tabBarItem().title());
    }
};

TEST_F(UiControllerTest, TabsAskTheDelegateOnlyForUserPresses) {
    auto tabs = std::make_shared<ui::TabBarController>();
    std::vector<std::shared_ptr<ui::ViewController>> navs;
    for (const char* title : {"Library", "Get Books", "Now Reading", "Info"}) {
        // The tab title belongs to the navigation controller and the name ending in "root" to the
        // screen inside it, so the delegate's lists and the log cannot be mixed up.
        auto nav = std::make_shared<ui::NavigationController>(std::make_shared<Screen>(std::string(title) + " root", log));
        nav->tabBarItem().setTitle(title);
        navs.push_back(nav);
    }
    tabs->setViewControllers(navs);
    VetoingDelegate delegate;
    // Index 2 is "Now Reading". The plain pointer stays valid because navs holds the controller
    // for the whole test.
    delegate.refused = navs[2].get();
    tabs->setDelegate(&delegate);
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    EXPECT_EQ(0u, tabs->selectedIndex());
    EXPECT_EQ("Get Books", tabs->tabBar().titleAtIndex(1));

    log.clear();
    press(tabs->tabBar().buttonWidgetAtIndex(2));  // refused
    // A refused press changes nothing: the first tab stays selected and no screen gets an
    // appearance call.
    EXPECT_EQ(0u, tabs->selectedIndex());
    EXPECT_TRUE(log.empty());
    press(tabs->tabBar().buttonWidgetAtIndex(1));
    EXPECT_EQ(1u, tabs->selectedIndex());
    EXPECT_EQ(navs[1], tabs->selectedViewController());
    EXPECT_EQ((Log{"Now Reading", "Get Books"}), delegate.asked);
    EXPECT_EQ((Log{"Get Books"}), delegate.selected);
    // A tab's screen loads its view when the tab is first shown.
    EXPECT_EQ((Log{"Library root willDisappear", "Get Books root load", "Get Books root willAppear",
                   "Library root didDisappear", "Get Books root didAppear"}),
              log);
    // Only the selected tab's view is in the content view; the view of the tab that was left has
    // been taken out.
    EXPECT_EQ(&tabs->contentView(), navs[1]->view()->superview().get());
    EXPECT_EQ(nullptr, navs[0]->view()->superview());

    // From code the delegate is not asked, even for the refused tab.
    tabs->setSelectedIndex(2);
    EXPECT_EQ(2u, tabs->selectedIndex());
    // Still the two questions from the two presses above.
    EXPECT_EQ(2u, delegate.asked.size());
    EXPECT_EQ(tabs.get(), navs[2]->tabBarController());

    // Badges show on the tab and go away with no value.
    navs[1]->tabBarItem().setBadgeValue("3");
    // Tab 2 is selected by now, so the badge has to reach the bar from a tab that is not showing.
    EXPECT_EQ("3", tabs->tabBar().badgeTextAtIndex(1));
    EXPECT_EQ("", tabs->tabBar().badgeTextAtIndex(0));
    navs[1]->tabBarItem().setBadgeValue(std::nullopt);
    EXPECT_EQ("", tabs->tabBar().badgeTextAtIndex(1));
    // The delegate is a local of this test, while the window keeps the tabs until TearDown.
    // Clearing the pointer keeps the tabs from calling a destroyed object.
    tabs->setDelegate(nullptr);
}

}  // namespace

namespace {

// Every live controller hears the application's memory warning; a gone one does not.
TEST_F(UiControllerTest, EveryLiveControllerHearsTheMemoryWarning) {
    struct Counting : ui::ViewController {
        int warnings = 0;
        void didReceiveMemoryWarning() override { ++warnings; }
    };
    auto shown = std::make_shared<Counting>();
    auto hidden = std::make_shared<Counting>();
    auto gone = std::make_shared<Counting>();
    auto nav = std::make_shared<ui::NavigationController>(hidden);
    // Pushed before the window shows anything, so the controller below is never the visible one
    // and is reached only because it is alive.
    nav->pushViewController(shown, false);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Drops the last reference before the post. If a destroyed controller were still registered,
    // the post would call into freed memory.
    gone.reset();
    core::NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    // The count must be exactly one: a controller told both by the notification and by its
    // container would show 2. No loop is run, so the post has to deliver before it returns.
    EXPECT_EQ(shown->warnings, 1);
    EXPECT_EQ(hidden->warnings, 1) << "a screen below the top hears it too";
}

}  // namespace
