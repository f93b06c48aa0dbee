// The Info tab in the running shell: its rows, the version and book count around them, and
// the screens they open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RestAndAnswers.h"
#include "BuildConfig.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVDefaultsController.h"
#include "FVInfoController.h"
#include "FVLibrary.h"
#include "FVWebBrowserController.h"
#include "FolivoAppDelegate.h"
#include "FolivoAppState.h"
#include "LoopbackServer.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "feedback/DCSatisfactionRemoteViewController.h"
#include "library_files_test_support.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Image.h"
#include "platform/media/MoviePlayerViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WebView.h"

namespace {

using testsupport::SimulatedRun;

// What the table shows now: its header and footer titles and its rows' texts.
std::vector<std::string> shownTexts(const ui::TableView& table) {
    // Titles are gathered before rows, so the result is not in screen order: the version and the
    // book count both stand before "Settings". RowsVersionAndBookCount compares the whole vector
    // and depends on this order.
    std::vector<std::string> texts = table.visibleSectionTitles();
    for (auto* cell : table.visibleCells()) texts.push_back(cell->textLabel()->text());
    return texts;
}
// Matches a whole title or row text, never a part of one, so "Library: 1 Books" is not found in a
// table that shows "Library: 12 Books".
bool shows(const ui::TableView& table, const std::string& text) {
    auto texts = shownTexts(table);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The tests reach the screens through run_ and its delegate at each call. Row choices and touches
// go in through the views, and the tests then look at what is presented over the tabs or pushed on
// the Info tab's stack.
class InfoTabTest : public testsupport::EmptyLibraryRunTest {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it. The remaining imports
    // are skipped and the test goes on, to fail later on the book count.
    void importBooks(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "book" + std::to_string(serial_);
            ASSERT_TRUE(importBook(name, "Author"));
        }
    }
    ui::TabBarController& tabs() { return *run_->delegate->tabController(); }
    ui::NavigationController& infoNav() {
        return *std::dynamic_pointer_cast<ui::NavigationController>(
            tabs().viewControllers()[FolivoAppDelegate::InfoTab]);
    }
    // Takes the bottom of the navigation stack, not its top, so the info controller comes back
    // even when another screen is pushed over it. The checks here are not fatal and the result can
    // be null, so a caller that needs it asserts first.
    std::shared_ptr<FVInfoController> showInfo() {
        tabs().setSelectedIndex(FolivoAppDelegate::InfoTab);
        auto info = std::dynamic_pointer_cast<FVInfoController>(infoNav().viewControllers().front());
        // The test of info comes first because the predicate dereferences it.
        EXPECT_TRUE(info && core::runMainLoopUntil([&] { return info->isAppearing(); }, 10)) << "the Info tab shows";
        EXPECT_TRUE(testsupport::waitUntilIdle());
        return info;
    }
    // Waits for the table to show the texts (its rows are made after a layout).
    bool tableShows(FVInfoController& info, const std::string& text) {
        // The texts are read afresh at each check, so a reload during the wait is noticed. False
        // means the text did not turn up before the limit.
        return core::runMainLoopUntil([&] { return shows(*info.tableView(), text); }, 10);
    }
    // Modal screens are looked up on the tab bar controller, not on the info controller. Null
    // means nothing is presented, which is how the tests recognise that a screen has closed.
    std::shared_ptr<ui::ViewController> presented() { return tabs().modalViewController(); }
};

// Waits for the book count before comparing the complete list, since the rows do not exist until
// the table has been laid out.
TEST_F(InfoTabTest, RowsVersionAndBookCount) {
    importBooks(12);
    auto info = showInfo();
    ASSERT_TRUE(info);
    ASSERT_TRUE(tableShows(*info, "Library: 12 Books"));
    EXPECT_EQ(shownTexts(*info->tableView()),
              (std::vector<std::string>{"Folivo 3.0", "Library: 12 Books", "Settings", "Online Help", "Credits"}));
    auto& table = *info->tableView();
    // These two are fatal because the loop below indexes rows by the same count.
    ASSERT_EQ(table.numberOfSections(), 1u);
    ASSERT_EQ(table.numberOfRowsInSection(0), 3u);
    const std::vector<std::string> rows = {"Settings", "Online Help", "Credits"};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Asks for each cell by its index path, which ties the text to its row number.
        // SettingsOnlineHelpAndCredits selects rows 0, 1 and 2 by those numbers.
        auto* cell = table.cellForRowAtIndexPath(ui::IndexPath{0, r});
        ASSERT_TRUE(cell) << r;
        EXPECT_EQ(cell->textLabel()->text(), rows[r]);
        EXPECT_EQ(cell->reuseIdentifier(), "InfoTableCell");
        EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    EXPECT_FALSE(table.isScrollEnabled());
    EXPECT_EQ(info->watchLabel()->text(), "Watch Online Intro Video");
    EXPECT_TRUE(info->moviePlayerWebView()->isHidden());
    EXPECT_TRUE(info->overlay()->isHidden());

    // Kept in the build tree for a person to look at.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return testsupport::atRest(*run_->delegate->window()); }, 10));
    // Resting and settling both come before the snapshot, so that the picture does not catch the
    // window halfway through a change.
    ASSERT_TRUE(testsupport::waitUntilSettled(*run_->delegate->window()));
    std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/info-tab.png";
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    ASSERT_TRUE(run_->delegate->window()->snapshotPNG(path));
    // The picture is read back from the file just written, so the tab bar check also covers the
    // saved artifact.
    auto picture = gfx::Image::fromFile(path);
    ASSERT_TRUE(picture);
    EXPECT_EQ(testsupport::tabBarProblems(picture, tabs().viewControllers().size(), FolivoAppDelegate::InfoTab), "");

    // An import while another tab shows is counted when the Info tab comes back.
    tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
    // The switch to the Library tab has to be finished before the import, otherwise the book could
    // be counted while the Info tab is still the one showing.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    importBooks(1);
    showInfo();
    // Twelve books and one more make 13. The controller from the first visit is used again, so the
    // same table must have refreshed its count.
    EXPECT_TRUE(tableShows(*info, "Library: 13 Books"));
}

// The bundle translates "Library", "Books" and the header's format. The count line follows the
// table, while the header stays "Folivo 3.0" although a translation for "Folivo %@" is there, so
// that format is not looked up.
TEST_F(InfoTabTest, TranslatedWordsButNotTheFormats) {
    // A bundle of our own whose table translates the words and the header's format.
    const std::string original = core::Bundle::main().resourcePath();
    testsupport::TempDir bundle;
    core::Paths::createDirectories(bundle.file("en.lproj"));
    testsupport::writeFile(
        bundle.file("en.lproj/Localizable.strings"),
        "\"Library\" = \"Bibliothek\";\n\"Books\" = \"Bücher\";\n\"Folivo %@\" = \"Folivo Version %@\";\n");
    core::Bundle::main().setResourcePathForTesting(bundle.path());
    // Clearing the strings after changing the path makes the bundle read its table again. In the
    // other order the old words could be loaded again before the new path is set.
    core::Bundle::main().setStringsForTesting(std::nullopt);
    importBooks(2);
    auto info = showInfo();
    // Asks the table for its titles again, in case they were made with the earlier words.
    info->tableView()->reloadData();
    EXPECT_TRUE(tableShows(*info, "Bibliothek: 2 Bücher"));
    EXPECT_TRUE(shows(*info->tableView(), "Folivo 3.0"));
    // The main bundle is shared by the whole process, so path and strings are put back for the
    // tests that follow. The checks above are EXPECTs, which let the test reach these lines after
    // a mismatch. The temporary directory is still there until the function ends.
    core::Bundle::main().setResourcePathForTesting(original);
    core::Bundle::main().setStringsForTesting(std::nullopt);
}

// Walks through the three rows in order. Each modal screen must be gone before the next row is
// selected, because presented() tells one screen from another only by its class.
TEST_F(InfoTabTest, SettingsOnlineHelpAndCredits) {
    auto info = showInfo();
    ASSERT_TRUE(tableShows(*info, "Credits"));
    auto& table = *info->tableView();

    // Settings: presented over the window, closed by its own dismissal.
    table.userSelectRow(ui::IndexPath{0, 0});
    auto settings = std::dynamic_pointer_cast<FVDefaultsController>(presented());
    ASSERT_TRUE(settings);
    settings->cancelAction();
    // Dismissal takes turns of the main loop, so the test waits for it instead of checking right
    // after the action.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !presented(); }, 10));

    // Online Help: the community with the program's keys, not returned from the browser.
    table.userSelectRow(ui::IndexPath{0, 1});
    auto community = std::dynamic_pointer_cast<DCSatisfactionRemoteViewController>(presented());
    ASSERT_TRUE(community);
    EXPECT_EQ(DCOAuthParams::sharedParams().key(), "k4w9tz2hq7mb");
    EXPECT_EQ(DCOAuthParams::sharedParams().secret(), "p2r2cj5nj6da8hh4cq5fo6nr2na1qj3r");
    EXPECT_EQ(community->companyKey(), "Folivo");
    EXPECT_EQ(community->companyName(), "Folivo");
    // False here and true in the return link test: the flag tells a community opened from the row
    // from one opened by the link.
    EXPECT_FALSE(community->didReturnFromSafari());
    community->doneAction();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !presented(); }, 10));

    // With the settings open, the community replaces them at once.
    table.userSelectRow(ui::IndexPath{0, 0});
    ASSERT_TRUE(std::dynamic_pointer_cast<FVDefaultsController>(presented()));
    info->presentGetSatisfactionController(false);
    // No main loop turn lies between the call and this check, so the settings must already have
    // given way to the community when the call returns.
    EXPECT_TRUE(std::dynamic_pointer_cast<DCSatisfactionRemoteViewController>(presented()));
    std::dynamic_pointer_cast<DCSatisfactionRemoteViewController>(presented())->doneAction();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !presented(); }, 10));

    // Credits: a browser page with the credits resource.
    table.userSelectRow(ui::IndexPath{0, 2});
    // Credits are pushed on the Info tab's own stack and not presented, hence topViewController
    // and not presented().
    auto browser = std::dynamic_pointer_cast<FVWebBrowserController>(infoNav().topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->title(), "Folivo Credits");
    EXPECT_EQ(browser->html(), testsupport::readFile(*core::Bundle::main().pathForResource("credits", "xhtml")));
    auto* page = browser->webView();
    ASSERT_TRUE(page);
    // The scripts below read the document, so the page has to finish loading first.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !page->isLoading(); }, 10));
    EXPECT_EQ(page->evaluateScript("document.querySelector('h1').textContent"), "Folivo");
    EXPECT_NE(page->evaluateScript("document.body.textContent").find("SQLite"), std::string::npos);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return testsupport::atRest(*run_->delegate->window()); }, 10));
    EXPECT_TRUE(testsupport::waitUntilSettled(*run_->delegate->window()));
    std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/info-credits.png";
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    EXPECT_TRUE(run_->delegate->window()->snapshotPNG(path));
}

// Starts from the Library tab, so the selected tab read below can only be Info if the link changed
// it.
TEST_F(InfoTabTest, ReturnLinkOpensTheCommunityOnlyOverTheInfoRoot) {
    auto info = showInfo();
    tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
    EXPECT_TRUE(run_->delegate->applicationHandleOpenURL(run_->app, "folivo://getsatisfaction"));
    EXPECT_EQ(FolivoAppState::sharedState().selectedTab(), FolivoAppDelegate::InfoTab);
    auto community = std::dynamic_pointer_cast<DCSatisfactionRemoteViewController>(presented());
    ASSERT_TRUE(community);
    EXPECT_TRUE(community->didReturnFromSafari());
    community->doneAction();
    // Fatal, because a community left open here would spoil the check at the end that nothing is
    // presented.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !presented(); }, 10));

    // With the credits pushed, the link does nothing.
    showInfo();
    info->tableView()->userSelectRow(ui::IndexPath{0, 2});
    ASSERT_TRUE(std::dynamic_pointer_cast<FVWebBrowserController>(infoNav().topViewController()));
    run_->delegate->applicationHandleOpenURL(run_->app, "folivo://getsatisfaction");
    // No wait is needed: in the first half the community was already presented when the call
    // returned, so one opened by this link would be seen here.
    EXPECT_FALSE(presented());
}

// The address is read from the user defaults when the video area is tapped. Each case therefore
// stores its address first, taps, and clears the alerts it caused before the next one.
TEST_F(InfoTabTest, IntroductionVideo) {
    testsupport::Server server;
    server.set("/intro.mp4", {200, "video/mp4", "not really a movie"});
    auto info = showInfo();
    // A tap is a touch that begins and ends at the same point. It is sent to the video area
    // itself, so the gesture recognition is part of the test.
    auto tap = [&] {
        FVGestureView::Touch touch{1, {40, 40}, {40, 40}, 1};
        info->videoArea()->touchesBegan({touch});
        info->videoArea()->touchesEnded({touch});
    };
    core::UserDefaults::standard().setObject(core::Value(server.url("/intro.mp4").absoluteString()),
                                             FVInfoController::IntroVideoAddressKey);
    tap();
    auto player = std::dynamic_pointer_cast<media::MoviePlayerViewController>(presented());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->moviePlayer().url(), server.url("/intro.mp4").absoluteString());
    // Whether it plays depends on the codecs; either way it ends and closes itself.
    player->moviePlayer().stop();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !presented(); }, 10));
    // Playback of the fake movie may have raised an alert. It is cleared so that the count of one
    // below belongs to the closed port.
    dismissAlerts();

    // A closed port: "Error!" and the player closes.
    core::UserDefaults::standard().setObject(core::Value("http://127.0.0.1:9/intro.mp4"),
                                             FVInfoController::IntroVideoAddressKey);
    tap();
    // The player is up first even though nothing can be loaded, since the failure arrives only
    // later through the main loop.
    ASSERT_TRUE(std::dynamic_pointer_cast<media::MoviePlayerViewController>(presented()));
    // The limit is 30 here and 10 elsewhere, as the player closes only after the connection has
    // failed.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !presented(); }, 30));
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Error!");
    // The message is only required to be there, since its wording is left to whatever reports the
    // failure.
    EXPECT_FALSE(alerts[0]->message().empty());
    dismissAlerts();

    // No address at all: the same alert, no player.
    core::UserDefaults::standard().setObject(core::Value(""), FVInfoController::IntroVideoAddressKey);
    tap();
    // Both checks follow the tap with no wait between them, so the alert must be up as soon as the
    // touch has been handled.
    EXPECT_FALSE(presented());
    alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Error!");
}

}  // namespace
