/*
 * Runs a GLib socket service on a thread of its own, which notes the client port of each accepted
 * connection and closes it at once. Those ports tell connections apart: touch() notes the local
 * port of its own socket, the same number the service sees as the remote port, and connections()
 * leaves such ports out. The service's thread and the test's thread share both port lists, so
 * every access to them holds the mutex.
 */
#include "ConnectionListener.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace testsupport {

ConnectionListener::ConnectionListener() {
    thread_ = std::make_unique<OwnLoopThread>(
        [this] {
            service_ = g_socket_service_new();
            GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
            // Port 0 lets the system choose a free port, which is read back from the bound address
            // below. If binding fails, port_ stays 0.
            GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
            GSocketAddress* bound = nullptr;
            if (g_socket_listener_add_address(G_SOCKET_LISTENER(service_), any, G_SOCKET_TYPE_STREAM,
                                              G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr)) {
                port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
                g_object_unref(bound);
            }
            g_object_unref(any);
            g_object_unref(loopback);
            g_signal_connect(service_, "incoming",
                             G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
                                 auto* self = static_cast<ConnectionListener*>(data);
                                 int port = 0;
                                 if (GSocketAddress* remote =
                                         g_socket_connection_get_remote_address(connection, nullptr)) {
                                     port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote));
                                     g_object_unref(remote);
                                 }
                                 {
                                     std::lock_guard lock(self->mutex_);
                                     self->accepted_.push_back(port);
                                 }
                                 g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                                 // TRUE tells GLib the connection is handled and stops further
                                 // handlers.
                                 return TRUE;
                             }),
                             this);
            g_socket_service_start(service_);
        },
        [this] {
            g_socket_service_stop(service_);
            g_socket_listener_close(G_SOCKET_LISTENER(service_));
            g_object_unref(service_);
        });
}

ConnectionListener::~ConnectionListener() = default;

std::string ConnectionListener::connectingLinks() const {
    const std::string at = base();
    return "<link rel=\"preconnect\" href=\"" + at + "\"/><link rel=\"dns-prefetch\" href=\"" + at +
           "\"/><link rel=\"preload\" as=\"image\" href=\"" + at + "/preloaded.png\"/><link rel=\"prefetch\" href=\"" +
           at + "/prefetched.html\"/>";
}

int ConnectionListener::connections() const {
    std::lock_guard lock(mutex_);
    int count = 0;
    // With accepted ports 40001 and 40002 and own port 40002, the result is 1.
    for (const int port : accepted_)
        if (std::find(own_.begin(), own_.end(), port) == own_.end()) ++count;
    return count;
}

bool ConnectionListener::touch(double timeout) {
    GSocketClient* client = g_socket_client_new();
    GSocketConnection* connection =
        g_socket_client_connect_to_host(client, "127.0.0.1", static_cast<guint16>(port_), nullptr, nullptr);
    g_object_unref(client);
    if (!connection) return false;
    int port = 0;
    if (GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr)) {
        port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
        g_object_unref(local);
    }
    {
        // Noted before the wait, so once touch() returns its connection is left out of the count,
        // even when the wait timed out.
        std::lock_guard lock(mutex_);
        own_.push_back(port);
    }
    const auto seen = [&] {
        std::lock_guard lock(mutex_);
        return std::find(accepted_.begin(), accepted_.end(), port) != accepted_.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    bool accepted = false;
    // Sleeping is enough here, since the service accepts on its own thread and needs no main loop
    // run by the caller. The flag is set before the deadline is checked, so a connection seen on
    // the last look still counts.
    while (!(accepted = seen()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
    return accepted;
}

}  // namespace testsupport
