// The catalog entry page with a real web view over a loopback server: the page, the routing
// of clicked links, the download button through a real download, and hostile content.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "CatalogTestSupport.h"
#include "FVCatalog.h"
#include "FVCatalogController.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCatalogLink.h"
#include "FVWebBrowserController.h"
#include "FolivoAppDelegate.h"
#include "Settling.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationItem.h"

namespace {

using catalogtest::Reply;
using Manager = FVCatalogEntryDownloadManager;

// Drives the entry page from outside, as a user would: entry() builds a catalog entry whose
// addresses lead to the loopback server, open() pushes its page into a real window and waits for
// the web view, and clickLink() and pressSheet() act on it. What follows is read back through
// js(), text() and rightTitle(), through the server's request counts, or from opened_ and
// presented_, which two hooks fill in place of the real browser and reader. The hooks and the
// download manager outlive a test, so TearDown puts them back.
class CatalogEntryPage : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        manager().resetForTesting();
        library_ = std::make_unique<testsupport::TemporaryLibrary>();
        // The manager is shared by the tests of the process, so statuses from an earlier one would
        // show up as wrong buttons here. It is reset on both sides of the library's creation, so
        // nothing from before or during that step remains.
        manager().resetForTesting();
        manager().setImageScalingTarget(&FolivoAppDelegate::getScaledImageData);
        // Addresses meant for the outside browser are collected in opened_, so a test can tell
        // which were let through. The lambda holds this fixture, which is gone after the test, so
        // TearDown has to clear the hook.
        ui::Application::setOpenURLHookForTesting([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        // Keeps the title of the book that would have been shown; the flag beside it is ignored.
        // It captures this as well and must be cleared with the other hook.
        FVCatalogEntryController::setBookPresenterForTesting(
            [this](const std::shared_ptr<FVBook>& book, bool) { presented_.push_back(book->title()); });
        server_.set("/book.epub", Reply{200, "application/epub+zip", catalogtest::epub("Entry Book", "Entry Author")});
        server_.set("/cover.png", Reply{200, "image/png", catalogtest::png(60)});
        server_.set("/page.html", Reply{200, "text/html", "<html><body>page</body></html>"});
        server_.set("/refresh", Reply{200, "text/html", "<html><body>refreshed</body></html>"});
        // The related catalog opens on a screen of its own, which reads it.
        server_.set("/more.xml", Reply{200, "application/atom+xml",
                                       "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">"
                                       "<title>More Books</title></feed>"});
        screen_ = std::make_unique<catalogtest::ScreenWindow>();
    }
    void TearDown() override {
        // Buttons are numbered from 0, so -1 answers with none of them. Without this a sheet or
        // alert left open by a failed test would be counted by the next one, which expects exactly
        // one.
        for (auto& sheet : ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(-1, false);
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1, false);
        FVCatalogEntryController::setBookPresenterForTesting(nullptr);
        ui::Application::setOpenURLHookForTesting({});
        // Taken down in the reverse of the order of use: the page, then the window that shows it,
        // then the manager's state, and last the library that the manager imports into.
        page_.reset();
        screen_.reset();
        manager().resetForTesting();
        manager().setImageScalingTarget(nullptr);
        library_.reset();
    }
    static Manager& manager() { return Manager::sharedManager(); }

    // Builds a fresh entry per call. The default content has a paragraph that text("about") finds
    // and a link that belongs to the description but not to the entry's own links. Pass other
    // content to try out what the page does with it.
    std::shared_ptr<FVCatalogEntry> entry(const std::string& content =
                                              "<p id='about'>About the book.</p>"
                                              "<a id='inside' href='/elsewhere'>inside</a>") {
        auto e = std::make_shared<FVCatalogEntry>();
        // The base for the relative addresses below: with it "/book.epub" means that path on the
        // loopback server, whose port is not known beforehand.
        e->setBaseURL(server_.url("/feed.xml"));
        e->setTitle("Entry Title");
        e->setAuthor("Entry Author");
        e->setContent(content);
        e->setLocation("/book.epub");
        e->setContentImageLocation("/cover.png");
        const std::string port = std::to_string(server_.url("/").port());
        auto add = [&](std::string rel, std::string type, std::string title, std::string href) {
            e->addLink(
                std::make_shared<FVCatalogLink>(std::move(rel), std::move(type), std::move(title), std::move(href)));
        };
        add("alternate", "text/html", "Empty", "");
        add("related", "application/atom+xml;profile=opds-catalog", "More Books", "/more.xml");
        // There are two ways for a link to count as embedded: the profile in its type, as here, or
        // the relation, as in the next one. Both open in the browser screen inside the program,
        // while a plain HTML alternate such as "Outside" is asked about first.
        add("alternate", "application/xhtml+xml;profile=embedded", "Embedded", "/embedded.html");
        add("embedded", "text/html", "Rel Embedded", "/rel-embedded.html");
        add("alternate", "text/html", "Outside", "/outside.html");
        // Written out in full with the port, since a relative address would take the http scheme
        // of the base. The page is expected to open it as http with the same host, port and path.
        add("alternate", "text/html", "Own Scheme", "folivo://127.0.0.1:" + port + "/page.html");
        // The seventh link, and the one that the page leaves out of its list: the test counts 6
        // anchors, and the other titles are all found there. Adding a link here changes that
        // count.
        add(std::string(FVCatalog::OPDSNamespace) + "acquisition", "application/epub+zip", "Get It", "/book.epub");
        return e;
    }
    // Pushes without animation and waits for the load, so callers can query the page at once.
    // page_ is replaced on each call; the returned reference lasts as long as page_ or the
    // navigation stack holds the controller.
    FVCatalogEntryController& open(std::shared_ptr<FVCatalogEntry> e) {
        page_ = std::make_shared<FVCatalogEntryController>(std::move(e));
        screen_->nav->pushViewController(page_, false);
        EXPECT_TRUE(waitLoaded());
        return *page_;
    }
    bool waitLoaded() {
        // The order matters: webView() is asked only after the view is loaded. False comes back if
        // the page is still loading after 30 seconds.
        return core::runMainLoopUntil([&] { return page_->isViewLoaded() && !page_->webView()->isLoading(); }, 30);
    }
    std::string js(const std::string& expression) { return page_->webView()->evaluateScript(expression); }
    std::string text(const std::string& id) {
        return js("(function(){var e=document.getElementById('" + id + "');return e?e.textContent:'<none>';})()");
    }
    // Clicks the first listed link whose text begins with the title. The match must be at position
    // 0, so "Embedded" does not hit "Rel Embedded", where it is found at 4. Nothing is reported
    // when no link fits; the caller notices because its wait for the effect runs out.
    void clickLink(const std::string& title) {
        js("(function(){var a=document.querySelectorAll('#links a');for(var i=0;i<a.length;i++)"
           "if(a[i].textContent.indexOf(" +
           std::string("'") + title + "')==0){a[i].click();return 1;}return 0;})()");
    }
    std::string rightTitle() {
        auto item = page_->navigationItem().rightBarButtonItem();
        return item ? (item->customView() ? "<spinner>" : item->title()) : "<none>";
    }
    // Presses a button of the topmost sheet through the GTK signal, so the sheet's own handling
    // runs. The assertion on an empty list leaves only this helper, not the test that called it.
    void pressSheet(int index) {
        auto sheets = ui::ActionSheet::visibleSheets();
        ASSERT_FALSE(sheets.empty());
        g_signal_emit_by_name(sheets.back()->buttonWidgetAtIndex(index), "clicked");
        // The sheet tells its answer once it has faded out.
        const auto sheet = sheets.back();
        // The shared pointer taken above keeps the sheet alive while it is polled. Having no
        // superview is the sign that it has gone and its answer has been given, so callers may
        // check the consequences straight away.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !sheet->superview(); }, 10));
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }

    catalogtest::Server server_;
    std::unique_ptr<testsupport::TemporaryLibrary> library_;
    std::unique_ptr<catalogtest::ScreenWindow> screen_;
    std::shared_ptr<FVCatalogEntryController> page_;
    std::vector<std::string> opened_;
    std::vector<std::string> presented_;
};

TEST_F(CatalogEntryPage, ShowsTheEntryWithItsButton) {
    auto& page = open(entry());
    EXPECT_EQ("Book Info", page.title());
    EXPECT_EQ("Entry Title", text("title"));
    EXPECT_EQ("Entry Author", text("author"));
    EXPECT_EQ("127.0.0.1", text("host"));
    EXPECT_EQ("About the book.", text("about"));
    // naturalWidth is 0 until the picture has arrived and been decoded, and that can happen after
    // the rest of the page, hence the wait. Script results come back as text, so 60 is compared as
    // "60".
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return js("document.querySelector('img.cover-right').naturalWidth") == "60"; }, 10));
    // The link with an empty address is listed like the others.
    EXPECT_EQ("6", js("document.querySelectorAll('#links a').length"));
    EXPECT_EQ("Download", rightTitle());
    ASSERT_TRUE(page.webView()->waitUntilDrawn(15));
    screen_->savePicture("catalog-entry-page.png");

    // A purchase entry shows its purchase title; an entry without an address, no button.
    auto buy = entry();
    buy->addLink(std::make_shared<FVCatalogLink>("purchase", "text/html", "Buy Now", "/buy"));
    page_ = std::make_shared<FVCatalogEntryController>(buy);
    // Asking for view() builds the view, and with it the bar button, without pushing the page.
    // That is enough here, since rightTitle() reads the navigation item and not the screen.
    page_->view();
    EXPECT_EQ("Buy Now", rightTitle());
    auto bare = entry();
    // Clears the location that entry() set. The acquisition link is still among the links, so this
    // shows that the button depends on the location.
    bare->setLocation("");
    page_ = std::make_shared<FVCatalogEntryController>(bare);
    page_->view();
    EXPECT_EQ("<none>", rightTitle());
}

TEST_F(CatalogEntryPage, ClickedLinksAreRouted) {
    const std::string port = std::to_string(server_.url("/").port());
    auto& page = open(entry());
    auto nav = screen_->nav;

    clickLink("More Books");
    // The click is handled by way of the web view and not within clickLink(), so the test waits
    // for another screen to come to the top before it looks at what kind it is.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav->topViewController() != page_; }, 10));
    EXPECT_TRUE(std::dynamic_pointer_cast<FVCatalogController>(nav->topViewController()));
    EXPECT_EQ("More Books", nav->topViewController()->title());
    nav->popViewControllerAnimated(false);

    struct Browsed {
        std::string link, address;
    } browsed[] = {{"Embedded", server_.base() + "/embedded.html"},
                   {"Rel Embedded", server_.base() + "/rel-embedded.html"},
                   {"Own Scheme", "http://127.0.0.1:" + port + "/page.html"}};
    for (const auto& b : browsed) {
        // The previous screen has to be gone first. Otherwise the wait after the click, which asks
        // for a top screen other than the page, could be met by the old browser.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return nav->topViewController() == page_; }, 10));
        clickLink(b.link);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return nav->topViewController() != page_; }, 10)) << b.link;
        auto browser = std::dynamic_pointer_cast<FVWebBrowserController>(nav->topViewController());
        ASSERT_TRUE(browser) << b.link;
        EXPECT_EQ(b.address, browser->url()->absoluteString()) << b.link;
        nav->popViewControllerAnimated(false);
    }

    // A page outside: asked first, naming only the host.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav->topViewController() == page_; }, 10));
    // Two rounds with the same link, first Cancel at 0 and then Launch at 1. The addresses are
    // compared after both, so the single one expected shows that Cancel opened nothing and Launch
    // opened the page once.
    for (int button : {0, 1}) {
        clickLink("Outside");
        ASSERT_TRUE(core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 10));
        auto alert = ui::AlertView::visibleAlerts().back();
        EXPECT_EQ("Open in Browser?", alert->title());
        EXPECT_EQ("Open \"127.0.0.1\" in your web browser?", alert->message());
        EXPECT_EQ("Cancel", alert->buttonTitleAtIndex(0));
        EXPECT_EQ("Launch", alert->buttonTitleAtIndex(1));
        g_signal_emit_by_name(alert->buttonWidgetAtIndex(button), "clicked");
        // The page keeps the address in launchURL() while the question is open and drops it on
        // either answer. Waiting for that keeps the second round from starting while the first is
        // still being answered.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !page.launchURL(); }, 10));
    }
    EXPECT_EQ(std::vector<std::string>{server_.base() + "/outside.html"}, opened_);

    // A link of the description that is no entry link: nothing happens.
    js("document.getElementById('inside').click(), 1");
    // The page asks about the click's load before it answers a later script, and starts what
    // it was let do before it answers the next: after two answers the load has begun or never will.
    js("1");
    js("1");
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(page_, nav->topViewController());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ("Entry Title", text("title"));
    // A load that slipped through would show as a request for this path, even if the page looked
    // unchanged.
    EXPECT_EQ(0, server_.hits("/elsewhere"));
    // The link with the empty address stands for no click.
    EXPECT_EQ(nullptr, page.linkForURL(server_.base() + "/elsewhere"));
    EXPECT_EQ("More Books", page.linkForURL(server_.base() + "/more.xml")->title().value_or(""));
}

// Walks one entry through its states, the button changing with them: Download, a spinner while the
// server holds the book, Read Now after the import, and last a forced importing state for the
// wording of the question.
TEST_F(CatalogEntryPage, DownloadButtonFollowsTheStatus) {
    auto e = entry();
    auto& page = open(e);
    page.downloadAction();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(1u, sheets.size());
    EXPECT_EQ("Download 'Entry Title' to your library?", sheets[0]->title());
    Reply held{200, "application/epub+zip", catalogtest::epub("Entry Book", "Entry Author")};
    // The server keeps the answer back until release(), so the download stays in progress for as
    // long as the checks need. The reply must be in place before the sheet is pressed, because
    // that press starts the request.
    held.hold = true;
    server_.set("/book.epub", held);
    pressSheet(0);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/book.epub") == 1; }, 20));
    EXPECT_EQ("<spinner>", rightTitle());
    auto spinner = page.navigationItem().rightBarButtonItem()->customView();
    EXPECT_EQ(70, spinner->frame().width());
    ASSERT_TRUE(page.spinnerGestureView());
    EXPECT_NE(nullptr, page.spinnerGestureView()->delegate());

    // A tap on the spinner.
    FVGestureView::Touch touch{1, {35, 10}, {35, 10}, 1};
    page.spinnerGestureView()->touchesBegan({touch});
    page.spinnerGestureView()->touchesEnded({touch});
    EXPECT_TRUE(core::runMainLoopUntil([] { return !ui::ActionSheet::visibleSheets().empty(); }, 10));
    sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(1u, sheets.size());
    EXPECT_EQ("Cancel download of 'Entry Title'?", sheets[0]->title());
    // The sheet asks whether to cancel the download, so its cancel button means to go on. If this
    // stopped the download instead, the wait for "Read Now" below would run out.
    pressSheet(sheets[0]->cancelButtonIndex());

    server_.release("/book.epub");
    // The minute covers the rest of the transfer and the import into the library, both of which
    // must end before the button changes.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rightTitle() == "Read Now"; }, 60)) << rightTitle();
    screen_->savePicture("catalog-entry-read-now.png");
    page.navigationItem().rightBarButtonItem()->action()();
    EXPECT_EQ(std::vector<std::string>{"Entry Book"}, presented_);
    // Having sent the book to the reader, the page gives way to the list it was opened from:
    // the tab shown again opens there, with the search where it was.
    EXPECT_NE(page_, screen_->nav->topViewController());
    screen_->savePicture("catalog-after-read-now.png");
    screen_->nav->pushViewController(page_, false);

    // While it expands, the question is about the import.
    manager().setStatusForTesting(e, Manager::StatusImporting);
    page.cancelAction();
    sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(1u, sheets.size());
    EXPECT_EQ(
        "'Entry Title' has already been downloaded in compressed form and is being expanded for import.  This "
        "process typically takes less than a minute.  Are you sure you want to cancel?",
        sheets[0]->title());
    EXPECT_EQ("Cancel Import", sheets[0]->buttonTitleAtIndex(0));
    EXPECT_EQ("Continue Import", sheets[0]->buttonTitleAtIndex(sheets[0]->cancelButtonIndex()));
    pressSheet(sheets[0]->cancelButtonIndex());
}

TEST_F(CatalogEntryPage, ADeadCoverShowsThePlaceholder) {
    server_.set("/gone.png", Reply{404, "text/html", "<h1>Not Found</h1>"});
    server_.set("/page.png", Reply{200, "text/html", "<html><body>no picture</body></html>"});
    // Two ways for a cover to fail: the server answers 404, or it answers 200 with something that
    // is no picture. The second cannot be told from the status, only from decoding the data.
    for (const std::string cover : {"/gone.png", "/page.png"}) {
        SCOPED_TRACE(cover);
        auto e = entry();
        e->setContentImageLocation(cover);
        open(e);
        // The placeholder cover is 330 pixels wide; the engine's broken-picture mark is not.
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                // Gives 0 until the image element carries the placeholder class and has finished
                // loading, and its width after that. Reading the width alone could catch the
                // picture in the middle of being replaced.
                return js("(function(){var i=document.querySelector('img.cover-right');"
                          "return i.classList.contains('cover-missing')&&i.complete?i.naturalWidth:0;})()") == "330";
            },
            10))
            << js("document.querySelector('img.cover-right').outerHTML.slice(0, 200)");
        EXPECT_EQ("Entry Title", text("title"));
        ASSERT_TRUE(page_->webView()->waitUntilDrawn(15));
        if (cover == "/gone.png") screen_->savePicture("catalog-entry-dead-cover.png");
        // Takes this page off the stack before the next round, where open() pushes another one and
        // puts it in page_.
        screen_->nav->popViewControllerAnimated(false);
    }
}

// Follows a failure to its end: a 404 turns the button into the error title, pressing that shows
// the alert, and answering the alert returns the button to "Download", from where the user can try
// again.
TEST_F(CatalogEntryPage, FailedDownloadCanStartAgain) {
    server_.set("/book.epub", Reply{404, "text/html", "gone"});
    auto& page = open(entry());
    page.downloadAction();
    pressSheet(0);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rightTitle() == "  Error!  "; }, 30)) << rightTitle();
    page.navigationItem().rightBarButtonItem()->action()();
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(1u, alerts.size());
    EXPECT_EQ("Import Failed", alerts[0]->title());
    g_signal_emit_by_name(alerts[0]->buttonWidgetAtIndex(0), "clicked");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rightTitle() == "Download"; }, 10)) << rightTitle();
}

TEST_F(CatalogEntryPage, HostileContentDoesNothing) {
    // Three attempts in one description: a script element, an error handler on a picture that does
    // not exist, and a refresh that would leave the page after 0 seconds. The first two would give
    // themselves away in the document's title, the third in the server's count for /refresh.
    auto& page =
        open(entry("<p id='about'>Hostile</p><script>document.title='script'</script>"
                   "<img src='/missing.png' onerror=\"document.title='onerror'\">"
                   "<meta http-equiv='refresh' content='0; url=/refresh'>"));
    // A timer of the page's own, set after the refresh's: once it has run, the refresh has had
    // its turn, and what it asked of the program has been answered.
    js("setTimeout(function() { document.body.dataset.later = 'ran'; }, 50), 1");
    // The test's own script runs through the web view although the page's does not, so this marker
    // is a usable clock. The checks that something did not happen mean little before it has run.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return js("document.body.dataset.later") == "ran"; }, 10));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(page.webView()->isLoading());
    EXPECT_EQ("Hostile", text("about"));
    EXPECT_NE("script", js("document.title"));
    EXPECT_NE("onerror", js("document.title"));
    EXPECT_EQ(0, server_.hits("/refresh"));
}

TEST_F(CatalogEntryPage, WiderWindowLoadsThePageAgain) {
    open(entry());
    // The attribute exists only in the document now loaded and is in no source, so a document
    // without it must be a new one. The comma expression returns 'set', which confirms that the
    // script ran at all.
    const std::string marker = js("document.body.setAttribute('data-old', '1'), 'set'");
    ASSERT_EQ("set", marker);
    ASSERT_TRUE(testsupport::resizeOnTheServer(*screen_->window, 1024, 768)) << "the X server did not resize the window";
    // The reload follows the turn to landscape, so this step is awaited on its own. When the test
    // fails, the messages tell a window that was not resized from a program that did not react.
    ASSERT_TRUE(core::runMainLoopUntil(
        [] { return ui::Device::current().orientation() == ui::DeviceOrientationLandscapeLeft; }, 10))
        << "the program did not turn to landscape with its window";
    // Both conditions are needed: while loading, the old document may still answer, and a finished
    // load alone could be the first one. The attribute reads as an empty string once it is gone.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return !page_->webView()->isLoading() && js("document.body.getAttribute('data-old')") == ""; }, 20));
    EXPECT_EQ("Entry Title", text("title"));
    screen_->savePicture("catalog-entry-page-wide.png");
    gtk_window_set_default_size(screen_->window->gtkWindow(), 768, 1024);
}

}  // namespace
