#pragma once
// The device profile of the desktop program: a tablet by default (tests may switch to
// a phone); the orientation follows the main window's shape, portrait when it is
// taller than wide. While notifications are generated, a change of orientation posts
// OrientationDidChangeNotification on the default notification centre (object: the
// device), soon after the window's size changed.
#include <string>

namespace ui {

class Window;

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// The platform's numbering.
enum DeviceOrientation {
    DeviceOrientationUnknown = 0,
    DeviceOrientationPortrait = 1,
    DeviceOrientationPortraitUpsideDown = 2,
    DeviceOrientationLandscapeLeft = 3,
    DeviceOrientationLandscapeRight = 4,
};

class Device {
public:
    static constexpr const char* OrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

    static Device& current();

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    bool isiPad() const { return idiom_ == UserInterfaceIdiom::Pad; }
    static void setIdiomForTesting(UserInterfaceIdiom idiom);

    // Portrait (1) or landscape left (3) from the key window's shape; portrait without one.
    int orientation() const;
    // The orientation of a shape: portrait when it is taller than wide, else landscape left.
    static int orientationForShape(double width, double height) {
        return height > width ? DeviceOrientationPortrait : DeviceOrientationLandscapeLeft;
    }

    // Nested: notifications flow while begins outnumber ends. The orientation they start
    // from is read at each first begin, so every begin needs its end.
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

    // A begin that ends when it goes: whoever needs the notifications holds one for as long.
    class NotificationsHold {
    public:
        NotificationsHold() { Device::current().beginGeneratingDeviceOrientationNotifications(); }
        ~NotificationsHold() { Device::current().endGeneratingDeviceOrientationNotifications(); }
        NotificationsHold(const NotificationsHold&) = delete;
        NotificationsHold& operator=(const NotificationsHold&) = delete;
    };

    // The device as a fresh process has it: the tablet, no notifications, nothing queued.
    static void resetForTesting();

    // Called by a window whose size changed.
    void windowDidResize(Window* window);
    // Called by a window made key: its shape is where the next turn is measured from, so
    // the last shape of a window gone before it is no turn, and a turn of the new window
    // is not mistaken for none.
    void keyWindowDidChange();

private:
    Device() = default;
    void postIfChanged();

    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Pad;
    int generating_ = 0;
    int lastOrientation_ = DeviceOrientationUnknown;
    bool postQueued_ = false;
};

}  // namespace ui
