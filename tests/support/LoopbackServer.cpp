/*
 * Runs a libsoup server on the loopback interface and answers each path from what a test has set
 * up. One handler records every request it gets, then picks a responder's reply, a fixed reply or
 * a 404. A reply marked hold or stall pauses the message and parks it in a waiting list, where
 * release() can later answer a held one and closedByClient() can see whether the client gave up.
 * Other replies go out at once through answer(), which may start an endless chunked body.
 */
#include "LoopbackServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace testsupport {

// A held or stalled request: the message stays referenced so its socket can be looked at
// after its client is gone.
struct Server::Waiting {
    std::string path;
    // An owned reference, taken in handle() and dropped by the destructor.
    SoupServerMessage* msg = nullptr;
    bool closed = false;  // the client went away
    bool released = false;
    bool stalled = false;
    Reply reply;  // sent on release
    ~Waiting() {
        if (msg) {
            // The "disconnected" handler holds a raw pointer to this object, and the message may
            // live on elsewhere, so the handler must go first.
            g_signal_handlers_disconnect_by_data(msg, this);
            g_object_unref(msg);
        }
    }
    bool clientGone() const {
        if (closed) return true;
        GSocket* socket = soup_server_message_get_socket(msg);
        if (!socket || g_socket_is_closed(socket)) return true;
        // With no event pending the client is still there, and recv is not needed.
        if (!(g_socket_condition_check(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)))) return false;
        char byte = 0;
        // Readable with nothing to read: the client closed its end. Peeked, so nothing is taken away.
        const ssize_t n = ::recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // Zero bytes means end of stream, so the client is gone. A waiting byte, or an error that
        // only says nothing is ready, means it is not.
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
};

std::string Request::header(const std::string& name) const {
    // Names compare without regard to case and the first match wins. A missing header and an empty
    // one both give an empty string.
    for (const auto& [key, value] : headers)
        if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

std::vector<Request> Server::requestsFor(const std::string& path) const {
    std::vector<Request> out;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(out),
                 [&](const Request& r) { return r.path == path; });
    return out;
}

int Server::held(const std::string& path) const {
    return static_cast<int>(std::count_if(waiting_.begin(), waiting_.end(), [&](const auto& w) {
        return w->path == path && !w->released && !w->stalled;
    }));
}

bool Server::release(const std::string& path) {
    for (auto& w : waiting_) {
        if (w->path != path || w->released || w->stalled) continue;
        // Marked before the client check, so an abandoned request is used up and the search moves
        // on. With two held requests where the first client has left, the second is answered and
        // the result is true.
        w->released = true;
        if (w->clientGone()) continue;
        Reply reply = w->reply;
        reply.hold = false;
        answer(w->msg, reply);
        // The response must be complete before this, because unpausing lets libsoup write it.
        soup_server_message_unpause(w->msg);
        return true;
    }
    return false;
}

int Server::closedByClient(const std::string& path) const {
    return static_cast<int>(std::count_if(waiting_.begin(), waiting_.end(), [&](const auto& w) {
        // A released request counts only if its "disconnected" signal was seen; held and stalled
        // ones are also probed through their socket.
        return w->path == path && (!w->released || w->closed) && w->clientGone();
    }));
}

Server::Server() {
    server_ = soup_server_new(nullptr, nullptr);
    SoupAuthDomain* domain = soup_auth_domain_basic_new("realm", "Catalog Tests", nullptr);
    soup_auth_domain_basic_set_auth_callback(
        domain,
        [](SoupAuthDomain*, SoupServerMessage*, const char* user, const char* password, gpointer) -> gboolean {
            return g_strcmp0(user, "reader") == 0 && g_strcmp0(password, "secret") == 0;
        },
        nullptr, nullptr);
    soup_auth_domain_add_path(domain, "/secure");
    soup_server_add_auth_domain(server_, domain);
    g_object_unref(domain);
    // A null path makes this the handler for all paths, so unknown ones are recorded too.
    soup_server_add_handler(server_, nullptr, &Server::handle, this, nullptr);
    GError* error = nullptr;
    // Benchmarks start it too, so a failure is an exception rather than a test's expectation.
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        // Copied before the error is cleared, which frees the message. The destructor does not run
        // when a constructor throws, so the server is released here as well.
        const std::string reason = error && error->message ? error->message : "unknown error";
        g_clear_error(&error);
        g_object_unref(server_);
        throw std::runtime_error("The loopback server cannot listen: " + reason);
    }
    GSList* uris = soup_server_get_uris(server_);
    gchar* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    base_ = text;
    // Paths bring their own leading slash, so the trailing one is cut to avoid a double slash.
    if (!base_.empty() && base_.back() == '/') base_.pop_back();
    g_free(text);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

Server::~Server() {
    // Dropping the waiting entries first disconnects their signal handlers, so closing the
    // connections cannot call into freed entries.
    waiting_.clear();
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

// The path is appended as it is and must form a valid URL, since the result is dereferenced
// unchecked.
net::URL Server::url(const std::string& path) const { return *net::URL::withString(base_ + path); }

int Server::hits(const std::string& path) const {
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

std::vector<std::pair<std::string, std::string>> Request::queryItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    auto decode = [](const std::string& text) {
        char* raw = g_uri_unescape_string(text.c_str(), nullptr);
        // A malformed escape makes the GLib call return null, and the raw text is kept. A plus
        // sign is left as it is.
        std::string out = raw ? raw : text;
        g_free(raw);
        return out;
    };
    std::size_t start = 0;
    // "a=1&&b" gives ("a", "1") and ("b", ""), with the empty piece skipped. At the last item, end
    // is the query's size, so start passes it and the loop stops.
    while (start <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const std::size_t eq = item.find('=');
        if (!item.empty())
            items.emplace_back(decode(item.substr(0, eq)), eq == std::string::npos ? "" : decode(item.substr(eq + 1)));
        start = end + 1;
    }
    return items;
}

void Server::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<Server*>(data);
    // Counted before a reply is chosen, so held, stalled and 404 requests are included.
    ++self->hits_[path];
    Request request;
    request.method = soup_server_message_get_method(msg);
    request.path = path;
    if (const char* query = g_uri_get_query(soup_server_message_get_uri(msg))) request.query = query;
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer out) {
            static_cast<Request*>(out)->headers.emplace_back(name, value);
        },
        &request);
    if (GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg))) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
        if (bytes) request.body.assign(bytes, size);
        g_bytes_unref(body);
    }
    // Stored before the responder runs, so the responder is given the recorded request.
    self->requests_.push_back(std::move(request));
    Reply answered;
    if (auto responder = self->responders_.find(path); responder != self->responders_.end()) {
        // A responder takes precedence over a fixed reply for the same path.
        answered = responder->second(self->requests_.back());
    } else if (auto it = self->replies_.find(path); it != self->replies_.end()) {
        answered = it->second;
    } else {
        soup_server_message_set_status(msg, 404, nullptr);
        return;
    }
    const Reply& reply = answered;
    if (reply.stall || reply.hold) {
        auto waiting = std::make_shared<Waiting>();
        waiting->path = path;
        waiting->msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
        // If both flags are set, stall wins and release() will pass the request over.
        waiting->stalled = reply.stall;
        waiting->reply = reply;
        g_signal_connect(msg, "disconnected",
                         G_CALLBACK(+[](SoupServerMessage*, gpointer w) { static_cast<Waiting*>(w)->closed = true; }),
                         waiting.get());
        self->waiting_.push_back(waiting);
        soup_server_message_pause(msg);
        return;
    }
    self->answer(msg, reply);
}

void Server::answer(SoupServerMessage* msg, const Reply& reply) {
    auto* headers = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!reply.redirect.empty()) {
        // A redirect is always a 302; the reply's own status and body are not used.
        soup_server_message_set_redirect(msg, 302, reply.redirect.c_str());
        return;
    }
    if (reply.endless) {
        sendEndless(msg, reply);
        return;
    }
    // The reply is a local of the caller and is gone before libsoup writes the body, so the bytes
    // are copied.
    soup_server_message_set_response(msg, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                     reply.body.size());
    soup_server_message_set_status(msg, static_cast<guint>(reply.status), nullptr);
}

void Server::sendEndless(SoupServerMessage* msg, const Reply& reply) {
    soup_server_message_set_status(msg, static_cast<guint>(reply.status), nullptr);
    auto* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_content_type(headers, reply.contentType.c_str(), nullptr);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    // Chunks that have gone out are not kept.
    soup_message_body_set_accumulate(body, FALSE);
    struct Feed {
        Server* server;
        GBytes* chunk;
    };
    auto* feed = new Feed{this, g_bytes_new(reply.body.data(), reply.body.size())};
    auto more = +[](SoupServerMessage* m, gpointer data) {
        auto* f = static_cast<Feed*>(data);
        // Counts bytes as they are queued, not as they are written. With 1000-byte chunks, the
        // total is 3000 after two have gone out.
        f->server->endlessSent_ += g_bytes_get_size(f->chunk);
        soup_message_body_append_bytes(soup_server_message_get_response_body(m), f->chunk);
    };
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(more), feed);
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                         auto* f = static_cast<Feed*>(data);
                         // Removes both handlers that hold feed before it is deleted.
                         g_signal_handlers_disconnect_by_data(m, data);
                         g_bytes_unref(f->chunk);
                         delete f;
                     }),
                     feed);
    // "wrote-chunk" fires only after a chunk has been written, so the first one is queued by hand;
    // each write then queues the next.
    more(msg, feed);
}

}  // namespace testsupport
