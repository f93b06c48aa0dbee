#include "LoopbackServer.h"

#include <gtest/gtest.h>

namespace testsupport {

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
    soup_server_add_handler(server_, nullptr, &Server::handle, this, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error));
    g_clear_error(&error);
    GSList* uris = soup_server_get_uris(server_);
    gchar* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    base_ = text;
    if (!base_.empty() && base_.back() == '/') base_.pop_back();
    g_free(text);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

Server::~Server() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

net::URL Server::url(const std::string& path) const { return *net::URL::withString(base_ + path); }

int Server::hits(const std::string& path) const {
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

void Server::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<Server*>(data);
    ++self->hits_[path];
    auto it = self->replies_.find(path);
    if (it == self->replies_.end()) {
        soup_server_message_set_status(msg, 404, nullptr);
        return;
    }
    const Reply& reply = it->second;
    if (reply.stall) {
        soup_server_message_pause(msg);
        return;
    }
    auto* headers = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!reply.redirect.empty()) {
        soup_server_message_set_redirect(msg, 302, reply.redirect.c_str());
        return;
    }
    if (reply.endless) {
        self->sendEndless(msg, reply);
        return;
    }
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
        f->server->endlessSent_ += g_bytes_get_size(f->chunk);
        soup_message_body_append_bytes(soup_server_message_get_response_body(m), f->chunk);
    };
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(more), feed);
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                         auto* f = static_cast<Feed*>(data);
                         g_signal_handlers_disconnect_by_data(m, data);
                         g_bytes_unref(f->chunk);
                         delete f;
                     }),
                     feed);
    more(msg, feed);
}

}  // namespace testsupport
