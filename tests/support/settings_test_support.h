/*
 * Gives each test clean process-wide settings and then drives the real screen through its widgets
 * and delegates. SetUp() resets the state but loads nothing, so a test can still write settings
 * before it calls show(), which creates controller_ and window_. The other helpers mostly reach
 * through controller_ and so need show() first. Those that act on the screen let the main loop go
 * idle before they return, so that a test can check the outcome at once.
 */
#pragma once
// The settings screen in a window of its own, over a fresh settings store, for the tests of
// the screen and its tabs.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unicode/locid.h>

#include <memory>
#include <string>

#include "BuildConfig.h"
#include "FVDefaultsController.h"
#include "FVDefaultsPopupTableDelegate.h"
#include "FVDefaultsTabController.h"
#include "FolivoDefaults.h"
#include "Settling.h"
#include "TestSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"

namespace settingstest {

// Where a test saves a picture for a person to look at.
inline std::string artifact(const std::string& name) {
    // The name may hold folders of its own: "tabs/first.png" also makes artifacts/tabs.
    std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/" + name;
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    return path;
}

inline void dismissOverlays() {
    // Alerts are closed with button 0, sheets with whichever index they name as cancel, both
    // without animation.
    for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    for (const auto& sheet : ui::ActionSheet::visibleSheets())
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // When this fails, the test body is skipped but TearDown() still runs, which is why that
        // checks window_ for null.
        ASSERT_TRUE(testsupport::haveDisplay());
        core::UserDefaults::standard().resetForTesting();
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // Clears whatever an earlier test left at the two picture paths, so that the screen starts
        // without them.
        core::Paths::removeAll(FolivoDefaults::sharedDefaults().backgroundImagePath());
        core::Paths::removeAll(FolivoDefaults::sharedDefaults().inverseBackgroundImagePath());
    }
    void TearDown() override {
        dismissOverlays();
        // The window shares ownership of the controller, so both references have to go before it
        // can be destroyed. That happens while the fixture is still alive, because the dismiss
        // target captures this.
        if (window_) window_->setRootViewController(nullptr);
        controller_.reset();
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }

    // Loads the screen (after the test prepared the store) and shows it on a tab.
    void show(int tab = 0) {
        // A failed ASSERT in here returns only from show(), not from the test; a test that must
        // not go on then checks HasFatalFailure().
        controller_ = FVDefaultsController::loadFromInterface();
        ASSERT_TRUE(controller_);
        controller_->setDismissTarget([this](FVDefaultsController&) { ++dismissals_; });
        controller_->selectDefaultsTab(tab);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(controller_);
        window_->makeKeyAndVisible();
        ASSERT_TRUE(
            core::runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_->gtkWindow())); }, 10));
        waitForPreview();
    }

    // Until the preview's page has loaded and taken its style.
    void waitForPreview() {
        auto& web = *controller_->bookPreviewWebView();
        // Not loading is not enough, as that also holds before a load has begun; the element p2
        // shows that the page's content is there.
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return !web.isLoading() && web.evaluateScript("document.getElementById('p2') ? 'y' : ''") == "y"; },
            20));
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }

    std::string eval(const std::string& script) { return controller_->bookPreviewWebView()->evaluateScript(script); }
    FVDefaultsTabController& tab(int i) { return *controller_->tabRoot(i); }
    // Presses the tab as the user would (through the delegate).
    void pressTab(int i) {
        GtkWidget* button = controller_->tabBar().buttonWidgetAtIndex(static_cast<std::size_t>(i));
        ASSERT_TRUE(button);
        activate(button);
        EXPECT_TRUE(
            core::runMainLoopUntil([&] { return controller_->selectedIndex() == static_cast<std::size_t>(i); }, 10));
    }
    // A GTK button's activation clicks it a moment later, after its pressed look.
    static void activate(GtkWidget* button) {
        bool clicked = false;
        // The handler writes through the address of a local variable, so it is disconnected before
        // this function returns, also when the wait below has timed out.
        const gulong handler =
            g_signal_connect_swapped(button, "clicked", G_CALLBACK(+[](bool* c) { *c = true; }), &clicked);
        gtk_widget_activate(button);
        EXPECT_TRUE(core::runMainLoopUntil([&] { return clicked; }, 10));
        if (GTK_IS_WIDGET(button) && g_signal_handler_is_connected(button, handler))
            g_signal_handler_disconnect(button, handler);
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }
    void selectRow(int t, std::size_t section, std::size_t row) {
        tab(t).tableView()->userSelectRow({section, row});
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }
    // Chooses the row of the open list whose setting is text.
    bool choose(int t, const std::string& text) {
        auto* list = tab(t).popupDelegate();
        auto& table = *tab(t).popupTable();
        if (!list) return false;
        for (std::size_t s = 0; s < table.numberOfSections(); ++s)
            for (std::size_t r = 0; r < table.numberOfRowsInSection(s); ++r)
                if (list->settingAtIndexPath({s, r}) == text) {
                    // Returns at once, since choosing a row may change the list being walked. If
                    // several rows have the same text, the lowest section and then the lowest row
                    // wins.
                    table.userSelectRow({s, r});
                    EXPECT_TRUE(testsupport::waitUntilIdle());
                    return true;
                }
        return false;
    }
    static bool press(const std::shared_ptr<ui::BarButtonItem>& item) {
        // Calls the item's action directly, without a button click; false means that there was
        // nothing to call.
        if (!item || !item->action()) return false;
        item->action()();
        EXPECT_TRUE(testsupport::waitUntilIdle());
        return true;
    }
    std::string leftTitle(int t) {
        auto& item = tab(t).navigationItem();
        if (!item.leftBarButtonItem()) return "";
        // A system item is told by its enum value, as in "system:0", so the answer cannot be
        // mistaken for a plain title; no item at all gives an empty text.
        return item.leftBarButtonItem()->isSystemItem()
                   ? "system:" + std::to_string(static_cast<int>(item.leftBarButtonItem()->systemItem()))
                   : item.leftBarButtonItem()->title();
    }
    bool showsCancelAndSave(int t) {
        auto& item = tab(t).navigationItem();
        // Compares the kinds of the items and not their titles, so the answer does not depend on
        // the language.
        return item.leftBarButtonItem() && item.leftBarButtonItem()->systemItem() == ui::BarButtonSystemItem::Cancel &&
               item.rightBarButtonItem() && item.rightBarButtonItem()->systemItem() == ui::BarButtonSystemItem::Save;
    }

    std::shared_ptr<FVDefaultsController> controller_;
    std::shared_ptr<ui::Window> window_;
    // Raised each time the screen asks to be dismissed; nothing here closes the window in
    // response.
    int dismissals_ = 0;
};

}  // namespace settingstest
