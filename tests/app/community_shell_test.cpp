// The community in the running shell: "Online Help" opens it over the Info tab, and signing in
// goes through the desktop browser and back through the shell's return link.
#include <gtest/gtest.h>

#include <string>

#include "CommunityTestSupport.h"
#include "FVInfoController.h"
#include "FolivoAppDelegate.h"
#include "OAuthCheck.h"
#include "RecordingServer.h"
#include "Settling.h"
#include "SimulatedRun.h"
#include "feedback/DCLoginViewController.h"
#include "feedback/DCSatisfactionRemoteViewController.h"
#include "feedback/GSModelController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace {

// Runs the shell's sign-in round trip against two local recording servers, one standing for the
// website that hands out tokens and one for the REST service. SetUp points the app's stored
// addresses at them and catches outgoing links in a list, so no real browser opens. The test then
// plays the browser's part itself by handing the return link to the delegate. The helpers look up
// the current screens from the tab controller at each call, because the return link puts a new
// community controller in place of the old one.
class CommunityShellTest : public testsupport::EmptyLibraryRunTest {
protected:
    void SetUp() override {
        EmptyLibraryRunTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // lines below would run on after a failed start.
        if (HasFatalFailure()) return;
        auto& defaults = core::UserDefaults::standard();
        defaults.setObject(core::Value(web.base()), GSModelController::WebAddressKey);
        defaults.setObject(core::Value(rest.base()), GSModelController::RESTAddressKey);
        web.setHandler(communitytest::tokenReply);
        rest.setHandler([](const testsupport::RecordedRequest& r) {
            testsupport::RecordedReply reply;
            // Only "/me" gets the user "Ann"; any other path gets the topics reply, so a wrong
            // path is not refused here and the test has to check paths itself.
            reply.body = r.path == "/me" ? "{\"id\":7,\"name\":\"Ann\",\"avatar\":null,\"links\":{\"home\":null}}"
                                         : communitytest::topicsReply(1, 30, 31);
            return reply;
        });
        ui::Application::setOpenURLHookForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so it has to be cleared before the fixture is destroyed.
        ui::Application::setOpenURLHookForTesting(nullptr);
        if (auto shown = tabs().modalViewController()) tabs().dismissModalViewControllerAnimated(false);
        EmptyLibraryRunTest::TearDown();
    }
    ui::TabBarController& tabs() { return *run_->delegate->tabController(); }
    std::shared_ptr<FVInfoController> showInfo() {
        tabs().setSelectedIndex(FolivoAppDelegate::InfoTab);
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs().viewControllers()[FolivoAppDelegate::InfoTab]);
        auto info = nav ? std::dynamic_pointer_cast<FVInfoController>(nav->viewControllers().front()) : nullptr;
        // The check on info comes first so that the wait cannot dereference null. EXPECT does not
        // stop the helper, so callers must still assert on the result.
        EXPECT_TRUE(info && core::runMainLoopUntil([&] { return info->isAppearing(); }, 10)) << "the Info tab shows";
        EXPECT_TRUE(testsupport::waitUntilIdle());
        return info;
    }
    std::shared_ptr<DCSatisfactionRemoteViewController> community() {
        return std::dynamic_pointer_cast<DCSatisfactionRemoteViewController>(tabs().modalViewController());
    }
    // Null when no community is shown as well as when no sign-in screen lies over it.
    std::shared_ptr<DCLoginViewController> signInScreen() {
        auto root = community();
        return root ? std::dynamic_pointer_cast<DCLoginViewController>(root->modalViewController()) : nullptr;
    }

    testsupport::RecordingServer web;
    testsupport::RecordingServer rest;
    std::vector<std::string> opened;
};

TEST_F(CommunityShellTest, OnlineHelpThenSignInThroughTheBrowser) {
    auto info = showInfo();
    ASSERT_TRUE(info);
    // Another modal screen goes first, at once.
    tabs().presentModalViewController(std::make_shared<ui::ViewController>(), false);
    info->tableView()->userSelectRow(ui::IndexPath{0, 1});
    auto root = community();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->companyKey(), "Folivo");
    EXPECT_FALSE(root->didReturnFromSafari());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return root->topicsViewController()->listContent().size() == 30; }, 20));
    auto requests = rest.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path + "?" + requests[0].query,
              "/companies/Folivo/topics.json?sort=recently_active&page=1&limit=30");
    EXPECT_EQ(requests[0].header("Authorization"), "");

    // "Sign In": the sign-in screen over the community asks for a request token.
    root->topicsViewController()->loginButton()->action()();
    // The screen is looked up at each poll, as it may not be up at first.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return signInScreen() && !signInScreen()->button()->isHidden(); }, 20));
    ASSERT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(web.requests()[0].path, "/api/request_token");
    EXPECT_EQ(oauthItem(web.requests()[0], "oauth_signature_method"), "HMAC-SHA1");
    // Signed with an empty token, since none has been issued at this point.
    EXPECT_TRUE(signatureMatches(web.requests()[0], web.base(), OAConsumer{"k4w9tz2hq7mb", "p2m8xq4vn6tr0wz3ks5ld9hy1cj7fb4g"},
                                 OAToken()));
    signInScreen()->button()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], web.base() + "/api/authorize?oauth_token=rt");

    // The browser sends the user back through the return link.
    const gint64 returnedAt = g_get_monotonic_time();
    // The link carries no token; the "rt" expected in the access request below must have been kept
    // from the first leg.
    EXPECT_TRUE(run_->delegate->applicationHandleOpenURL(run_->app, "folivo://getsatisfaction"));
    auto returned = community();
    ASSERT_TRUE(returned);
    // The test still holds root here, so the new controller cannot have reused its address.
    EXPECT_NE(returned, root);
    EXPECT_TRUE(returned->didReturnFromSafari());
    root.reset();
    // Seen no sooner than it came: an access token asked for early would be seen early.
    gint64 askedAt = 0;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            if (!askedAt && web.requests().size() >= 2) askedAt = g_get_monotonic_time();
            return DCLoginViewController::isSignedIn();
        },
        20));
    // Times are in microseconds: a delay of 1 second gives a bound of 900,000. If no second
    // request was seen, askedAt stays 0 and this fails.
    EXPECT_GE(askedAt - returnedAt, static_cast<gint64>((DCSatisfactionRemoteViewController::kLaunchLoginDelay - 0.1) * 1e6))
        << "the access token waits a second";
    // Exactly two: coming back must not ask for another request token.
    ASSERT_EQ(web.requests().size(), 2u);
    EXPECT_EQ(web.requests()[1].path, "/api/access_token");
    EXPECT_EQ(oauthItem(web.requests()[1], "oauth_token"), "rt");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !signInScreen(); }, 10)) << "the sign-in screen closes";
    auto& list = *returned->topicsViewController();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return list.loginButton()->title() == "Sign Out"; }, 10));
    // Read without a further wait, so the name from "/me" must be in place once the button says
    // "Sign Out".
    EXPECT_EQ(list.toolbarLabel()->text(), "Ann");
    EXPECT_EQ(list.toolbarLabel()->textAlignment(), ui::TextAlignment::Right);
}

}  // namespace
