// Requests against a server on 127.0.0.1: the idle time-out, answers delivered in
// order, and failures in plain words.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "Settling.h"
#include "platform/core/MainLoop.h"
#include "platform/net/URLConnection.h"

namespace {

// Keeps what a connection reports so that a test can look at it after running the main loop. The
// connection gets a plain pointer to it, so each test declares the recorder first and it is
// destroyed last.
struct Recorder : net::URLConnectionDelegate {
    std::optional<net::URLResponse> response;
    std::string body;
    bool finished = false;
    std::optional<core::Error> error;
    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& r) override { response = r; }
    // Appends, because a body may arrive in several pieces, as the chunked download below does.
    void connectionDidReceiveData(net::URLConnection&, const core::Data& d) override { body.append(d.begin(), d.end()); }
    void connectionDidFinishLoading(net::URLConnection&) override { finished = true; }
    void connectionDidFailWithError(net::URLConnection&, const core::Error& e) override { error = e; }
    // Either ending counts, so a wait on this stops on failure too instead of running into its
    // limit. Tests then check which of the two it was.
    bool done() const { return finished || error.has_value(); }
};

// A loopback server whose handler is a lambda.
class Server {
public:
    using Handler = std::function<void(SoupServerMessage*, const char* path)>;
    // Passes its own address to libsoup as the handler's user data, so the object must stay where
    // it is while the server runs. It starts no thread: requests are handled when the test runs
    // the main loop, the same one that drives the client.
    explicit Server(Handler handler) : handler_(std::move(handler)) {
        server_ = soup_server_new(nullptr, nullptr);
        // A null path registers the handler for each path that has no handler of its own, here all
        // of them.
        soup_server_add_handler(
            server_, nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
                static_cast<Server*>(self)->handler_(msg, path);
            },
            this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The address
        // has to be read back from the server afterwards.
        EXPECT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error));
        GSList* uris = soup_server_get_uris(server_);
        gchar* text = g_uri_to_string(static_cast<GUri*>(uris->data));
        base_ = text;
        g_free(text);
        // The list and the URIs in it belong to the caller, so both are released once the text has
        // been copied.
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~Server() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    net::URL url(const std::string& path) const { return *net::URL::withString(base_ + path.substr(1)); }

private:
    Handler handler_;
    SoupServer* server_ = nullptr;
    std::string base_;
};

}  // namespace

TEST(NetConnection, DeliversResponseHeadersAndBodyInOrder) {
    Server server([](SoupServerMessage* msg, const char*) {
        soup_message_headers_append(soup_server_message_get_response_headers(msg), "X-Answer", "42");
        // SOUP_MEMORY_COPY makes libsoup take its own copy of the five bytes.
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "hello", 5);
        soup_server_message_set_status(msg, 200, nullptr);
    });
    Recorder r;
    net::URLRequest request(server.url("/a"));
    request.addValue("a", "Accept");
    request.addValue("b", "Accept");
    auto c = net::URLConnection::connectionWithRequest(request, &r);
    // Runs server and client together until the recorder has an ending, for at most 20 seconds.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return r.done(); }, 20));
    // Asks for success, not just an ending, so that a failed request stops here and the empty
    // response is not dereferenced below.
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.response->statusCode(), 200);
    // Looked up in lower case although the server sent X-Answer, as header names do not depend on
    // case.
    EXPECT_EQ(r.response->valueForHeader("x-answer").value_or(""), "42");
    EXPECT_EQ(r.response->mimeType(), "text/plain");
    EXPECT_EQ(r.body, "hello");
}

TEST(NetConnection, AddedValuesGoOutAsOneLine) {
    net::URLRequest request(*net::URL::withString("http://127.0.0.1/"));
    request.addValue("a", "Accept");
    // The name differs in case from the first one, and the value must still join the same header.
    request.addValue("b/c", "accept");
    SoupMessage* msg = net::URLConnection::makeMessage(request);
    ASSERT_NE(msg, nullptr);
    int lines = 0;
    // Visits each stored header line, so two separate Accept lines would be counted as 2. Reading
    // the value alone could not tell how many lines there are.
    soup_message_headers_foreach(
        soup_message_get_request_headers(msg),
        [](const char* name, const char*, gpointer n) {
            if (g_ascii_strcasecmp(name, "Accept") == 0) ++*static_cast<int*>(n);
        },
        &lines);
    EXPECT_EQ(lines, 1);
    EXPECT_STREQ(soup_message_headers_get_one(soup_message_get_request_headers(msg), "Accept"), "a, b/c");
    // makeMessage hands its reference to the caller. Nothing is sent in this test.
    g_object_unref(msg);
}

TEST(NetConnection, SilentServerTimesOut) {
    // The paused message is not resumed, so the client gets neither headers nor body, and only its
    // own 0.5 s limit can end the wait.
    Server server([](SoupServerMessage* msg, const char*) { soup_server_message_pause(msg); });
    Recorder r;
    net::URLRequest request(server.url("/stall"), net::CachePolicy::UseProtocolCachePolicy, 0.5);
    auto c = net::URLConnection::connectionWithRequest(request, &r);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return r.done(); }, 20));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->code, net::URLError::TimedOut);
    EXPECT_FALSE(r.response.has_value());
}

TEST(NetConnection, SlowButSteadyDownloadDoesNotTimeOut) {
    // Six chunks, one every 0.2 s: longer than the 0.5 s time-out in all, never idle that long.
    struct Drip {
        SoupServerMessage* msg;
        int left = 6;
    };
    Server server([](SoupServerMessage* msg, const char*) {
        soup_server_message_set_status(msg, 200, nullptr);
        // Chunked encoding lets the headers go out before the length of the body is known.
        soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg), SOUP_ENCODING_CHUNKED);
        soup_server_message_pause(msg);
        auto* drip = new Drip{msg};
        g_timeout_add(200, [](gpointer data) -> gboolean {
            auto* d = static_cast<Drip*>(data);
            SoupMessageBody* body = soup_server_message_get_response_body(d->msg);
            // The first six ticks append one byte each and take the counter from 6 to 0. The
            // seventh finds 0, completes the body and leaves -1, which ends the timer below. That
            // is about 1.4 s in all.
            if (d->left-- > 0) {
                soup_message_body_append(body, SOUP_MEMORY_STATIC, "x", 1);
            } else {
                soup_message_body_complete(body);
            }
            // Resumes the message so that libsoup writes what this tick added.
            soup_server_message_unpause(d->msg);
            if (d->left >= 0) return G_SOURCE_CONTINUE;
            delete d;
            return G_SOURCE_REMOVE;
        }, drip);
    });
    Recorder r;
    net::URLRequest request(server.url("/drip"), net::CachePolicy::UseProtocolCachePolicy, 0.5);
    auto c = net::URLConnection::connectionWithRequest(request, &r);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return r.done(); }, 20));
    EXPECT_TRUE(r.finished) << (r.error ? r.error->description : "");
    EXPECT_EQ(r.body, "xxxxxx");
}

TEST(NetConnection, FailuresComeInPlainWords) {
    struct Case {
        const char* url;
        int code;
    };
    // Port 9 (discard) has no listener here; ftp is not spoken at all.
    for (const Case& c : {Case{"http://127.0.0.1:9/", net::URLError::CannotConnectToHost},
                          Case{"ftp://127.0.0.1/book.epub", net::URLError::UnsupportedURL}}) {
        // A fresh recorder for each case keeps an error from the first URL from satisfying the
        // wait for the second.
        Recorder r;
        auto connection = net::URLConnection::connectionWithRequest(net::URLRequest(*net::URL::withString(c.url)), &r);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return r.done(); }, 20)) << c.url;
        ASSERT_TRUE(r.error.has_value()) << c.url;
        EXPECT_EQ(r.error->code, c.code) << c.url;
        EXPECT_FALSE(r.error->description.empty());
    }
}

TEST(NetConnection, DroppedConnectionCallsNothing) {
    Server server([](SoupServerMessage* msg, const char*) {
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "late", 4);
        soup_server_message_set_status(msg, 200, nullptr);
    });
    Recorder r;
    auto c = net::URLConnection::connectionWithRequest(net::URLRequest(server.url("/x")), &r);
    // Drops the connection before the main loop has run, so no callback can have been delivered
    // yet.
    c.reset();
    // A request sent after it is answered; the dropped one would have been by then.
    Recorder later;
    auto sentinel = net::URLConnection::connectionWithRequest(net::URLRequest(server.url("/y")), &later);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return later.done(); }, 10));
    EXPECT_TRUE(later.finished);
    // Lets remaining events run out after the sentinel's answer, so that a late callback for the
    // dropped request would still be seen.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(r.response.has_value());
    EXPECT_FALSE(r.done());
}
