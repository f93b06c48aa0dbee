// The community's topic list: pages of 30 with "Load 30 More...", its rows, the search with
// its typing delay, failures, sign-in text and the root's timers, against a stand-in REST host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CommunityTestSupport.h"
#include "Settling.h"
#include "RestAndAnswers.h"
#include "TestSupport.h"
#include "feedback/DCFancyDate.h"
#include "feedback/DCLoginViewController.h"
#include "feedback/DCSearchableListViewController.h"
#include "feedback/DCTopicViewController.h"
#include "feedback/GSModelController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

using communitytest::pageOf;
using communitytest::topicJSON;
using communitytest::topicsReply;

// Serves pages of 30 topics out of a total, and whatever a test sets for a search.
class CommunityListTest : public ::testing::Test, public communitytest::CommunityFixture {
protected:
    // A fatal failure here makes gtest skip the test body, so no test touches the window toolkit
    // without a display.
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        // 31 is the smallest total with a second page: page 1 brings 30 topics and the next-page
        // row, page 2 the one left over.
        serveTotal(31);
    }
    // Works each page out from the total, so a test sets one number. With a total of 61, page 3
    // starts at id 61 and holds min(30, 61 - 60) = 1 topic; a page past the end has a count of 0.
    // The total is captured by value because the handler runs long after this call returns.
    void serveTotal(int total) {
        rest.setHandler([total](const testsupport::RecordedRequest& r) {
            testsupport::RecordedReply reply;
            // pageOf gives 0 when the request names no page; such a request is served as page 1.
            const int page = std::max(1, pageOf(r));
            const int first = (page - 1) * 30 + 1;
            const int count = std::max(0, std::min(30, total - (page - 1) * 30));
            // A search gets two topics with a total of 2, so it has no next page. On page 1 their
            // ids are 1001 and 1002, which no total used here reaches, so search rows can't be
            // taken for rows of the whole list.
            reply.body = r.query.find("&q=") != std::string::npos ? topicsReply(1000 + first, 2, 2)
                                                                  : topicsReply(first, count, total);
            return reply;
        });
    }
    // Replaces the handler set before it: from now on every request to the REST host gets this
    // body with status 200, whatever page or search it asks for.
    void serveBody(const std::string& body) {
        rest.setHandler([body](const testsupport::RecordedRequest&) {
            return testsupport::RecordedReply{200, "application/json", body};
        });
    }
    // Asks the list's own cell method instead of looking for a cell on screen, so the row need not
    // be scrolled into view.
    std::shared_ptr<ui::TableViewCell> cellAt(std::size_t row) {
        return list().tableViewCellForRowAtIndexPath(*list().myTableView(), ui::IndexPath{0, row});
    }
    // Gives null when no view has the tag or the view is not a label. The tests use the result at
    // once, so they pass only tags of labels; the icon, tag 5, is an image view in the cell's
    // background and is looked up there.
    static ui::Label* labelOf(ui::TableViewCell& cell, int tag) {
        return dynamic_cast<ui::Label*>(cell.contentView().viewWithTag(tag));
    }
    // The focus may reach the field later on a busy display: the bar's editing calls are
    // made here as the focus would make them (a repeat changes nothing).
    void type(const std::string& text) {
        auto& bar = *list().mySearchBar();
        // A showing Cancel button means that editing has begun, so a second call, such as
        // type("a") and then type("ab"), changes only the text.
        if (!bar.showsCancelButton()) {
            bar.becomeFirstResponder();
            list().searchBarTextDidBeginEditing(bar);
        }
        // Sets the whole text: after type("a"), type("ab") leaves "ab". The list has to hear of
        // the change from the bar itself, as nothing else here starts the search.
        bar.setText(text);
    }
    // Makes the two calls that leaving the field makes, in that order, without waiting for the
    // focus to move. The Cancel button is gone afterwards.
    void endEditing() {
        auto& bar = *list().mySearchBar();
        list().searchBarSearchButtonClicked(bar);
        list().searchBarTextDidEndEditing(bar);
    }
    // The frame the view has when centred between top and bottom of the list's view; x and size
    // stay as they are. In a height of 400, a view 101 high gets y = round(200 - 50.5) = 150.
    // Tests compare against this and subtract the rise they expect.
    ui::Rect centred(ui::View& v) {
        const double h = list().view()->bounds().height();
        ui::Rect f = v.frame();
        return ui::Rect(f.x(), std::round(h / 2 - f.height() / 2), f.width(), f.height());
    }
};

TEST_F(CommunityListTest, PagesOfThirtyWithLoadMore) {
    open();
    ASSERT_TRUE(waitForRows(31));
    auto requests = listRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Compared as one string, so the order of the parameters counts as well as their values.
    EXPECT_EQ(requests[0].path + "?" + requests[0].query,
              "/companies/Folivo/topics.json?sort=recently_active&page=1&limit=30");
    EXPECT_EQ(requests[0].header("Authorization"), "") << "lists are not signed";
    auto& table = *list().myTableView();
    EXPECT_EQ(list().tableViewHeightForRowAtIndexPath(table, ui::IndexPath{0, 0}), 70);
    // Rows 0 to 29 are the topics of page 1, so row 30 is the next-page row. It has the same
    // height as a topic.
    EXPECT_EQ(list().tableViewHeightForRowAtIndexPath(table, ui::IndexPath{0, 30}), 70);
    auto more = cellAt(30);
    EXPECT_EQ(more->reuseIdentifier(), "NextPageCellIdentifier");
    EXPECT_EQ(labelOf(*more, 1)->text(), "Load 30 More...");
    // The toolbar: "Sign In" and the credit, left-aligned.
    EXPECT_EQ(list().loginButton()->title(), "Sign In");
    EXPECT_EQ(list().toolbarLabel()->text(), "Powered by Get Satisfaction");
    EXPECT_EQ(list().toolbarLabel()->textAlignment(), ui::TextAlignment::Left);
    EXPECT_EQ(ui::Application::statusBarStyle(), 2);
    EXPECT_GE(table.scrollIndicatorFlashCount(), 1) << "a page of the whole list flashes the scroll bar";
    EXPECT_FALSE(ui::Application::isNetworkActivityIndicatorVisible());
    // The search bar as the list sets it up.
    auto& bar = *list().mySearchBar();
    EXPECT_EQ(bar.placeholder(), "Search Folivo");
    EXPECT_FALSE(bar.autocorrection());
    EXPECT_FALSE(bar.autocapitalizesSentences());
    EXPECT_FALSE(bar.showsCancelButton());
    // A tint is set but is wholly transparent, which is not the same as having no tint; hence the
    // two checks.
    ASSERT_TRUE(bar.tintColor());
    EXPECT_EQ(bar.tintColor()->alpha, 0.0);
    EXPECT_EQ(bar.frame().height(), 39);
    EXPECT_TRUE(savePicture("feedback-topic-list.png"));

    table.userSelectRow(ui::IndexPath{0, 30});
    // Read before the main loop runs again, so the reply can't have replaced the row yet.
    EXPECT_EQ(labelOf(*cellAt(30), 1)->text(), "Loading...");
    // Waits on the topics and not on the rows: the table has 31 rows before the reply (30 topics
    // and the next-page row) and 31 after it (31 topics), so waitForRows(31) would return at once.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return list().listContent().size() == 31; }, 20));
    EXPECT_EQ(table.numberOfRowsInSection(0), 31u) << "31 topics and no next-page row";
    ASSERT_TRUE(waitForListRequests(2));
    EXPECT_EQ(pageOf(listRequests()[1]), 2);
    EXPECT_EQ(list().listContent().size(), 31u);
    EXPECT_FALSE(list().modelController()->nextPageExists);
    // The two date caches hold one text per topic, so they must grow with each page just as the
    // list does.
    EXPECT_EQ(list().cachedFancyDatesCreated().size(), 31u);
    EXPECT_EQ(list().cachedFancyDatesActivity().size(), 31u);
}

// The boundary case: a full page that is also the last one. A next-page row here would lead to an
// empty page.
TEST_F(CommunityListTest, ExactlyThirtyHasNoLoadMore) {
    serveTotal(30);
    open();
    ASSERT_TRUE(waitForRows(30));
    // Lets work still queued run, so that a row added late would be counted below.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(list().myTableView()->numberOfRowsInSection(0), 30u);
}

TEST_F(CommunityListTest, RowsShowCountsIconsDatesAndAuthor) {
    // No dates, no author and null counts: the row must leave the counts empty and say "Never".
    const std::string talkNulls =
        "{\"id\":4,\"subject\":\"S\",\"style\":\"talk\",\"follower_count\":null,\"reply_count\":null}";
    serveBody("{\"total\":4,\"data\":[" + topicJSON(1, "idea") + "," + topicJSON(2, "praise") + "," +
              topicJSON(3, "gossip") + "," + talkNulls + "]}");
    open();
    ASSERT_TRUE(waitForRows(4));
    // The expected texts come from the same relative-date function as the rows, because they
    // depend on the current time and a fixed text would go stale.
    const std::string created =
        DCFancyDate::relativeTextWithDate(DCFancyDate::dateFromString("2010/05/03 12:00:00 +0200"), false);
    const std::string active =
        DCFancyDate::relativeTextWithDate(DCFancyDate::dateFromString("2010/05/04 09:30:00 +0200"), false);
    // What each row should show. Only the idea row leads with the "mt" count, and "gossip" is a
    // style without an icon. The last row is the one whose counts are null.
    struct Row {
        std::size_t row;
        std::string counts;
        const char* icon;  // null: none
        std::string byline;
    } rows[] = {
        {0, "3 mt, 4 fol, 5 re", "idea", created + " by Author 1"},
        {1, "4 fol, 5 re", "praise", created + " by Author 2"},
        {2, "4 fol, 5 re", nullptr, created + " by Author 3"},
        {3, " fol,  re", "talk", "Never by "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        auto cell = cellAt(r.row);
        EXPECT_EQ(labelOf(*cell, 2)->text(), r.counts);
        EXPECT_EQ(labelOf(*cell, 3)->text(), r.byline);
        EXPECT_EQ(labelOf(*cell, 4)->text(), r.row < 3 ? active : "Never");
        EXPECT_EQ(labelOf(*cell, 4)->textColor(), DCTopicsViewController::kActivityBlue);
        EXPECT_EQ(labelOf(*cell, 4)->textAlignment(), ui::TextAlignment::Right);
        // The icon sits in both backgrounds, and the image differs with the selection, so each is
        // compared with the image for its own state.
        for (bool selected : {false, true}) {
            auto& background = selected ? cell->selectedBackgroundView() : cell->backgroundView();
            ASSERT_TRUE(background);
            auto* icon = dynamic_cast<ui::ImageView*>(background->viewWithTag(5));
            ASSERT_TRUE(icon);
            // For a style without an icon the image view is still there, but empty. There is
            // nothing to compare, so the rest of the round is skipped.
            if (!r.icon) {
                EXPECT_FALSE(icon->image());
                continue;
            }
            ASSERT_TRUE(icon->image());
            EXPECT_TRUE(icon->image().sameAs(*list().iconForStyle(r.icon, selected)));
        }
        for (int tag = 1; tag <= 4; ++tag) EXPECT_EQ(labelOf(*cell, tag)->text().find("(null)"), std::string::npos);
    }
    // White text while a row is selected, its colours back after.
    auto cell = cellAt(0);
    cell->setSelected(true, false);
    EXPECT_EQ(labelOf(*cell, 4)->textColor(), gfx::Color::white());
    cell->setSelected(false, false);
    EXPECT_EQ(labelOf(*cell, 4)->textColor(), DCTopicsViewController::kActivityBlue);
}

TEST_F(CommunityListTest, SearchWaitsForTypingAndRestoresTheWholeList) {
    // 61 topics make pages of 30, 30 and 1. With two pages loaded there are 60 topics and still a
    // next-page row, 61 rows in all.
    serveTotal(61);
    open();
    ASSERT_TRUE(waitForRows(31));
    list().myTableView()->userSelectRow(ui::IndexPath{0, 30});
    ASSERT_TRUE(waitForRows(61));
    // A copy, to compare with the cache once the search has replaced it and ended.
    const auto datesBefore = list().cachedFancyDatesCreated();

    type("a");
    // Far shorter than the typing delay, so the second key must restart the wait. If "a" were
    // searched for as well, its request would take the third place checked below.
    core::runMainLoopFor(0.1);
    // Taken before the key goes in, so the measured wait can come out too long but not too short.
    const gint64 lastKey = g_get_monotonic_time();
    type("ab");
    // Seen no sooner than it came: a search asked for early would be seen early.
    gint64 searchedAt = 0;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // Requests 1 and 2 were the two pages of the whole list; the third is the search.
            if (listRequests().size() < 3) return false;
            searchedAt = g_get_monotonic_time();
            return true;
        },
        20));
    // The clock counts microseconds, hence the factor 1e6. The 0.1 s taken off is slack for timer
    // rounding: with a delay of 1.5 s the search must not be seen before 1.4 s.
    EXPECT_GE(searchedAt - lastKey, static_cast<gint64>((DCSearchableListViewController::kTypingDelay - 0.1) * 1e6))
        << "nothing before 1.5 s after the last key";
    auto search = listRequests()[2];
    EXPECT_EQ(search.query, "sort=recently_active&page=1&limit=30&q=ab");
    ASSERT_TRUE(waitForRows(2));
    EXPECT_EQ(list().cachedFancyDatesCreated().size(), 2u);

    // Clearing asks for nothing; ending the search brings the whole list back.
    type("");
    // Past the typing timer, and past the answer to a request it would have sent.
    ASSERT_TRUE(testsupport::waitPastTimers(DCSearchableListViewController::kTypingDelay + 0.1));
    ASSERT_TRUE(testsupport::answeredAfter(rest.url("/after-the-typing")));
    EXPECT_EQ(listRequests().size(), 3u);
    endEditing();
    ASSERT_TRUE(waitForRows(61));
    // The 61 rows are 60 topics and the next-page row.
    EXPECT_EQ(list().listContent().size(), 60u);
    EXPECT_EQ(list().cachedFancyDatesCreated(), datesBefore);
    EXPECT_EQ(list().cachedFancyDatesActivity().size(), 60u);
    // The next page is the one after the whole list's last.
    list().myTableView()->userSelectRow(ui::IndexPath{0, 60});
    ASSERT_TRUE(waitForListRequests(4));
    // The search was answered with a page 1 of its own. Asking for page 3 shows that the whole
    // list's page count came through it unchanged.
    EXPECT_EQ(pageOf(listRequests()[3]), 3);
    EXPECT_EQ(listRequests()[3].query.find("&q="), std::string::npos);
}

TEST_F(CommunityListTest, ViewsInTheTablesPlaceRiseWhileCancelShows) {
    open();
    ASSERT_TRUE(waitForRows(31));
    auto& bar = *list().mySearchBar();
    // Starts editing without any text to search for, which is enough to bring up Cancel.
    type("");
    ASSERT_TRUE(bar.showsCancelButton());
    // A search that stalls shows the loading view 90 points higher.
    rest.setHandler([](const testsupport::RecordedRequest&) {
        testsupport::RecordedReply reply;
        // With no answer coming, the loading view stays up long enough to be measured.
        reply.stall = true;
        return reply;
    });
    type("x");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return list().isLoading(); }, 10));
    EXPECT_FALSE(list().loadingView()->isHidden());
    EXPECT_TRUE(list().myTableView()->isHidden());
    EXPECT_EQ(list().loadingView()->frame().y(), centred(*list().loadingView()).y() - 90);
    // A failed one shows the error view 68 points higher.
    list().didFinishDownloadingArray(std::nullopt);
    EXPECT_FALSE(list().errorView()->isHidden());
    EXPECT_EQ(list().errorView()->frame().y(), centred(*list().errorView()).y() - 68);
    // The view shown comes down when Cancel goes, and rises again when it comes back.
    endEditing();
    ASSERT_FALSE(bar.showsCancelButton());
    EXPECT_FALSE(list().errorView()->isHidden());
    EXPECT_EQ(list().errorView()->frame().y(), centred(*list().errorView()).y());
    type("x");
    EXPECT_EQ(list().errorView()->frame().y(), centred(*list().errorView()).y() - 68);
}

TEST_F(CommunityListTest, FailuresShowTheErrorOrNoResultsView) {
    // Only a well-formed answer with an empty list means "no results"; an answer without the list
    // counts as a failure. The deep case closes all its 100000 brackets, so it is the nesting that
    // is tested and not a cut-off text.
    struct Case {
        const char* name;
        std::string body;
        bool noResults;
    } cases[] = {
        {"empty data", "{\"total\":0,\"data\":[]}", true},
        {"no data", "{\"total\":3}", false},
        {"array", "[]", false},
        {"deep", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveBody(c.body);
        open();
        // Picked after open(), since each round has a new root with its own views. The reference
        // holds until close().
        ui::View& shown = c.noResults ? *list().noResultsView() : *list().errorView();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !shown.isHidden(); }, 20));
        EXPECT_TRUE(list().myTableView()->isHidden());
        EXPECT_TRUE(list().loadingView()->isHidden());
        EXPECT_EQ(shown.frame().y(), centred(shown).y());
        close();
    }
}

TEST_F(CommunityListTest, ClosedPortShowsErrorAndRetryAsksForPageOneAgain) {
    // The address is read from the user defaults, so it has to be set before open(). Nothing is
    // expected to listen on this local port, so the connection is refused.
    core::UserDefaults::standard().setObject(core::Value("http://127.0.0.1:9"), GSModelController::RESTAddressKey);
    open();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !list().errorView()->isHidden(); }, 20));
    EXPECT_TRUE(savePicture("feedback-topic-list-error.png"));
    core::UserDefaults::standard().setObject(core::Value(rest.base()), GSModelController::RESTAddressKey);
    list().retryButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(waitForRows(31));
    // The first attempt went to the closed port, so the retry is the only request recorded here.
    ASSERT_EQ(listRequests().size(), 1u);
    EXPECT_EQ(pageOf(listRequests()[0]), 1);
}

TEST_F(CommunityListTest, ComingBackFromATopicKeepsThePages) {
    // Three full pages, so that after two of them a next-page row is left at row 60.
    serveTotal(90);
    open();
    ASSERT_TRUE(waitForRows(31));
    list().myTableView()->userSelectRow(ui::IndexPath{0, 30});
    ASSERT_TRUE(waitForRows(61));
    list().myTableView()->userSelectRow(ui::IndexPath{0, 3});
    auto& nav = *root->theNavigationController();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav.viewControllers().size() == 2; }, 10));
    auto page = std::dynamic_pointer_cast<DCTopicViewController>(nav.topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "5 Replies");
    // Ids start at 1, so row 3 is topic 4.
    EXPECT_EQ(page->topicDictionary()["id"].numberAsInteger(), 4);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return page->isAppearing() && testsupport::atRest(*window); }, 10))
        << "the page has slid in";
    nav.popViewControllerAnimated(false);
    // This probe goes out after the return. Once it is answered, a list request set off by the
    // return would be on record too, and the count below can be relied on.
    ASSERT_TRUE(testsupport::answeredAfter(rest.url("/after-the-return")));
    EXPECT_EQ(list().listContent().size(), 60u);
    EXPECT_EQ(listRequests().size(), 2u) << "a loaded list is not asked for again";
    list().myTableView()->userSelectRow(ui::IndexPath{0, 60});
    ASSERT_TRUE(waitForListRequests(3));
    EXPECT_EQ(pageOf(listRequests()[2]), 3);
}

// The screens inside get one "will appear" and one "did appear" per appearance.
class CountingScreen : public ui::ViewController {
public:
    void viewWillAppear(bool) override { ++willAppear; }
    void viewDidAppear(bool) override { ++didAppear; }
    int willAppear = 0, didAppear = 0;
};

TEST_F(CommunityListTest, PushedScreensHearOneAppearanceEach) {
    open();
    ASSERT_TRUE(waitForRows(31));
    auto screen = std::make_shared<CountingScreen>();
    root->theNavigationController()->pushViewController(screen, false);
    // Waits for any appearance and not for exactly one, so that a doubled call shows up as a 2 in
    // the checks below instead of as a timeout.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return screen->didAppear > 0; }, 10));
    EXPECT_EQ(screen->willAppear, 1);
    EXPECT_EQ(screen->didAppear, 1);
}

TEST_F(CommunityListTest, SignInTextSheetAndTokenCleanUp) {
    open();
    ASSERT_TRUE(waitForRows(31));
    // Signed out: the button asks for the sign-in screen.
    int asked = 0;
    auto observer = core::NotificationCenter::defaultCenter().addObserver(
        DCLoginViewController::LoginActionNotification, nullptr, [&](const core::Notification&) { ++asked; });
    list().loginButton()->action()();
    // No main-loop run is needed: the notification arrives while the button's action is still
    // running.
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return std::dynamic_pointer_cast<DCLoginViewController>(root->modalViewController()) != nullptr; }, 10));
    root->dismissModalViewControllerAnimated(false);
    close();

    // Signed in: the person's name, right-aligned, and "Sign Out" asks first.
    signIn("Ann");
    // A request token left from an unfinished sign-in, stored only to see that the next appearance
    // removes it.
    OAToken("rt", "rs").storeInUserDefaultsWithServiceProviderName("GetSatisfaction", "requestToken");
    open();
    ASSERT_TRUE(waitForRows(31));
    // Tells whether a token with this prefix is stored; the two tokens differ only in the prefix.
    auto token = [](const char* prefix) {
        return OAToken::initWithUserDefaultsUsingServiceProviderName("GetSatisfaction", prefix).has_value();
    };
    EXPECT_FALSE(token("requestToken")) << "an appearance that is no return removes the request token";
    EXPECT_TRUE(token("accessToken")) << "somebody is signed in";
    EXPECT_EQ(list().loginButton()->title(), "Sign Out");
    EXPECT_EQ(list().toolbarLabel()->text(), "Ann");
    EXPECT_EQ(list().toolbarLabel()->textAlignment(), ui::TextAlignment::Right);
    list().loginButton()->action()();
    auto sheet = list().signOutSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Are you sure?");
    EXPECT_EQ(sheet->actionSheetStyle(), ui::ActionSheetStyle::BlackTranslucent);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Sign Out");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Cancel");
    EXPECT_TRUE(savePicture("feedback-sign-out-sheet.png"));
    communitytest::press(*sheet, 0);
    EXPECT_FALSE(DCLoginViewController::isSignedIn());
    EXPECT_TRUE(token("accessToken")) << "signing out removes the person only";
    EXPECT_EQ(list().loginButton()->title(), "Sign In");
    close();
    // The next appearance that is no return removes the access token too.
    open();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !token("accessToken"); }, 10));
}

TEST_F(CommunityListTest, TimersDieWithTheRoot) {
    // A starting style other than the community's 2, so that setting it and putting it back can be
    // told apart.
    ui::Application::setStatusBarStyle(0, false);
    open();
    EXPECT_EQ(ui::Application::statusBarStyle(), 2);
    // Held weakly so that the test itself doesn't keep the timer alive past the root.
    std::weak_ptr<core::Timer> check = root->checkStatusBarStyleTimer();
    ASSERT_TRUE(check.lock() && check.lock()->isValid());
    close();
    EXPECT_EQ(ui::Application::statusBarStyle(), 0) << "the style it found comes back";
    ASSERT_TRUE(testsupport::waitPastTimers(DCSatisfactionRemoteViewController::kStatusBarCheckDelay + 0.1));
    EXPECT_EQ(ui::Application::statusBarStyle(), 0) << "no check fires after the root went";

    // A return from the browser: the sign-in screen would come 1.0 s later, but not once the
    // root has gone.
    OAToken("rt", "rs").storeInUserDefaultsWithServiceProviderName("GetSatisfaction", "requestToken");
    open(true);
    // Expired after close() only if nothing else, such as a waiting timer, still owns the root.
    std::weak_ptr<DCSatisfactionRemoteViewController> weakRoot = root;
    ASSERT_TRUE(testsupport::waitUntilIdle());
    close();
    EXPECT_TRUE(weakRoot.expired());
    // Past the sign-in's timer, and past the answer to a request it would have sent.
    ASSERT_TRUE(testsupport::waitPastTimers(DCSatisfactionRemoteViewController::kLaunchLoginDelay + 0.1));
    ASSERT_TRUE(testsupport::answeredAfter(web.url("/after-the-close")));
    // The exchange for an access token is the request that the delayed sign-in would have made.
    for (auto& r : web.requests()) EXPECT_NE(r.path, "/api/access_token");
}

}  // namespace
