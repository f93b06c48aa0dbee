#pragma once
// What the application tells the program about its life. Every method is optional.
#include <optional>
#include <string>

#include "platform/ui/Key.h"

namespace ui {

class Application;

// The options of a launch: the file or URL the program was started with, if any.
struct LaunchOptions {
    std::optional<std::string> url;
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(Application&, const LaunchOptions&) { return true; }
    // A file (as a file:// URI) or URL given to the running program.
    virtual bool applicationHandleOpenURL(Application&, const std::string&) { return false; }
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    // A key that no screen took (Escape, say), or the action bound to a key command. Answers
    // whether the key did something.
    virtual bool applicationHandleKeyCommand(Application&, Key) { return false; }
};

}  // namespace ui
