/*
 * Turns the signals of a GtkApplication, window state changes, Unix signals and URLs into calls on
 * one delegate. run() registers first: a second instance hands its URLs to the running one and
 * leaves, while the first stays in the main loop. The first activate or open launches the
 * delegate; later ones pass on URLs or bring the key window forward. launched_, state_ and
 * terminated_ decide which delegate calls are still due, so window changes before the launch or
 * after the end are ignored. Idle inhibition is counted beside this and given back at shutdown.
 */
#include "platform/ui/Application.h"

#include <algorithm>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstring>
#include <utility>

#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/WaitScope.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Lets the static openURL() reach the running instance; null when there is none.
Application* gShared = nullptr;

// GIO may rewrite a URL while turning it into a GFile and back (a VFS module that knows
// the scheme normalises it), so the instance that reads the command line also sends
// the strings as typed in the open call's hint, one a line after this marker.
constexpr const char* kHintPrefix = "folivo-uris\n";

void onStartup(GApplication*, gpointer) {}

void onActivate(GApplication*, gpointer data) {
    core::guardCallback([&] { static_cast<Application*>(data)->handleActivate(); });
}

void onOpen(GApplication*, GFile** files, gint count, gchar* hint, gpointer data) {
    core::guardCallback([&] {
        std::vector<std::string> urls;
        if (hint && g_str_has_prefix(hint, kHintPrefix)) {
            gchar** lines = g_strsplit(hint + std::strlen(kHintPrefix), "\n", -1);
            // The hint counts only if it has one line for each file: two files need two lines
            // after the marker. Otherwise the URLs are read back from the GFiles below.
            if (g_strv_length(lines) == static_cast<guint>(count))
                for (gchar** l = lines; *l; ++l) urls.emplace_back(*l);
            g_strfreev(lines);
        }
        if (urls.empty()) {
            for (gint i = 0; i < count; ++i) {
                gchar* uri = g_file_get_uri(files[i]);
                urls.emplace_back(uri ? uri : "");
                g_free(uri);
            }
        }
        static_cast<Application*>(data)->handleOpen(urls);
    });
}

void onShutdown(GApplication*, gpointer data) {
    core::guardCallback([&] { static_cast<Application*>(data)->handleShutdown(); });
}

gboolean onUnixSignal(gpointer data) {
    core::guardCallback([&] { static_cast<Application*>(data)->terminate(); });
    // Keeping the source installed leaves its id in signalSources_ valid for the later
    // g_source_remove.
    return G_SOURCE_CONTINUE;
}

}  // namespace

Application::Application(const Options& options) : choosesRenderer_(options.choosesRenderer) {
    // Without this flag GApplication does not accept files or URLs to open.
    int flags = G_APPLICATION_HANDLES_OPEN;
    // A non-unique application looks for no running instance, so run() never takes its remote
    // branch.
    if (!options.unique) flags |= G_APPLICATION_NON_UNIQUE;
    app_ = gtk_application_new(options.id.c_str(), static_cast<GApplicationFlags>(flags));
    g_signal_connect(app_, "startup", G_CALLBACK(onStartup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(app_, "open", G_CALLBACK(onOpen), this);
    g_signal_connect(app_, "shutdown", G_CALLBACK(onShutdown), this);
    gShared = this;
    // An earlier application in the same process may have set this in terminate().
    core::setProgramEnding(false);
    // Where the system offers no low-memory monitor the default one never warns.
    if (GMemoryMonitor* monitor = g_memory_monitor_dup_default()) {
        // The monitor comes with a reference of our own, which the destructor gives back.
        memoryMonitor_ = monitor;
        g_signal_connect(monitor, "low-memory-warning",
                         G_CALLBACK(+[](GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer) {
                             core::guardCallback([] {
                                 // The warning level is not passed on: each level posts the same
                                 // notification.
                                 core::NotificationCenter::defaultCenter().post(DidReceiveMemoryWarningNotification);
                             });
                         }),
                         this);
    }
}

Application::~Application() {
    // A delegate that never ran (a second instance's) goes before the application it knew.
    ownedDelegate_.reset();
    // run() removes these sources too and leaves zeros behind, so none is removed twice.
    for (unsigned& id : signalSources_)
        if (id) g_source_remove(std::exchange(id, 0));
    // Others may still hold references to app_, so the handlers that carry this pointer are cut
    // before ours is dropped.
    g_signal_handlers_disconnect_by_data(app_, this);
    if (memoryMonitor_) {
        g_signal_handlers_disconnect_by_data(memoryMonitor_, this);
        g_object_unref(memoryMonitor_);
    }
    g_object_unref(app_);
    // A later application may have taken the place; it is then left there.
    if (gShared == this) gShared = nullptr;
}

Application* Application::shared() { return gShared; }

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    // Calls go through the raw pointer while ownedDelegate_ keeps the object alive. It is read
    // before the move below empties the argument.
    delegate_ = delegate.get();
    ownedDelegate_ = std::move(delegate);
}

namespace {
Application::OpenURLHook& openURLHook() {
    static Application::OpenURLHook hook;
    return hook;
}
}  // namespace

void Application::inhibitIdle(const std::string& reason) {
    // Only the first request reaches GTK, with its reason; later ones just count. After two
    // requests one release leaves the count at 1 and the cookie in place.
    if (idleInhibits_++ > 0) return;
    // An application that is not registered with the session (a test), or one that has shut
    // down, only counts.
    if (terminated_ || !g_application_get_is_registered(G_APPLICATION(app_))) return;
    Window* key = Window::keyWindow();
    idleCookie_ =
        gtk_application_inhibit(app_, key ? key->gtkWindow() : nullptr, GTK_APPLICATION_INHIBIT_IDLE, reason.c_str());
}

void Application::uninhibitIdle() {
    // A release without a request returns here, so the count never falls below zero.
    if (idleInhibits_ == 0 || --idleInhibits_ > 0) return;
    // A zero cookie means that GTK granted nothing, or that handleShutdown() has already given it
    // back.
    if (idleCookie_) gtk_application_uninhibit(app_, idleCookie_);
    idleCookie_ = 0;
}

namespace {
std::vector<std::string>& ownSchemes() {
    static std::vector<std::string> schemes;
    return schemes;
}
}  // namespace

void Application::setOwnURLSchemes(std::vector<std::string> schemes) { ownSchemes() = std::move(schemes); }

namespace {
int gStatusBarStyle = 0;          // main thread only
bool gNetworkActivity = false;    // main thread only
}  // namespace

int Application::statusBarStyle() { return gStatusBarStyle; }
void Application::setStatusBarStyle(int style, bool) { gStatusBarStyle = style; }
bool Application::isNetworkActivityIndicatorVisible() { return gNetworkActivity; }
void Application::setNetworkActivityIndicatorVisible(bool visible) { gNetworkActivity = visible; }

bool Application::openURL(const std::string& url) {
    char* peeked = g_uri_parse_scheme(url.c_str());
    std::string scheme = peeked ? peeked : "";
    g_free(peeked);
    // Schemes are case-insensitive, so "HTTPS" has to pass as "https". The application's own
    // schemes are compared as they were registered and so must be given in lower case.
    for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
    if (std::find(ownSchemes().begin(), ownSchemes().end(), scheme) != ownSchemes().end()) {
        if (!gShared) return false;
        // Our own URL takes the same way as one from the command line: before the launch it
        // becomes the launch URL, afterwards it goes to applicationHandleOpenURL.
        gShared->handleOpen({url});
        return true;
    }
    // Nothing else starts another program: an unknown scheme could name any handler.
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return false;
    // The hook sits behind the scheme check, so a test sees the same refusals as a real run.
    if (openURLHook()) return openURLHook()(url);
    Window* key = Window::keyWindow();
    // The true below says that the desktop was asked, not that a program opened the URL.
    gtk_show_uri(key ? key->gtkWindow() : nullptr, url.c_str(), GDK_CURRENT_TIME);
    return true;
}

void Application::setOpenURLHookForTesting(OpenURLHook hook) { openURLHook() = std::move(hook); }

std::string Application::uriForArgument(const std::string& argument, const std::string& workingDirectory) {
    if (g_uri_peek_scheme(argument.c_str())) return argument;
    gchar* cwd = workingDirectory.empty() ? g_get_current_dir() : g_strdup(workingDirectory.c_str());
    GFile* file = g_file_new_for_commandline_arg_and_cwd(argument.c_str(), cwd);
    gchar* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    g_free(cwd);
    return out;
}

int Application::run(int argc, char** argv) {
    core::markMainThread();
    gShared = this;
    GApplication* gapp = G_APPLICATION(app_);
    GError* error = nullptr;
    // Registration settles whether this is the first instance, which the remote check below relies
    // on.
    if (!g_application_register(gapp, nullptr, &error)) {
        g_printerr("%s: cannot register the application: %s\n", argc > 0 ? argv[0] : "folivo",
                   error ? error->message : "?");
        g_clear_error(&error);
        return 1;
    }

    std::vector<std::string> uris;
    for (int i = 1; i < argc; ++i) {
        // A file whose name starts with a dash can still be given as "./-name".
        if (argv[i][0] == '-') continue;  // the program takes no options
        // Relative paths are resolved here, since the instance that receives them may run in
        // another directory.
        uris.push_back(uriForArgument(argv[i]));
    }
    auto openAll = [&] {
        // The hint lists the URLs in the order of the files, with newlines only between them, so
        // that onOpen counts as many lines as files.
        std::string hint = kHintPrefix;
        std::vector<GFile*> files;
        for (std::size_t i = 0; i < uris.size(); ++i) {
            files.push_back(g_file_new_for_uri(uris[i].c_str()));
            if (i) hint += '\n';
            hint += uris[i];
        }
        g_application_open(gapp, files.data(), static_cast<gint>(files.size()), hint.c_str());
        // g_application_open does not take over the references.
        for (GFile* f : files) g_object_unref(f);
    };

    if (g_application_get_is_remote(gapp)) {
        // Another instance runs: hand it the arguments (or bring it forward) and leave.
        if (uris.empty())
            g_application_activate(gapp);
        else
            openAll();
        // The message to the other instance may still be queued, and this process is about to end,
        // so it is sent out before returning.
        if (GDBusConnection* bus = g_application_get_dbus_connection(gapp))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        return 0;
    }

    // Registering started GTK (the display is open) and windows come with activate or open,
    // inside the run below: the renderer is chosen between the two.
    if (choosesRenderer_) chooseRenderer();
    signalSources_[0] = g_unix_signal_add(SIGINT, onUnixSignal, this);
    signalSources_[1] = g_unix_signal_add(SIGTERM, onUnixSignal, this);
    // Held, so the program lives until it is told to end, with or without windows.
    g_application_hold(gapp);
    if (!uris.empty()) openAll();
    // GApplication gets the program name alone, as the URLs have already gone through openAll().
    // With no arguments it activates: that launches the delegate if there were no URLs, and
    // otherwise presents the key window.
    char* args[] = {argc > 0 ? argv[0] : const_cast<char*>("folivo"), nullptr};
    const int status = g_application_run(gapp, 1, args);
    g_application_release(gapp);
    for (unsigned& id : signalSources_)
        if (id) g_source_remove(std::exchange(id, 0));
    return status;
}

void Application::terminate() {
    // A wait for something outside the program (the keyring) must not hold the end up.
    core::setProgramEnding(true);
    if (g_application_get_is_registered(G_APPLICATION(app_)) && !terminated_) {
        // "shutdown" follows when the main loop has stopped.
        g_application_quit(G_APPLICATION(app_));
        return;
    }
    // An application that was not registered has no main loop to stop, so the end is handled
    // directly. If it has already been handled, this does nothing.
    handleShutdown();
}

void Application::launch(const LaunchOptions& options) {
    // Set before the delegate is called, so a URL of our own opened during the launch is passed on
    // instead of launching again.
    launched_ = true;
    state_ = State::Inactive;
    if (delegate_) delegate_->applicationDidFinishLaunchingWithOptions(*this, options);
}

void Application::handleOpen(const std::vector<std::string>& urls) {
    if (urls.empty()) return handleActivate();
    std::size_t first = 0;
    if (!launched_) {
        launch(LaunchOptions{urls.front()});
        first = 1;
    }
    // Before the launch, of the URLs A and B the first goes into the launch options and B is
    // passed on here. Once launched, both come through here and the key window is brought forward.
    for (std::size_t i = first; i < urls.size(); ++i)
        if (delegate_) delegate_->applicationHandleOpenURL(*this, urls[i]);
    if (first == 0)
        if (Window* w = Window::keyWindow()) gtk_window_present(w->gtkWindow());
}

void Application::handleActivate() {
    if (!launched_) return launch(LaunchOptions{});
    if (Window* w = Window::keyWindow()) gtk_window_present(w->gtkWindow());
}

void Application::handleWindowActive(bool active) {
    if (!launched_ || terminated_) return;
    if (active) {
        // From the background the delegate first hears that it enters the foreground, which leaves
        // Inactive, and then that it became active. Repeated reports of the same state call
        // nothing.
        if (state_ == State::Background) handleWindowMinimized(false);
        if (state_ != State::Active) {
            state_ = State::Active;
            if (delegate_) delegate_->applicationDidBecomeActive(*this);
        }
    } else if (state_ == State::Active) {
        state_ = State::Inactive;
        if (delegate_) delegate_->applicationWillResignActive(*this);
    }
}

void Application::handleWindowMinimized(bool minimized) {
    if (!launched_ || terminated_) return;
    if (minimized) {
        // The way down passes through Inactive as well: the delegate resigns active before it
        // enters the background.
        if (state_ == State::Active) handleWindowActive(false);
        if (state_ != State::Background) {
            state_ = State::Background;
            if (delegate_) delegate_->applicationDidEnterBackground(*this);
        }
    } else if (state_ == State::Background) {
        // A restored window stops at Inactive; Active waits for handleWindowActive(true).
        state_ = State::Inactive;
        if (delegate_) delegate_->applicationWillEnterForeground(*this);
    }
}

void Application::handleShutdown() {
    // A second instance never launches, so its shutdown tells the delegate nothing.
    if (!launched_ || terminated_) return;
    terminated_ = true;
    if (delegate_) delegate_->applicationWillTerminate(*this);
    // The desktop's idle lock is given back now, while GTK's application can still do it:
    // once it has shut down, GTK has nothing left to release it with.
    if (idleCookie_) gtk_application_uninhibit(app_, std::exchange(idleCookie_, 0));
    if (ownedDelegate_) {
        // The raw pointer is cleared first, so whatever the delegate's destructor sets off finds
        // no delegate.
        delegate_ = nullptr;
        ownedDelegate_.reset();
    }
}

bool Application::handleKeyCommand(Key key) {
    // True only when the delegate says it dealt with the key.
    return key != Key::Other && delegate_ && delegate_->applicationHandleKeyCommand(*this, key);
}

namespace {

// Answers GTK's own key names, hence the lower-case "space"; null means the key gets no
// accelerator.
const char* acceleratorFor(Key key) {
    switch (key) {
        case Key::Escape:
            return "Escape";
        case Key::F8:
            return "F8";
        case Key::Return:
            return "Return";
        case Key::Space:
            return "space";
        default:
            return nullptr;
    }
}

}  // namespace

void Application::addKeyCommandAction(const std::string& name, Key key) {
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    struct Binding {
        Application* app;
        Key key;
    };
    // The binding belongs to the signal connection, which deletes it when the handler goes. It
    // holds a bare application pointer.
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, Binding* b) {
            core::guardCallback([&] { b->app->handleKeyCommand(b->key); });
        }),
        new Binding{this, key}, +[](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
        GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    // The action map holds its own reference, so ours is no longer needed.
    g_object_unref(action);
    if (const char* accel = acceleratorFor(key)) {
        // Accelerators need the group prefix: an action named "stop" is "app.stop" here, while
        // activateAction() looks it up as plain "stop".
        const std::string detailed = "app." + name;
        const char* accels[] = {accel, nullptr};
        gtk_application_set_accels_for_action(app_, detailed.c_str(), accels);
    }
}

bool Application::activateAction(const std::string& name) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app_), name.c_str());
    if (!action || !g_action_get_enabled(action)) return false;
    g_action_activate(action, nullptr);
    // True means that the action existed, was enabled and was activated, whatever the delegate
    // answered.
    return true;
}

}  // namespace ui
