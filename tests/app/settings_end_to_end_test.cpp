// The settings screen opened from the Info tab of the running shell, through the real widgets
// and the real web view; pictures of every tab are kept for a person to look at.
#include "BuildConfig.h"
#include "FVColorSwatchView.h"
#include "FVDefaultsColorTableDelegate.h"
#include "FVInfoController.h"
#include "FVLabeledViewTableViewCell.h"
#include "FVLibrary.h"
#include "RestAndAnswers.h"
#include "SimulatedRun.h"
#include "platform/core/NotificationCenter.h"
#include "settings_test_support.h"

namespace {

using settingstest::artifact;

// Adds an emptied container and a cleared shared library to the settings fixture. The base set-up
// runs first, and the library is cleared again after the base tear-down, so a library made by the
// running shell is not left for the next test.
class SettingsEndToEnd : public settingstest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        FVLibrary::setSharedLibrary(nullptr);
        // Comes after the shared library is dropped, so no shared library is left pointing at
        // files that have just been deleted.
        core::Paths::removeAll(core::Paths::containerRoot());
    }
    void TearDown() override {
        SettingsTest::TearDown();
        FVLibrary::setSharedLibrary(nullptr);
    }
};

}  // namespace

// Carries one colour choice through the whole program: tab bar, Info row, settings screen, colour
// list, preview page, Save, stored value. The steps build on one another, so ASSERT stops the test
// wherever a later step would need what is missing.
TEST_F(SettingsEndToEnd, TextColourFromTheInfoTabToTheStore) {
    testsupport::SimulatedRun run;
    run.settle();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !run.delegate->splashView(); }, 10));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    settingstest::dismissOverlays();
    auto tabs = run.delegate->tabController();
    // Info is taken to be the last tab, so a tab added after it would send this test to the wrong
    // screen.
    const std::size_t infoIndex = tabs->viewControllers().size() - 1;
    activate(tabs->tabBar().buttonWidgetAtIndex(infoIndex));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return tabs->selectedIndex() == infoIndex; }, 10));
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->selectedViewController());
    ASSERT_TRUE(nav);
    auto info = std::dynamic_pointer_cast<FVInfoController>(nav->topViewController());
    ASSERT_TRUE(info);
    // The table may not have made its cell yet when the tab is first shown, so the title is read
    // after a wait for the cell itself.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return info->tableView()->cellForRowAtIndexPath({0, 0}); }, 10));
    EXPECT_EQ(info->tableView()->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "Settings");
    info->tableView()->userSelectRow({0, 0});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return info->settingsController() != nullptr; }, 10));
    // The fixture's helpers, such as waitForPreview and pressTab, take no controller. Storing the
    // one the shell opened makes them act on that screen and not on one made by the test.
    controller_ = info->settingsController();
    waitForPreview();
    auto window = run.delegate->window();
    ASSERT_TRUE(testsupport::waitAtRest(*window));
    EXPECT_EQ(controller_->selectedIndex(), 0u) << "General first";
    ASSERT_TRUE(window->snapshotPNG(artifact("settings-general.png")));

    pressTab(1);
    ASSERT_TRUE(testsupport::waitAtRest(*window));
    ASSERT_TRUE(window->snapshotPNG(artifact("settings-appearance.png")));
    // Select "Text Color" as a click would.
    selectRow(1, 2, 1);
    // The list slides in over the table.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return tab(1).isPopupOpen(); }, 10));
    ASSERT_TRUE(testsupport::waitAtRest(*window));
    EXPECT_EQ(tab(1).popupTable()->frame(), tab(1).tableView()->frame()) << "the list covers the table";
    // Nothing has been picked in the list yet, so there is nothing to revert and the left button
    // has no title. The pick below turns it into "Revert".
    EXPECT_EQ(leftTitle(1), "");
    ASSERT_TRUE(tab(1).navigationItem().rightBarButtonItem());
    EXPECT_EQ(tab(1).navigationItem().rightBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Done);
    ASSERT_TRUE(window->snapshotPNG(artifact("settings-appearance-colors.png")));
    // "Red".
    auto* list = dynamic_cast<FVDefaultsColorTableDelegate*>(tab(1).popupDelegate());
    ASSERT_TRUE(list);
    bool found = false;
    // The names are grouped by section, so the two loop counters together are the index path of
    // the row. Both loops check found, which stops the search at the first "Red" and keeps a
    // second selection from being made.
    for (std::size_t s = 0; s < list->names().size() && !found; ++s)
        for (std::size_t r = 0; r < list->names()[s].size() && !found; ++r)
            if (list->names()[s][r] == "Red") {
                tab(1).popupTable()->userSelectRow({s, r});
                found = true;
            }
    ASSERT_TRUE(found);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return leftTitle(1) == "Revert" && eval("getComputedStyle(document.body).color") == "rgb(255, 0, 0)"; }, 10));
    // Repeats the two halves of the awaited condition, so that a timeout shows which half failed
    // and the value it had.
    EXPECT_EQ(leftTitle(1), "Revert");
    EXPECT_EQ(eval("getComputedStyle(document.body).color"), "rgb(255, 0, 0)");
    // The window's picture leaves the web page out; the page itself, in red.
    auto page = controller_->bookPreviewWebView()->snapshotImage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page.writePNG(artifact("settings-preview-red.png")));
    // The right button is Done while the list is open. Pressing it keeps the picked colour as an
    // unsaved change, which is why Cancel and Save appear next.
    ASSERT_TRUE(press(tab(1).navigationItem().rightBarButtonItem()));
    // The list slides away.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return showsCancelAndSave(1) && !tab(1).isPopupOpen(); }, 10));
    ASSERT_TRUE(testsupport::waitAtRest(*window));
    EXPECT_TRUE(showsCancelAndSave(1));
    // Section 2, row 1 is the "Text Color" row selected earlier. Its swatch must already be red
    // here, before Save has written anything to the defaults.
    auto* row = dynamic_cast<FVLabeledViewTableViewCell*>(tab(1).tableView()->cellForRowAtIndexPath({2, 1}));
    ASSERT_TRUE(row);
    auto* swatch = FVDefaultsColorSwatch::swatchIn(row->view().get());
    ASSERT_TRUE(swatch);
    EXPECT_EQ(swatch->swatch()->backgroundColor(), gfx::Color::rgba(1, 0, 0));

    pressTab(2);
    ASSERT_TRUE(testsupport::waitAtRest(*window));
    ASSERT_TRUE(window->snapshotPNG(artifact("settings-layout.png")));
    pressTab(3);
    ASSERT_TRUE(testsupport::waitAtRest(*window));
    ASSERT_TRUE(window->snapshotPNG(artifact("settings-controls.png")));

    // The observers are added just before Save, so what they record comes from saving and not from
    // the earlier picks and tab changes.
    std::vector<std::string> keys;
    int bookStyle = 0;
    const void* styleObject = nullptr;
    auto& center = core::NotificationCenter::defaultCenter();
    auto a = center.addObserver(FolivoDefaults::ChangedNotification, nullptr,
                                [&](const core::Notification& n) { keys.push_back(n.object.string().value_or("")); });
    // This notification carries the defaults object itself as a pointer, while the one above
    // carries the changed key as a string.
    auto b =
        center.addObserver(FolivoDefaults::ChangedBookStyleNotification, nullptr, [&](const core::Notification& n) {
            ++bookStyle;
            styleObject = n.object.pointer();
        });
    // Save is pressed on tab 3 although the colour was changed on tab 1: one press stores the
    // pending change of another tab. Red arrives as "#FF0000", with a single key reported and a
    // single book style notification.
    ASSERT_TRUE(press(tab(3).navigationItem().rightBarButtonItem()));  // Save
    EXPECT_EQ(FolivoDefaults::sharedDefaults().foregroundColorName(), "#FF0000");
    EXPECT_EQ(keys, std::vector<std::string>{"foregroundColorName"});
    EXPECT_EQ(bookStyle, 1);
    EXPECT_EQ(styleObject, &FolivoDefaults::sharedDefaults());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !info->modalViewController(); }, 10)) << "Save dismisses the screen";
    // Lets go of the dismissed screen before the run ends, so the fixture does not keep it alive
    // past its shell.
    controller_.reset();
    run.terminate();
}

// Checks the spinner on both sides of the sample's loading. The first checks follow the showing of
// the window with no wait between, because turning the main loop could let the load finish and the
// spinner stop.
TEST_F(SettingsEndToEnd, ASpinnerTurnsOverThePreviewUntilItsSampleHasLoaded) {
    controller_ = FVDefaultsController::loadFromInterface();
    ASSERT_TRUE(controller_);
    controller_->selectDefaultsTab(1);
    window_ = std::make_shared<ui::Window>();
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
    // The sample is on its way and nothing has drawn: the preview is never an empty page.
    ASSERT_TRUE(controller_->bookPreviewWebView()->isLoading());
    auto* spinner = controller_->previewSpinner();
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(controller_->bookPreview().get(), spinner->superview().get());
    ASSERT_TRUE(window_->snapshotPNG(artifact("settings-preview-loading.png")));
    waitForPreview();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isHidden());
}

TEST_F(SettingsEndToEnd, PopoverSizedScreen) {
    controller_ = FVDefaultsController::loadFromInterface();
    controller_->selectDefaultsTab(1);
    // Builds the window at 320 by 480 instead of the default size, to see the layout squeezed.
    window_ = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 480}});
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
    // Frames and pictures mean little before the window is on the screen, so the test waits for
    // GTK to map it.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_->gtkWindow())); }, 10));
    waitForPreview();
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    EXPECT_EQ(controller_->bookPreview()->frame().size.width, 320) << "the preview follows the tab's width";
    EXPECT_GT(tab(1).tableView()->frame().size.height, 0);
    ASSERT_TRUE(window_->snapshotPNG(artifact("settings-appearance-320x480.png")));
    // A long label beside a switch keeps the size of its neighbours' in the narrow list.
    auto* toggle = dynamic_cast<FVLabeledViewTableViewCell*>(tab(1).tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(toggle);
    EXPECT_EQ("Use Night Theme", toggle->label().text());
    // Allows the label to shrink by at most half a point from its set size to fit beside the
    // switch.
    EXPECT_GE(toggle->label().shownFontSize(), toggle->label().fontSize() - 0.5);
    selectRow(1, 0, 0);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return tab(1).isPopupOpen(); }, 10));
    ASSERT_TRUE(testsupport::waitAtRest(*window_));
    ASSERT_TRUE(window_->snapshotPNG(artifact("settings-themes-320x480.png")));
}
