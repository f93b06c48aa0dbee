// Signing in to the community: request token, the browser, access token and "/me", against
// stand-ins for the web host and the REST host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommunityTestSupport.h"
#include "OAuthCheck.h"
#include "RecordingServer.h"
#include "Settling.h"
#include "TestSupport.h"
#include "feedback/DCLoginViewController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

// The entry names come from OAToken itself, so the checks below look where the token class would
// write. The prefix picks the token: "requestToken" or "accessToken".
std::string requestKey(const char* prefix) { return OAToken::keyStorageName("GetSatisfaction", prefix); }
std::string requestSecret(const char* prefix) { return OAToken::secretStorageName("GetSatisfaction", prefix); }
// The stored token as "key/secret" (it lives in the keyring), or "(none)".
std::string storedToken(const char* prefix) {
    // A missing token turns into "(none)", so one string comparison covers both presence and
    // content.
    auto token = OAToken::initWithUserDefaultsUsingServiceProviderName("GetSatisfaction", prefix);
    return token ? token->key + "/" + token->secret : "(none)";
}

// Each test runs the real login screen: the web host answers the token requests, the REST host
// answers "/me", and what would go to the browser lands in opened.
class SignInTest : public ::testing::Test, public communitytest::CommunityHosts {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so nothing below runs without a
        // display.
        ASSERT_TRUE(testsupport::haveDisplay());
        web.setHandler(communitytest::tokenReply);
        // Nulls sit at two depths, avatar at the top and home inside links, so the stored person
        // shows whether both were replaced.
        setPerson("{\"id\":7,\"name\":\"Ann\",\"avatar\":null,\"links\":{\"home\":null}}");
        refresh = core::NotificationCenter::defaultCenter().addObserver(
            DCLoginViewController::LoginTextRefreshNotification, nullptr,
            [this](const core::Notification&) { ++refreshes; });
    }
    // Every REST path gets this same reply, so tests check the recorded path themselves. The body
    // is captured by value because the handler outlives the call.
    void setPerson(const std::string& body) {
        rest.setHandler([body](const testsupport::RecordedRequest&) {
            return testsupport::RecordedReply{200, "text/x-json", body};
        });
    }
    // The flag is set before the screen is presented. With false the screen asks for a request
    // token; with true it exchanges the stored one, or asks for a new one when none is stored.
    std::shared_ptr<DCLoginViewController> present(bool returned) {
        auto login = std::make_shared<DCLoginViewController>();
        login->setDidReturnFromSafari(returned);
        presenter->presentModalViewController(login, false);
        return login;
    }

    core::ObserverToken refresh;
    int refreshes = 0;
};

TEST_F(SignInTest, RequestTokenBrowserAccessTokenAndPerson) {
    // A: the request token, signed with the consumer alone.
    auto login = present(false);
    // The button stays hidden until the request token is in, so its appearance marks the end of
    // step A.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !login->button()->isHidden(); }, 20));
    EXPECT_FALSE(login->noteLabel()->isHidden());
    EXPECT_FALSE(login->instructionsImageView()->isHidden());
    EXPECT_EQ(login->noteLabel()->text(), "After signing in, you\nwill automatically return here.");
    auto requests = web.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/request_token");
    EXPECT_EQ(oauthItem(requests[0], "oauth_signature_method"), "HMAC-SHA1");
    // No token exists yet: the item is empty, and the signature is checked against an empty
    // OAToken.
    EXPECT_EQ(oauthItem(requests[0], "oauth_token"), "");
    EXPECT_TRUE(signatureMatches(requests[0], web.base(), OAConsumer{"ck", "cs"}, OAToken()));
    EXPECT_EQ(storedString(requestKey("requestToken")), "(none)") << "never in the settings file";
    EXPECT_EQ(storedString(requestSecret("requestToken")), "(none)");
    EXPECT_EQ(storedToken("requestToken"), "rt/rs");
    // Kept in the build tree for a person to look at.
    EXPECT_TRUE(savePicture("feedback-sign-in.png"));

    // B: the browser gets the authorisation page.
    login->button()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], web.base() + "/api/authorize?oauth_token=rt");
    presenter->dismissModalViewControllerAnimated(false);

    // C and D, after the return link.
    login = present(true);
    // The screen is a new object, so the request token can reach it through storage alone. The
    // refresh notification marks the end of both the exchange and the "/me" request.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return refreshes == 1; }, 20));
    requests = web.requests();
    // The recorded list is cumulative: index 0 is still step A's request and index 1 is the
    // exchange.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/api/access_token");
    EXPECT_EQ(oauthItem(requests[1], "oauth_token"), "rt");
    EXPECT_TRUE(signatureMatches(requests[1], web.base(), OAConsumer{"ck", "cs"}, OAToken("rt", "rs")));
    EXPECT_EQ(storedString(requestKey("accessToken")), "(none)") << "never in the settings file";
    EXPECT_EQ(storedString(requestSecret("accessToken")), "(none)");
    // The exchange uses the request token up: it is gone once the access token is stored.
    EXPECT_EQ(storedToken("requestToken"), "(none)");
    EXPECT_EQ(storedToken("accessToken"), "at/as");
    auto me = rest.requests();
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].method, "GET");
    EXPECT_EQ(me[0].path, "/me");
    EXPECT_EQ(me[0].header("Accept"), "text/x-json");
    // Unlike the token requests, "/me" is signed with PLAINTEXT, where the signature is the two
    // secrets joined by "&": consumer "cs" and token "as" give "cs&as".
    EXPECT_EQ(oauthItem(me[0], "oauth_signature_method"), "PLAINTEXT");
    EXPECT_EQ(oauthItem(me[0], "oauth_signature"), "cs&as");
    const core::Value person = core::UserDefaults::standard().objectForKey(DCLoginViewController::AccountKey);
    EXPECT_EQ(person,
              core::Value(core::Dictionary{{"id", core::Value(7.0)},
                                           {"name", core::Value("Ann")},
                                           {"avatar", core::Value("")},
                                           {"links", core::Value(core::Dictionary{{"home", core::Value("")}})}}))
        << "nulls become \"\" at every depth";
    EXPECT_TRUE(DCLoginViewController::isSignedIn());
    // Closing may come after the notification, so it gets a wait of its own.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !presenter->modalViewController(); }, 10)) << "the screen closes";
}

// Four replies without a usable id: an array, an object lacking it, text that is not JSON, and
// nothing at all.
TEST_F(SignInTest, APersonReplyWithoutAnIdIsNoSignIn) {
    core::UserDefaults::standard().setObject(core::Value("rt"), requestKey("requestToken"));
    core::UserDefaults::standard().setObject(core::Value("rs"), requestSecret("requestToken"));
    for (const std::string body : {"[]", "{\"name\":\"nobody\"}", "<html>", ""}) {
        SCOPED_TRACE(body);
        setPerson(body);
        core::UserDefaults::standard().setObject(core::Value("rt"), requestKey("requestToken"));
        core::UserDefaults::standard().setObject(core::Value("rs"), requestSecret("requestToken"));
        // Requests add up over the rounds, so the wait is relative: the second round starts at 1
        // and waits for 2.
        const std::size_t before = rest.requests().size();
        auto login = present(true);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return rest.requests().size() == before + 1; }, 20));
        // The spinner stops once the reply has been read.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !login->spinner()->isAnimating(); }, 10));
        // The checks below are for things that must not happen, so pending work is drained first;
        // otherwise they could pass too early.
        ASSERT_TRUE(testsupport::waitUntilIdle());
        EXPECT_FALSE(DCLoginViewController::isSignedIn());
        EXPECT_EQ(refreshes, 0);
        EXPECT_EQ(presenter->modalViewController(), login) << "the screen stays open";
        EXPECT_FALSE(login->spinner()->isAnimating());
        // The screen stays open after a bad reply, so it is dismissed here to let the next round
        // present its own.
        presenter->dismissModalViewControllerAnimated(false);
    }
}

// Returning without a stored request token falls back to step A: the one request goes to
// request_token, not to access_token.
TEST_F(SignInTest, NoRequestTokenOnReturnAsksForANewOne) {
    auto login = present(true);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !login->button()->isHidden(); }, 20));
    auto requests = web.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/request_token");
}

}  // namespace
