/*
 * Derives the orientation from the key window's shape and posts a notification when it differs
 * from the last one recorded. A resize queues a single check on the main loop, and that check
 * reads the shape afresh, so several resizes before it runs give at most one post.
 */
#include "platform/ui/Device.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace ui {

Device& Device::current() {
    static Device device;
    return device;
}

void Device::setIdiomForTesting(UserInterfaceIdiom idiom) { current().idiom_ = idiom; }

void Device::resetForTesting() {
    Device& d = current();
    d.idiom_ = UserInterfaceIdiom::Pad;
    d.generating_ = 0;
    d.lastOrientation_ = DeviceOrientationUnknown;
}

int Device::orientation() const {
    Window* w = Window::keyWindow();
    if (!w) return DeviceOrientationPortrait;
    const Size s = w->bounds().size;
    return orientationForShape(s.width, s.height);
}

void Device::beginGeneratingDeviceOrientationNotifications() {
    if (generating_++ == 0) lastOrientation_ = orientation();
}

void Device::endGeneratingDeviceOrientationNotifications() {
    // A surplus end is ignored, so the count stays at 0 or above.
    if (generating_ > 0) --generating_;
}

void Device::windowDidResize(Window* window) {
    if (!generating_ || window != Window::keyWindow() || postQueued_) return;
    // Posted from the main loop, not from inside GTK's layout pass, so observers may
    // change views freely.
    postQueued_ = true;
    ViewAnimation::runSoon([this] {
        // Cleared before the check, so a resize caused by an observer can queue another one.
        postQueued_ = false;
        postIfChanged();
    });
}

void Device::keyWindowDidChange() { lastOrientation_ = orientation(); }

void Device::postIfChanged() {
    // The last hold may have ended while the check was queued.
    if (!generating_) return;
    const int now = orientation();
    if (now == lastOrientation_) return;
    lastOrientation_ = now;
    core::NotificationCenter::defaultCenter().post(OrientationDidChangeNotification, static_cast<const void*>(this));
}

}  // namespace ui
