// Kept apart from other sources: Xlib's macros (None, Bool, Status) clash with other headers.
#include "RealInput.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"
// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testsupport {

struct RealInput::State {
    Display* display = nullptr;
    bool ownDisplay = false;  // opened here (another process's window), closed here
    ::Window xid = 0;
    GtkWindow* gtkWindow = nullptr;  // this process's window, or null
    ui::Point contentOffset;         // of the content's top left corner in the X window
    bool xtest = false;
};

namespace {

bool hasXTest(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    return display && XTestQueryExtension(display, &event, &error, &major, &minor);
}

// The largest shown top-level window whose _NET_WM_PID is pid.
::Window windowOfProcess(Display* display, long pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window best = 0;
    long bestArea = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) != Success)
            continue;
        const bool ours =
            data && items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
        if (data) XFree(data);
        XWindowAttributes attributes{};
        if (!ours || !XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > bestArea) {
            bestArea = area;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

}  // namespace

RealInput::RealInput() : s_(std::make_unique<State>()) {}

RealInput::RealInput(ui::Window& window) : RealInput() {
    GdkDisplay* gdkDisplay = gtk_widget_get_display(GTK_WIDGET(window.gtkWindow()));
    if (!GDK_IS_X11_DISPLAY(gdkDisplay)) return;
    s_->display = gdk_x11_display_get_xdisplay(gdkDisplay);
    s_->gtkWindow = window.gtkWindow();
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gtkWindow()));
    if (!surface) return;
    s_->xid = gdk_x11_surface_get_xid(surface);
    // The content may stand inside the surface (a frame drawn by GTK itself).
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window.gtkWindow()), &sx, &sy);
    graphene_point_t inWindow{};
    const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    if (!gtk_widget_compute_point(window.widget(), GTK_WIDGET(window.gtkWindow()), &origin, &inWindow))
        inWindow = origin;
    s_->contentOffset = {sx + inWindow.x, sy + inWindow.y};
    s_->xtest = hasXTest(s_->display);
}

std::unique_ptr<RealInput> RealInput::forProcess(long pid, double timeout) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    ::Window found = 0;
    while (!(found = windowOfProcess(display, pid)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!found) {
        XCloseDisplay(display);
        return nullptr;
    }
    std::unique_ptr<RealInput> input(new RealInput());
    input->s_->display = display;
    input->s_->ownDisplay = true;
    input->s_->xid = found;
    input->s_->xtest = hasXTest(display);
    return input;
}

RealInput::~RealInput() {
    if (s_->display && s_->ownDisplay) XCloseDisplay(s_->display);
}

bool RealInput::available() const { return s_->display && s_->xid && s_->xtest; }

void RealInput::moveRaw(ui::Point at) {
    if (!available()) return;
    // The window comes to the top as a window manager brings a clicked window: the windows of
    // test programs run side by side on the same display would take the pointer otherwise.
    XRaiseWindow(s_->display, s_->xid);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(s_->display, s_->xid, DefaultRootWindow(s_->display),
                          static_cast<int>(at.x + s_->contentOffset.x), static_cast<int>(at.y + s_->contentOffset.y), &x,
                          &y, &child);
    XTestFakeMotionEvent(s_->display, DefaultScreen(s_->display), x, y, CurrentTime);
}

void RealInput::button(int number, bool down) {
    if (!available()) return;
    XTestFakeButtonEvent(s_->display, static_cast<unsigned>(number), down ? True : False, CurrentTime);
}

void RealInput::moveTo(ui::Point to) {
    moveRaw(to);
    settle();
}

void RealInput::press(ui::Point at, int number) {
    moveRaw(at);
    button(number, true);
    settle();
}

void RealInput::release(ui::Point at, int number) {
    moveRaw(at);
    button(number, false);
    settle();
}

void RealInput::click(ui::Point at, int number) {
    moveRaw(at);
    settle();
    button(number, true);
    button(number, false);
    settle();
}

void RealInput::doubleClick(ui::Point at) {
    moveRaw(at);
    settle();
    for (int i = 0; i < 2; ++i) {
        button(1, true);
        button(1, false);
    }
    settle();
}

void RealInput::drag(ui::Point from, ui::Point to, int steps) {
    if (steps < 1) steps = 1;
    press(from);
    for (int i = 1; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        moveTo({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    release(to);
}

void RealInput::hold(ui::Point at, double seconds) {
    press(at);
    // The hold itself is the input: its length is what a user's hold would be.
    const gint64 until = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    if (s_->gtkWindow)
        core::runMainLoopUntil([&] { return g_get_monotonic_time() >= until; }, seconds + 1.0);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    release(at);
}

void RealInput::wheel(ui::Point at, int steps) { wheelSteps(at, steps, 4, 5); }

void RealInput::horizontalWheel(ui::Point at, int steps) { wheelSteps(at, steps, 6, 7); }

void RealInput::wheelSteps(ui::Point at, int steps, int backButton, int forwardButton) {
    moveRaw(at);
    settle();
    // X speaks of wheel steps as presses of buttons 4 to 7, one press a step.
    const int number = steps > 0 ? forwardButton : backButton;
    for (int i = 0; i < std::abs(steps); ++i) {
        button(number, true);
        button(number, false);
        settle();
    }
}

void RealInput::ctrlScroll(ui::Point at, int steps) {
    if (!available()) return;
    const KeyCode ctrl = XKeysymToKeycode(s_->display, XK_Control_L);
    moveRaw(at);
    XTestFakeKeyEvent(s_->display, ctrl, True, CurrentTime);
    // Wheel up spreads (zooms in), as a touchpad's spread does.
    wheelSteps(at, -steps, 4, 5);
    XTestFakeKeyEvent(s_->display, ctrl, False, CurrentTime);
    settle();
}

void RealInput::focus() {
    if (!available()) return;
    // No window manager hands out the focus on the virtual display: take it.
    XRaiseWindow(s_->display, s_->xid);
    XSetInputFocus(s_->display, s_->xid, RevertToParent, CurrentTime);
}

void RealInput::key(const std::string& name, bool ctrl, bool shift) {
    if (!available()) return;
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(s_->display, sym);
    if (!code) {
        ADD_FAILURE() << "no key named " << name << " on this display";
        return;
    }
    focus();
    settle();
    const KeyCode ctrlCode = XKeysymToKeycode(s_->display, XK_Control_L);
    const KeyCode shiftCode = XKeysymToKeycode(s_->display, XK_Shift_L);
    if (ctrl) XTestFakeKeyEvent(s_->display, ctrlCode, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(s_->display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(s_->display, code, True, CurrentTime);
    XTestFakeKeyEvent(s_->display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(s_->display, shiftCode, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(s_->display, ctrlCode, False, CurrentTime);
    settle();
}

void RealInput::settle() {
    if (!available()) return;
    // The server has taken the fake events and queued what they caused for every client.
    XSync(s_->display, False);
    if (!s_->gtkWindow) return;
    // GDK reads its connection in the main loop: run it until all is taken from the queue.
    core::runMainLoopUntil([&] { return XPending(s_->display) == 0; }, 2.0);
    // Pointer motion goes out with the next frame: wait for one to be drawn.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(s_->gtkWindow));
    GdkFrameClock* clock = surface ? gdk_surface_get_frame_clock(surface) : nullptr;
    if (!clock) return;
    bool painted = false;
    const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }),
                                                    &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    core::runMainLoopUntil([&] { return painted; }, 1.0);
    g_signal_handler_disconnect(clock, handler);
}

ui::Size RealInput::size() const {
    XWindowAttributes attributes{};
    if (!s_->display || !s_->xid || !XGetWindowAttributes(s_->display, s_->xid, &attributes)) return {};
    return {static_cast<double>(attributes.width), static_cast<double>(attributes.height)};
}

std::string RealInput::title() const {
    if (!s_->display || !s_->xid) return {};
    // GTK names its windows in UTF-8 (_NET_WM_NAME); WM_NAME holds only Latin-1.
    const Atom name = XInternAtom(s_->display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(s_->display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(s_->display, s_->xid, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data)
        title.assign(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    return title;
}

namespace {

// The window's picture as the X server has it now; null when it cannot be read.
XImage* grabWindow(Display* display, ::Window xid, ui::Size size) {
    if (size.width <= 0 || size.height <= 0) return nullptr;
    XSync(display, False);
    return XGetImage(display, xid, 0, 0, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height),
                     AllPlanes, ZPixmap);
}

// A pixel of such a picture as 0xRRGGBB.
std::uint32_t rgbAt(XImage* image, int x, int y) {
    auto shiftOf = [](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const unsigned long p = XGetPixel(image, x, y);
    const auto channel = [&](unsigned long mask) { return static_cast<std::uint32_t>((p & mask) >> shiftOf(mask)); };
    return channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
}

}  // namespace

bool RealInput::snapshotPNG(const std::string& path) const {
    XImage* image = grabWindow(s_->display, s_->xid, size());
    if (!image) return false;
    const int w = image->width, h = image->height;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t rgb = rgbAt(image, x, y);
            guchar* out = pixels + y * stride + x * 3;
            out[0] = static_cast<guchar>(rgb >> 16);
            out[1] = static_cast<guchar>(rgb >> 8);
            out[2] = static_cast<guchar>(rgb);
        }
    XDestroyImage(image);
    const bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return ok;
}

std::vector<std::uint32_t> RealInput::samplePixels(int step) const {
    std::vector<std::uint32_t> samples;
    XImage* image = grabWindow(s_->display, s_->xid, size());
    if (!image) return samples;
    step = std::max(1, step);
    for (int y = 0; y < image->height; y += step)
        for (int x = 0; x < image->width; x += step) samples.push_back(rgbAt(image, x, y));
    XDestroyImage(image);
    return samples;
}

}  // namespace testsupport
