// Facebook's web dialogs over a real window and web view, with stand-in pages on this machine:
// the geometry, the drawn frame and its pop-in, where links go, the one ending of each dialog,
// and the sign-in that turns the page's token into a session kept across runs.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>

#include "BuildConfig.h"
#include "CatalogTestSupport.h"
#include "LoopbackServer.h"
#include "PictureSupport.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "Artifacts.h"
#include "RealInput.h"
#include "facebook/FBDialog.h"
#include "facebook/FBLoginButton.h"
#include "facebook/FBLoginDialog.h"
#include "facebook/FBPermissionDialog.h"
#include "facebook/FBSession.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Image.h"
#include "platform/sec/FileKeychain.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "OwnDisplay.h"
#include "platform/ui/Window.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("FacebookDialogs");

// The key comes back as api_key in the queries checked below. The same pair builds the second
// FBSession that resumes the saved sign-in.
const std::string kKey = "5e0c7a19d4b2f8e63a1c9d07b4e2f5a8";
const std::string kSecret = "c8346988f193d508c766c0bd461e73c3";

// geometryForFrame() is a plain calculation from its three arguments, so this test needs no
// fixture, window or display.
TEST(FacebookDialogGeometry, SizedFromTheFrameTheIdiomAndTheOrientation) {
    struct Case {
        ui::Rect frame;
        bool tablet;
        int orientation;
        ui::Size size;
        ui::Point center;
        double rotation;
    };
    // A phone's dialog is 20 smaller each way than the frame and sits at its centre: 320 by 460 at
    // (0, 20) gives 300 by 440 around (160, 20 + 230) = (160, 250). Orientations 3 and 4 swap the
    // two sides and turn the dialog, because the frame itself stays portrait. On a tablet the
    // frame already has the turned shape, so the sides swap but the rotation stays 0.
    const std::vector<Case> cases = {
        {{0, 20, 320, 460}, false, 1, {300, 440}, {160, 250}, 0},
        {{0, 20, 320, 460}, false, 4, {440, 300}, {160, 250}, M_PI / 2},
        {{0, 20, 320, 460}, false, 3, {440, 300}, {160, 250}, M_PI * 1.5},
        {{0, 20, 320, 460}, false, 2, {300, 440}, {160, 250}, -M_PI},
        {{0, 0, 768, 1024}, true, 1, {440, 594}, {384, 512}, 0},
        {{0, 0, 1024, 768}, true, 3, {594, 440}, {512, 384}, 0},
    };
    for (const auto& c : cases) {
        const auto g = FBDialog::geometryForFrame(c.frame, c.tablet, c.orientation);
        EXPECT_EQ(g.size.width, c.size.width) << c.orientation << " tablet " << c.tablet;
        EXPECT_EQ(g.size.height, c.size.height);
        EXPECT_EQ(g.center.x, c.center.x);
        EXPECT_EQ(g.center.y, c.center.y);
        // The angle is read back from the matrix, which knows no whole turns: 1.5 pi and -0.5 pi
        // are the same rotation. The expected value goes through sine and cosine too, so both
        // sides are folded into atan2's range before they are compared.
        const double angle = std::atan2(g.rotation.b, g.rotation.a);
        const double expected = std::atan2(std::sin(c.rotation), std::cos(c.rotation));
        EXPECT_NEAR(angle, expected, 1e-9) << c.orientation << " tablet " << c.tablet;
    }
}

// Writes down each ending in order, so that a test can check both which one came and that no
// second one followed. The dialog is given its address, so each test declares it before the dialog
// and it outlives the test's own hold on that dialog.
struct Ending : FBDialogDelegate {
    std::vector<std::string> endings;
    bool allowBrowser = true;
    void dialogDidSucceed(FBDialog&) override { endings.push_back("succeed"); }
    void dialogDidCancel(FBDialog&) override { endings.push_back("cancel"); }
    // The code becomes part of the text, so an error with code -1004 is recorded as "fail -1004"
    // and can be compared like the other endings.
    void dialogDidFailWithError(FBDialog&, const core::Error& e) override {
        endings.push_back("fail " + std::to_string(e.code));
    }
    // The answer for a clicked link that leads elsewhere: true lets it reach the open-URL hook,
    // false keeps it from being opened at all.
    bool dialogShouldOpenURLInExternalBrowser(FBDialog&, const std::string&) override { return allowBrowser; }
};

// Gives each test a shown window, a server on this machine in place of the service, a keychain in
// a temporary directory and a session with nothing saved. Links handed to the desktop land in
// opened_ instead of a browser. Much of this is process-wide state, so whatever SetUp replaces has
// to be put back in TearDown, or it leaks into the next test.
class FacebookDialogs : public ::testing::Test {
protected:
    // The keychain and the addresses are in place before the session is built and used. A failed
    // ASSERT here skips the test body, but TearDown still runs, so it has to cope with a window_
    // or session_ that was never made.
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(dir_.file("keychain.plist")));
        auto& d = core::UserDefaults::standard();
        // Both addresses lead to the same server: the dialogs' pages and the REST call are told
        // apart by path alone, as with /login.php and /restserver.php.
        d.setObject(core::Value(web_.base()), "facebookWebAddress");
        d.setObject(core::Value(web_.base()), "facebookRESTAddress");
        // The hook holds this fixture's address and stays installed for the process, so TearDown
        // has to remove it before the fixture is destroyed. Returning true reports the address as
        // opened.
        ui::Application::setOpenURLHookForTesting([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(std::make_shared<ui::ViewController>());
        window_->makeKeyAndVisible();
        ASSERT_TRUE(testsupport::waitUntilShown(*window_));
        session_ = std::make_unique<FBSession>(kKey, kSecret, std::nullopt);
        // TearDown removes only the two address keys from the standard defaults, so what an
        // earlier test's sign-in saved there is dropped here.
        session_->unsave();
    }
    // The session goes first, while the keychain and the window it may have been used with are
    // still there; the shared keychain is put back last.
    void TearDown() override {
        session_.reset();
        // The sign-in pages' cookie stays in the one shared store otherwise.
        bool cleared = false;
        // The deletion finishes through a callback that sets a local variable, so the main loop is
        // run here until it has. Cookies belong to a host and not to a port, which is why the
        // address can do without the server's port.
        ui::WebView::deleteCookiesForURL("http://127.0.0.1/", [&] { cleared = true; });
        core::runMainLoopUntil([&] { return cleared; }, 10);
        ui::Application::setOpenURLHookForTesting(nullptr);
        for (const char* key : {"facebookWebAddress", "facebookRESTAddress"})
            core::UserDefaults::standard().removeObject(key);
        window_.reset();
        sec::Keychain::setSharedForTesting(nullptr);
    }
    // A map makes the comparison independent of the order in which the parameters were sent. An
    // extra or missing name still fails it, since whole maps are compared.
    static std::map<std::string, std::string> queryOf(const testsupport::Request& request) {
        const auto items = request.queryItems();
        return {items.begin(), items.end()};
    }
    static std::string page(const std::string& body) {
        return "<html><head><title>Stand-in</title></head><body>" + body + "</body></html>";
    }
    // A dialog on a page of the stand-in, shown.
    std::shared_ptr<FBDialog> showPage(const std::string& path, Ending& ending) {
        // The dialog gets a plain pointer to the session, which the fixture keeps alive until
        // TearDown, after the test's own references to the dialog have gone.
        auto dialog = std::make_shared<FBDialog>(session_.get());
        dialog->setDelegate(&ending);
        dialog->show();
        dialog->loadURL(web_.base() + path, std::string("GET"), {}, {});
        return dialog;
    }
    // Both conditions are needed. The hit alone comes as soon as the request arrives, with the
    // page still on its way, and a web view that has not started yet is not loading either. For a
    // redirect, pass the path it ends at.
    bool loaded(FBDialog& dialog, const std::string& path) {
        return core::runMainLoopUntil(
            [&] { return web_.hits(path) > 0 && !dialog.webView()->isLoading(); }, 30);
    }

    // The directory holds the keychain's file and web_ answers the dialogs, so both are declared
    // ahead of the window and the session and outlive them.
    testsupport::TempDir dir_;
    testsupport::Server web_;
    std::vector<std::string> opened_;
    std::shared_ptr<ui::Window> window_;
    std::unique_ptr<FBSession> session_;
};

// Checks the dialog by its pixels as well as its properties: waits for the pop-in and the page's
// paint, takes a picture of the window, then closes the dialog with its own button.
TEST_F(FacebookDialogs, DrawnFramePoppedInOverTheWindow) {
    web_.set("/plain", {200, "text/html",
                        "<html><head><title>Stand-in</title></head><body style='background:#f0e0a0'>"
                        "<h1>Hello</h1></body></html>"});
    Ending ending;
    auto dialog = showPage("/plain", ending);
    ASSERT_TRUE(loaded(*dialog, "/plain"));
    EXPECT_TRUE(dialog->superview()) << "over the window";
    // The pop-in's three steps end 0.5 s after show, on the plain transform.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return dialog->transform().isIdentity(); }, 10));
    EXPECT_EQ(dialog->title(), "Stand-in") << "the page's title";
    ASSERT_TRUE(dialog->webView()->waitUntilDrawn());
    const std::string picture = std::string(FOLIVO_BINARY_DIR) + "/artifacts/facebook-dialog.png";
    std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
    // The page's frame is relative to the dialog and the dialog's to the window, so the two
    // origins add up to a point in the picture. This holds only on the plain transform, hence the
    // wait for the pop-in above.
    const ui::Rect f = dialog->frame();
    const ui::Rect page = dialog->webView()->frame();
    // The page itself comes into the picture, not the grey frame beneath it: on a loaded display
    // the window's picture may still hold the frame before the page's first paint reached it.
    gfx::Image shot;
    testsupport::Pixel inPage, pixel;
    // Each pass takes a new picture and reads both points again. The loop's result is not checked:
    // after 10 s the expectations below fail instead, and they print the colours actually found.
    core::runMainLoopUntil(
        [&] {
            if (!window_->snapshotPNG(picture)) return false;
            shot = gfx::Image::fromFile(picture);
            inPage = testsupport::pixelAt(shot, static_cast<int>(f.origin.x + page.midX()),
                                          static_cast<int>(f.origin.y + page.midY()));
            // The border is 10 wide, so 13 in from the corner is 3 inside the title bar, and still
            // left of the icon, which starts at 18.
            pixel = testsupport::pixelAt(shot, static_cast<int>(f.origin.x + 10 + 3),
                                         static_cast<int>(f.origin.y + 10 + 3));
            return testsupport::looksLike(inPage, 0xf0, 0xe0, 0xa0, 2) &&
                   testsupport::looksLike(pixel, 109, 131, 179, 1);
        },
        10);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(testsupport::looksLike(inPage, 0xf0, 0xe0, 0xa0, 2)) << testsupport::describe(inPage);
    EXPECT_TRUE(testsupport::looksLike(pixel, 109, 131, 179, 1))
        << testsupport::describe(pixel) << " at " << f.origin.x + 13 << "," << f.origin.y + 13;
    // The signal reaches the button's handler directly, without pointer or focus. The ending is
    // told before the call returns, but the dialog leaves the window later, so only the removal is
    // waited for.
    g_signal_emit_by_name(dialog->closeButton()->buttonWidget(), "clicked");
    EXPECT_EQ(ending.endings, std::vector<std::string>{"cancel"});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dialog->superview(); }, 10));
}

// Follows the three ways a navigation can go: loaded in the dialog, handed to the desktop, or
// taken as the dialog's own ending.
TEST_F(FacebookDialogs, WhereLinksGo) {
    web_.set("/links", {200, "text/html",
                        page("<a id='out' href='http://elsewhere.example/x'>out</a>"
                             "<a id='cancel' href='fbconnect:cancel'>cancel</a>")});
    // The last field is where the redirect points, so /moved leads to /links and the wait below is
    // for /links.
    web_.set("/moved", {302, "text/html", "", {}, false, false, "/links"});
    // A redirect loads in the dialog; a clicked link elsewhere goes to the desktop's browser.
    Ending ending;
    auto dialog = showPage("/moved", ending);
    ASSERT_TRUE(loaded(*dialog, "/links"));
    // The comma makes the script's value the number 1 instead of click()'s undefined.
    dialog->webView()->evaluateScript("(document.getElementById('out').click(), 1)");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !opened_.empty(); }, 10));
    EXPECT_EQ(opened_, std::vector<std::string>{"http://elsewhere.example/x"});
    EXPECT_TRUE(ending.endings.empty()) << "the dialog stays up";
    // The same link is clicked again, now refused, so opened_ must keep its one entry from the
    // first click.
    ending.allowBrowser = false;
    dialog->webView()->evaluateScript("(document.getElementById('out').click(), 1)");
    // "fbconnect:cancel" ends it, once; the refusal of that navigation is no failure.
    dialog->webView()->evaluateScript("(document.getElementById('cancel').click(), 1)");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !ending.endings.empty(); }, 10));
    // Navigations are decided in order: the refused link was decided before the cancel.
    EXPECT_EQ(opened_.size(), 1u) << "the delegate said no";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dialog->superview(); }, 10));
    EXPECT_EQ(ending.endings, std::vector<std::string>{"cancel"});
    // By now the dialog has ended and left the window. A late error must not reach the delegate,
    // which was already told "cancel".
    dialog->dismissWithError(core::Error{"x", 1, "late"}, false);
    EXPECT_EQ(ending.endings, std::vector<std::string>{"cancel"}) << "nothing after the one ending";
}

// Two ways to lose a server, nobody listening and a page cut off midway, must both end the dialog
// by itself with a single failure.
TEST_F(FacebookDialogs, AServerThatHangsUpEndsTheDialogWithItsError) {
    std::string closed;
    {
        // The server lives only for this block. Its address is kept after it has gone, so a
        // connection to it finds nobody listening.
        testsupport::Server gone;
        closed = gone.base();
    }
    // A server that starts the page and hangs up before the end of it.
    catalogtest::TruncatingServer cut("<html><body><h1>Log", 5000, "text/html");
    for (const std::string& address : {closed + "/login.php", cut.url("/login.php").absoluteString()}) {
        // Each address gets its own record and its own dialog, so the counts below start from
        // zero.
        Ending ending;
        auto dialog = std::make_shared<FBDialog>(session_.get());
        dialog->setDelegate(&ending);
        dialog->show();
        dialog->loadURL(address, std::string("GET"), {}, {});
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !ending.endings.empty(); }, 30)) << address;
        ASSERT_EQ(ending.endings.size(), 1u) << address;
        // rfind with position 0 asks whether the text starts with "fail ". The cut-off page may
        // fail with any code, while the refused connection must give exactly -1004.
        EXPECT_EQ(ending.endings[0].rfind("fail ", 0), 0u) << ending.endings[0];
        if (address.rfind(closed, 0) == 0) EXPECT_EQ(ending.endings[0], "fail -1004");
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !dialog->superview(); }, 10));
        // Counted again once the dialog has left the window, because a second ending could come
        // while it is being dismissed.
        EXPECT_EQ(ending.endings.size(), 1u) << "one ending";
    }
}

// The whole sign-in: show() loads /login.php, the page's script moves to the success address with
// a token, the dialog sends that token to /restserver.php, and the XML it gets back becomes the
// session. The delegates are told, and the session is saved for a later FBSession to resume.
TEST_F(FacebookDialogs, SigningInMakesASessionKeptAcrossRuns) {
    // The script waits 100 ms so that the page is up before it leaves. The "&x=2" after the token
    // is there to show that only "tok1" is taken.
    web_.respond("/login.php", [](const testsupport::Request&) {
        return testsupport::Reply{200, "text/html",
                                  "<html><head><title>Log in</title></head><body><input id='email'>"
                                  "<script>setTimeout(function() { location.href = "
                                  "'fbconnect://success?auth_token=tok1&x=2'; }, 100);</script></body></html>"};
    });
    // Both numbers are too big for a signed 32-bit integer, whose limit is 2147483647, so a uid or
    // an expiry squeezed through one would fail the comparisons below.
    web_.respond("/restserver.php", [](const testsupport::Request&) {
        return testsupport::Reply{200, "text/xml",
                                  "<auth_getSession_response><session_key>sk1</session_key><uid>1234567890123</uid>"
                                  "<expires>3000000063</expires><secret>sec1</secret></auth_getSession_response>"};
    });
    // Both outcomes are recorded in one list, so a stray "not login" beside the login would show
    // up in the comparison.
    struct Listener : FBSessionDelegate {
        std::vector<std::string> heard;
        void sessionDidLogin(FBSession&, std::uint64_t uid) override { heard.push_back("login " + std::to_string(uid)); }
        void sessionDidNotLogin(FBSession&) override { heard.push_back("not login"); }
    } listener;
    session_->addDelegate(&listener);
    Ending ending;
    auto dialog = std::make_shared<FBLoginDialog>(session_.get());
    dialog->setDelegate(&ending);
    // A sign-in dialog finds its page by itself: show() is enough, with no loadURL() as in
    // showPage().
    dialog->show();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !ending.endings.empty(); }, 30));
    EXPECT_EQ(ending.endings, std::vector<std::string>{"succeed"});
    EXPECT_EQ(listener.heard, std::vector<std::string>{"login 1234567890123"});

    const auto login = web_.requestsFor("/login.php").front();
    EXPECT_EQ(queryOf(login), (std::map<std::string, std::string>{{"api_key", kKey},
                                                         {"connect_display", "touch"},
                                                         {"fbconnect", "1"},
                                                         {"next", "fbconnect://success"}}));
    // queryItems() gives decoded values, so the escaping is checked on the raw query: ":" has to
    // travel as %3A and "/" as %2F.
    EXPECT_NE(login.query.find("next=fbconnect%3A%2F%2Fsuccess"), std::string::npos) << login.query;
    EXPECT_NE(login.header("Cookie").find("test_cookie=1"), std::string::npos);
    // The line break must follow the token at once. Had the rest of the address come along, the
    // body would hold "tok1&x=2" and this text would not be found.
    EXPECT_NE(web_.requestsFor("/restserver.php").front().body.find("tok1\r\n"), std::string::npos);

    auto& d = core::UserDefaults::standard();
    EXPECT_EQ(d.objectForKey("FBUserId").integer(), 1234567890123ll);
    // The saved date counts seconds from the start of 2001, which is 978307200 s after the start
    // of 1970. The service's 3000000063 is therefore stored as 2021692863, and adding the offset
    // gives it back.
    EXPECT_EQ(d.objectForKey("FBSessionExpires").date().seconds + 978307200.0, 3000000063.0);
    // A second session with the same key and secret plays the next run: it shares only the
    // defaults and the keychain with session_, so what resume() finds must have been saved there.
    FBSession next(kKey, kSecret, std::nullopt);
    ASSERT_TRUE(next.resume());
    EXPECT_EQ(next.sessionKey(), std::optional<std::string>("sk1"));
    EXPECT_EQ(next.sessionSecret(), std::optional<std::string>("sec1"));
    // session_ lives on until TearDown while the listener ends with this function, so it has to be
    // taken off first.
    session_->removeDelegate(&listener);
}

// Closing the sign-in has two audiences, the dialog's delegate and the session's, and each must
// hear of it once.
TEST_F(FacebookDialogs, ClosingTheSignInTellsTheSessionOnce) {
    // No script in this page, so the dialog stays up until it is closed.
    web_.set("/login.php", {200, "text/html", page("<input id='email'>")});
    struct Listener : FBSessionDelegate {
        int notLogin = 0;
        void sessionDidNotLogin(FBSession&) override { ++notLogin; }
    } listener;
    session_->addDelegate(&listener);
    Ending ending;
    auto dialog = std::make_shared<FBLoginDialog>(session_.get());
    dialog->setDelegate(&ending);
    dialog->show();
    ASSERT_TRUE(loaded(*dialog, "/login.php"));
    // The second click comes before the main loop has run, while the dialog is still in the window
    // on its way out. It must add neither an ending nor another call to the session's delegate.
    g_signal_emit_by_name(dialog->closeButton()->buttonWidget(), "clicked");
    g_signal_emit_by_name(dialog->closeButton()->buttonWidget(), "clicked");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dialog->superview(); }, 10));
    EXPECT_EQ(ending.endings, std::vector<std::string>{"cancel"});
    EXPECT_EQ(listener.notLogin, 1);
    session_->removeDelegate(&listener);
}

TEST_F(FacebookDialogs, PermissionPageAsksForOnePermission) {
    // Whatever the service gave as the session key arrives as one parameter, as it was given.
    const std::string key = "sk&ext_perm=x#y +\"</script>%41\u05e9";
    // Gives the session its key directly, since the permission page needs one and no sign-in is
    // run here.
    session_->begin(7, key, std::nullopt, std::nullopt);
    web_.set("/connect/prompt_permission.php",
             {200, "text/html",
              page("<script>setTimeout(function() { location.href = 'fbconnect:success'; }, 100);</script>")});
    Ending ending;
    auto dialog = std::make_shared<FBPermissionDialog>(session_.get());
    // Set before show(), which makes the request; the name comes back below as ext_perm.
    dialog->setPermission("status_update");
    dialog->setDelegate(&ending);
    dialog->show();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !ending.endings.empty(); }, 30));
    EXPECT_EQ(ending.endings, std::vector<std::string>{"succeed"});
    // Comparing the whole map also proves the key stayed in one piece: a split key would leave a
    // shorter session_key or an additional name.
    EXPECT_EQ(queryOf(web_.requestsFor("/connect/prompt_permission.php").front()), (std::map<std::string, std::string>{{"api_key", kKey},
                                                         {"cancel", "fbconnect:cancel"},
                                                         {"display", "touch"},
                                                         {"ext_perm", "status_update"},
                                                         {"next", "fbconnect:success"},
                                                         {"session_key", key}}));
}

TEST_F(FacebookDialogs, FollowsTheWindowAndEscapeClosesIt) {
    web_.set("/plain", {200, "text/html", page("<h1>Hello</h1>")});
    Ending ending;
    auto dialog = showPage("/plain", ending);
    ASSERT_TRUE(loaded(*dialog, "/plain"));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return dialog->transform().isIdentity(); }, 10));
    // String() turns a missing attribute into the text "null", so a page that was never told of a
    // turn can be compared like any other.
    auto orientationAttribute = [&] {
        return dialog->webView()->evaluateScript("String(document.body.getAttribute('orientation'))");
    };
    struct Case {
        int width, height;
        ui::Size size;
        ui::Point center;
        std::string attribute;
    };
    // The sizes are those of the tablet rows in the geometry test. The portrait window comes
    // first, when no turn has been reported to the page yet; the landscape one then sets the
    // attribute to 90.
    for (const Case& c : {Case{768, 1024, {440, 594}, {384, 512}, "null"}, Case{1024, 768, {594, 440}, {512, 384}, "90"}}) {
        // GTK takes the new size in its own time, so the dialog's bounds are polled rather than
        // read straight away.
        gtk_window_set_default_size(window_->gtkWindow(), c.width, c.height);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return dialog->bounds().size == c.size; }, 10))
            << c.width << " x " << c.height << ": " << dialog->bounds().size.width;
        EXPECT_EQ(dialog->center(), c.center);
        EXPECT_TRUE(dialog->transform().isIdentity()) << "the desktop never turns it";
        // The parts laid out again for the new size, from the fitted title height and icon.
        const double W = c.size.width, H = c.size.height, IW = W - 22;
        const double T = dialog->titleLabel()->frame().size.height;
        const ui::Size icon = dialog->iconView()->frame().size;
        // The title begins 8 after the icon, at 18 + 8 + its width, and ends at W - 12 - T. That
        // is 2 short of the close button, a square of side T whose right edge is at W - 10.
        EXPECT_EQ(dialog->titleLabel()->frame(), (ui::Rect{26 + icon.width, 10, IW - (T + icon.width + 16), T}));
        EXPECT_EQ(dialog->iconView()->frame(),
                  (ui::Rect{18, 10 + std::floor(T / 2 - icon.height / 2), icon.width, icon.height}));
        EXPECT_EQ(dialog->closeButton()->frame(), (ui::Rect{W - (T + 10), 10, T, T}));
        EXPECT_EQ(dialog->webView()->frame(), (ui::Rect{11, 10 + T, IW, H - (T + 21)})) << "the page follows";
        EXPECT_TRUE(core::runMainLoopUntil([&] { return orientationAttribute() == c.attribute; }, 10))
            << orientationAttribute();
    }
    // Escape pressed on the keyboard is the close button.
    testsupport::RealInput input(*window_);
    // The key press is a real one sent to the window, so without a means to send it the test stops
    // here rather than wait for a closing that cannot come.
    ASSERT_TRUE(input.available());
    input.key("Escape");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dialog->superview(); }, 10));
    EXPECT_EQ(ending.endings, std::vector<std::string>{"cancel"});
}

// A phone's keyboard: in landscape the page takes the border's and the title bar's room while
// the keyboard is up, and a turn meanwhile lays nothing out again; in portrait and on the
// desktop the page keeps its frame; a dialog that has gone follows the keyboard no more.
// The same rectangle but for the last bits of its numbers.
bool near(const ui::Rect& a, const ui::Rect& b) {
    // Growing by 20 + T and shrinking back can leave rounding errors, so frames that were restored
    // are compared through this, and frames that should never have moved are compared exactly.
    return std::abs(a.origin.x - b.origin.x) < 1e-6 && std::abs(a.origin.y - b.origin.y) < 1e-6 &&
           std::abs(a.size.width - b.size.width) < 1e-6 && std::abs(a.size.height - b.size.height) < 1e-6;
}

TEST_F(FacebookDialogs, APhonesKeyboardGivesThePageRoomInLandscape) {
    web_.set("/plain", {200, "text/html",
                        "<html><body style='background:#f0e0a0'><input id='email' value='reader@example.org'>"
                        "</body></html>"});
    // Puts the tablet idiom back however the test ends, including the early return of a failed
    // ASSERT. The idiom is process-wide and the other tests rely on it.
    struct Profile {
        ~Profile() { ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad); }
    } profile;
    auto& center = core::NotificationCenter::defaultCenter();
    // Asks for a size and runs the main loop until the window has it. False means it was not
    // reached within 10 s.
    const auto resize = [&](int width, int height) {
        gtk_window_set_default_size(window_->gtkWindow(), width, height);
        return core::runMainLoopUntil([&] { return window_->bounds().size == ui::Size{double(width), double(height)}; }, 10);
    };
    struct Case {
        ui::UserInterfaceIdiom idiom;
        int width, height;
        // Whether the page takes more room. It differs from whether the keyboard is noted: a phone
        // in portrait notes it and leaves the page alone.
        bool grows;
    };
    for (const Case& c : {Case{ui::UserInterfaceIdiom::Phone, 480, 320, true},
                          Case{ui::UserInterfaceIdiom::Phone, 320, 480, false},
                          Case{ui::UserInterfaceIdiom::Pad, 1024, 768, false}}) {
        const bool phone = c.idiom == ui::UserInterfaceIdiom::Phone;
        ui::Device::setIdiomForTesting(c.idiom);
        ASSERT_TRUE(resize(c.width, c.height));
        Ending ending;
        auto dialog = showPage("/plain", ending);
        ASSERT_TRUE(loaded(*dialog, "/plain"));
        // A phone's dialog is turned to the device's orientation, a tablet's stays upright as in
        // orientation 1. Reaching this transform also marks the end of the pop-in, so the frames
        // measured next are final.
        const auto rotation = FBDialog::rotationForOrientation(phone ? ui::Device::current().orientation() : 1);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return dialog->transform() == rotation; }, 10));
        const ui::Rect before = dialog->webView()->frame();
        const ui::Rect bounds = dialog->bounds();
        const double T = dialog->titleLabel()->frame().size.height;
        // The page grows by 20 to each side and by 20 + T both up and down, so its centre stays
        // where it was. If T were 30, it would start 50 higher and be 100 taller.
        const ui::Rect grown{before.origin.x - 20, before.origin.y - (20 + T), before.size.width + 40,
                             before.size.height + 2 * (20 + T)};

        center.post(ui::KeyboardWillShowNotification);
        center.post(ui::KeyboardWillShowNotification);  // another kind of keyboard: no second growth
        // The flag follows the idiom alone, so it is set for the portrait phone too, although its
        // page keeps its frame.
        EXPECT_EQ(dialog->showingKeyboard(), phone) << c.width << " x " << c.height;
        EXPECT_EQ(dialog->webView()->frame(), c.grows ? grown : before) << c.width << " x " << c.height;
        if (c.grows) {
            // The page on screen takes the room too.
            GtkWidget* pageWidget = dialog->webView()->widget();
            EXPECT_TRUE(core::runMainLoopUntil(
                [&] {
                    return gtk_widget_get_width(pageWidget) == grown.size.width &&
                           gtk_widget_get_height(pageWidget) == grown.size.height;
                },
                10))
                << gtk_widget_get_width(pageWidget) << " x " << gtk_widget_get_height(pageWidget);
            ASSERT_TRUE(dialog->webView()->waitUntilDrawn());
            EXPECT_TRUE(window_->snapshotPNG(testsupport::artifactPath("facebook-dialog-phone-keyboard.png")));
        }
        if (phone) {
            // Turned with the keyboard up (the window posts its new size as it takes it): not
            // laid out for the new orientation.
            const int laidOutFor = dialog->orientation();
            // Width and height change places, so 480 by 320 becomes 320 by 480 while the keyboard
            // is still counted as up.
            ASSERT_TRUE(resize(c.height, c.width));
            EXPECT_EQ(dialog->orientation(), laidOutFor);
            EXPECT_EQ(dialog->transform(), rotation);
        }
        // The keyboard goes while the phone is still turned, so the shrinking has to undo exactly
        // what was added, whatever the orientation is by then.
        center.post(ui::KeyboardWillHideNotification);
        EXPECT_FALSE(dialog->showingKeyboard());
        if (phone) {
            // Back to the size at which the first frame and bounds were measured, without which
            // the comparisons below would have nothing to match.
            ASSERT_TRUE(resize(c.width, c.height));
        }
        EXPECT_TRUE(near(dialog->webView()->frame(), before)) << "what grew shrinks back, although turned";
        EXPECT_TRUE(near(dialog->bounds(), bounds));

        dialog->cancel();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !dialog->superview(); }, 10));
        // The test still holds the dialog, so the object is alive and would set its flag if it
        // were still observing.
        center.post(ui::KeyboardWillShowNotification);
        EXPECT_FALSE(dialog->showingKeyboard()) << "the observations end with the dialog";
        EXPECT_TRUE(near(dialog->webView()->frame(), before));
        EXPECT_EQ(ending.endings, std::vector<std::string>{"cancel"});
    }
}

// Takes the button through its looks first, with nothing connected, and then through a full round
// by real clicks: signing out, then opening the sign-in.
TEST_F(FacebookDialogs, LoginButtonFollowsTheSessionStyleAndPress) {
    // The checks below compare names only, so the pictures behind those names are loaded here once
    // to show that they exist.
    for (const char* name : {"fbicon", "close", "login", "login_down", "login2", "login2_down", "logout", "logout_down"})
        EXPECT_TRUE(gfx::Image::named(std::string("FBConnect.bundle/images/") + name)) << name;
    auto button = std::make_shared<FBLoginButton>();
    button->setSession(session_.get());
    const std::string images = "FBConnect.bundle/images/";
    struct Case {
        FBLoginButton::Style style;
        bool highlighted;
        std::string image;
    };
    // The last case is a value outside the two named styles. It gives an empty name, without even
    // the folder, while the spoken label stays the same.
    for (const Case& c : {Case{FBLoginButton::StyleNormal, false, "login"}, Case{FBLoginButton::StyleNormal, true, "login_down"},
                          Case{FBLoginButton::StyleWide, false, "login2"}, Case{FBLoginButton::StyleWide, true, "login2_down"},
                          Case{static_cast<FBLoginButton::Style>(2), false, ""}}) {
        button->setStyle(c.style);
        button->setHighlighted(c.highlighted);
        EXPECT_EQ(button->imageName(), c.image.empty() ? "" : images + c.image);
        EXPECT_EQ(button->accessibilityLabel(), "Connect to Facebook");
    }
    button->setStyle(FBLoginButton::StyleNormal);
    button->setHighlighted(false);
    button->sizeToFit();
    const gfx::Image picture = gfx::Image::named(images + "login");
    EXPECT_EQ(button->bounds().size, (ui::Size{double(picture.width()), double(picture.height())})) << "its picture's size";

    // Connected: the sign-out picture and label, and a real click signs out.
    session_->begin(7, "sk", std::nullopt, std::nullopt);
    session_->resume();
    // Nothing was called on the button since the session changed; it follows through the session
    // it was given in setSession().
    EXPECT_EQ(button->imageName(), images + "logout");
    EXPECT_EQ(button->accessibilityLabel(), "Disconnect from Facebook");
    button->setCenter({200, 200});
    window_->addSubview(button);
    // A real click needs the button on screen, so it waits until GTK has mapped it. Its centre is
    // the very point clicked below.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(button->widget()); }, 10));
    EXPECT_TRUE(window_->snapshotPNG(testsupport::artifactPath("facebook-login-button.png")));
    testsupport::RealInput input(*window_);
    ASSERT_TRUE(input.available());
    input.click({200, 200});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !session_->isConnected(); }, 10));
    EXPECT_EQ(button->imageName(), images + "login");
    EXPECT_EQ(button->accessibilityLabel(), "Connect to Facebook");
    // The press highlights the button, so the release has to clear that again, or it would keep
    // showing the pressed picture.
    EXPECT_FALSE(button->isHighlighted());

    // Not connected: a click shows the sign-in over the window.
    web_.set("/login.php", {200, "text/html", page("<input id='email'>")});
    input.click({200, 200});
    // Waits for the dialog and for its request. Exactly one hit means the one click asked for one
    // page.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return button->loginDialog() && web_.hits("/login.php") == 1; }, 20));
    auto dialog = button->loginDialog();
    // The dialog hangs on the window itself and not on the button, so the button's small bounds do
    // not confine it.
    EXPECT_EQ(dialog->superview().get(), static_cast<ui::View*>(window_.get()));
    dialog->cancel();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !dialog->superview(); }, 10));
    // TearDown drops the session before the window. The button knows that session, so it leaves
    // the window while the session still exists.
    button->removeFromSuperview();
}

// The token ends at the next "&" or at the end of the address. An address without the parameter
// gives no value at all, which differs from an empty token.
TEST(FacebookLoginToken, UpToTheNextAmpersand) {
    EXPECT_EQ(FBLoginDialog::tokenFromURL("fbconnect://success?auth_token=tok1&x=2"), std::optional<std::string>("tok1"));
    EXPECT_EQ(FBLoginDialog::tokenFromURL("fbconnect://success?auth_token=tok1"), std::optional<std::string>("tok1"));
    EXPECT_EQ(FBLoginDialog::tokenFromURL("fbconnect://success"), std::nullopt);
}

}  // namespace
