// The program's browser with a real web view over pages of a loopback server: its toolbar
// and the desktop-browser item, titles, the spinner, download offers and other schemes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "CatalogTestSupport.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVDownloadsController.h"
#include "FVWebBrowserController.h"
#include "FolivoAppDelegate.h"
#include "Settling.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace {

using catalogtest::Reply;
using Browser = FVWebBrowserController;

// The type given here decides how the view treats the reply, whatever the path's ending says.
Reply html(const std::string& body) { return Reply{200, "text/html", body}; }

// Needs no window, so it is a plain TEST outside the fixture. Query and extension are cut off, and
// an address ending in a slash has no last part to use and gives "Book". The limit is 50
// characters, not bytes: 49 n's and two é's make 51 characters, and the result keeps one whole é,
// which is 50 characters in 51 bytes. A cut at 50 bytes would split that letter and leave broken
// UTF-8.
TEST(BrowserOfferNames, AreCutFromTheWholeAddress) {
    struct Case {
        std::string url;
        std::string name;
    } cases[] = {
        {"http://127.0.0.1:9/report.pdf?x=1", "report"},
        {"epub://127.0.0.1:9/b.epub", "b"},
        {"http://127.0.0.1:9/" + std::string(60, 'n') + ".epub", std::string(50, 'n')},
        {"http://127.0.0.1:9/" + std::string(30, 'n') + std::string(25, 'e') + "\xC3\xA9" + ".epub",
         std::string(30, 'n') + std::string(20, 'e')},
        {"http://127.0.0.1:9/" + std::string(49, 'n') + "\xC3\xA9\xC3\xA9.epub", std::string(49, 'n') + "\xC3\xA9"},
        {"http://127.0.0.1:9/shelf/", "Book"},
    };
    for (const auto& c : cases) EXPECT_EQ(Browser::offeredNameForURL(c.url), c.name) << c.url;
}

// A test calls open() to push a browser, waitLoaded() for its first page, then click() to follow a
// link of that page by its id. Where a download is offered, waitSheet() fetches the sheet and
// press() answers it. The server counts and keeps the requests, so a test can tell what was really
// fetched from what the browser merely shows.
class WebBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        library_ = std::make_unique<catalogtest::DownloadLibrary>();
        // Stands in for the desktop, so following a link starts no other program and the address
        // can be checked in opened_. The lambda holds this, which is why TearDown takes the hook
        // out again.
        ui::Application::setOpenURLHookForTesting([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        // Links with a scheme of their own cannot be relative, so the page below has to spell out
        // the server's port.
        const std::string port = std::to_string(server_.url("/").port());
        // A port where nothing listens any more.
        std::string closed;
        {
            // The server is started just to be given a port and is destroyed at the end of the
            // block. Its address stays well formed, but a connection to it is refused.
            catalogtest::Server gone;
            closed = gone.base();
        }
        // The starting page of most tests. It has a link for each way a click can end: a page, an
        // offer by address, an offer by failure, a hand-over to the desktop, a load that hangs and
        // one that fails.
        server_.set("/titled", html("<html><head><title>Titled</title></head><body>"
                                    "<a id='plain' href='/plain'>plain</a> <a id='pdf' href='/report.pdf?x=1'>pdf</a> "
                                    "<a id='epub' href='epub://127.0.0.1:" +
                                    port +
                                    "/b.epub'>epub</a> "
                                    "<a id='bin' href='/bin'>bin</a> <a id='slow' href='/slow'>slow</a> "
                                    "<a id='safari' href='safari+https://127.0.0.1:" +
                                    port +
                                    "/x'>safari</a> "
                                    "<a id='mail' href='mailto:reader@example.org'>mail</a> "
                                    "<a id='foo' href='foo:bar'>foo</a> "
                                    "<a id='closed' href='" +
                                    closed + "/nothing'>closed</a></body></html>"));
        // Has no title element on purpose, so that the browser has to fall back on the title its
        // owner gave it.
        server_.set("/plain",
                    html("<html><body><p>No title here.</p><a id='titled' href='/titled'>t</a></body></html>"));
        // The wish is written in capitals, and the test for hidden bars expects it to count in
        // that form.
        server_.set("/hidden", html("<html><head><title>Bare</title><meta name='folivo-toolbars' content='HIDE'>"
                                    "</head><body>bare</body></html>"));
        // Served as HTML in spite of its ending. The view can show it, so an offer for it must
        // come from the address and not from a failed load.
        server_.set("/report.pdf", Reply{200, "text/html", "<html><body>a report</body></html>"});
        // The reverse of the PDF page: the address gives no hint of a book, and the view cannot
        // show the type, so the offer has to come from the load that fails.
        server_.set("/bin", Reply{200, "application/octet-stream", std::string(200, '\x01')});
        // A real book, because the tests go on until the library has imported it.
        server_.set("/b.epub", Reply{200, "application/epub+zip", catalogtest::epub("Browsed Book", "Web Author")});
        Reply slow = html("<html><head><title>Slow</title></head><body>slow</body></html>");
        // The server keeps the reply back until release() is called, so a test can look at the
        // loading state without racing against it.
        slow.hold = true;
        server_.set("/slow", slow);
        screen_ = std::make_unique<catalogtest::ScreenWindow>();
        window_ = screen_->window;
        root_ = screen_->root;
        nav_ = screen_->nav;
    }
    // Sheets and alerts go first, while the browser that showed them still exists. The browser and
    // the window are let go before the library whose downloads they may show.
    void TearDown() override {
        catalogtest::dismissSheetsAndAlerts();
        ui::Application::setOpenURLHookForTesting({});
        browser_.reset();
        window_.reset();
        library_.reset();
    }
    static FVCatalogEntryDownloadManager& manager() { return FVCatalogEntryDownloadManager::sharedManager(); }

    // browser_ is set before the push because the wait and the other helpers read it. This waits
    // for the view and not for the page: webView() can be used afterwards, but its first load may
    // still be running.
    void open(std::shared_ptr<Browser> browser) {
        browser_ = std::move(browser);
        nav_->pushViewController(browser_, false);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return browser_->isViewLoaded(); }, 10));
    }
    // Both conditions are needed: the view can have finished while the browser is still asking the
    // page for its title and toolbar wish. Use it for the first page. Straight after click() the
    // new load may not have begun, and this would return at once, so tests then wait for a title,
    // a toolbar item or a request instead.
    bool waitLoaded() {
        return core::runMainLoopUntil(
            [&] { return !browser_->activityIndicator() && !browser_->webView()->isLoading(); }, 30);
    }
    // The trailing ", 1" makes the script's value a plain number and not the undefined that
    // click() returns. The id is pasted into the script unescaped, so it must hold no quote.
    void click(const std::string& id) {
        browser_->webView()->evaluateScript("document.getElementById('" + id + "').click(), 1");
    }
    // Gives null when no sheet comes in time, so callers assert the result. A sheet still on
    // screen from an earlier step satisfies the wait at once; a test that expects a second sheet
    // must see the first one gone before it calls this again.
    std::shared_ptr<ui::ActionSheet> waitSheet() {
        core::runMainLoopUntil([] { return !ui::ActionSheet::visibleSheets().empty(); }, 30);
        auto sheets = ui::ActionSheet::visibleSheets();
        return sheets.empty() ? nullptr : sheets.back();
    }
    // Finds the button by its title, so a test does not depend on the order of the buttons. If no
    // title matches, nothing is pressed and no failure is recorded; the wait that follows is what
    // fails. The loop goes on reading the sheet after the click, so the caller must hold it by a
    // shared pointer.
    void press(ui::ActionSheet& sheet, const std::string& title) {
        for (int i = 0; i < sheet.numberOfButtons(); ++i)
            if (sheet.buttonTitleAtIndex(i) == title) g_signal_emit_by_name(sheet.buttonWidgetAtIndex(i), "clicked");
    }
    // Asks the browser anew at each call, because the items change as loads start and end. This
    // lets the waits below poll it.
    const std::vector<std::shared_ptr<ui::BarButtonItem>>& items() const { return browser_->toolbarItems(); }
    // Compares the pointers, so another item in the same place does not count.
    bool externalShown() const { return browser_->navigationItem().rightBarButtonItem() == browser_->externalItem(); }
    void savePicture(const std::string& name) { screen_->savePicture(name); }

    // Declared first and therefore destroyed last, after the members whose web view and downloads
    // may still be talking to it.
    catalogtest::Server server_;
    std::unique_ptr<catalogtest::DownloadLibrary> library_;
    // In the order of the clicks, since the tests check both the count and the last entry.
    std::vector<std::string> opened_;
    std::unique_ptr<catalogtest::ScreenWindow> screen_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<Browser> browser_;
};

// Holds the first page back to check the bare state, then releases it and checks what appears. The
// toolbar's items exist while it is still hidden, so they can be read before it is shown.
TEST_F(WebBrowser, AURLBrowserShowsItsToolbarOnceThePageHasLoaded) {
    open(std::make_shared<Browser>(server_.url("/slow")));
    // One held request means the load has reached the server and cannot go on by itself, so the
    // checks below cannot be overtaken by the page.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/slow") == 1; }, 30));
    EXPECT_TRUE(nav_->isToolbarHidden()) << "first page loading";
    EXPECT_FALSE(browser_->navigationItem().rightBarButtonItem());
    EXPECT_EQ(browser_->webView()->alpha(), 0) << "transparent before the first page";
    EXPECT_EQ(browser_->navigationItem().backButtonTitle(), "Browse");
    EXPECT_TRUE(browser_->activityIndicator());
    // WebKit reports the start of the load on its own time.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return items().size() == 7u; }, 30));
    EXPECT_EQ(items()[2], browser_->loadingItem()) << "the spinner in the third slot";
    EXPECT_EQ(browser_->loadingItem()->width(), 17);
    EXPECT_EQ(browser_->loadingItem()->customView()->frame().width(), 17);
    // The first request carries the program's headers.
    ASSERT_FALSE(server_.requestsFor("/slow").empty());
    EXPECT_FALSE(server_.requestsFor("/slow").front().header("User-Agent").empty());

    // Where the toolbar stands on screen when the page has loaded, and where it goes.
    double shownY = -1, goingToY = -1;
    // The browser's own handler is copied out, because the assignment below replaces it. The copy
    // must run first inside the wrapper: it is what shows the toolbar, and the positions mean
    // something only once the slide has begun.
    auto finished = browser_->webView()->didFinishLoad;
    browser_->webView()->didFinishLoad = [&, finished] {
        finished();
        // presentationFrame() is where the toolbar is drawn at this moment and frame() is where it
        // will end. As y grows downwards, a larger value now means that it comes from below.
        shownY = nav_->toolbar().presentationFrame().y();
        goingToY = nav_->toolbar().frame().y();
    };
    server_.release("/slow");
    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(nav_->isToolbarHidden());
    EXPECT_GT(shownY, goingToY) << "the toolbar slides in from below";
    // Reaching the exact value marks the end of the slide.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return nav_->toolbar().presentationFrame().y() == goingToY; }, 10));
    ASSERT_EQ(items().size(), 7u);
    // The four buttons sit in slots 0, 2, 4 and 6. Slot 2 is shared: it held the spinner during
    // the load and holds the reload item now.
    EXPECT_EQ(items()[0], browser_->backItem());
    EXPECT_EQ(items()[2], browser_->reloadItem());
    EXPECT_EQ(items()[4], browser_->downloadsItem());
    EXPECT_EQ(items()[6], browser_->forwardItem());
    // A first page has no history in either direction, and nothing has been downloaded yet, so
    // these three are switched off. The book link test shows the downloads item switched on.
    EXPECT_FALSE(browser_->backItem()->isEnabled());
    EXPECT_FALSE(browser_->forwardItem()->isEnabled());
    EXPECT_FALSE(browser_->downloadsItem()->isEnabled());
    EXPECT_TRUE(externalShown());
    EXPECT_EQ(browser_->externalItem()->title(), "Open in Browser");
    EXPECT_EQ(browser_->title(), "Slow");
    EXPECT_TRUE(core::runMainLoopUntil([&] { return browser_->webView()->presentationAlpha() == 1; }, 10));
    EXPECT_EQ(browser_->webView()->alpha(), 1);

    // The external item hands the address to the desktop.
    browser_->externalItem()->action()();
    EXPECT_EQ(opened_, std::vector<std::string>{server_.url("/slow").absoluteString()});
}

TEST_F(WebBrowser, ABrowserClosedWhileItReadsItsLoadedPageStaysUntilItHasDone) {
    open(std::make_shared<Browser>(server_.url("/slow")));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/slow") == 1; }, 30));
    // The browser asks the loaded page for its title and toolbar wish with waits. The user
    // goes back during the first of them, and nothing else holds the browser.
    std::weak_ptr<Browser> weak = browser_;
    bool closed = false, keptThroughTheCall = false;
    auto finished = browser_->webView()->didFinishLoad;
    // The job is queued before finished() is called, so it runs when the browser's first wait
    // turns the main loop, in the middle of the browser's own handler. There it drops the
    // navigation stack's reference and the test's. Without a reference of its own the browser
    // would be destroyed while its method is still on the stack.
    browser_->webView()->didFinishLoad = [&, finished] {
        core::runOnMainThread([&] {
            nav_->popViewControllerAnimated(false);
            browser_.reset();
            closed = true;
            // Read straight after the last outside reference is gone; a later reading could not
            // tell a browser that was kept from one released too soon.
            keptThroughTheCall = !weak.expired();
        });
        finished();
    };
    server_.release("/slow");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return closed; }, 30));
    EXPECT_TRUE(keptThroughTheCall) << "let go while its own call was still running";
    // The reference that kept the browser during the call must not outlive it, or each closed
    // browser would stay in memory.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return weak.expired(); }, 10)) << "let go once it is done";
}

TEST_F(WebBrowser, APageThatAsksForHiddenBarsGetsNone) {
    open(std::make_shared<Browser>(server_.url("/hidden")));
    ASSERT_TRUE(waitLoaded());
    // The title is still taken from such a page; the wish affects the toolbar and the external
    // item.
    EXPECT_TRUE(nav_->isToolbarHidden());
    EXPECT_FALSE(browser_->navigationItem().rightBarButtonItem());
    EXPECT_EQ(browser_->title(), "Bare");
}

TEST_F(WebBrowser, AnHTMLBrowserShowsItsBarsOnlyOnceALinkIsFollowed) {
    // The page comes from a string and not from the server, so its link has to be a full address.
    open(Browser::withHTML("<html><body><a id='go' href='" + server_.url("/titled").absoluteString() +
                           "'>go</a></body></html>"));
    ASSERT_TRUE(waitLoaded());
    EXPECT_TRUE(nav_->isToolbarHidden());
    // A page from a string has five items and no external item, as there is no address to hand to
    // the desktop. Following the link turns the browser into one with an address, and the count
    // becomes seven.
    EXPECT_EQ(items().size(), 5u);
    EXPECT_FALSE(browser_->navigationItem().rightBarButtonItem());
    EXPECT_FALSE(browser_->isURLLoading());
    click("go");
    ASSERT_TRUE(
        core::runMainLoopUntil([&] { return browser_->title() == "Titled" && !browser_->webView()->isLoading(); }, 30));
    // Was false before the click, so following the link is what changed it.
    EXPECT_TRUE(browser_->isURLLoading());
    EXPECT_FALSE(nav_->isToolbarHidden());
    EXPECT_EQ(items().size(), 7u);
    EXPECT_TRUE(externalShown());
    savePicture("web-browser.png");
}

TEST_F(WebBrowser, UntitledPagesShowTheOwnersTitle) {
    auto browser = std::make_shared<Browser>(server_.url("/plain"));
    // Set before the browser is opened, so that it counts as the owner's title and not as one read
    // from a page.
    browser->setTitle("Owner");
    open(browser);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(browser_->title(), "Owner");
    // Puts a page's title over the owner's. Going on to the untitled page afterwards shows that
    // "Owner" was kept aside and not overwritten, and that "Titled" does not linger.
    click("titled");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return browser_->title() == "Titled"; }, 30));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !browser_->webView()->isLoading(); }, 30));
    EXPECT_TRUE(browser_->backItem()->isEnabled()) << "a page to go back to";
    click("plain");
    EXPECT_TRUE(core::runMainLoopUntil([&] { return browser_->title() == "Owner"; }, 30))
        << "the owner's title is kept for the next untitled page";
}

TEST_F(WebBrowser, TheSpinnerStopsASlowLoadWithoutAnAlert) {
    open(std::make_shared<Browser>(server_.url("/titled")));
    ASSERT_TRUE(waitLoaded());
    click("slow");
    // The reply is held and never released here, so the load can end in no other way than by the
    // stop.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/slow") == 1; }, 30));
    ASSERT_TRUE(
        core::runMainLoopUntil([&] { return items().size() == 7 && items()[2] == browser_->loadingItem(); }, 10));
    auto* gesture = browser_->spinnerGestureView();
    ASSERT_TRUE(gesture && gesture->delegate());
    // The gesture is reported straight to the delegate, with no pointer events. The point lies
    // inside the spinner, which is 17 wide in a portrait window.
    gesture->delegate()->gestureViewDidTapAndHold(*gesture, false, {5, 5});
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return !browser_->webView()->isLoading() && items()[2] == browser_->reloadItem(); }, 10));
    // Two answers of the page: what the stop set off in it has been told by then.
    browser_->webView()->evaluateScript("1");
    browser_->webView()->evaluateScript("1");
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // WebKit reports a stopped load as a failed one. The browser has to tell the two apart, or the
    // user's own stop would bring up an error or a download offer.
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
}

TEST_F(WebBrowser, TheDownloadsScreenSaysBrowseOnItsBackItemAndTheTabBarGivesWay) {
    auto tabs = std::make_shared<ui::TabBarController>();
    // Moves the navigation controller into a tab bar. The plain second controller is there to give
    // the bar another tab.
    tabs->setViewControllers({nav_, std::make_shared<ui::ViewController>()});
    window_->setRootViewController(tabs);
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(tabs->isTabBarHidden());
    open(std::make_shared<Browser>(server_.url("/titled")));
    EXPECT_TRUE(tabs->isTabBarHidden()) << "while the browser is pushed";
    ASSERT_TRUE(waitLoaded());
    browser_->downloadsItem()->action()();
    // Three screens are the root, the browser and the downloads list.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav_->viewControllers().size() == 3; }, 10));
    EXPECT_TRUE(dynamic_cast<FVDownloadsController*>(nav_->topViewController().get()));
    EXPECT_EQ(browser_->navigationItem().backButtonTitle(), "Browse");
    // Takes away two screens at once, so the tab bar has to come back although the browser was not
    // on top when it left.
    nav_->popToRootViewControllerAnimated(false);
    EXPECT_FALSE(tabs->isTabBarHidden()) << "back on the first screen";
}

TEST_F(WebBrowser, TheSpinnerIsNarrowerInALandscapeWindow) {
    open(std::make_shared<Browser>(server_.url("/titled")));
    ASSERT_TRUE(waitLoaded());
    // Wider than tall, which is what makes the device count as landscape. The orientation follows
    // the window some time later, hence the wait before the click.
    ASSERT_TRUE(testsupport::resizeOnTheServer(*window_, 1024, 768)) << "the X server did not resize the window";
    ASSERT_TRUE(core::runMainLoopUntil(
        [] { return ui::Device::current().orientation() == ui::DeviceOrientationLandscapeLeft; }, 10))
        << "the program did not turn to landscape with its window";
    // The load starts after the turn, so the spinner that appears is one made for landscape: 12
    // wide, against 17 in portrait.
    click("slow");
    EXPECT_TRUE(
        core::runMainLoopUntil([&] { return items().size() == 7 && items()[2] == browser_->loadingItem(); }, 30));
    EXPECT_EQ(browser_->loadingItem()->width(), 12);
    server_.release("/slow");
    // The device object is shared by the whole process, so the window is set back to portrait to
    // keep the turn from reaching later tests. The wait's result is not checked, as it is clearing
    // up and not part of what is tested.
    gtk_window_set_default_size(window_->gtkWindow(), 768, 1024);
    core::runMainLoopUntil([] { return ui::Device::current().orientation() == ui::DeviceOrientationPortrait; }, 10);
}

TEST_F(WebBrowser, BookLinksAreOfferedAndDownloadedIntoTheLibrary) {
    open(std::make_shared<Browser>(server_.url("/titled")));
    ASSERT_TRUE(waitLoaded());

    // A PDF address is offered while its page still loads.
    click("pdf");
    auto sheet = waitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Download 'report' as an electronic book and import it into your library?");
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Download");
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    // The offer does not hold up the load: the page is fetched while the sheet is still open.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/report.pdf") == 1; }, 30));
    savePicture("web-browser-offer.png");
    press(*sheet, "Cancel");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return ui::ActionSheet::visibleSheets().empty(); }, 10));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !browser_->webView()->isLoading(); }, 30));
    // The report was shown as a page once its offer was declined, so the browser has to go back to
    // the page that has the next link.
    browser_->webView()->goBack();
    ASSERT_TRUE(
        core::runMainLoopUntil([&] { return browser_->title() == "Titled" && !browser_->webView()->isLoading(); }, 30));

    // A link with a book scheme cannot load: its download is offered, and goes over http.
    click("epub");
    sheet = waitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Download 'b' as an electronic book and import it into your library?");
    press(*sheet, "Download");
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return dynamic_cast<FVDownloadsController*>(nav_->topViewController().get()); }, 10));
    // The server speaks plain http, so a hit here shows that the epub scheme was replaced while
    // host, port and path were kept.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/b.epub") == 1; }, 30));
    // The import may already be over at this point, so the entry is looked for in both places:
    // still among the incomplete ones, or counted as a book.
    ASSERT_EQ(manager().incompleteEntries().size() + (*library_)->bookCount() >= 1, true);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return (*library_)->bookCount() == 1; }, 120)) << "imported";
    EXPECT_TRUE(browser_->hasDownloaded());
    EXPECT_TRUE(browser_->downloadsItem()->isEnabled());
}

TEST_F(WebBrowser, AnAddressTheViewCannotShowIsOfferedOnce) {
    open(std::make_shared<Browser>(server_.url("/titled")));
    ASSERT_TRUE(waitLoaded());
    // Remembered before the click, to show below that the failed load left the browser on the same
    // page.
    const std::string page = browser_->webView()->currentURL();
    click("bin");
    auto sheet = waitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Download 'bin' as an electronic book and import it into your library?");
    press(*sheet, "Cancel");
    // The page asks about a load before it answers a later script: two answers, and a second
    // offer would have been made.
    browser_->webView()->evaluateScript("1");
    browser_->webView()->evaluateScript("1");
    // A sheet that has been answered may stay in the window while it goes away. Waiting until it
    // has no superview keeps it from being mistaken for a second offer.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !sheet->superview(); }, 10));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty()) << "no second offer";
    EXPECT_EQ(browser_->webView()->currentURL(), page);
    EXPECT_EQ(browser_->title(), "Titled");
}

// A posted form's reply cannot be fetched again from its address alone: a GET would lose the
// form's fields, and a second POST would submit it twice. The download therefore has to take the
// reply that the page's own request brought.
TEST_F(WebBrowser, AFormPostedToABookIsDownloadedFromItsOwnReply) {
    server_.set("/form", html("<html><head><title>Form</title></head><body><form id='f' method='post' "
                              "action='/b.epub'><input name='code' value='42'></form></body></html>"));
    open(std::make_shared<Browser>(server_.url("/form")));
    ASSERT_TRUE(waitLoaded());
    const std::string page = browser_->webView()->currentURL();
    auto submit = [&] { browser_->webView()->evaluateScript("document.getElementById('f').submit(), 1"); };

    // "Cancel": the reply cannot be shown, so the load ends, with no second offer.
    submit();
    auto sheet = waitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Download 'b' as an electronic book and import it into your library?");
    press(*sheet, "Cancel");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !browser_->webView()->isLoading(); }, 30));
    browser_->webView()->evaluateScript("1");
    browser_->webView()->evaluateScript("1");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !sheet->superview(); }, 10));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty()) << "no second offer";
    EXPECT_EQ(browser_->webView()->currentURL(), page);
    // Declining must not fetch the book again, so the form's own request remains the sole one.
    EXPECT_EQ(server_.requestsFor("/b.epub").size(), 1u);

    // "Download": the reply the form brought is the book; the form is not sent again.
    submit();
    sheet = waitSheet();
    ASSERT_TRUE(sheet);
    press(*sheet, "Download");
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return dynamic_cast<FVDownloadsController*>(nav_->topViewController().get()); }, 10));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return (*library_)->bookCount() == 1; }, 120)) << "imported";
    const auto requests = server_.requestsFor("/b.epub");
    // The first request is the one cancelled above and the second is the downloaded one. A third
    // would mean that the program had asked for the book itself.
    ASSERT_EQ(requests.size(), 2u) << "one POST for each submission, and no GET";
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        // The form's one field in the usual form encoding, name=value, which shows that the form's
        // data went with the request.
        EXPECT_EQ(request.body, "code=42");
    }
    EXPECT_TRUE(browser_->hasDownloaded());
    // The reply's file belonged to the pipeline, which removes it with the download.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            // rfind() with position 0 looks for the prefix at the start of the name and nowhere
            // else.
            for (const auto& name : core::Paths::contentsOfDirectory(manager().downloadsDirectory()))
                if (name.rfind("browser-", 0) == 0) return false;
            return true;
        },
        30));
}

TEST_F(WebBrowser, ABookBehindTheBrowsersLoginIsDownloadedWithItsCookie) {
    Reply login = html(
        "<html><head><title>In</title></head><body><a id='book' href='/locked.epub'>book</a>"
        "</body></html>");
    login.headers = {{"Set-Cookie", "session=s3cret; Path=/"}};
    server_.set("/login", login);
    const std::string book = catalogtest::epub("Locked Book", "Web Author");
    // The reply is worked out for each request, so the same address can refuse one and serve
    // another. The book is captured by value because the server keeps the function after this
    // statement.
    server_.respond("/locked.epub", [book](const testsupport::Request& request) {
        // A request without the cookie gets a refusal in plain text, which is no book. The import
        // below can therefore succeed only if the download carried the cookie.
        if (request.header("Cookie").find("session=s3cret") == std::string::npos)
            return Reply{403, "text/plain", "Log in first."};
        return Reply{200, "application/epub+zip", book};
    });
    open(std::make_shared<Browser>(server_.url("/login")));
    ASSERT_TRUE(waitLoaded());
    click("book");
    auto sheet = waitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Download 'locked' as an electronic book and import it into your library?");
    press(*sheet, "Download");
    EXPECT_TRUE(core::runMainLoopUntil([&] { return (*library_)->bookCount() == 1; }, 120)) << "imported";
    const auto requests = server_.requestsFor("/locked.epub");
    // Unlike a posted form, a link is fetched a second time by the program itself, with the
    // browser's cookie. More than two requests are allowed; the last one is checked for the
    // cookie.
    ASSERT_GE(requests.size(), 2u) << "the page's and the program's";
    EXPECT_NE(requests.back().header("Cookie").find("session=s3cret"), std::string::npos);
}

TEST_F(WebBrowser, TheWebDataLivesInTheProgramsContainer) {
    Reply login = html("<html><head><title>In</title></head><body>in</body></html>");
    // Max-Age makes the cookie a lasting one. A cookie without a lifetime belongs to the session
    // and need not be written to disk, so the wait for the file below would have nothing to rely
    // on.
    login.headers = {{"Set-Cookie", "kept=1; Path=/; Max-Age=600"}};
    server_.set("/login", login);
    open(std::make_shared<Browser>(server_.url("/login")));
    ASSERT_TRUE(waitLoaded());
    const std::string data = ui::WebView::webDataDirectory();
    EXPECT_TRUE(core::Paths::isInsideFolder(data, core::Paths::containerRoot()));
    EXPECT_TRUE(core::Paths::isInsideFolder(ui::WebView::webCacheDirectory(), core::Paths::containerRoot()));
    // The cookie store is written on WebKit's own time.
    EXPECT_TRUE(
        core::runMainLoopUntil([&] { return core::Paths::exists(core::Paths::join(data, "cookies.sqlite")); }, 30));
}

TEST_F(WebBrowser, OtherSchemesGoToTheDesktopOnlyWhenItKnowsThem) {
    open(std::make_shared<Browser>(server_.url("/titled")));
    ASSERT_TRUE(waitLoaded());
    click("safari");
    // The link's scheme is "safari+https"; what reaches the desktop is the address with "safari+"
    // taken off.
    const std::string https = "https://127.0.0.1:" + std::to_string(server_.url("/").port()) + "/x";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return opened_.size() == 1; }, 30));
    EXPECT_EQ(opened_, std::vector<std::string>{https});
    click("mail");
    EXPECT_TRUE(core::runMainLoopUntil([&] { return opened_.size() == 2; }, 30));
    // A mail address goes over unchanged, with its scheme.
    EXPECT_EQ(opened_.back(), "mailto:reader@example.org");
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());

    // An unknown scheme starts nothing; its failure (the view cannot show it) brings the offer.
    click("foo");
    auto sheet = waitSheet();
    ASSERT_TRUE(sheet);
    // The count is still two, so the unknown scheme was not passed to the desktop.
    EXPECT_EQ(opened_.size(), 2u);
    // "foo:bar" has no path to cut a name from, so the whole address stands in the offer.
    EXPECT_EQ(sheet->title(), "Download 'foo:bar' as an electronic book and import it into your library?");
}

TEST_F(WebBrowser, ALinkToAClosedPortEndsInAnAlert) {
    open(std::make_shared<Browser>(server_.url("/titled")));
    ASSERT_TRUE(waitLoaded());
    click("closed");
    // A refused connection says nothing about a book, so it ends in an error and not in an offer.
    ASSERT_TRUE(core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 60));
    auto alert = ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Error!");
    EXPECT_FALSE(alert->message().empty());
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    // The page before the click is still there, and its bars stay so that the user can go on from
    // it.
    EXPECT_FALSE(nav_->isToolbarHidden());
    EXPECT_TRUE(externalShown());
    savePicture("web-browser-error.png");
}

}  // namespace
