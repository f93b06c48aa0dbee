/*
 * Runs a libsoup server on a thread of its own and keeps a copy of each request before it is
 * answered. The libsoup callback fills a RecordedRequest, stores it and calls the handler on the
 * server's thread, while the test reads requests and swaps the handler from its own; mutex_ guards
 * both. base_ is set once the server listens, and url() builds on it.
 */
#include "RecordingServer.h"

#include <libsoup/soup.h>


#include "platform/core/Strings.h"

namespace testsupport {

std::string RecordedRequest::header(const std::string& name) const {
    // Case is ignored, so "content-type" finds "Content-Type", and the first of several equal
    // names wins. A missing header and an empty one both give "".
    for (const auto& [n, v] : headers)
        if (g_ascii_strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return {};
}

RecordingServer::RecordingServer(Handler handler) : handler_(std::move(handler)) {
    thread_ = std::make_unique<OwnLoopThread>([this] {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(
            server_, nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
                auto* self = static_cast<RecordingServer*>(data);
                RecordedRequest request;
                request.method = soup_server_message_get_method(msg);
                request.path = path;
                if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) request.query = q;
                SoupMessageHeadersIter it;
                soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
                const char *name, *value;
                while (soup_message_headers_iter_next(&it, &name, &value)) request.headers.emplace_back(name, value);
                SoupMessageBody* body = soup_server_message_get_request_body(msg);
                if (GBytes* bytes = soup_message_body_flatten(body)) {
                    gsize size = 0;
                    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                    request.body.assign(data, size);
                    g_bytes_unref(bytes);
                }
                // The handler is copied under the lock but called after it is released, so it may
                // itself call requests() or setHandler() without a deadlock.
                Handler handler;
                {
                    std::lock_guard lock(self->mutex_);
                    self->requests_.push_back(request);
                    handler = self->handler_;
                }
                RecordedReply reply = handler ? handler(request) : RecordedReply{};
                // libsoup would send a response once this callback returns; the pause holds it
                // back, and nothing here resumes it. The request is already recorded by then.
                if (reply.stall) {
                    soup_server_message_pause(msg);
                    return;
                }
                soup_server_message_set_status(msg, static_cast<guint>(reply.status), nullptr);
                // The body is copied because reply is gone when the callback returns.
                soup_server_message_set_response(msg, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                                 reply.body.size());
            },
            this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system pick a free port, so several servers can run at once; the port is
        // read back below.
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        g_clear_error(&error);
        GSList* uris = soup_server_get_uris(server_);
        if (uris) {
            base_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        }
    }, [this] {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    });
}

RecordingServer::~RecordingServer() = default;

net::URL RecordingServer::url(const std::string& pathAndQuery) const {
    return *net::URL::withString(base_ + pathAndQuery);
}

std::vector<RecordedRequest> RecordingServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RecordingServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

}  // namespace testsupport
