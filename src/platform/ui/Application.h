#pragma once
// The application object over a GtkApplication (id app.folivo.Folivo, one instance per
// user by default). The desktop's events reach the delegate as the phone's life cycle:
//   - files and URLs given on the command line or sent to the running instance arrive
//     through GApplication's "open": the first at launch is the launch URL of the
//     options, the others and every later one go to applicationHandleOpenURL; a URL
//     comes through exactly as typed, a path as a file:// URI;
//   - the key window gaining / losing focus: become / resign active;
//   - minimising / restoring it: enter background / enter foreground (resigning or
//     becoming active around them as needed);
//   - closing the window, terminate(), SIGINT or SIGTERM: will terminate, then run() returns;
//   - a key that no screen of the window took, or the application action bound to a key:
//     a keyboard command.
// The handle* methods are the entry points those events call; tests call them directly
// to drive the life cycle without a window manager. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ApplicationDelegate.h"

typedef struct _GtkApplication GtkApplication;

namespace ui {

class Application {
public:
    static constexpr const char* kDefaultId = "app.folivo.Folivo";
    // Posted (no object) when the system runs short of memory: caches drop what they can
    // make again.
    static constexpr const char* DidReceiveMemoryWarningNotification =
        "UIApplicationDidReceiveMemoryWarningNotification";

    enum class State { Active = 0, Inactive = 1, Background = 2 };

    struct Options {
        std::string id = kDefaultId;
        // Tests run non-unique, so a Folivo already running never receives their arguments.
        bool unique = true;
        // Chooses GTK's renderer before the first window where GTK's GL would be a software
        // rasteriser (ui::chooseRenderer). The program asks for it; tests keep GTK's choice.
        bool choosesRenderer = false;
    };

    Application() : Application(Options{}) {}
    explicit Application(const Options& options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application being run (or made last), or null.
    static Application* shared();

    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    // The program's delegate, kept until the shutdown and let go there, right after
    // will-terminate: what it holds (windows, web views, the desktop's idle lock) goes while
    // GTK's application still lives, never after it has shut down.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    ApplicationDelegate* delegate() const { return delegate_; }
    GtkApplication* gtkApplication() const { return app_; }

    // Runs until termination; arguments after the program name are files or URLs.
    // Answers the exit code. In a second instance the arguments go to the first one.
    int run(int argc, char** argv);
    // Ends the run: will-terminate goes to the delegate once, then run() returns.
    void terminate();

    bool isLaunched() const { return launched_; }
    State state() const { return state_; }

    // Entry points of the desktop's events.
    void handleOpen(const std::vector<std::string>& urls);
    void handleActivate();
    void handleWindowActive(bool active);
    void handleWindowMinimized(bool minimized);
    void handleShutdown();
    bool handleKeyCommand(Key key);

    // An application action ("app.<name>") bound to the key (the desktop's shortcut for it,
    // listed with the application's actions), which hands the key to the delegate as a command.
    void addKeyCommandAction(const std::string& name, Key key);
    // Runs the application action of that name; false when there is none.
    bool activateAction(const std::string& name);

    // Keeps the desktop from going idle (blanking, suspending) while held; the reason is
    // what the desktop shows. Calls nest: each inhibit needs its uninhibit. The shutdown lets
    // go of the desktop's lock; from then on the calls only count.
    void inhibitIdle(const std::string& reason);
    void uninhibitIdle();
    bool isIdleInhibited() const { return idleInhibits_ > 0; }

    // Hands a URL on and answers whether it was taken: web addresses go to the desktop's
    // browser and "mailto" to its mail program (a test hook receives both instead while it
    // is set), the program's own schemes to its own handleOpen, and anything else nowhere.
    static bool openURL(const std::string& url);
    // The schemes the program opens itself (lower case).
    static void setOwnURLSchemes(std::vector<std::string> schemes);
    using OpenURLHook = std::function<bool(const std::string& url)>;
    static void setOpenURLHookForTesting(OpenURLHook hook);

    // The desktop has neither a status bar nor a network-activity indicator: these record the
    // last style (the platform's numbering: 0 default, 1 black translucent, 2 black opaque)
    // and whether the indicator was asked for. Main thread only.
    static int statusBarStyle();
    static void setStatusBarStyle(int style, bool animated);
    static bool isNetworkActivityIndicatorVisible();
    static void setNetworkActivityIndicatorVisible(bool visible);

    // The URI a command-line argument stands for: a URL as typed, a path as file://.
    static std::string uriForArgument(const std::string& argument, const std::string& workingDirectory = {});

private:
    void launch(const LaunchOptions& options);

    GtkApplication* app_ = nullptr;
    ApplicationDelegate* delegate_ = nullptr;
    std::shared_ptr<ApplicationDelegate> ownedDelegate_;
    bool launched_ = false;
    bool terminated_ = false;
    bool choosesRenderer_ = false;
    State state_ = State::Inactive;
    unsigned signalSources_[2] = {0, 0};
    int idleInhibits_ = 0;
    unsigned idleCookie_ = 0;
    void* memoryMonitor_ = nullptr;  // GMemoryMonitor
};

}  // namespace ui
