/*
 * Plays the session manager on a D-Bus connection served by one worker thread, and keeps count of
 * the idle inhibits that clients take and release. The constructor starts the thread and returns
 * once the attempt to own the bus name has ended, well or badly. From then on the thread's main
 * loop turns incoming method calls into changes of the shared state, which the test's thread reads
 * through the getters under the same mutex. The destructor stops the loop from inside, joins the
 * thread and only then frees what the loop used.
 */
#include "IdleInhibitor.h"

#include <gio/gio.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace e2e {

namespace {

constexpr const char* kName = "org.gnome.SessionManager";
constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kInterface =
    "<node><interface name='org.gnome.SessionManager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
    "<method name='IsInhibited'><arg type='u' direction='in'/><arg type='b' direction='out'/></method>"
    "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='UnregisterClient'><arg type='o' direction='in'/></method>"
    "</interface></node>";

}  // namespace

// The mutex guards the counters, the cookies and ready. The context and loop need no lock: they
// are made before the thread starts and freed after it is joined.
struct IdleInhibitor::State {
    std::mutex mutex;
    int taken = 0;
    // Cookies handed out and not given back. After two Inhibit calls (cookies 1 and 2) and
    // Uninhibit(1) it holds {2}, while taken stays 2. Releasing a cookie twice, or an unknown one,
    // changes nothing.
    std::set<guint32> held;
    guint32 nextCookie = 1;
    bool ready = false;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    // Runs on the worker thread, from the main loop. Each branch must answer the invocation, or
    // the caller would wait for its reply until it times out.
    void call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        std::lock_guard lock(mutex);
        if (g_strcmp0(method, "Inhibit") == 0) {
            ++taken;
            const guint32 cookie = nextCookie++;
            held.insert(cookie);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
        } else if (g_strcmp0(method, "Uninhibit") == 0) {
            guint32 cookie = 0;
            g_variant_get(parameters, "(u)", &cookie);
            held.erase(cookie);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (g_strcmp0(method, "IsInhibited") == 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", !held.empty()));
        } else if (g_strcmp0(method, "RegisterClient") == 0) {
            // GTK registers with the session it finds; the client object is never asked anything.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/gnome/SessionManager/Client1"));
        } else {
            // UnregisterClient ends up here; a null value makes an empty reply, which fits a
            // method without out arguments.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    // The thread's life: connect, serve the object, own the name, answer until told to stop.
    void run(const std::string& address, std::promise<bool> started) {
        // GDBus delivers an object's calls to the context that is the thread's default when the
        // object is registered, so this has to come before the registration.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        bool owned = false;
        guint object = 0;
        GDBusNodeInfo* node = nullptr;
        if (bus) {
            node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
            static const GDBusInterfaceVTable vtable = {
                +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                    static_cast<State*>(data)->call(method, parameters, invocation);
                },
                nullptr, nullptr, {}};
            // The object is in place before the name is requested, so a client that finds the name
            // also finds something to call.
            object = g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
            // Owned before the answer: the program starting next finds the name taken.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            if (reply) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                // The bus answers 1 when the caller became the name's primary owner. With queuing
                // refused, a name held by another connection gives a different number, and owned
                // stays false.
                owned = answer == 1;
                g_variant_unref(reply);
            }
        }
        g_clear_error(&error);
        {
            std::lock_guard lock(mutex);
            ready = owned;
        }
        // Set after ready, so the waiting constructor cannot return before ready() has its final
        // value.
        started.set_value(owned);
        // Entered even without a connection: the thread then just idles until the destructor's
        // quit arrives, so shutting down takes the same path in both cases.
        g_main_loop_run(loop);
        if (bus) {
            if (object) g_dbus_connection_unregister_object(bus, object);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        if (node) g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context);
    }
};

IdleInhibitor::IdleInhibitor(const std::string& busAddress) : s_(std::make_unique<State>()) {
    s_->context = g_main_context_new();
    s_->loop = g_main_loop_new(s_->context, FALSE);
    std::promise<bool> started;
    auto answer = started.get_future();
    // The lambda is mutable because it moves the promise on into run(); a const capture could not
    // be moved from.
    s_->thread = std::thread([state = s_.get(), busAddress, p = std::move(started)]() mutable {
        state->run(busAddress, std::move(p));
    });
    answer.wait();
}

IdleInhibitor::~IdleInhibitor() {
    // Attached rather than invoked: invoking could run the quit here, before the loop began.
    GSource* stop = g_idle_source_new();
    g_source_set_callback(
        stop,
        +[](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        s_->loop, nullptr);
    // The loop dispatches the source on the worker thread. If the loop has not begun yet, the
    // source waits in the context and ends it on its first turns.
    g_source_attach(stop, s_->context);
    g_source_unref(stop);
    // The join must precede the unrefs below, since the thread uses both loop and context until
    // run() returns.
    s_->thread.join();
    g_main_loop_unref(s_->loop);
    g_main_context_unref(s_->context);
}

bool IdleInhibitor::ready() const {
    std::lock_guard lock(s_->mutex);
    return s_->ready;
}

int IdleInhibitor::taken() const {
    std::lock_guard lock(s_->mutex);
    return s_->taken;
}

int IdleInhibitor::held() const {
    std::lock_guard lock(s_->mutex);
    return static_cast<int>(s_->held.size());
}

}  // namespace e2e
