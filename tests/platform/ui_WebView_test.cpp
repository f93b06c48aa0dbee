// The web view under the virtual display: loads, the book scheme, the navigation policy,
// page scripts off, synchronous evaluation that never hangs, backgrounds and drawing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "BuildConfig.h"
#include "ConnectionListener.h"
#include "PictureSupport.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace {

using testsupport::Pixel;
using testsupport::pixelAt;

// Puts one web view in a shown window and counts its load results. The tests drive the page
// through load and evaluateScript, both of which run the main loop while they wait, so timers and
// callbacks fire inside those calls.
class UiWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 300});
        web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 400, 300});
        window->addSubview(web);
        window->makeKeyAndVisible();
        // The load callbacks only record. A test that sets its own didFailLoad takes this one's
        // place, and failures then stays empty.
        web->didFinishLoad = [this] { ++finished; };
        web->didFailLoad = [this](const core::Error& e) { failures.push_back(e.description); };
        // The view has to be on screen before a test loads or draws anything in it.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(web->widget()); }, 10.0));
    }
    void TearDown() override {
        // The fixture lets go of its own reference first; the window, which also has the view as a
        // subview, goes last.
        web.reset();
        window.reset();
    }
    // Loads a page and waits until it has finished.
    void load(const std::string& html, const std::string& base) {
        // The count is taken before the load starts and compared with greater than, so loads that
        // finished earlier don't end this wait.
        const int before = finished;
        web->loadHTMLString(html, base);
        // A failure also ends the wait, and failures is not cleared here, so later loads in the
        // same test would return at once. An ASSERT that fails in this helper leaves only the
        // helper, not the test.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return finished > before || !failures.empty(); }, 30.0));
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::WebView> web;
    int finished = 0;
    std::vector<std::string> failures;
};

// Answers come back as text whatever their type. Undefined, null and a thrown error all give an
// empty string, so a caller can't tell them apart; NaN keeps its name. A trailing semicolon or
// white space is accepted, and a promise is answered with the value it settles to.
TEST_F(UiWebViewTest, EvaluatesExpressionsAndAwaitsPromises) {
    load("<p id=x>Hello</p>", "about:blank");
    struct Case {
        const char* expression;
        const char* answer;
    } cases[] = {
        {"1 + 2;", "3"},
        {"0.5", "0.5"},
        {"document.getElementById('x').textContent", "Hello"},
        {"undefined", ""},
        {"null;", ""},
        {"new Promise(r => setTimeout(() => r('late'), 50))", "late"},
        {"(function () { throw new Error('x'); })()", ""},
        {"0/0", "NaN"},
        {"'a';  \n", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(web->evaluateScript(c.expression), c.answer) << c.expression;
}

// The time limit must end the wait with an empty answer and leave the view usable. The bound of 5
// s is far above the limit of 0.5 s, so a slow machine doesn't fail the test.
TEST_F(UiWebViewTest, NeverHangs) {
    load("<p>x</p>", "about:blank");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(web->evaluateScript("new Promise(() => {})", 0.5), "") << "a promise that never settles";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(ui::WebView::isWaiting());
    EXPECT_EQ(web->evaluateScript("1"), "1");
}

// Waits nest here: the outer call runs the main loop, a timer in it makes the second call, and a
// timer in that one makes the third. The outer call returns only after the inner ones have, so
// both results are set by the time they are checked.
TEST_F(UiWebViewTest, ACallDuringAWaitIsQueuedAndGetsItsRealAnswer) {
    load("<p>x</p>", "about:blank");
    // Timers fire during the wait and evaluate: each call goes to the page after the ones
    // that wait and gets its own answer, never an empty one.
    std::string first = "unset", second = "unset";
    bool waitingSeen = false;
    core::Timer::scheduled(0, false, [&](core::Timer&) {
        waitingSeen = ui::WebView::isWaiting();
        // Sent straight away this would find no trail and answer 'b'. It has to wait until the
        // outer promise has set 'a' after 200 ms, and then answers 'ab'.
        first = web->evaluateScript("window.trail = (window.trail || '') + 'b', window.trail");
    });
    // This one fires inside the first timer's wait: it is sent after that call's answer.
    core::Timer::scheduled(0.02, false, [&](core::Timer&) {
        second = web->evaluateScript("new Promise(r => setTimeout(() => r(window.trail + 'c'), 50))");
    });
    // The 200 ms delay leaves time for both timers, at 0 and 20 ms, to fire while this call is
    // still waiting.
    EXPECT_EQ(web->evaluateScript("new Promise(r => setTimeout(() => { window.trail = 'a'; r(2); }, 200))"), "2");
    EXPECT_TRUE(waitingSeen);
    EXPECT_EQ(first, "ab") << "sent after the call that waited";
    EXPECT_EQ(second, "abc") << "sent after the call queued before it";
    EXPECT_FALSE(ui::WebView::isWaiting());

    // A call queued behind one that times out still goes to the page once that one gave up.
    std::string late = "unset";
    core::Timer::scheduled(0, false, [&](core::Timer&) { late = web->evaluateScript("3"); });
    // This one gives up after 0.3 s; only then can the queued call be sent, and it still gets its
    // answer before this line returns.
    EXPECT_EQ(web->evaluateScript("new Promise(() => {})", 0.3), "");
    EXPECT_EQ(late, "3");
}

// Calls without a wait give no answer, so their effects are read back with a waited evaluation.
// The trail shows the order as well as the fact that they ran.
TEST_F(UiWebViewTest, ScriptsNotWaitedForRunInOrderBeforeTheNextEvaluation) {
    load("<p id=x>x</p>", "about:blank");
    web->evaluateScriptWithoutWaiting("window.trail = '1'");
    web->evaluateScriptWithoutWaiting("window.trail += '2', document.getElementById('x').style.color = 'red';");
    // Neither call may open a wait, or the timers and input handlers of the caller could run
    // inside it.
    EXPECT_FALSE(ui::WebView::isWaiting());
    EXPECT_EQ(web->evaluateScript("window.trail + ' ' + getComputedStyle(document.getElementById('x')).color"),
              "12 rgb(255, 0, 0)");
    // Asked for during another evaluation's wait, it still runs (a waited evaluation would answer empty there).
    core::Timer::scheduled(0, false, [&](core::Timer&) { web->evaluateScriptWithoutWaiting("window.trail += '3'"); });
    // The promise takes 200 ms, so the timer above fires during this wait.
    EXPECT_EQ(web->evaluateScript("new Promise(r => setTimeout(() => r(2), 200))"), "2");
    EXPECT_EQ(web->evaluateScript("window.trail"), "123");
    // A script that throws is let go of quietly.
    web->evaluateScriptWithoutWaiting("(function () { throw new Error('x'); })()");
    // The error must neither change the page's state nor disturb the evaluation that comes next.
    EXPECT_EQ(web->evaluateScript("window.trail"), "123");
}

// With its process gone a script can't answer, and the wait must notice that rather than sit out
// its limit.
TEST_F(UiWebViewTest, AnEndedWebProcessAnswersEmptyAndALoadStartsAnother) {
    load("<p>x</p>", "about:blank");
    bool ended = false;
    web->webProcessTerminated = [&] { ended = true; };
    web->terminateWebProcessForTesting();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(web->evaluateScript("new Promise(r => setTimeout(() => r(1), 100))", 20.0), "");
    // The bound of 15 s is below the evaluation's own limit of 20 s, so passing shows that the end
    // of the process released the wait, not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return ended; }, 10.0));
    load("<p>again</p>", "about:blank");
    EXPECT_EQ(web->evaluateScript("document.body.textContent"), "again");
}

// The page tries an inline script and an error handler on an image whose data is no image, and it
// carries a click handler too. Each would set the marker to a different word, so a failure shows
// which one ran.
TEST_F(UiWebViewTest, PageScriptsNeverRunButTheUserScriptDoes) {
    web->setUserScript("window.ours = function () { return 'ours:' + (window.marker || 'clean'); };");
    load(
        "<script>window.marker = 'book';</script>"
        "<img src='data:,' onerror=\"window.marker = 'handler'\">"
        "<p onclick=\"window.marker='click'\">x</p>",
        "about:blank");
    // The user script's function is callable although the page's own scripts are off, and it sees
    // no marker.
    EXPECT_EQ(web->evaluateScript("ours()"), "ours:clean");
    // Checked separately because the function would also say 'clean' for a marker that is set but
    // empty.
    EXPECT_EQ(web->evaluateScript("typeof window.marker"), "undefined");
}

// The policy callback sees each navigation and lets through only those the view began. The page
// then tries to leave twice, by a refresh and by a clicked link, and must still be there
// afterwards.
TEST_F(UiWebViewTest, OnlyTheViewsOwnLoadPassesThePolicy) {
    std::vector<ui::WebNavigationAction> asked;
    web->shouldStartLoad = [&](const ui::WebNavigationAction& a) {
        asked.push_back(a);
        return a.startedByView;
    };
    load(
        "<meta http-equiv='refresh' content='0; url=about:blank#moved'><p id=stay>x</p>"
        "<a id=l href='https://example.invalid/'>link</a>",
        "folivo-book://nohost/page.html");
    EXPECT_TRUE(failures.empty());
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked.front().startedByView);
    EXPECT_EQ(asked.front().url, "folivo-book://nohost/page.html");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return asked.size() >= 2; }, 10.0)) << "the page's refresh is asked about";
    // The trailing 1 gives the evaluation a plain value to answer with, since click() returns
    // nothing.
    web->evaluateScript("document.getElementById('l').click(), 1");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return asked.size() >= 3; }, 10.0)) << "the link is asked about";
    for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_FALSE(asked[i].startedByView) << asked[i].url;
    // The element exists only in the first page, so finding it proves that neither navigation
    // replaced the document.
    EXPECT_EQ(web->evaluateScript("document.getElementById('stay') ? 'stayed' : 'left'"), "stayed");
}

// A view made for the web connects where its page asks; any other reaches no host, whatever
// its page asks for (links that connect ahead of any request, a picture, a request, a socket),
// on a process of its own or on the spare.
TEST_F(UiWebViewTest, OnlyAViewOfTheWebReachesAHost) {
    testsupport::ConnectionListener listener;
    const std::string page = listener.connectingLinks() + "<p>Reaching out</p><img src='" + listener.base() + "/pic.png'>";
    // The rejected fetch is caught so that it leaves no unhandled error, and the expression ends
    // in 1 so that the evaluation answers at once instead of waiting for the network.
    const std::string requests = "fetch('" + listener.base() + "/fetched').catch(function () {}), new WebSocket('ws://127.0.0.1:" +
                                 std::to_string(listener.port()) + "/'), 1";
    using Process = ui::WebView::Process;
    using Network = ui::WebView::Network;
    // The view of the web comes last for a reason: the listener is shared by all the cases, and
    // the other two expect its count to be exactly 0.
    struct Case {
        const char* name;
        Process process;
        Network network;
    } cases[] = {
        {"a view of its own process", Process::Own, Network::None},
        {"a view on the spare process", Process::Spare, Network::None},
        {"a view of the web", Process::Own, Network::Web},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int spares = ui::WebView::sparesTaken();
        if (c.process == Process::Spare) {
            ui::WebView::setKeepsSpareReady(true);
            // The spare has to be ready before the view is made, otherwise there would be none for
            // it to take.
            ASSERT_TRUE(core::runMainLoopUntil([] { return ui::WebView::spareIsReady(); }, 30));
        }
        auto view = std::make_shared<ui::WebView>(ui::Rect{0, 0, 400, 300}, c.process, c.network);
        ui::WebView::setKeepsSpareReady(false);
        // The counter proves which path was used: it goes up by one for the view on the spare and
        // stays put for a view with its own process.
        EXPECT_EQ(ui::WebView::sparesTaken(), spares + (c.process == Process::Spare ? 1 : 0));
        window->addSubview(view);
        int loaded = 0;
        view->didFinishLoad = [&] { ++loaded; };
        const int before = listener.connections();
        view->loadHTMLString(page, "about:blank");
        ASSERT_TRUE(core::runMainLoopUntil([&] { return loaded > 0; }, 30));
        EXPECT_EQ(view->evaluateScript(requests), "1");
        if (c.network == Network::Web) {
            // A connection that should come can be waited for, up to 20 s, against the count taken
            // before the load.
            EXPECT_TRUE(core::runMainLoopUntil([&] { return listener.connections() > before; }, 20));
        } else {
            // A connection that should not come can't be waited for, so the count is read only
            // after the page has been drawn and the listener touched.
            ASSERT_TRUE(view->waitUntilDrawn(10));
            ASSERT_TRUE(listener.touch());
            EXPECT_EQ(listener.connections(), 0);
        }
        view->removeFromSuperview();
    }
}

// Checks the mapping from URL to file directly and then the same rule through a real page.
// Whatever resolves outside the served folder must give no file, even when the target exists.
TEST_F(UiWebViewTest, TheBookSchemeServesOnlyItsFolder) {
    testsupport::TempDir dir;
    const std::string book = dir.file("book");
    testsupport::writeFile(book + "/OPS/styles/s.css", "p { color: rgb(1, 2, 3); }");
    testsupport::writeFile(book + "/OPS/a b.txt", "x");
    testsupport::writeFile(dir.file("outside.css"), "p { color: rgb(9, 9, 9); }");
    // The link lies inside the folder but points out of it, so a check of the path's text alone
    // would let it through.
    ASSERT_EQ(symlink(dir.file("outside.css").c_str(), (book + "/OPS/leak.css").c_str()), 0);
    const std::string token = ui::WebView::serveFolder(book);
    const std::string root = std::string(ui::WebView::BookScheme) + "://" + token;
    // Percent escapes are decoded before the path is judged: %20 finds the file with a space in
    // its name, and %2e%2e is refused just like a plain '..'. Both climbing paths lead to a file
    // that really exists, so they aren't refused merely because nothing is there.
    struct Case {
        std::string url;
        std::optional<std::string> file;
    } cases[] = {
        {root + "/OPS/styles/s.css", book + "/OPS/styles/s.css"},
        {root + "/OPS/a%20b.txt", book + "/OPS/a b.txt"},
        {root + "/OPS/../../outside.css", std::nullopt},
        {root + "/OPS/%2e%2e/%2e%2e/outside.css", std::nullopt},
        {root + "/OPS/leak.css", std::nullopt},
        {root + "/OPS/s.css%00.png", std::nullopt},
        {std::string(ui::WebView::BookScheme) + "://unknown/OPS/styles/s.css", std::nullopt},
        {"file://" + book + "/OPS/styles/s.css", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::WebView::filePathForBookURL(c.url), c.file) << c.url;
    // The type follows the extension without regard to case.
    EXPECT_EQ(ui::WebView::mimeTypeForPath("x/Chapter.XHTML"), "application/xhtml+xml");
    EXPECT_EQ(ui::WebView::mimeTypeForPath("f.woff2"), "font/woff2");

    // In a page: the sheet inside the folder applies, the link that leads out does not.
    load(
        "<link rel=stylesheet href='styles/s.css'><link rel=stylesheet href='leak.css'>"
        "<link rel=stylesheet href='" +
            std::string("file://") + dir.file("outside.css") + "'><p id=p>x</p>",
        root + "/OPS/page.html");
    // The three rules have equal weight, so the last sheet to apply would win. Had either of the
    // later ones loaded, the colour would be rgb(9, 9, 9).
    EXPECT_EQ(web->evaluateScript("getComputedStyle(document.getElementById('p')).color"), "rgb(1, 2, 3)");
    ui::WebView::stopServingFolder(token);
    // The same URL named a file above; once its token has ended it names none.
    EXPECT_EQ(ui::WebView::filePathForBookURL(root + "/OPS/styles/s.css"), std::nullopt);
}

TEST_F(UiWebViewTest, FilesFromAReaderReachThePageAndNothingClimbsOut) {
    // A packed book: the reader stands for its archive and records what it is asked.
    std::vector<std::string> asked;
    // Keys have no leading slash: the reader is asked for paths relative to the root that the
    // token stands for.
    const std::map<std::string, std::string> files = {
        {"OPS/styles/s.css", "p { color: rgb(4, 5, 6); } #i { background: url(../pic.svg); }"},
        {"OPS/pic.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'/>"},
        {"OPS/fresh.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'/>"},
    };
    // The reader holds references to asked and files, so both must outlive the token's service. An
    // empty optional means there is no such file.
    const std::string token = ui::WebView::serveFiles([&](const std::string& path) -> std::optional<core::Data> {
        asked.push_back(path);
        const auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return core::Data(found->second.begin(), found->second.end());
    });
    const std::string root = std::string(ui::WebView::BookScheme) + "://" + token;
    EXPECT_EQ(ui::WebView::filePathForBookURL(root + "/OPS/pic.svg"), std::nullopt) << "no file stands behind it";
    load(
        "<link rel=stylesheet href='styles/s.css'><p id=p>x</p><img id=i src='pic.svg'>"
        "<img id=up src='../../%2e%2e/pic.svg'><img id=nul src='pic.svg%00.png'><img id=none src='none.svg'>",
        root + "/OPS/page.html");
    EXPECT_EQ(web->evaluateScript("getComputedStyle(document.getElementById('p')).color"), "rgb(4, 5, 6)");
    EXPECT_EQ(web->evaluateScript("document.getElementById('i').naturalWidth"), "30");
    // A picture that failed to load has a natural width of 0, while the one that loaded reports
    // its 30.
    EXPECT_EQ(web->evaluateScript("document.getElementById('up').naturalWidth"), "0");
    EXPECT_EQ(web->evaluateScript("document.getElementById('nul').naturalWidth"), "0");
    EXPECT_EQ(web->evaluateScript("document.getElementById('none').naturalWidth"), "0");
    // A refused path must be stopped before the reader sees it, so it isn't enough that the
    // picture is missing. No path asked for may hold '..' or a zero byte.
    for (const auto& path : asked) {
        EXPECT_EQ(path.find(".."), std::string::npos) << path;
        EXPECT_EQ(path.find('\0'), std::string::npos) << path;
    }
    // Without this the loop above would also pass if the reader had never been asked at all.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "OPS/pic.svg"), asked.end());
    ui::WebView::stopServingFolder(token);
    asked.clear();
    // Uses a picture the first page didn't load, so a cached copy can't answer for it. The reader
    // does know this file, so the width of 0 comes from the ended token. The page itself still
    // loads because its HTML is handed over directly.
    load("<img id=i src='fresh.svg'>", root + "/OPS/page.html");
    EXPECT_EQ(web->evaluateScript("document.getElementById('i').naturalWidth"), "0");
    EXPECT_TRUE(asked.empty()) << "an ended token reads nothing";
}

// Compares pixels in three states: opaque, see-through, and after a change made by script. Each
// picture is taken only after waitUntilDrawn, since an earlier one could still show the previous
// state.
TEST_F(UiWebViewTest, BackgroundsAndWaitingUntilDrawn) {
    load("<body style='margin:0'></body>", "about:blank");
    ASSERT_TRUE(web->waitUntilDrawn());
    gfx::Image opaque = web->snapshotImage();
    ASSERT_TRUE(opaque);
    const Pixel white = pixelAt(opaque, 10, 10);
    // All three channels at their full 255 make 765, the only way to reach that sum, so one
    // comparison is enough for white.
    EXPECT_EQ(white.red + white.green + white.blue, 3 * 255);
    EXPECT_EQ(white.alpha, 255);

    web->setOpaque(false);
    ASSERT_TRUE(web->waitUntilDrawn());
    gfx::Image clear = web->snapshotImage();
    ASSERT_TRUE(clear);
    // The body sets no background of its own, so with the view no longer opaque nothing is painted
    // here and alpha drops to 0.
    EXPECT_EQ(pixelAt(clear, 10, 10).alpha, 0);

    // A change is on screen once the wait says it is drawn.
    web->evaluateScript("document.body.style.background = 'rgb(0, 0, 255)', 1");
    ASSERT_TRUE(web->waitUntilDrawn());
    const std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/webview-blue.png";
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    // This picture is of the whole window, not of the web view alone, so it shows that the page's
    // drawing reaches what the window displays.
    ASSERT_TRUE(window->snapshotPNG(path));
    gfx::Image shown = gfx::Image::fromFile(path);
    ASSERT_TRUE(shown);
    const Pixel blue = pixelAt(shown, 20, 20);
    // The limits leave some room for small colour differences on the way through the window's
    // drawing and the file.
    EXPECT_LT(blue.red, 20);
    EXPECT_GT(blue.blue, 235);

    web->setAccessibleValue("Call me Ishmael.");
    EXPECT_EQ(web->accessibleValue(), "Call me Ishmael.");
}

// Failed loads come in the codes the rest of the program knows: a refused connection as the
// URL-loading code a connection reports, not as a small positive code of the network library
// that a "below 400" rule would take for harmless.
TEST_F(UiWebViewTest, FailedLoadsComeInTheURLLoadingCodes) {
    std::vector<core::Error> errors;
    // Replaces the fixture's callback because the domain and code are needed here, not just the
    // description.
    web->didFailLoad = [&](const core::Error& e) { errors.push_back(e); };
    // Everything is allowed, so a load that fails does so by itself and not because this callback
    // turned it down.
    web->shouldStartLoad = [](const ui::WebNavigationAction&) { return true; };
    // Port 9 is one that WebKit refuses to ask at all; a port that was free a moment ago is
    // closed.
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, which makes bind pick a free one, and getsockname then reads which it
    // was. The socket never listens and is closed before the load, so a connection to that port is
    // refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length));
    close(sock);
    // The port is stored in network byte order and has to be turned round before it is written
    // into the URL.
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    // A scheme that nothing can show must fail in the policy domain, and a refused connection in
    // the domain of URL loading.
    struct Case {
        std::string url;
        std::string domain;
        int code;
    } cases[] = {
        {"foo://bar", ui::WebError::PolicyDomain, ui::WebError::CannotShowURL},
        {closedPort, net::URLError::Domain, net::URLError::CannotConnectToHost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared for each case; otherwise the first case's error would end the second wait at
        // once and be compared in its place.
        errors.clear();
        web->loadRequest(net::URLRequest(*net::URL::withString(c.url)));
        const int before = finished;
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !errors.empty(); }, 30.0))
            << "finished " << finished - before << " url " << web->currentURL() << " loading " << web->isLoading();
        EXPECT_EQ(c.domain, errors.front().domain);
        EXPECT_EQ(c.code, errors.front().code);
        EXPECT_FALSE(errors.front().description.empty());
    }
}

// A user's action is required unless the program says otherwise. Only the setting is checked here;
// no media is played.
TEST_F(UiWebViewTest, MediaCanPlayWithoutAUsersAction) {
    EXPECT_TRUE(web->mediaPlaybackRequiresUserGesture());
    web->setMediaPlaybackRequiresUserGesture(false);
    EXPECT_FALSE(web->mediaPlaybackRequiresUserGesture());
}

}  // namespace
