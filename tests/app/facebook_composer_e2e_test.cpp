// The Facebook status from the real reading screen: a corpus book open, Share, "Facebook", the
// composer in a popover from the page, the sign-in dialog floating over the window, the post
// with its overlay, the permission dialog when the account lacks the status permission, and
// what the reader sees when posting fails. The REST interface and the pages are stand-ins.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "Artifacts.h"
#include "BuildConfig.h"
#include "CommunityTestSupport.h"
#include "FVBookController.h"
#include "FVBookToolbar.h"
#include "FVFacebookStatusComposerController.h"
#include "FVLibrary.h"
#include "FVViewControllerAdditions.h"
#include "FolivoDefaults.h"
#include "LoopbackServer.h"
#include "ReaderOpening.h"
#include "RealInput.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "facebook/FBLoginDialog.h"
#include "facebook/FBPermissionDialog.h"
#include "facebook/FBSession.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/sec/FileKeychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/WebView.h"
#include "OwnDisplay.h"
#include "platform/ui/Window.h"

using testsupport::SimulatedRun;

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("FacebookFromTheReader");

namespace fs = std::filesystem;

// Reads one field out of a multipart form body: the value starts right after name="…" and the
// blank line, and runs to the next line break followed by two dashes. A body holding
// name="method", a blank line and facebook.auth.getSession gives that method name. A field with
// anything more in its headers after the name is not found and gives "(absent)", so a comparison
// in a test fails with a readable word. Without a closing boundary the count is larger than what
// is left, and substr stops at the end of the body.
std::string partOf(const testsupport::Request& r, const std::string& name) {
    const std::string key = "name=\"" + name + "\"\r\n\r\n";
    const auto at = r.body.find(key);
    if (at == std::string::npos) return "(absent)";
    const auto start = at + key.size();
    return r.body.substr(start, r.body.find("\r\n--", start) - start);
}

// Runs the app against one local server that plays both the REST interface and the web pages. The
// handlers note what was posted in statuses_ and verbs_ and take their answers from
// statusReplies_, so a test queues its refusals first, drives the composer, and then compares what
// arrived with what was typed.
class FacebookFromTheReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        testsupport::startAfresh();
        // The session's secrets go to a file in this test's own directory, so no test finds the
        // sign-in of another. It has to be in place before a session is made, be it by the app or
        // by shareWithSavedSession().
        sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(dir_.file("keychain.plist")));
        FolivoDefaults::sharedDefaults().setEnableTips(false);
        auto& d = core::UserDefaults::standard();
        // Both addresses lead to server_. They are set before the run starts and before any
        // composer exists; a test that wants a dead address overwrites one of them later.
        d.setObject(core::Value(server_.base()), "facebookRESTAddress");
        d.setObject(core::Value(server_.base()), "facebookWebAddress");
        d.setObject(core::Value(std::string("https://store.example")), "storeLinkAddress");
        // A plain page that does nothing by itself: the test plays the user by sending it to an
        // fbconnect address. A test that needs another page responds to the same path again.
        server_.respond("/login.php", [](const testsupport::Request&) {
            return testsupport::Reply{200, "text/html",
                                      "<html><head><title>Log in</title></head><body><input id='email'></body></html>"};
        });
        server_.respond("/connect/prompt_permission.php", [](const testsupport::Request&) {
            return testsupport::Reply{200, "text/html",
                                      "<html><head><title>Allow</title></head><body><h1>Allow status updates?</h1>"
                                      "</body></html>"};
        });
        // Sign-in and posting share this address and are told apart by the method field. The user
        // id in the session reply is larger than 32 bits can hold, so a narrower integer on the
        // way to the defaults would show up in the checks.
        server_.respond("/restserver.php", [this](const testsupport::Request& r) {
            const std::string method = partOf(r, "method");
            if (method == "facebook.auth.getSession")
                return testsupport::Reply{200, "text/xml",
                                          "<auth_getSession_response><session_key>sk1</session_key><uid>1234567890123"
                                          "</uid><expires>3000000063</expires><secret>sec1</secret>"
                                          "</auth_getSession_response>"};
            // Noted before the reply is chosen, so a refused post counts as well: one refusal and
            // one success leave two entries.
            statuses_.push_back(partOf(r, "status"));
            verbs_.push_back(partOf(r, "status_includes_verb"));
            testsupport::Reply reply{200, "text/xml", "<users_setStatus_response>1</users_setStatus_response>"};
            // Each queued reply serves one post, oldest first; with the queue empty the post
            // succeeds. Queueing a single error therefore means that the first try fails and the
            // next one goes through.
            if (!statusReplies_.empty()) {
                reply = statusReplies_.front();
                statusReplies_.erase(statusReplies_.begin());
            }
            return reply;
        });
        run_ = std::make_unique<SimulatedRun>();
        run_->settle();
    }
    // Takes the screen apart from the top down: alerts, then popovers, then the run beneath them.
    // The waits' results are not checked, so a popover that stays up costs ten seconds but does
    // not stop the rest of the cleaning.
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        FVViewControllerAdditions::dismissAllPopovers();
        core::runMainLoopUntil([] { return FVViewControllerAdditions::allPopovers().empty(); }, 10);
        // The sign-in pages' cookie stays in the one shared store otherwise.
        bool cleared = false;
        // The deletion reports back through the main loop, hence the wait below. The address names
        // no port because cookies are not kept apart by port.
        ui::WebView::deleteCookiesForURL("http://127.0.0.1/", [&] { cleared = true; });
        core::runMainLoopUntil([&] { return cleared; }, 10);
        // The run goes while the library and keychain it worked with are still set; both are put
        // back after it.
        run_.reset();
        FVLibrary::setSharedLibrary(nullptr);
        sec::Keychain::setSharedForTesting(nullptr);
    }

    // Opens the same short book for every test here. The caller has already made sure of the
    // corpus with FOLIVO_REQUIRE_CORPUS, and asserts on the result.
    std::shared_ptr<FVBookController> open() {
        const std::string corpus = testsupport::corpusPath("epub");
        return readertest::openBook(*run_, corpus + "/wasteland.epub");
    }

    // Share, "Facebook": the composer in its popover.
    std::shared_ptr<FVFacebookStatusComposerController> share(FVBookController& reader) {
        // Calls the toolbar's action directly, with no mouse involved. Each stage that does not
        // come about gives null: no sheet, a number of popovers other than one, or something else
        // on top of the navigation stack. Callers need a single assertion on the composer.
        reader.outlets().bookToolbar->invokeActionForBookToolbarItem(FVBookToolbarItemShare);
        core::runMainLoopUntil([&] { return reader.shareSheet() && reader.shareSheet()->isVisible(); }, 10);
        auto sheet = reader.shareSheet();
        if (!sheet) return nullptr;
        communitytest::press(*sheet, 0);  // "Facebook"
        auto& popovers = FVViewControllerAdditions::allPopovers();
        if (popovers.size() != 1) return nullptr;
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(popovers.front()->contentViewController());
        return nav ? std::dynamic_pointer_cast<FVFacebookStatusComposerController>(nav->topViewController()) : nullptr;
    }

    // A session saved by an earlier run, the book open and the composer shared from it: no
    // dialog, editing at once.
    std::pair<std::shared_ptr<FVBookController>, std::shared_ptr<FVFacebookStatusComposerController>>
    shareWithSavedSession() {
        {
            // The inner block ends this session object before the book opens, so the composer has
            // to find the session in what begin() stored and cannot lean on a live object. The
            // user id, 7, differs from the one the server hands out.
            FBSession saved(FVFacebookStatusComposerController::ApplicationKey,
                            std::string(FVFacebookStatusComposerController::ApplicationSecret), std::nullopt);
            saved.begin(7, "sk", std::string("sec"), std::nullopt);
        }
        auto reader = open();
        // The composer is null whenever the reader is, so a test that has asserted the composer
        // may use both.
        return {reader, reader ? share(*reader) : nullptr};
    }

    // A picture of the window once what it shows has come to rest.
    bool picture(const std::string& name, const std::function<bool()>& atRest) {
        // When the screen does not come to rest within ten seconds, no picture is written and the
        // result is false.
        if (!core::runMainLoopUntil(atRest, 10)) return false;
        return run_->delegate->window()->snapshotPNG(testsupport::artifactPath(name));
    }
    // A dialog whose page has loaded and been drawn, and whose pop-in has ended.
    static std::function<bool()> shown(const std::shared_ptr<FBDialog>& dialog) {
        // The lambda holds the dialog by shared pointer, so it can be polled even while the dialog
        // is being taken down. The order counts: waitUntilDrawn() is asked last, once the dialog
        // is in the window, back at its natural scale and done loading.
        return [dialog] {
            return dialog->superview() && dialog->transform().isIdentity() && !dialog->webView()->isLoading() &&
                   dialog->webView()->waitUntilDrawn();
        };
    }

    // The middle of a widget in the window's own points, while it is on screen.
    std::optional<ui::Point> middleOf(GtkWidget* widget) const {
        // The bounds are taken relative to the window, which is what RealInput's clicks are given.
        // A widget at 20, 10 that measures 40 by 30 gives 40, 25. Null, unmapped or outside the
        // window gives nullopt, so callers can poll until the widget has a place.
        graphene_rect_t r;
        if (!widget || !gtk_widget_get_mapped(widget) ||
            !gtk_widget_compute_bounds(widget, run_->delegate->window()->widget(), &r))
            return std::nullopt;
        return ui::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    }

    // Waits for both signs of closing, since an empty popover list alone would not show that the
    // reader has let go of the controller it presented.
    static bool closed(FVBookController& reader) {
        return core::runMainLoopUntil(
            [&] { return FVViewControllerAdditions::allPopovers().empty() && !reader.presentedController(); }, 10);
    }

    testsupport::TempDir dir_;
    testsupport::Server server_;
    // The status text of every REST request other than getSession, in order of arrival; verbs_
    // runs parallel to it.
    std::vector<std::string> statuses_;
    std::vector<std::string> verbs_;
    std::vector<testsupport::Reply> statusReplies_;
    std::unique_ptr<SimulatedRun> run_;
};

// Walks the longest road: sign-in, a post refused for want of permission, the permission dialog,
// and the second post that the composer sends by itself. The user presses Post once, yet the
// server sees two posts.
TEST_F(FacebookFromTheReader, SignInPostAndPermission) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    auto reader = open();
    ASSERT_TRUE(reader);
    auto composer = share(*reader);
    ASSERT_TRUE(composer);
    ASSERT_TRUE(composer->loginDialog()) << "no saved session: the sign-in floats over the window";
    auto login = composer->loginDialog();
    // The hit shows that the request has arrived, so reading its query further down finds an
    // entry.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/login.php") == 1; }, 30));
    EXPECT_TRUE(picture("facebook-login-dialog.png", shown(login)));
    // The page answers as the service's does once the user has signed in.
    login->webView()->evaluateScriptWithoutWaiting("location.href = 'fbconnect://success?auth_token=tok1&x=2'");
    // The dialog catches the fbconnect address and trades tok1 for a session at /restserver.php.
    // The defaults are read right after this wait, so the session must be stored by the time the
    // dialog counts as dismissed.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return login->isDismissed(); }, 30));
    const auto q = server_.requestsFor("/login.php").front().queryItems();
    std::map<std::string, std::string> query(q.begin(), q.end());
    EXPECT_EQ(query["api_key"], "5e3632074863f8390fa8e3eee621e595");
    // The same address the page jumped to above: the service is told where to send the user, and
    // the dialog watches for it.
    EXPECT_EQ(query["next"], "fbconnect://success");
    auto& d = core::UserDefaults::standard();
    EXPECT_EQ(d.objectForKey("FBUserId").integer(), 1234567890123ll);
    // The stored date counts from a point 978307200 seconds later than the reply's own count. The
    // 3000000063 of the reply is thus stored as 2021692863, and adding the difference must give it
    // back exactly.
    EXPECT_EQ(d.objectForKey("FBSessionExpires").date().seconds + 978307200.0, 3000000063.0);
    // The text view takes the keyboard once the sign-in is out of the way, with the caret before
    // the prepared text. Typing before that point could land elsewhere in the status.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composer->textView->isFirstResponder(); }, 10));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return composer->textView->selectedRange() == core::Range{0, 0}; }, 10));

    // The account lacks the permission at first: the permission dialog, then the post again.
    // The first reply waits until the composer has been pictured while it posts.
    testsupport::Reply lacksPermission{
        200, "text/xml",
        "<error_response><error_code>250</error_code><error_msg>Updating status requires the extended permission "
        "status_update</error_msg></error_response>"};
    // The server keeps this reply back until release() is called. Without it the posting state
    // could be over before it was looked at.
    lacksPermission.hold = true;
    statusReplies_.push_back(lacksPermission);
    composer->textView->insertTextAsTyped(" Going well.");
    // Read after the insertion, so it holds the typed words together with the prepared text, as
    // both posts must.
    const std::string typed = composer->textView->text();
    ASSERT_TRUE(composer->navigationItem().rightBarButtonItem());
    composer->navigationItem().rightBarButtonItem()->action()();
    // These checks run with no turn of the main loop in between: posting has to lock the composer
    // within the action itself. With both bar buttons gone the user can neither post twice nor
    // leave halfway.
    EXPECT_TRUE(composer->isPosting());
    EXPECT_FALSE(composer->overlayView->isHidden());
    EXPECT_FALSE(composer->navigationItem().rightBarButtonItem());
    EXPECT_FALSE(composer->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/restserver.php") == 1; }, 20));
    // The sign-in dialog counts as dismissed before it has left the window, so the picture waits
    // for it to be gone as well as for the overlay to be fully opaque.
    EXPECT_TRUE(picture("facebook-composer-posting.png", [&] {
        return composer->overlayView->presentationAlpha() == 1 && !login->superview();
    }));
    ASSERT_TRUE(server_.release("/restserver.php"));
    // Error 250 leads to the permission dialog, whereas the code 100 used in the tests below leads
    // to an alert.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composer->permissionDialog() != nullptr; }, 20));
    EXPECT_TRUE(composer->isPosting()) << "posting stays on while the permission is asked for";
    auto permission = composer->permissionDialog();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/connect/prompt_permission.php") == 1; }, 30));
    EXPECT_TRUE(picture("facebook-permission-dialog.png", shown(permission)));
    // Written without the slashes that the sign-in's address has; the permission dialog has to
    // take this form as a success.
    permission->webView()->evaluateScriptWithoutWaiting("location.href = 'fbconnect:success'");
    const auto p = server_.requestsFor("/connect/prompt_permission.php").front().queryItems();
    std::map<std::string, std::string> permissionQuery(p.begin(), p.end());
    EXPECT_EQ(permissionQuery["ext_perm"], "status_update");
    // Nobody presses Post again. The queue is empty by now, so the repeated post gets the default
    // success and the composer closes.
    ASSERT_TRUE(closed(*reader)) << "granted, posted again, and the second reply closes it";
    EXPECT_EQ(statuses_, (std::vector<std::string>{typed, typed}));
    EXPECT_EQ(verbs_, (std::vector<std::string>{"true", "true"}));
}

// Fails twice in different ways, first by the service's answer and then by the connection, and
// checks each time that the composer stays open with its text unchanged.
TEST_F(FacebookFromTheReader, PostingErrorsKeepTheStatus) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    // Named variables, not a structured binding: clang 14 cannot capture those in a lambda.
    const auto shared = shareWithSavedSession();
    const auto reader = std::get<0>(shared);
    const auto composer = std::get<1>(shared);
    ASSERT_TRUE(composer);
    EXPECT_FALSE(composer->loginDialog());
    statusReplies_.push_back(testsupport::Reply{
        200, "text/xml", "<error_response><error_code>100</error_code><error_msg>Bad status</error_msg></error_response>"});
    const std::string typed = composer->textView->text();
    composer->navigationItem().rightBarButtonItem()->action()();
    ASSERT_TRUE(core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 20));
    EXPECT_EQ(ui::AlertView::visibleAlerts().front()->title(), "Error!");
    EXPECT_EQ(ui::AlertView::visibleAlerts().front()->message(), "Facebook posting error: Bad status");
    EXPECT_FALSE(composer->isPosting());
    EXPECT_EQ(composer->textView->text(), typed);
    // The next wait takes any visible alert for the answer to the second post, so this one has to
    // go first.
    communitytest::press(*ui::AlertView::visibleAlerts().front(), 0);

    // Nothing answers: the connection's description, and the status stays for another try.
    std::string closedPort;
    {
        // Starting a server and letting it go yields an address that was just in use and has no
        // listener left.
        testsupport::Server gone;
        closedPort = gone.base();
    }
    // The composer is already open, so the address must be looked up at the time of posting. The
    // reply queue is empty: a post that still reached server_ would succeed, and no alert would
    // come.
    core::UserDefaults::standard().setObject(core::Value(closedPort), "facebookRESTAddress");
    composer->navigationItem().rightBarButtonItem()->action()();
    ASSERT_TRUE(core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 20));
    // Only the beginning is compared, because the rest is the connection's own description of the
    // failure.
    EXPECT_EQ(ui::AlertView::visibleAlerts().front()->message().rfind("Facebook posting error: ", 0), 0u);
    EXPECT_EQ(composer->textView->text(), typed);
    communitytest::press(*ui::AlertView::visibleAlerts().front(), 0);
    // The overlay leaves a little after the alert has come, hence a wait where a plain check could
    // be too early.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composer->overlayView->isHidden(); }, 10));
}

// Whatever the reader types goes out as typed, and the service's own words come back as
// text: markup, quotes, format specifiers, line breaks, right-to-left text, a long status.
TEST_F(FacebookFromTheReader, AHostileStatusArrivesAsTyped) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    // Named variables, not a structured binding: clang 14 cannot capture those in a lambda.
    const auto shared = shareWithSavedSession();
    const auto reader = std::get<0>(shared);
    const auto composer = std::get<1>(shared);
    ASSERT_TRUE(composer);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composer->textView->selectedRange() == core::Range{0, 0}; }, 10));
    // The line break is a bare \n, so partOf(), which stops at \r\n followed by dashes, reads the
    // status whole. The last space keeps the long run of letters apart from the prepared text
    // behind it.
    composer->textView->insertTextAsTyped(
        "\"It's\" </textarea></script><script>document.title='ran'</script> <b>&amp;</b> %@ %s %n %% {0}\n"
        "line \u2028 \u05e9\u05dc\u05d5\u05dd \u202e " +
        std::string(20000, 'y') + " ");
    const std::string typed = composer->textView->text();
    statusReplies_.push_back(testsupport::Reply{
        200, "text/xml",
        "<error_response><error_code>100</error_code><error_msg>&lt;b&gt;No&lt;/b&gt; %@ %s \"q\"</error_msg>"
        "</error_response>"});
    composer->navigationItem().rightBarButtonItem()->action()();
    ASSERT_TRUE(core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 20));
    // The XML entities are resolved once, so &lt;b&gt; becomes <b> and is then shown as plain
    // characters. The %@ and %s survive because the message is not used as a format.
    EXPECT_EQ(ui::AlertView::visibleAlerts().front()->message(), "Facebook posting error: <b>No</b> %@ %s \"q\"");
    EXPECT_EQ(composer->textView->text(), typed);
    communitytest::press(*ui::AlertView::visibleAlerts().front(), 0);
    // While a post is under way the Post button is missing, so the second press has to wait until
    // posting has ended.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !composer->isPosting(); }, 10));
    composer->navigationItem().rightBarButtonItem()->action()();
    ASSERT_TRUE(closed(*reader));
    EXPECT_EQ(statuses_, (std::vector<std::string>{typed, typed}));
}

// Cancelling is the user's own choice: the composer goes away with the dialog, and no alert
// explains it.
TEST_F(FacebookFromTheReader, ClosingTheSignInClosesTheComposerOnce) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    server_.respond("/login.php", [](const testsupport::Request&) {
        return testsupport::Reply{200, "text/html", "<html><body><input id='email'></body></html>"};
    });
    auto reader = open();
    ASSERT_TRUE(reader);
    auto composer = share(*reader);
    ASSERT_TRUE(composer);
    auto login = composer->loginDialog();
    ASSERT_TRUE(login);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/login.php") == 1; }, 30));
    login->cancel();
    EXPECT_TRUE(closed(*reader));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

// Unlike a cancelled sign-in, a page that fails to load is reported, and the composer closes
// without waiting for the alert to be answered.
TEST_F(FacebookFromTheReader, ASignInPageThatCannotLoadSaysSoAndClosesOnce) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    std::string closedPort;
    {
        testsupport::Server gone;
        closedPort = gone.base();
    }
    // Set before the composer is shared, because the sign-in dialog loads its page as soon as it
    // appears.
    core::UserDefaults::standard().setObject(core::Value(closedPort), "facebookWebAddress");
    auto reader = open();
    ASSERT_TRUE(reader);
    auto composer = share(*reader);
    ASSERT_TRUE(composer);
    auto login = composer->loginDialog();
    ASSERT_TRUE(login);
    ASSERT_TRUE(core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 30));
    // Held by the test, since it is pressed after the composer that brought it up has closed.
    auto alert = ui::AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Error!");
    EXPECT_EQ(alert->message().rfind("Error getting permission to post from Facebook: ", 0), 0u) << alert->message();
    EXPECT_TRUE(login->isDismissed());
    EXPECT_TRUE(closed(*reader)) << "the session heard the login did not happen";
    communitytest::press(*alert, 0);
    EXPECT_TRUE(reader->bookView()) << "the book as it was";
}

// The user's own road with a real mouse and keyboard: the toolbar's Share, "Facebook" in the
// sheet, the sign-in page's button in the floating dialog, the status typed, Post.
TEST_F(FacebookFromTheReader, ARealUserSignsInAndPosts) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    server_.respond("/login.php", [](const testsupport::Request&) {
        return testsupport::Reply{200, "text/html",
                                  "<html><head><title>Log in</title></head><body style='margin:0'>"
                                  "<button id='go' style='width:200px;height:60px' onclick=\"location.href="
                                  "'fbconnect://success?auth_token=tok1&x=2'\">Log in</button></body></html>"};
    });
    // Set before the book opens, with Share as the single item, so that the toolbar shows it as a
    // button of its own.
    FVBookToolbar::setBookToolbarItems({FVBookToolbarItemShare});
    auto reader = open();
    ASSERT_TRUE(reader);
    testsupport::RealInput input(*run_->delegate->window());
    ASSERT_TRUE(input.available()) << "XTEST on the virtual display";
    // The toolbar has to be on screen for middleOf() to find its button; the wait below then fills
    // in where to click.
    reader->setControlsVisible(true, false, false);
    auto shareItem = reader->outlets().bookToolbar->barButtonItemWithTag(FVBookToolbarItemShare);
    ASSERT_TRUE(shareItem);
    std::optional<ui::Point> at;
    ASSERT_TRUE(core::runMainLoopUntil([&] { return (at = middleOf(shareItem->widget())).has_value(); }, 10));
    // On a display loaded by other test programs a click can be lost before the page is
    // ready for it: the user clicks again.
    bool sheetShown = false;
    // The loop ends as soon as the sheet is seen, so a click that worked is not followed by
    // another one on whatever lies there now.
    for (int attempt = 0; attempt < 3 && !sheetShown; ++attempt) {
        input.click(*at);
        sheetShown =
            core::runMainLoopUntil([&] { return reader->shareSheet() && reader->shareSheet()->isVisible(); }, 10);
    }
    if (!sheetShown) run_->delegate->window()->snapshotPNG(testsupport::artifactPath("facebook-share-click-missed.png"));
    ASSERT_TRUE(sheetShown) << "at " << at->x << ", " << at->y;
    auto sheet = reader->shareSheet();
    // "Facebook": a click lost on a loaded display leaves the sheet up, and the user clicks again.
    const auto composerUp = [] { return FVViewControllerAdditions::allPopovers().size() == 1; };
    bool composerShown = false;
    for (int attempt = 0; attempt < 3 && !composerShown; ++attempt) {
        // The sheet fades in, and a widget still transparent takes no clicks: the user clicks
        // once it is there, where the button is now.
        if (sheet->isVisible())
            ASSERT_TRUE(core::runMainLoopUntil(
                [&] {
                    return gtk_widget_get_opacity(sheet->widget()) > 0.99 &&
                           (at = middleOf(sheet->buttonWidgetAtIndex(0))).has_value();
                },
                10));
        input.click(*at);
        // A click that was taken hides the sheet first and brings the popover after it, so the
        // second wait allows the popover another twenty seconds. If the click was lost, the sheet
        // is still up after ten seconds, the second wait is skipped, and the loop clicks again.
        composerShown = core::runMainLoopUntil([&] { return composerUp() || !sheet->isVisible(); }, 10) &&
                        core::runMainLoopUntil(composerUp, 20);
    }
    if (!composerShown)
        run_->delegate->window()->snapshotPNG(testsupport::artifactPath("facebook-sheet-click-missed.png"));
    ASSERT_TRUE(composerShown) << "at " << at->x << ", " << at->y;
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
        FVViewControllerAdditions::allPopovers().front()->contentViewController());
    ASSERT_TRUE(nav);
    auto composer = std::dynamic_pointer_cast<FVFacebookStatusComposerController>(nav->topViewController());
    ASSERT_TRUE(composer);
    auto login = composer->loginDialog();
    ASSERT_TRUE(login);
    ASSERT_TRUE(core::runMainLoopUntil(shown(login), 30));
    // The page's button, at the top left of the page inside the dialog.
    ASSERT_TRUE(login->webView()->waitUntilDrawn());
    graphene_rect_t page;
    ASSERT_TRUE(gtk_widget_compute_bounds(login->webView()->widget(), run_->delegate->window()->widget(), &page));
    // The page has no margin and its button measures 200 by 60, so the button's middle lies 100
    // across and 30 down from the page's corner. With the page at 60, 200 in the window, the click
    // goes to 160, 230.
    input.click({page.origin.x + 100, page.origin.y + 30});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return login->isDismissed(); }, 30));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composer->textView->isFirstResponder(); }, 10));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composer->textView->selectedRange() == core::Range{0, 0}; }, 10));

    // Taken before any key is pressed. The caret stands at the start, so the keys must give
    // exactly "ok " followed by this text.
    const std::string message = composer->textView->text();
    for (const char* key : {"o", "k", "space"}) input.key(key);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composer->textView->text() == "ok " + message; }, 10))
        << composer->textView->text();
    std::shared_ptr<ui::BarButtonItem> post = composer->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(post);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return (at = middleOf(post->widget())).has_value(); }, 10));
    input.click(*at);
    ASSERT_TRUE(closed(*reader)) << "the reply closes the composer";
    // One entry, so the single click on Post made a single request, and the keys' text went out
    // with it.
    EXPECT_EQ(statuses_, std::vector<std::string>{"ok " + message});
    EXPECT_EQ(core::UserDefaults::standard().objectForKey("FBUserId").integer(), 1234567890123ll);
}

}  // namespace
