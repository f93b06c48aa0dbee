#include "platform/ui/WebView.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/WaitScope.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Key.h"

namespace ui {

namespace {

// What is served under the book scheme, by host token: the files of a folder, or what a
// reader function hands out (a book kept packed).
struct Served {
    std::string folder;
    WebView::FileReader reader;
};

std::map<std::string, Served>& servedFolders() {
    static std::map<std::string, Served> folders;
    return folders;
}

// The host token and the percent-decoded path (with its leading "/") of a book URL; nullopt
// for another scheme, a broken escape, an escaped NUL or a ".." component.
std::optional<std::pair<std::string, std::string>> tokenAndPathOfBookURL(const std::string& url) {
    // ".." is refused as written, before parsing would fold it away.
    {
        const std::size_t hostStart = url.find("://");
        const std::size_t pathStart = hostStart == std::string::npos ? 0 : url.find('/', hostStart + 3);
        std::string raw = pathStart == std::string::npos ? std::string() : url.substr(pathStart);
        raw = raw.substr(0, raw.find_first_of("?#"));
        char* decoded = g_uri_unescape_string(raw.c_str(), nullptr);
        if (!decoded) return std::nullopt;
        const std::string plain = decoded;
        g_free(decoded);
        if (plain.find("/../") != std::string::npos || core::hasSuffix(plain, "/..")) return std::nullopt;
    }
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return std::nullopt;
    const std::string scheme = g_uri_get_scheme(uri) ? core::toLower(g_uri_get_scheme(uri)) : "";
    const std::string host = g_uri_get_host(uri) ? core::toLower(g_uri_get_host(uri)) : "";
    const std::string encodedPath = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    g_uri_unref(uri);
    if (scheme != WebView::BookScheme) return std::nullopt;
    // An escaped NUL or a broken escape decodes to nothing.
    char* decoded = g_uri_unescape_string(encodedPath.c_str(), nullptr);
    if (!decoded) return std::nullopt;
    const std::string path = decoded;
    g_free(decoded);
    if (path.empty() || path[0] != '/') return std::nullopt;
    if (path.find("/../") != std::string::npos || core::hasSuffix(path, "/..")) return std::nullopt;
    return std::make_pair(host, path);
}

// Answers with the stream; a view with a policy gets it as the response's header, so a
// document of the book (a frame's too) is held to it as much as the page itself.
void finishWithStream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const std::string& mime,
                      const std::string& policy) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    if (!policy.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finishWithBytes(WebKitURISchemeRequest* request, const core::Data& data, const std::string& path,
                     const std::string& policy) {
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    finishWithStream(request, stream, static_cast<gint64>(data.size()), WebView::mimeTypeForPath(path), policy);
    g_object_unref(stream);
}

// Whether url is a file of the book scheme under the same token as base.
bool sameBookToken(const std::string& url, const std::string& base) {
    const auto asked = tokenAndPathOfBookURL(url);
    const auto own = tokenAndPathOfBookURL(base);
    return asked && own && asked->first == own->first;
}

void finishWithError(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serveBookRequest(WebKitURISchemeRequest* request, gpointer) {
    core::guardCallback([&] {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        // Pages of the open web (scripts on) never reach the program's files.
        // The web view widget is the content of its view's container.
        View* asking = nullptr;
        for (GtkWidget* w = GTK_WIDGET(webkit_uri_scheme_request_get_web_view(request)); w && !asking;
             w = gtk_widget_get_parent(w))
            asking = View::fromWidget(w);
        auto* web = dynamic_cast<WebView*>(asking);
        if (!web || web->pageScriptsEnabled()) {
            finishWithError(request, "Not found");
            return;
        }
        const std::string policy = web->contentSecurityPolicy();
        if (const auto where = tokenAndPathOfBookURL(uri ? uri : "")) {
            const auto found = servedFolders().find(where->first);
            if (found != servedFolders().end() && found->second.reader) {
                const std::optional<core::Data> data = found->second.reader(where->second.substr(1));
                if (data)
                    finishWithBytes(request, *data, where->second, policy);
                else
                    finishWithError(request, "Not found");
                return;
            }
        }
        const std::optional<std::string> path = WebView::filePathForBookURL(uri ? uri : "");
        if (!path || !core::Paths::exists(*path) || core::Paths::isDirectory(*path)) {
            finishWithError(request, "Not found");
            return;
        }
        GFile* file = g_file_new_for_path(path->c_str());
        GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
        gint64 length = -1;
        if (stream) {
            if (GFileInfo* info =
                    g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr)) {
                length = g_file_info_get_size(info);
                g_object_unref(info);
            }
        }
        g_object_unref(file);
        if (!stream) {
            finishWithError(request, "Not readable");
            return;
        }
        finishWithStream(request, G_INPUT_STREAM(stream), length, WebView::mimeTypeForPath(*path), policy);
        g_object_unref(stream);
    });
}

// True when this call was the first: the engine's own start (its web context) came with it.
bool registerBookSchemeOnce() {
    static bool done = false;
    if (done) return false;
    done = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, WebView::BookScheme, serveBookRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, WebView::BookScheme);
    return true;
}

// --- the program's network session ---------------------------------------------------------

// A download that a response decision asked for, waiting for WebKit to start it.
struct RequestedDownload {
    WebKitWebView* view = nullptr;
    std::string path;
    std::uint64_t maxBytes = 0;
    WebResponseDecision::DownloadDone done;
    bool tooLarge = false;
    bool reported = false;
};

std::deque<std::shared_ptr<RequestedDownload>>& requestedDownloads() {
    static std::deque<std::shared_ptr<RequestedDownload>> downloads;
    return downloads;
}

void reportDownload(RequestedDownload& state, const std::optional<core::Error>& error) {
    if (state.reported) return;
    state.reported = true;
    if (error) ::unlink(state.path.c_str());
    auto done = std::move(state.done);
    if (done) core::guardCallback([&] { done(error); });
}

RequestedDownload& requestedDownloadOf(WebKitDownload* download) {
    return **static_cast<std::shared_ptr<RequestedDownload>*>(g_object_get_data(G_OBJECT(download), "folivo-download"));
}

void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    auto& waiting = requestedDownloads();
    WebKitWebView* view = webkit_download_get_web_view(download);
    const auto found = std::find_if(waiting.begin(), waiting.end(), [&](const auto& d) { return d->view == view; });
    if (found == waiting.end()) {
        // Only downloads the program asked for are let through.
        webkit_download_cancel(download);
        return;
    }
    auto* state = new std::shared_ptr<RequestedDownload>(*found);
    waiting.erase(found);
    g_object_set_data_full(G_OBJECT(download), "folivo-download", state,
                           [](gpointer p) { delete static_cast<std::shared_ptr<RequestedDownload>*>(p); });
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* d, const char*, gpointer) -> gboolean {
                         auto& s = requestedDownloadOf(d);
                         webkit_download_set_allow_overwrite(d, TRUE);
                         webkit_download_set_destination(d, s.path.c_str());
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(+[](WebKitDownload* d, guint64, gpointer) {
                         auto& s = requestedDownloadOf(d);
                         if (!s.tooLarge && webkit_download_get_received_data_length(d) > s.maxBytes) {
                             s.tooLarge = true;
                             webkit_download_cancel(d);
                         }
                     }),
                     nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
                         auto& s = requestedDownloadOf(d);
                         if (s.tooLarge)
                             reportDownload(s, core::Error{"WebKitDownloadError", WebError::DownloadTooLarge,
                                                           "The download is larger than the program accepts."});
                         else
                             reportDownload(s, core::Error{g_quark_to_string(error->domain), error->code,
                                                           error->message ? error->message : "The download failed."});
                     }),
                     nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                         auto& s = requestedDownloadOf(d);
                         reportDownload(s, std::nullopt);
                     }),
                     nullptr);
}

std::vector<WebKitNetworkSession*>& retiredSessions() {
    static std::vector<WebKitNetworkSession*> sessions;
    return sessions;
}

WebKitNetworkSession* programSession() {
    // One session for the program's container. The container only changes (or is emptied)
    // between test cases run in one process: a session left pointing into a folder that is gone
    // would fail to write its cookies, so a new one is made for the new place (web views still
    // open keep the one they were made with).
    static WebKitNetworkSession* session = nullptr;
    static std::string sessionData;
    const std::string data = WebView::webDataDirectory();
    if (session && sessionData == data && g_file_test(data.c_str(), G_FILE_TEST_IS_DIR)) return session;
    const std::string cache = WebView::webCacheDirectory();
    g_mkdir_with_parents(data.c_str(), 0700);
    g_mkdir_with_parents(cache.c_str(), 0700);
    WebKitNetworkSession* s = webkit_network_session_new(data.c_str(), cache.c_str());
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(s),
                                                 core::Paths::join(data, "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_signal_connect(s, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
    // The session that served the old place is kept, not released: WebKit's network process
    // goes on watching a released session's storage, and crashed (taking every page's loads
    // with it) when that folder was then deleted.
    if (session) retiredSessions().push_back(session);
    session = s;
    sessionData = data;
    return session;
}

// A port of the loopback address that this process holds (bound) and never listens on: a
// connection to it is refused at once, and no other program can listen there while this one
// runs. Port 1 when no port can be held, where nothing listens either.
int refusingPort() {
    static const int port = [] {
        GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
        if (!socket) return 1;
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        g_object_unref(loopback);
        int bound = 1;
        if (g_socket_bind(socket, address, FALSE, nullptr)) {
            if (GSocketAddress* local = g_socket_get_local_address(socket, nullptr)) {
                bound = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
                g_object_unref(local);
            }
        }
        g_object_unref(address);
        // Held for the life of the process; the page and network processes do not inherit it.
        if (bound == 1) g_object_unref(socket);
        return bound;
    }();
    return port;
}

// The session of the views that reach no host: every connection, a request's, a preconnect's
// or a socket's, goes to a proxy at the refusing port. Ephemeral: nothing of it is kept.
WebKitNetworkSession* silentSession() {
    static WebKitNetworkSession* session = [] {
        WebKitNetworkSession* s = webkit_network_session_new_ephemeral();
        const std::string nowhere = "http://127.0.0.1:" + std::to_string(refusingPort());
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(nowhere.c_str(), nullptr);
        webkit_network_session_set_proxy_settings(s, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
        g_signal_connect(s, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
        return s;
    }();
    return session;
}

WebKitNetworkSession* sessionFor(WebView::Network network) {
    return network == WebView::Network::Web ? programSession() : silentSession();
}

// The body of an asynchronous function that answers the expression's value.
std::string functionBody(const std::string& expression) {
    std::string e = expression;
    while (!e.empty() && (e.back() == ';' || g_ascii_isspace(e.back()))) e.pop_back();
    // A line break before ")" keeps a trailing line comment from swallowing it.
    return "return (" + e + "\n);";
}

struct PendingAnswer {
    ~PendingAnswer() {
        if (cancellable) g_object_unref(cancellable);
    }
    WebView* view = nullptr;
    std::string body;
    double timeout = 0;
    bool sent = false;
    bool done = false;
    // The view's web process ended, or the view went, before the answer came.
    bool ended = false;
    std::string answer;
    gint64 deadline = 0;  // monotonic microseconds, from when it was sent
    GCancellable* cancellable = nullptr;
};

// The evaluations that wait now, in the order they were asked for. A call asked for during
// another's wait (by a timer) is sent only once every call before it has its answer, so it
// sees the page as they left it; whichever wait runs the main loop sends it, because the
// frame that asked may lie under another wait on the stack.
std::vector<std::shared_ptr<PendingAnswer>>& waitingAnswers() {
    static std::vector<std::shared_ptr<PendingAnswer>> answers;
    return answers;
}

// A bound for timers that keep making new timers that evaluate inside each other's waits.
constexpr std::size_t kMostNestedEvaluations = 32;

bool settledAnswer(const PendingAnswer& p) {
    return p.done || p.ended || (p.sent && g_get_monotonic_time() >= p.deadline);
}

void endAnswersOf(const WebView* view) {
    for (const auto& p : waitingAnswers())
        if (p->view == view) p->ended = true;
}

// The answer of a finished script call as text: empty for undefined, null or a failure.
std::string scriptAnswerText(GObject* source, GAsyncResult* result) {
    std::string answer;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            char* text = jsc_value_to_string(value);
            if (text) answer = text;
            g_free(text);
        }
        g_object_unref(value);
    } else {
        g_clear_error(&error);
    }
    return answer;
}

void onScriptAnswer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<PendingAnswer>> holder(static_cast<std::shared_ptr<PendingAnswer>*>(data));
    PendingAnswer& pending = **holder;
    core::guardCallback([&] { pending.answer = scriptAnswerText(source, result); });
    // Even after a throw the waiting evaluation must end rather than run into its time-out.
    pending.done = true;
}

// Sends the calls whose turn has come: each once all calls before it are settled.
void sendQueuedAnswers() {
    bool earlierSettled = true;
    for (const auto& p : waitingAnswers()) {
        if (!p->sent && !p->ended && earlierSettled) {
            p->sent = true;
            p->deadline = g_get_monotonic_time() + static_cast<gint64>(p->timeout * 1e6);
            p->cancellable = g_cancellable_new();
            webkit_web_view_call_async_javascript_function(p->view->webKitView(), p->body.c_str(), -1, nullptr, nullptr,
                                                           nullptr, p->cancellable, onScriptAnswer,
                                                           new std::shared_ptr<PendingAnswer>(p));
        }
        earlierSettled = earlierSettled && settledAnswer(*p);
    }
}

}  // namespace

namespace {

// A view whose page process is already started (see setKeepsSpareReady), with its own
// user content, of the session that reaches no host (the pages shown at once are a book's).
struct Spare {
    WebKitWebView* view = nullptr;  // referenced, in no widget tree
    WebKitUserContentManager* content = nullptr;
    std::shared_ptr<bool> started;  // the process has answered
};
Spare gSpare;
bool gKeepSpare = false;
guint gSpareSource = 0;
int gSparesTaken = 0;

void dropSpare() {
    if (!gSpare.view) return;
    webkit_web_view_stop_loading(gSpare.view);
    g_object_unref(gSpare.view);
    g_object_unref(gSpare.content);
    gSpare = {};
}

void makeSpare() {
    if (!gKeepSpare || gSpare.view) return;
    registerBookSchemeOnce();
    gSpare.content = webkit_user_content_manager_new();
    gSpare.view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "user-content-manager", gSpare.content, "network-session", silentSession(), nullptr)));
    // An evaluation starts the process without loading a page: the first page it shows is
    // the taker's, whatever its origin (book pages are of an origin of their own).
    gSpare.started = std::make_shared<bool>(false);
    webkit_web_view_evaluate_javascript(
        gSpare.view, "0", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> started(static_cast<std::shared_ptr<bool>*>(data));
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                g_object_unref(value);
            **started = true;
        },
        new std::shared_ptr<bool>(gSpare.started));
}

// The next spare once the loop is idle; after a spare was taken, only seconds later, so that
// the new process does not start beside the page the taken one is loading.
constexpr guint kSpareAfterTakenMs = 3000;

void scheduleSpare(guint delayMs = 0) {
    if (!gKeepSpare || gSpare.view || gSpareSource) return;
    const auto start = [](gpointer) -> gboolean {
        gSpareSource = 0;
        core::guardCallback([] {
            // The engine's first start is a turn of its own: with the page process's start
            // beside it the loop would stand still for both at once.
            if (gKeepSpare && registerBookSchemeOnce()) {
                scheduleSpare();
                return;
            }
            makeSpare();
        });
        return G_SOURCE_REMOVE;
    };
    // Low: the spare never delays what the reader is waiting for.
    gSpareSource = delayMs ? g_timeout_add_full(G_PRIORITY_LOW, delayMs, start, nullptr, nullptr)
                           : g_idle_add_full(G_PRIORITY_LOW, start, nullptr, nullptr);
}

// The spare, started or still starting: a process on its way is sooner than a new one.
bool takeSpare(WebKitWebView** view, WebKitUserContentManager** content) {
    if (!gSpare.view) return false;
    *view = gSpare.view;
    *content = gSpare.content;
    gSpare = {};
    ++gSparesTaken;
    scheduleSpare(kSpareAfterTakenMs);
    return true;
}

void cancelScheduledSpare() {
    if (gSpareSource) g_source_remove(std::exchange(gSpareSource, 0));
}

}  // namespace

void WebView::setKeepsSpareReady(bool keep) {
    gKeepSpare = keep;
    if (keep) {
        scheduleSpare();
        return;
    }
    cancelScheduledSpare();
    dropSpare();
}

void WebView::startSpareNow() {
    if (!gKeepSpare || gSpare.view) return;
    cancelScheduledSpare();
    makeSpare();
}

bool WebView::keepsSpareReady() { return gKeepSpare; }

bool WebView::spareIsReady() { return gSpare.view && gSpare.started && *gSpare.started; }

int WebView::sparesTaken() { return gSparesTaken; }

WebView::WebView(const Rect& frame, Process process, Network network) : View(frame) {
    registerBookSchemeOnce();
    WebKitWebView* spare = nullptr;
    WebKitUserContentManager* content = nullptr;
    if (process == Process::Spare && network == Network::None && takeSpare(&spare, &content)) {
        webView_ = spare;
    } else {
        content = webkit_user_content_manager_new();
        webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                "network-session", sessionFor(network), nullptr));
    }
    setUp(content, spare);
}

WebView::WebView(const Rect& frame, const WebView& sharesProcessWith) : View(frame) {
    registerBookSchemeOnce();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The related view's page process and network session are this one's too.
    webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "related-view",
                                            sharesProcessWith.webView_, nullptr));
    setUp(content, nullptr);
}

void WebView::setUp(void* content, WebKitWebView* spare) {
    userContent_ = content;
    WebKitSettings* settings = webkit_web_view_get_settings(webView_);
    // Pages come from outside the program: their own scripts never run. Our user script
    // and evaluations still do.
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Media in pages from outside wait for the reader's action; a view that plays on its own
    // says so.
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    setContentWidget(GTK_WIDGET(webView_));
    // The view holds the spare now.
    if (spare) g_object_unref(spare);
    setOpaque(true);
}

WebView::~WebView() {
    endAnswersOf(this);
    g_signal_handlers_disconnect_by_data(webView_, this);
    if (webkit_web_view_is_loading(webView_)) webkit_web_view_stop_loading(webView_);
    setContentWidget(nullptr);
    g_object_unref(userContent_);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    // The load this one replaces is cancelled: that is no failure to report.
    ++loadGeneration_;
    baseURL_ = baseURL;
    ownLoadPending_ = true;
    loadFailed_ = false;
    processEnded_ = false;
    loading_ = true;
    webkit_web_view_load_html(webView_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void WebView::loadRequest(const net::URLRequest& request) {
    ++loadGeneration_;
    baseURL_ = request.url().absoluteString();
    ownLoadPending_ = true;
    loadFailed_ = false;
    processEnded_ = false;
    loading_ = true;
    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url().absoluteString().c_str());
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest))
        for (const auto& [name, value] : request.allHTTPHeaderFields())
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_web_view_load_request(webView_, uriRequest);
    g_object_unref(uriRequest);
}

void WebView::reload() {
    loadFailed_ = false;
    webkit_web_view_reload(webView_);
}

void WebView::goBack() {
    loadFailed_ = false;
    webkit_web_view_go_back(webView_);
}

void WebView::goForward() {
    loadFailed_ = false;
    webkit_web_view_go_forward(webView_);
}

bool WebView::canGoBack() const { return webkit_web_view_can_go_back(webView_); }
bool WebView::canGoForward() const { return webkit_web_view_can_go_forward(webView_); }

std::string WebView::currentURL() const {
    const char* uri = webkit_web_view_get_uri(webView_);
    return uri ? uri : "";
}

void WebView::setPageScriptsEnabled(bool enabled) {
    pageScripts_ = enabled;
    webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(webView_), enabled);
}

bool WebView::isLoading() const { return loading_ || webkit_web_view_is_loading(webView_); }

void WebView::stopLoading() {
    ++loadGeneration_;
    loading_ = false;
    ownLoadPending_ = false;
    webkit_web_view_stop_loading(webView_);
}

void WebView::setKeysGoToScreen(bool toScreen) {
    g_object_set_data(G_OBJECT(webView_), KeysToScreenData, toScreen ? GINT_TO_POINTER(1) : nullptr);
}

void WebView::setOpaque(bool opaque) {
    opaque_ = opaque;
    GdkRGBA color = opaque ? GdkRGBA{1, 1, 1, 1} : GdkRGBA{0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_, &color);
}

void WebView::setUserScript(const std::string& source) {
    auto* content = static_cast<WebKitUserContentManager*>(userContent_);
    webkit_user_content_manager_remove_all_scripts(content);
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

bool WebView::isWaiting() { return core::WaitScope::active(); }

std::string WebView::evaluateScript(const std::string& expression, double timeout) {
    if (processEnded_) return {};
    auto& waiting = waitingAnswers();
    if (waiting.size() >= kMostNestedEvaluations) {
        core::log("Script evaluations nested too deeply; the innermost one is answered empty.");
        return {};
    }
    core::WaitScope scope;
    // Whoever asked goes on with this view once the answer is in (a picture waits for a
    // frame after its script), whatever the wait ran meanwhile.
    core::keepUntilWaitsEnd(weak_from_this().lock());
    auto pending = std::make_shared<PendingAnswer>();
    pending->view = this;
    pending->body = functionBody(expression);
    pending->timeout = timeout;
    // The longest this call may wait: its own time-out after every earlier one's.
    double bound = timeout;
    for (const auto& p : waiting) bound += p->timeout;
    waiting.push_back(pending);
    struct Unlist {
        std::shared_ptr<PendingAnswer> pending;
        ~Unlist() {
            auto& w = waitingAnswers();
            w.erase(std::remove(w.begin(), w.end(), pending), w.end());
            if (pending->cancellable && !pending->done) g_cancellable_cancel(pending->cancellable);
        }
    } unlist{pending};
    // Only the pending answer is read from here on: the view may go while its call waits.
    core::runMainLoopUntil(
        [&] {
            sendQueuedAnswers();
            return settledAnswer(*pending);
        },
        bound);
    return pending->done ? pending->answer : std::string();
}

void WebView::evaluateScriptWithoutWaiting(const std::string& expression) {
    if (processEnded_) return;
    const std::string body = functionBody(expression);
    webkit_web_view_call_async_javascript_function(
        webView_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            // Nobody reads the answer; it is only let go of.
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value) g_object_unref(value);
        },
        nullptr);
}

void WebView::evaluateScriptLater(const std::string& expression, std::function<void(const std::string&)> done) {
    struct Later {
        std::weak_ptr<View> view;
        std::function<void(const std::string&)> done;
    };
    auto* later = new Later{weak_from_this(), std::move(done)};
    if (processEnded_) {
        // Answered empty, as a wait would be, but never inside the caller's own call.
        g_idle_add(
            [](gpointer data) -> gboolean {
                std::unique_ptr<Later> held(static_cast<Later*>(data));
                if (held->view.lock()) core::guardCallback([&] { held->done(std::string()); });
                return G_SOURCE_REMOVE;
            },
            later);
        return;
    }
    const std::string body = functionBody(expression);
    webkit_web_view_call_async_javascript_function(
        webView_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Later> held(static_cast<Later*>(data));
            const std::string answer = scriptAnswerText(source, result);
            if (held->view.lock()) core::guardCallback([&] { held->done(answer); });
        },
        later);
}

namespace {

// Whether the widget draws opaque pixels at its middle now. The web process's paint reaches
// this process some time after the page's own frames: until the first one has arrived the
// widget draws nothing at all, and a picture of the window shows what lies below it.
bool drawsOpaqueMiddle(GtkWidget* widget) {
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (!renderer || width < 4 || height < 4) return false;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return false;
    // A few pixels are enough, and cheap to draw.
    constexpr int kSide = 4;
    const graphene_rect_t middle =
        GRAPHENE_RECT_INIT(static_cast<float>(width / 2 - kSide / 2), static_cast<float>(height / 2 - kSide / 2),
                           static_cast<float>(kSide), static_cast<float>(kSide));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &middle);
    gsk_render_node_unref(node);
    if (!texture) return false;
    guchar pixels[kSide * kSide * 4];
    gdk_texture_download(texture, pixels, kSide * 4);
    g_object_unref(texture);
    // Cairo's pixels are native words with the alpha in the top byte.
    for (int i = 0; i < kSide * kSide; ++i) {
        guint32 word;
        std::memcpy(&word, pixels + i * 4, sizeof word);
        if ((word >> 24) != 0xFF) return false;
    }
    return true;
}

}  // namespace

bool WebView::waitUntilDrawn(double timeout) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(webView_))) return false;
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = evaluateScript(
        "new Promise(function (done) { requestAnimationFrame(function () { requestAnimationFrame(function () "
        "{ done(1); }); }); })",
        timeout);
    if (answer != "1") return false;
    // The page's frame reaches the window with the next frame of the window itself.
    if (core::WaitScope::active()) return true;
    core::WaitScope scope;
    int ticks = 0;
    const guint id = gtk_widget_add_tick_callback(
        GTK_WIDGET(webView_),
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &ticks, nullptr);
    gtk_widget_queue_draw(GTK_WIDGET(webView_));
    const double left = timeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An opaque page covers its whole view once painted; one that shows nothing yet at its
    // middle has not had its first paint here (a transparent page may show nothing anywhere).
    const bool ok = core::runMainLoopUntil(
        [&] { return ticks >= 2 && (!opaque_ || drawsOpaqueMiddle(GTK_WIDGET(webView_))); }, std::max(0.1, left));
    gtk_widget_remove_tick_callback(GTK_WIDGET(webView_), id);
    return ok;
}

void WebView::prepareForSnapshot() {
    View::prepareForSnapshot();
    waitUntilDrawn();
}

gfx::Image WebView::snapshotImage(double timeout) {
    if (core::WaitScope::active()) return {};
    core::WaitScope scope;
    core::keepUntilWaitsEnd(weak_from_this().lock());
    struct Pending {
        bool done = false;
        GdkTexture* texture = nullptr;
    };
    auto pending = std::make_shared<Pending>();
    GCancellable* cancellable = g_cancellable_new();
    webkit_web_view_get_snapshot(
        webView_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
        opaque_ ? WEBKIT_SNAPSHOT_OPTIONS_NONE : WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Pending>> holder(static_cast<std::shared_ptr<Pending>*>(data));
            (*holder)->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            (*holder)->done = true;
        },
        new std::shared_ptr<Pending>(pending));
    core::runMainLoopUntil([&] { return pending->done; }, timeout);
    if (!pending->done) g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (!pending->texture) return {};
    gfx::Image image = gfx::Image::fromTexture(pending->texture);
    g_object_unref(pending->texture);
    return image;
}

void WebView::setAccessibleValue(const std::string& value) {
    accessibleValue_ = value;
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget()), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, value.c_str(), -1);
}

std::string WebView::webDataDirectory() { return core::Paths::join(core::Paths::containerRoot(), "Library/WebKit"); }

std::string WebView::webCacheDirectory() { return core::Paths::join(core::Paths::caches(), "WebKit"); }

void WebView::cookieHeaderForURL(const std::string& url, std::function<void(const std::string&)> done) {
    using Done = std::function<void(const std::string&)>;
    webkit_cookie_manager_get_cookies(
        webkit_network_session_get_cookie_manager(programSession()), url.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            GSList* list = nullptr;
            for (GList* c = cookies; c; c = c->next) list = g_slist_append(list, c->data);
            std::string header;
            if (list) {
                char* text = soup_cookies_to_cookie_header(list);
                header = text ? text : "";
                g_free(text);
            }
            g_slist_free(list);
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            core::guardCallback([&] { (*done)(header); });
        },
        new Done(std::move(done)));
}

void WebView::addCookie(const std::string& name, const std::string& value, const std::string& domain,
                        const std::string& path, std::function<void()> done) {
    using Done = std::function<void()>;
    SoupCookie* cookie = soup_cookie_new(name.c_str(), value.c_str(), domain.c_str(), path.c_str(), -1);
    webkit_cookie_manager_add_cookie(
        webkit_network_session_get_cookie_manager(programSession()), cookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
                core::log(std::string("A cookie could not be stored: ") + (error ? error->message : "no reason"));
                if (error) g_error_free(error);
            }
            core::guardCallback([&] {
                if (*done) (*done)();
            });
        },
        new Done(std::move(done)));
    soup_cookie_free(cookie);
}

void WebView::deleteCookiesForURL(const std::string& url, std::function<void()> done) {
    // The deletions are counted down; the last one to report calls done.
    struct Pending {
        std::function<void()> done;
        int left = 0;
        void one() {
            if (--left > 0) return;
            core::guardCallback([&] {
                if (done) done();
            });
            delete this;
        }
    };
    auto* pending = new Pending{std::move(done), 0};
    webkit_cookie_manager_get_cookies(
        webkit_network_session_get_cookie_manager(programSession()), url.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            auto* manager = WEBKIT_COOKIE_MANAGER(source);
            GList* cookies = webkit_cookie_manager_get_cookies_finish(manager, result, nullptr);
            pending->left = 1;  // held until every deletion has started
            for (GList* c = cookies; c; c = c->next) {
                ++pending->left;
                webkit_cookie_manager_delete_cookie(
                    manager, static_cast<SoupCookie*>(c->data), nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                        static_cast<Pending*>(data)->one();
                    },
                    pending);
            }
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            pending->one();
        },
        pending);
}

// --- response decisions --------------------------------------------------------------------

WebResponseDecision::WebResponseDecision(void* view, void* decision, Response response)
    : view_(g_object_ref(view)), decision_(g_object_ref(decision)), response_(std::move(response)) {}

WebResponseDecision::~WebResponseDecision() {
    if (decision_) {
        if (response_.canShow)
            use();
        else
            ignore();
    }
    g_object_unref(view_);
}

void WebResponseDecision::release() {
    if (decision_) g_object_unref(decision_);
    decision_ = nullptr;
}

void WebResponseDecision::use() {
    if (!decision_) return;
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision_));
    release();
}

void WebResponseDecision::ignore() {
    if (!decision_) return;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision_));
    release();
}

void WebResponseDecision::download(const std::string& path, std::uint64_t maxBytes, DownloadDone done) {
    if (!decision_) return;
    auto state = std::make_shared<RequestedDownload>();
    state->view = WEBKIT_WEB_VIEW(view_);
    state->path = path;
    state->maxBytes = maxBytes;
    state->done = std::move(done);
    requestedDownloads().push_back(state);
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision_));
    release();
}

void WebView::terminateWebProcessForTesting() { webkit_web_view_terminate_web_process(webView_); }

// --- the book scheme ----------------------------------------------------------------------

std::string WebView::serveFolder(const std::string& folder) {
    static std::mt19937_64 random{std::random_device{}()};
    std::string token;
    do {
        token = core::format("b%016llx", static_cast<unsigned long long>(random()));
    } while (servedFolders().count(token));
    servedFolders()[token] = Served{folder, nullptr};
    return token;
}

std::string WebView::serveFiles(FileReader reader) {
    const std::string token = serveFolder(std::string());
    servedFolders()[token].reader = std::move(reader);
    return token;
}

void WebView::stopServingFolder(const std::string& token) { servedFolders().erase(token); }

std::optional<std::string> WebView::filePathForBookURL(const std::string& url) {
    const auto where = tokenAndPathOfBookURL(url);
    if (!where) return std::nullopt;
    const auto found = servedFolders().find(where->first);
    if (found == servedFolders().end() || found->second.reader || found->second.folder.empty()) return std::nullopt;
    const std::string file = found->second.folder + where->second;
    if (!core::Paths::isInsideFolder(file, found->second.folder)) return std::nullopt;
    return file;
}

std::string WebView::mimeTypeForPath(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {"css", "text/css"},
        {"xhtml", "application/xhtml+xml"},
        {"xht", "application/xhtml+xml"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"mov", "video/quicktime"},
        {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"ogg", "audio/ogg"},
        {"wav", "audio/wav"},
        {"txt", "text/plain"},
    };
    const auto found = types.find(core::toLower(core::Paths::extension(path)));
    return found == types.end() ? "application/octet-stream" : found->second;
}

// --- signals -------------------------------------------------------------------------------

void WebView::onLoadChanged(WebKitWebView*, int event, WebView* self) {
    // Each report is called from a copy: the owner may let the view go while it answers.
    core::guardCallback([&] {
        if (event == WEBKIT_LOAD_STARTED) {
            self->loading_ = true;
            // Each load reports its own failure; "finished" follows a failure of the same load.
            self->loadFailed_ = false;
            if (auto report = self->didStartLoad) report();
        } else if (event == WEBKIT_LOAD_FINISHED) {
            self->loading_ = false;
            if (self->loadFailed_) return;  // reported by load-failed
            if (auto report = self->didFinishLoad) report();
        }
    });
}

int WebView::onLoadFailed(WebKitWebView*, int, const char* uri, void* errorPointer, WebView* self) {
    core::guardCallback([&] {
        auto* error = static_cast<GError*>(errorPointer);
        self->loadFailed_ = true;
        self->loading_ = false;
        if (self->reportsAllFailures_) {
            if (auto report = self->didFailLoad) report(errorOfFailedLoad(error, uri));
            return;
        }
        // A load that a newer one (or stopLoading) replaced, or one the policy refused.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return;
        if (auto report = self->didFailLoad) report(errorOfFailedLoad(error, uri));
    });
    return TRUE;  // no error page
}

core::Error WebView::errorOfFailedLoad(const void* gerror, const char* uri) {
    const auto* error = static_cast<const GError*>(gerror);
    const std::string message = error->message ? error->message : std::string(uri ? uri : "");
    if (error->domain == WEBKIT_POLICY_ERROR) return core::Error{WebError::PolicyDomain, error->code, message};
    // WebKit hands on what the network library said: the same failures a connection reports.
    if (error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR || error->domain == G_TLS_ERROR ||
        error->domain == SOUP_SESSION_ERROR)
        return net::URLConnection::errorFromGError(error);
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        int code = net::URLError::Unknown;
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED:
                return core::Error{net::URLError::Domain, WebError::Cancelled, "The load was cancelled."};
            case WEBKIT_NETWORK_ERROR_TRANSPORT:
                code = net::URLError::NetworkConnectionLost;
                break;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
                code = net::URLError::UnsupportedURL;
                break;
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
                code = net::URLError::FileDoesNotExist;
                break;
            default:
                break;
        }
        return core::Error{net::URLError::Domain, code, message};
    }
    return core::Error{g_quark_to_string(error->domain), error->code, message};
}

void WebView::setMediaPlaybackRequiresUserGesture(bool required) {
    webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(webView_), required);
}

bool WebView::mediaPlaybackRequiresUserGesture() const {
    return webkit_settings_get_media_playback_requires_user_gesture(webkit_web_view_get_settings(webView_));
}

int WebView::onDecidePolicy(WebKitWebView*, void* decisionPointer, int type, WebView* self) {
    auto* decision = static_cast<WebKitPolicyDecision*>(decisionPointer);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        if (!self->decideResponse) return FALSE;
        bool took = false;
        core::guardCallback([&] {
            auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebResponseDecision::Response response;
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(responseDecision);
            const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
            response.method = method ? method : "GET";
            WebKitURIResponse* uriResponse = webkit_response_policy_decision_get_response(responseDecision);
            if (const char* uri = uriResponse ? webkit_uri_response_get_uri(uriResponse) : nullptr) response.url = uri;
            if (const char* mime = uriResponse ? webkit_uri_response_get_mime_type(uriResponse) : nullptr)
                response.mimeType = mime;
            response.statusCode = uriResponse ? static_cast<int>(webkit_uri_response_get_status_code(uriResponse)) : 0;
            response.canShow = webkit_response_policy_decision_is_mime_type_supported(responseDecision);
            response.mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(responseDecision);
            auto held = std::make_shared<WebResponseDecision>(self->webView_, decision, std::move(response));
            took = self->decideResponse(held);
            if (!took) held->release();
        });
        return took ? TRUE : FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    bool allow = false;
    core::guardCallback([&] {
        WebKitNavigationAction* navigation =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebNavigationAction action;
        switch (webkit_navigation_action_get_navigation_type(navigation)) {
            case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
                action.type = WebNavigationType::LinkClicked;
                break;
            case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
                action.type = WebNavigationType::FormSubmitted;
                break;
            case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
                action.type = WebNavigationType::BackForward;
                break;
            case WEBKIT_NAVIGATION_TYPE_RELOAD:
                action.type = WebNavigationType::Reload;
                break;
            case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
                action.type = WebNavigationType::FormResubmitted;
                break;
            default:
                action.type = WebNavigationType::Other;
                break;
        }
        if (WebKitURIRequest* request = webkit_navigation_action_get_request(navigation)) {
            if (const char* uri = webkit_uri_request_get_uri(request)) action.url = uri;
            if (const char* method = webkit_uri_request_get_http_method(request)) action.method = method;
        }
        // Our own load is the first navigation after loadHTMLString; a meta refresh or a
        // redirect also comes as "other", but never first.
        action.startedByView = self->ownLoadPending_ && action.type == WebNavigationType::Other &&
                               !webkit_navigation_action_is_redirect(navigation);
        self->ownLoadPending_ = false;
        allow = self->shouldStartLoad ? self->shouldStartLoad(action) : action.startedByView;
        // A view that serves a book lets its frames (and refreshes and redirects, which come
        // as the same kind of navigation) show only that book's own files; what a click does
        // stays with shouldStartLoad.
        if (allow && !action.startedByView && action.type == WebNavigationType::Other &&
            !self->contentSecurityPolicy_.empty() && !sameBookToken(action.url, self->baseURL_))
            allow = false;
    });
    if (allow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

void WebView::onWebProcessTerminated(WebKitWebView*, int, WebView* self) {
    core::guardCallback([&] {
        self->processEnded_ = true;
        endAnswersOf(self);
        self->loading_ = false;
        if (self->webProcessTerminated) self->webProcessTerminated();
    });
}

}  // namespace ui
