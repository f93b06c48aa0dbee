/*
 * Stores a tip index in the defaults, asks the tip manager to show a tip, then reads the alert
 * that appears and clicks its GTK buttons. That stored index is the state the tests and the
 * manager share: showing a tip both reads it and moves it on, so a test that shows a tip sets it
 * first. Texts are checked against the tables below, with the usual string table or with one put
 * in its place for the test. The manager is let go on the main loop after its last alert, so tests
 * that care about its lifetime must let the loop run.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "FVTipManager.h"
#include "FolivoDefaults.h"
#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"

namespace {

// The tips' titles and contents as the program's own texts (the localisation keys), 0 to 17.
const std::vector<std::string> kTitles = {
    "Turning Pages",  "Obtaining Content", "Customization",  "Bookmarks",         "Sharing",
    "Downloads",      "Collections",       "Sorting",        "Catalog Search",    "Tap & Hold",
    "Copy",           "Links",             "Screen Brightness", "Tap Directions", "Lock Rotation",
    "Customizable Toolbar", "Cover Art",   "Cover Flow"};

// A map and not a vector because tip 4 has no entry: its key is the short name "Sharing Tip", not
// the text itself. Loops over 0 to 17 must leave out 4, as at() would throw there.
const std::map<int, std::string> kContents = {
    {0, "Turn pages while reading by sliding your finger across the screen or by tapping the sides of the screen. "
        "Tap the center of the screen to access other reading controls."},
    {1, "You can download a wide variety of free and commercial books using the Catalog section of the Get Books "
        "tab."},
    {2, "You can change a book's font, colors, and layout by tapping the center of the screen to show reading "
        "controls, then tapping the gear icon."},
    {3, "Your current position in a book is always saved. Bookmark a page by tapping the upper right corner.  Use "
        "the reading controls' book icon to see all of your bookmarks."},
    {5, "The Downloads section of the Get Books tab lists in-progress and recent book downloads."},
    {6, "Organize your books into custom collections in the Groups section of the Library tab."},
    {7, "Sort book listings by tapping the Edit button and choosing from the sort options that appear."},
    {8, "If a magnifying glass icon appears in the upper-right corner of any Catalog screen, you can search for a "
        "book by title or author name."},
    {9, "While reading, tap and hold any image or text to enter a detail view with additional actions such as "
        "dictionary lookup, highlighting, and sharing."},
    {10, "After using tap and hold to enter detail view, use the standard gestures to zoom in or copy regions of "
         "text."},
    {11, "Tap and hold to follow links in books."},
    {12, "Slide your finger vertically along the page to dim or brighten the screen while reading."},
    {13, "Change the page-turning direction for left and right screen taps by tapping the reading controls' gear "
         "icon and changing the Left Screen Tap and Right Screen Tap preferences."},
    {14, "Prevent the book from rotating when the device is turned by tapping the reading controls' gear icon and "
         "setting the Lock Book Rotation preference."},
    {15, "Customize your reading controls toolbar by tapping its \"...\" icon and then tapping the Edit button in "
         "the following Actions view."},
    {16, "Look up cover art from the internet by tapping the Edit button on a book listing, selecting a book, then "
         "tapping the Cover Image entry."},
    {17, "Rotating your device horizontally while in the Library tab will display the current book listing in "
         "Cover Flow mode."},
};

// std::tolower is undefined for negative values, and the bytes of a UTF-8 text are negative where
// char is signed, so the lambda takes them as unsigned char.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Emitting the signal runs the button's handlers before press() returns, so the caller can check
// their effect on its next line. The ASSERTs leave this helper and not the test that called it.
void press(const std::shared_ptr<ui::AlertView>& alert, int index) {
    ASSERT_TRUE(alert);
    GtkWidget* button = alert->buttonWidgetAtIndex(index);
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button, "clicked");
}

class TipsTest : public ::testing::Test {
protected:
    // Leftover alerts are answered before the defaults are reset, so anything stored by answering
    // them is wiped as well. If the display check fails, gtest skips the test's body but still
    // runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        dismissAll();
        core::UserDefaults::standard().resetForTesting();
        window_ = std::make_shared<ui::Window>();
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        dismissAll();
        // The main bundle is shared by the whole process; a table left in place here would change
        // the texts the next test reads.
        core::Bundle::main().setStringsForTesting(std::nullopt);
        // The manager goes on the next turn after its last alert.
        testsupport::waitUntilIdle();
    }
    // Button 0 is the tip alert's Dismiss, so answering with it brings up no further tip.
    static void dismissAll() {
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    // Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value. A
    // wrong count is recorded as a failure and the test goes on, with null for no alert or the
    // last of several, so callers still check the pointer.
    static std::shared_ptr<ui::AlertView> onlyAlert() {
        auto alerts = ui::AlertView::visibleAlerts();
        EXPECT_EQ(alerts.size(), 1u);
        return alerts.empty() ? nullptr : alerts.back();
    }

    std::shared_ptr<ui::Window> window_;
};

// The index is read back before the button is pressed, which pins down that showing a tip is what
// moves it on. Pressing Dismiss must then leave it as it is.
TEST_F(TipsTest, StoredIndexChoosesTheTipAndTheNextIndexIsStoredAtOnce) {
    struct Row {
        int stored;
        std::string title;
        int after;
    };
    // Index -1 is the welcome and leads to 0. The last tip, 17, stores 18 and not 0, so the wrap
    // happens on the next showing: 18 is out of range, shows tip 0 and stores 1. The values -2 and
    // 1000 take the same path.
    const Row rows[] = {
        {-1, "Tip: Getting Started", 0}, {0, "Tip: Turning Pages", 1},  {16, "Tip: Cover Art", 17},
        {17, "Tip: Cover Flow", 18},     {18, "Tip: Turning Pages", 1}, {-2, "Tip: Turning Pages", 1},
        {1000, "Tip: Turning Pages", 1},
    };
    auto& defaults = FolivoDefaults::sharedDefaults();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        defaults.setTipIndex(row.stored);
        FVTipManager::defaultManager().showTip();
        EXPECT_EQ(defaults.tipIndex(), row.after) << "stored before the alert is answered";
        auto alert = onlyAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), row.title);
        // Asserted, since the titles at indices 0 to 2 are read next.
        ASSERT_EQ(alert->numberOfButtons(), 3);
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Dismiss");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "Show Next Tip");
        EXPECT_EQ(alert->buttonTitleAtIndex(2), "Disable Tips");
        press(alert, FVTipManager::DismissButton);
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "Dismiss closes the alert";
        EXPECT_EQ(defaults.tipIndex(), row.after);
        // Lets this row's manager be released, so that the next row starts with a new one.
        ASSERT_TRUE(testsupport::waitUntilIdle());
    }
}

// Twenty alerts cover the welcome, the 18 tips and the first tip once more, which shows that the
// list wraps to tip 0 and not to -1.
TEST_F(TipsTest, ShowNextTipGoesThroughTheListAndNeverBackToTheWelcome) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    defaults.setTipIndex(-1);
    FVTipManager::defaultManager().showTip();
    std::vector<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto alert = onlyAlert();
        ASSERT_TRUE(alert);
        seen.push_back(alert->title());
        // The twentieth alert stays open, because another press would show tip 1 and store 2.
        // TearDown answers it.
        if (i < 19) press(alert, FVTipManager::ShowNextTipButton);
    }
    std::vector<std::string> expected{"Tip: Getting Started"};
    // The titles pass through the string table as the program's do, so this list holds whichever
    // wording the table gives them.
    for (const auto& t : kTitles) expected.push_back("Tip: " + core::L(t));
    expected.push_back("Tip: " + core::L("Turning Pages"));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(defaults.tipIndex(), 1);
}

TEST_F(TipsTest, TheProgramsOwnTextsAreTheKeys) {
    // A table without tips: the texts themselves show.
    core::Bundle::main().setStringsForTesting(std::map<std::string, std::string>{{"Quit", "Quit"}});
    for (int i = 0; i <= 17; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FVTipManager::tipAtIndex(i, false), kTitles[static_cast<std::size_t>(i)]);
        if (i != 4) EXPECT_EQ(FVTipManager::tipAtIndex(i, true), kContents.at(i));
    }
    // These are the nearest indices outside the range on both sides, since -1 is the welcome and
    // has a text.
    EXPECT_FALSE(FVTipManager::tipAtIndex(18, false));
    EXPECT_FALSE(FVTipManager::tipAtIndex(-2, true));
    // A test entry changes what a tip shows.
    core::Bundle::main().setStringsForTesting(std::map<std::string, std::string>{
        {"Links", "Following links"}, {kContents.at(11), "Click a link to follow it."}, {"Tip: ", "Hint - "}});
    // Tip 11 is "Links". Prefix, title and message are looked up as separate keys, so "Tip: "
    // becomes "Hint - " and the alert reads "Hint - Following links".
    FolivoDefaults::sharedDefaults().setTipIndex(11);
    FVTipManager::defaultManager().showTip();
    auto alert = onlyAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Hint - Following links");
    EXPECT_EQ(alert->message(), "Click a link to follow it.");
}

TEST_F(TipsTest, TheEnglishTableGivesDesktopWording) {
    // The two entries whose keys are names and not texts. A key missing from the table shows as
    // itself, so such a gap would put the bare name in front of the user.
    for (int i : {-1, 4}) {
        auto content = FVTipManager::tipAtIndex(i, true);
        ASSERT_TRUE(content);
        EXPECT_FALSE(content->empty());
        EXPECT_NE(*content, i == -1 ? "Getting Started Tip" : "Sharing Tip") << "a text of ours, not its key";
    }
    EXPECT_NE(FVTipManager::tipAtIndex(-1, true)->find("Folivo"), std::string::npos);
    EXPECT_NE(FVTipManager::tipAtIndex(-1, true)->find("Show Next Tip"), std::string::npos);
    EXPECT_NE(FVTipManager::tipAtIndex(-1, true)->find("http"), std::string::npos);
    EXPECT_NE(FVTipManager::tipAtIndex(4, true)->find("Documents"), std::string::npos);
    EXPECT_NE(FVTipManager::tipAtIndex(17, true)->find("F8"), std::string::npos);
    for (int i = 0; i <= 17; ++i) {
        SCOPED_TRACE(i);
        for (bool content : {false, true}) {
            // Lower case lets one search find "Tap" and "tap" alike. It matches parts of words
            // too, so a new tip with "tape" in it would also fail here.
            std::string text = lower(*FVTipManager::tipAtIndex(i, content));
            EXPECT_EQ(text.find("tap"), std::string::npos) << text;
            EXPECT_EQ(text.find("finger"), std::string::npos) << text;
        }
    }
}

TEST_F(TipsTest, DisableTipsTurnsThemOffAndTheManagerGoesAfterTheCallback) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    defaults.setTipIndex(3);
    FVTipManager::defaultManager().showTip();
    // A weak pointer watches the manager without keeping it alive. existingManager() is asked here
    // and below because defaultManager() would make a new one and hide the release.
    std::weak_ptr<FVTipManager> weak = FVTipManager::existingManager();
    ASSERT_FALSE(weak.expired());
    // Seen from inside the button's callback, right after the manager's own answer.
    struct Watch : ui::AlertViewDelegate {
        std::weak_ptr<FVTipManager> weak;
        ui::AlertViewDelegate* manager = nullptr;
        bool aliveAfterCallback = false;
        void alertViewClickedButtonAtIndex(ui::AlertView& a, int index) override {
            // The manager answers first, so the next line sees whether that answer already
            // destroyed it. Being freed there would pull the object away from under its own
            // running method.
            manager->alertViewClickedButtonAtIndex(a, index);
            aliveAfterCallback = !weak.expired();
        }
    } watch;
    auto alert = onlyAlert();
    ASSERT_TRUE(alert);
    watch.weak = weak;
    // Must be read before setDelegate(); afterwards it would give the watch itself, which would
    // then call itself without end.
    watch.manager = alert->delegate();
    alert->setDelegate(&watch);
    press(alert, FVTipManager::DisableTipsButton);
    EXPECT_TRUE(watch.aliveAfterCallback);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_FALSE(defaults.enableTips());
    // Tip 3 was shown, so 4 was stored; turning tips off does not set the index back.
    EXPECT_EQ(defaults.tipIndex(), 4);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return weak.expired(); }, 10)) << "released on the next turn";
    EXPECT_FALSE(FVTipManager::existingManager());
    FVTipManager::defaultManager();
    EXPECT_TRUE(FVTipManager::existingManager()) << "a later call makes a new manager";
    EXPECT_TRUE(weak.expired());
}

TEST_F(TipsTest, TipAlertPicture) {
    FolivoDefaults::sharedDefaults().setTipIndex(-1);
    FVTipManager::defaultManager().showTip();
    // The picture is of the alert once it has faded in.
    ASSERT_TRUE(core::runMainLoopUntil(
        [] {
            const auto alerts = ui::AlertView::visibleAlerts();
            // An exact comparison works because the fade ends on 1.0 itself.
            return alerts.size() == 1 && alerts.back()->presentationAlpha() == 1.0;
        },
        10));
    ASSERT_TRUE(testsupport::waitUntilSettled(*window_));
    std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/tip-alert.png";
    // A new build tree may not have the folder yet. The picture is compared with nothing; the test
    // asks just that it can be written.
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    ASSERT_TRUE(window_->snapshotPNG(path));
}

}  // namespace
