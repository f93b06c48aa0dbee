#pragma once
// A web view (WebKitGTK's WebKitWebView) as a view. It shows HTML from outside the program
// (book sections, feed entries, descriptions), so scripts in the page markup never run:
// <script> elements and on... attributes are dropped. The program's own script comes in
// as a user script and is called with evaluateScript.
//
// WebKit evaluates asynchronously; evaluateScript waits for the answer by iterating the
// main context, so callers read as if it were synchronous. While it waits, timers and
// other main-loop sources run: code that must not run inside a wait checks isWaiting()
// and puts itself off to the next turn. An evaluation asked for during a wait (by a timer)
// is queued: it goes to the page after the calls that wait and gets its own answer. A wait
// never hangs: only a time-out or a web process that ends answers empty.
//
// A view reaches no host unless it is made to: what a book, a catalog or a service wrote can
// open connections that no content policy holds back (a preconnect is opened before any
// request), so such pages go through a network session whose every connection goes to an
// address that refuses it. The program's browser and the sign-in and feedback pages are made
// with Network::Web.
//
// Files reach the page through the "folivo-book" scheme: serveFolder() hands out a host
// token under which the files of one folder are served, and nothing outside that folder
// is; serveFiles() does the same for files that a function reads (from an archive).
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/gfx/Image.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/View.h"

typedef struct _WebKitWebView WebKitWebView;

namespace ui {

enum class WebNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5
};

struct WebNavigationAction {
    WebNavigationType type = WebNavigationType::Other;
    std::string url;
    // The request's HTTP method ("POST" for most forms).
    std::string method = "GET";
    // The main-frame load of loadHTMLString or loadRequest itself (not a refresh, redirect or link).
    bool startedByView = false;
    // Whether the navigation replaces the page itself rather than a frame inside it (WebKit
    // does not say for frames, so its own frame navigations count as the page's).
    bool mainFrame = true;
};

// Error domains of failed loads: WebKit's cancel is reported as the platform's cancel, and
// network, transport, resolver and TLS failures as the platform's negative URL-loading codes
// (net::URLError: -1004 for a refused connection, -1003 for an unknown host...). WebKit's own
// policy errors keep their codes in PolicyDomain.
namespace WebError {
constexpr const char* PolicyDomain = "WebKitErrorDomain";
constexpr int Cancelled = -999;
constexpr int CannotShowMIMEType = 100;
constexpr int CannotShowURL = 101;
constexpr int FrameLoadInterruptedByPolicyChange = 102;
// A download of a response that grew past its limit.
constexpr int DownloadTooLarge = -1103;
}  // namespace WebError

// A response that a view has received, before it shows it. The handler of decideResponse
// may answer at once or keep the decision and answer later; a decision dropped without an
// answer takes the platform's default (shown when the view can show it, else ignored, which
// fails the load with CannotShowMIMEType or FrameLoadInterruptedByPolicyChange).
class WebResponseDecision {
public:
    struct Response {
        std::string url;
        std::string mimeType;
        std::string method;  // of the request that brought it
        int statusCode = 0;
        bool canShow = false;
        bool mainFrame = false;
    };
    // Reports the end of a download: nullopt when the file is complete.
    using DownloadDone = std::function<void(const std::optional<core::Error>&)>;

    WebResponseDecision(void* view, void* decision, Response response);
    ~WebResponseDecision();
    WebResponseDecision(const WebResponseDecision&) = delete;
    WebResponseDecision& operator=(const WebResponseDecision&) = delete;

    const Response& response() const { return response_; }
    bool answered() const { return !decision_; }
    void use();
    void ignore();
    // WebKit's own download of the response (no second request) into path, which is
    // replaced. More than maxBytes fails the download. done is called once, on the main loop.
    void download(const std::string& path, std::uint64_t maxBytes, DownloadDone done);

private:
    friend class WebView;
    // Lets go of the decision without answering it (the platform's default answers).
    void release();

    void* view_;      // WebKitWebView, referenced
    void* decision_;  // WebKitPolicyDecision, referenced until answered
    Response response_;
};

class WebView : public View {
public:
    static constexpr const char* BookScheme = "folivo-book";
    // What a book's pages may load: the book's own files and data, no script, nothing from
    // a server.
    static constexpr const char* BookContentSecurityPolicy =
        "default-src folivo-book: data:; style-src folivo-book: data: 'unsafe-inline'; script-src 'none'; "
        "connect-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'";
    // Seconds an evaluation waits at most.
    static constexpr double DefaultScriptTimeout = 10.0;

    // Where the view's page process comes from: one of its own, started with its first load,
    // or the spare started ahead of need (see setKeepsSpareReady) when there is one. The
    // spare has shown no page, so the view's first load keeps it whatever its origin. Spares
    // reach no host: a view of the web starts its own.
    enum class Process { Own, Spare };
    // What the view's pages may reach: no host at all (book pages, descriptions, definitions,
    // previews), or the servers of the web, with the program's cookies and cache.
    enum class Network { None, Web };

    explicit WebView(const Rect& frame = {}, Process process = Process::Own, Network network = Network::None);
    // A view whose pages run in the page process of another view (and reach what its pages
    // reach): a second page shown beside the first costs no process of its own.
    WebView(const Rect& frame, const WebView& sharesProcessWith);
    ~WebView() override;

    // Starting a page process takes a second or more on a busy machine, and a screen made of
    // a web view stays blank meanwhile. While this is on, one process is started ahead of
    // need, without a page, and the next web view made to take it does (and another is
    // started when the loop is idle, or seconds after one was taken). Off, the spare goes.
    static void setKeepsSpareReady(bool keep);
    // While spares are kept, starts one at once rather than when the loop is next idle: a
    // page is wanted soon (a book given at launch) and its process starts meanwhile.
    static void startSpareNow();
    // The spare's process is started and answers.
    static bool spareIsReady();
    // Whether spares are kept (see setKeepsSpareReady).
    static bool keepsSpareReady();
    // How many web views took a spare.
    static int sparesTaken();

    WebKitWebView* webKitView() const { return webView_; }

    // Loads a page; relative references resolve against baseURL.
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    // Loads a request with its method and headers (GET requests only carry their headers).
    void loadRequest(const net::URLRequest& request);
    bool isLoading() const;
    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    // The address of the page shown or loading; empty before the first load.
    std::string currentURL() const;

    // Page scripts: off by default (pages come from outside); a browser of the open web
    // turns them on. The book scheme serves nothing to a view with page scripts on.
    void setPageScriptsEnabled(bool enabled);
    bool pageScriptsEnabled() const { return pageScripts_; }
    // A view that serves files of the book scheme (a book, the program's own pages): every
    // response of the scheme to it carries policy as its Content-Security-Policy header, so
    // each document and sub-resource served under a token is held to it (a frame's document
    // too, which the page's own policy does not reach); and its frames (any navigation not
    // started by a click or a form) may show only files under the token of its own page.
    // Empty (the default): neither.
    void setContentSecurityPolicy(std::string policy) { contentSecurityPolicy_ = std::move(policy); }
    const std::string& contentSecurityPolicy() const { return contentSecurityPolicy_; }
    // Every failure reaches didFailLoad, cancels (WebError::Cancelled) and policy
    // interruptions included; off by default.
    void setReportsAllFailures(bool all) { reportsAllFailures_ = all; }

    // True by default: media in the page start only on a user's action.
    void setMediaPlaybackRequiresUserGesture(bool required);
    bool mediaPlaybackRequiresUserGesture() const;

    // A page being read leaves the keys to its screen (the arrows turn its pages); any other
    // page keeps them while it has the focus (scrolling, forms). Off by default.
    void setKeysGoToScreen(bool toScreen);

    // Opaque white, or transparent so that what lies below shows through.
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }

    // The program's script, run in the top frame of every page at document end. Replaces
    // the previous one.
    void setUserScript(const std::string& source);

    // Evaluates an expression (a trailing ";" is allowed) and answers its value as text:
    // a promise is awaited, strings come as they are, numbers as JavaScript writes them,
    // undefined and null as "". Empty after a time-out, an exception or when the web process
    // ended. Asked for while other evaluations wait, it is sent after their answers.
    std::string evaluateScript(const std::string& expression, double timeout = DefaultScriptTimeout);
    // Starts the evaluation of an expression and returns at once, for a script whose answer
    // is not needed (a restyle). The page runs it before anything asked of the view later
    // (an evaluation, a load, a snapshot), so an evaluation that follows sees its effect.
    // Being no wait, it may be asked for while an evaluation waits.
    void evaluateScriptWithoutWaiting(const std::string& expression);
    // Starts the evaluation of an expression and returns at once; done gets the answer, as
    // evaluateScript would give it, on a later turn of the loop, unless the view is gone by
    // then. Nothing waits, so a page busy laying itself out holds up nobody.
    void evaluateScriptLater(const std::string& expression, std::function<void(const std::string&)> done);
    // True while an evaluation (or a wait until drawn) iterates the main context.
    static bool isWaiting();

    // Waits until the page has drawn its latest state: two animation frames in the page,
    // then a frame of the window, and for an opaque view until the web process's paint has
    // reached the view (before its first paint it draws nothing). False on a time-out.
    bool waitUntilDrawn(double timeout = 2.0);
    void prepareForSnapshot() override;
    // What the web view shows now (visible area); a null image on failure.
    gfx::Image snapshotImage(double timeout = 5.0);

    // The accessible value of the view (what a screen reader reads).
    void setAccessibleValue(const std::string& value);
    const std::string& accessibleValue() const { return accessibleValue_; }

    // Answers whether a navigation may go ahead; without a handler only the view's own
    // loads go ahead.
    std::function<bool(const WebNavigationAction&)> shouldStartLoad;
    // Answers true when it took the decision (answered or kept for later); false leaves it
    // to the platform's default.
    std::function<bool(const std::shared_ptr<WebResponseDecision>&)> decideResponse;
    std::function<void()> didStartLoad;
    std::function<void()> didFinishLoad;
    // Not called for a load that the view's next load or stopLoading cancelled.
    std::function<void(const core::Error&)> didFailLoad;
    // The web process ended (crash or termination); a new load starts another.
    std::function<void()> webProcessTerminated;

    // Files of folder become reachable as folivo-book://<token>/<path in folder>. The
    // token stays valid until stopServingFolder.
    static std::string serveFolder(const std::string& folder);
    // For files that live in no folder (a book kept packed): reader gets the path under the
    // token without its leading "/" (percent-decoded; ".." and NUL never reach it) and
    // answers the file's bytes, or nullopt for none.
    using FileReader = std::function<std::optional<core::Data>(const std::string& path)>;
    static std::string serveFiles(FileReader reader);
    // Ends either kind of token.
    static void stopServingFolder(const std::string& token);
    // The MIME type served for a file name (by its extension).
    static std::string mimeTypeForPath(const std::string& path);
    // The file that a folivo-book URL stands for, or nullopt when it lies outside its folder
    // or its token is unknown.
    static std::optional<std::string> filePathForBookURL(const std::string& url);

    // The cookies of the views of the web (Network::Web; the others keep none) for an
    // address, as one "Cookie" header value ("" for none), so that the program's own requests
    // can carry them. Answers on the main loop.
    static void cookieHeaderForURL(const std::string& url, std::function<void(const std::string&)> done);
    // Puts a cookie into the web views' store (for every path below `path`, no expiry: kept
    // for the session of the web views' store); `done` runs on the main loop once it is there.
    static void addCookie(const std::string& name, const std::string& value, const std::string& domain,
                          const std::string& path, std::function<void()> done);
    // Deletes every cookie the web views' store sends to an address (those of its host and
    // of the domains above it); `done` runs on the main loop once they are gone.
    static void deleteCookiesForURL(const std::string& url, std::function<void()> done);
    // Where the web views keep their data (cookies, local storage) and their cache: inside
    // the program's container, never in the user's own WebKit folders.
    static std::string webDataDirectory();
    static std::string webCacheDirectory();

    // Ends the web process, as a crash would (for tests).
    void terminateWebProcessForTesting();

private:
    static void onLoadChanged(WebKitWebView* view, int event, WebView* self);
    static int onLoadFailed(WebKitWebView* view, int event, const char* uri, void* error, WebView* self);
    static int onDecidePolicy(WebKitWebView* view, void* decision, int type, WebView* self);
    static void onWebProcessTerminated(WebKitWebView* view, int reason, WebView* self);
    // A failed load in the platform's domains and codes.
    static core::Error errorOfFailedLoad(const void* gerror, const char* uri);
    // Settings and signals of a view just made, with its user content manager.
    void setUp(void* content, WebKitWebView* spare);

    WebKitWebView* webView_ = nullptr;
    void* userContent_ = nullptr;  // WebKitUserContentManager
    bool opaque_ = true;
    bool loading_ = false;
    bool ownLoadPending_ = false;
    int loadGeneration_ = 0;
    bool loadFailed_ = false;
    bool processEnded_ = false;
    bool pageScripts_ = false;
    bool reportsAllFailures_ = false;
    std::string accessibleValue_;
    std::string contentSecurityPolicy_;
    std::string baseURL_;  // of the view's own latest load
};

}  // namespace ui
