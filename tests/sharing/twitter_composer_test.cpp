// The short-message composer that posts by itself, against a stand-in status address on this
// machine: the signed form it sends, what each reply does, the keychain item it keeps, and
// its characters count.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Artifacts.h"
#include "CommunityTestSupport.h"
#include "FVKeychainAccount.h"
#include "FVTwitterComposerController.h"
#include "LoopbackServer.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/sec/FileKeychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

// Runs the composer in a real window against a loopback server, with the keychain in a temporary
// folder and the status address taken from the settings.
class TwitterComposer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        // Put in place before the composer is made, so the names and passwords typed here go to a
        // file in dir_ and not to the user's keychain.
        sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(dir_.file("keychain.plist")));
        setAddress(server_.base());
        composer_ = std::make_shared<FVTwitterComposerController>();
        composer_->setMessage("Tom & Jerry #1 +x");
        // Records who asked to be dismissed. A successful post must pass the composer itself; a
        // failed one must not call this at all.
        composer_->setDismissAction([this](const void* sender) { dismissedBy_.push_back(sender); });
        window_ = std::make_shared<ui::Window>();
        // The Tweet button lives in the navigation item, so the composer is shown inside a
        // navigation controller.
        window_->setRootViewController(std::make_shared<ui::NavigationController>(composer_));
        window_->makeKeyAndVisible();
        ASSERT_TRUE(testsupport::waitUntilShown(*window_));
    }
    void TearDown() override {
        // Alerts are not owned by the fixture, so one left open by a failed test would be found by
        // the next test's alert().
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        window_.reset();
        composer_.reset();
        core::UserDefaults::standard().removeObject("twitterStatusAddress");
        sec::Keychain::setSharedForTesting(nullptr);
    }
    static void setAddress(const std::string& base) {
        core::UserDefaults::standard().setObject(core::Value(base), "twitterStatusAddress");
    }
    // Typed into a field as the user types: the field posts its change.
    static void type(ui::TextField& field, const std::string& text) {
        // GTK emits the entry's change signal for this call, so the composer reacts just as it
        // does to typing.
        gtk_editable_set_text(GTK_EDITABLE(field.entryWidget()), text.c_str());
    }
    // Null while the composer offers no button, which tests use to check that both fields are
    // needed.
    std::shared_ptr<ui::BarButtonItem> tweet() const { return composer_->navigationItem().rightBarButtonItem(); }
    std::shared_ptr<ui::AlertView> alert() const {
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.front();
    }

    testsupport::TempDir dir_;
    testsupport::Server server_;
    std::shared_ptr<FVTwitterComposerController> composer_;
    std::shared_ptr<ui::Window> window_;
    std::vector<const void*> dismissedBy_;
};

TEST_F(TwitterComposer, PostsASignedFormAndClosesOnSuccess) {
    server_.set("/statuses/update.xml", {200, "text/xml", "<status/>"});
    EXPECT_FALSE(tweet()) << "no button while the name and password are empty";
    type(*composer_->userField, "user");
    EXPECT_FALSE(tweet());
    type(*composer_->passwordField, "pass");
    ASSERT_TRUE(tweet());
    EXPECT_EQ(tweet()->title(), "Tweet");
    EXPECT_TRUE(tweet()->isEnabled());
    ASSERT_TRUE(composer_->view()->window());
    EXPECT_TRUE(window_->snapshotPNG(testsupport::artifactPath("twitter-composer.png")));

    // The first pair of parentheses fetches the button's action, the second runs it.
    tweet()->action()();
    // The post runs in the background and its reply is handled by the main loop, so the busy state
    // can be checked before the loop runs.
    EXPECT_TRUE(composer_->isPosting());
    EXPECT_FALSE(tweet()->isEnabled()) << "not while a post runs";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dismissedBy_.empty(); }, 20));
    EXPECT_EQ(dismissedBy_, std::vector<const void*>{composer_.get()});

    const auto r = server_.requestsFor("/statuses/update.xml").front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Authorization"), "Basic dXNlcjpwYXNz");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("source"), "Folivo");
    EXPECT_EQ(r.header("X-Twitter-Client"), "Folivo");
    EXPECT_FALSE(r.header("X-Twitter-Client-Version").empty());
    // A space is sent as %20 and a typed plus as %2B, so no reader of the form can mix the two up;
    // a raw "&" would end the status value after "Tom ".
    EXPECT_EQ(r.body, "status=Tom%20%26%20Jerry%20%231%20%2Bx");
    // "status=" is 7 characters long. The unescaped copy is allocated by GLib and must be released
    // with g_free.
    char* decoded = g_uri_unescape_string(r.body.substr(7).c_str(), nullptr);
    EXPECT_STREQ(decoded, "Tom & Jerry #1 +x") << "the message as typed";
    g_free(decoded);

    // The account is looked up by the full status address, including this server's port.
    const auto account = FVKeychainAccount::withURL(*net::URL::withString(server_.base() + "/statuses/update.xml"));
    EXPECT_EQ(account.user(), std::optional<std::string>("user"));
    EXPECT_EQ(account.password(), std::optional<std::string>("pass"));
    // A composer made later finds them there.
    FVTwitterComposerController next;
    // Asking for the view builds it, so this has to come before the fields are read.
    next.view();
    EXPECT_EQ(next.userField->text(), "user");
    EXPECT_EQ(next.passwordField->text(), "pass");
}

// Covers two kinds of failure in turn: a reply with an error status, then no connection at all.
// Both must leave the message and the screen in place.
TEST_F(TwitterComposer, ErrorsKeepTheMessage) {
    server_.set("/statuses/update.xml", {401, "text/xml", "<error/>"});
    type(*composer_->userField, "user");
    type(*composer_->passwordField, "wrong");
    tweet()->action()();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return alert() != nullptr; }, 20));
    EXPECT_EQ(alert()->title(), "Error");
    // The text ends with the phrase for the status: 401 gives "Unauthorized".
    EXPECT_EQ(alert()->message(), "Error posting. Ensure that your username and password are correct: Unauthorized");
    communitytest::press(*alert(), 0);
    // The overlay goes once the alert has been answered, and then the same composer can post
    // again.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composer_->overlayView->isHidden(); }, 10));
    EXPECT_FALSE(composer_->isPosting());
    EXPECT_TRUE(tweet()->isEnabled());
    EXPECT_EQ(composer_->message(), "Tom & Jerry #1 +x");

    std::string closed;
    {
        // Made just for its address: when the block ends the server is gone, and the next post
        // finds nobody listening there.
        testsupport::Server gone;
        closed = gone.base();
    }
    // The composer already exists, so this works because the address is read again for each post.
    setAddress(closed);
    tweet()->action()();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return alert() != nullptr; }, 20));
    EXPECT_EQ(alert()->title(), "Error");
    // The prefix alone is compared, since the reason after it depends on the system.
    EXPECT_EQ(alert()->message().rfind("Error posting: ", 0), 0u) << alert()->message();
    EXPECT_GT(alert()->message().size(), std::string("Error posting: ").size()) << "with the connection's reason";
    communitytest::press(*alert(), 0);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composer_->overlayView->isHidden(); }, 10));
    EXPECT_EQ(composer_->message(), "Tom & Jerry #1 +x");
    EXPECT_TRUE(dismissedBy_.empty());
}

TEST_F(TwitterComposer, CharactersCountInRedOrGreen) {
    // Without a name and password there is no button at all; filled in once, they leave the
    // message to decide whether it is enabled.
    type(*composer_->userField, "user");
    type(*composer_->passwordField, "pass");
    const gfx::Color red = gfx::Color::rgba(1, 0, 0, 1), green = gfx::Color::rgba(0, 0.5, 0, 1);
    struct Case {
        std::string message;
        std::string label;
        bool fits;
    };
    // Fits means 1 to 140: the empty message and 141 do not, 140 does. The last case is one
    // character of four UTF-8 bytes that counts as 2, its length in UTF-16 units.
    for (const Case& c : {Case{"", "0 characters", false}, Case{std::string(140, 'x'), "140 characters", true},
                          Case{std::string(141, 'x'), "141 characters", false},
                          Case{"\xF0\x9F\x98\x80", "2 characters", true}}) {
        // The whole message replaced as an edit of the user's would.
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(composer_->messageView->textWidget()));
        gtk_text_buffer_set_text(buffer, c.message.c_str(), -1);
        // No main loop runs in between, so the label must be updated within the edit itself.
        EXPECT_EQ(composer_->charactersLabel->text(), c.label);
        EXPECT_EQ(composer_->charactersLabel->textColor(), c.fits ? green : red) << c.label;
        ASSERT_TRUE(tweet());
        EXPECT_EQ(tweet()->isEnabled(), c.fits) << c.label;
    }
}

TEST(HTTPStatusText, FromTheReasonPhrases) {
    EXPECT_EQ(net::URLResponse::localizedStringForStatusCode(401), "Unauthorized");
    EXPECT_EQ(net::URLResponse::localizedStringForStatusCode(404), "Not Found");
    EXPECT_EQ(net::URLResponse::localizedStringForStatusCode(503), "Service Unavailable");
    // Numbers with no reason phrase, even a negative one, must still give some text.
    EXPECT_FALSE(net::URLResponse::localizedStringForStatusCode(799).empty());
    EXPECT_FALSE(net::URLResponse::localizedStringForStatusCode(-5).empty());
}

}  // namespace
