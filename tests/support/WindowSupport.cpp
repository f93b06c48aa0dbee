#include "WindowSupport.h"

#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"

// Last: Xlib's macros would clash with the names of the headers above.
#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>

namespace testsupport {

namespace {

// The X server shows the surface (it has mapped it, at the size it gave it). A round trip: the
// server's answer comes after the events that told of the map and the size, so from then on
// they wait in the toolkit's queue, ahead of its next frame.
bool viewableOnTheServer(GdkSurface* surface) {
    GdkDisplay* display = gdk_surface_get_display(surface);
    if (!GDK_IS_X11_DISPLAY(display)) return true;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                                &attributes) &&
           attributes.map_state == IsViewable;
}

bool hasSizeOnTheServer(GdkSurface* surface, int width, int height) {
    GdkDisplay* display = gdk_surface_get_display(surface);
    if (!GDK_IS_X11_DISPLAY(display)) return gdk_surface_get_width(surface) == width && gdk_surface_get_height(surface) == height;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                                &attributes) &&
           attributes.width == width && attributes.height == height;
}

}  // namespace

bool waitUntilShown(ui::Window& window, double timeout) {
    GtkWidget* gtkWindow = GTK_WIDGET(window.gtkWindow());
    // GTK calls the window mapped as soon as it has asked the X server to show it. The server's
    // answer (the window mapped, at the size the server gave it) comes later, and GTK takes
    // that size up in the layout of the next frame after the answer, as the size the window
    // now has: a size asked for in between would be lost. So the wait lasts until the server
    // shows the window and a frame has been laid out since.
    gint64 frameWhenViewable = -2;
    return core::runMainLoopUntil(
        [&] {
            if (!gtk_widget_get_mapped(gtkWindow) || gtk_widget_get_width(window.widget()) <= 0) return false;
            GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtkWindow));
            GdkFrameClock* clock = surface ? gdk_surface_get_frame_clock(surface) : nullptr;
            if (!clock) return false;
            const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
            if (frameWhenViewable == -2) {
                if (!viewableOnTheServer(surface)) return false;
                frameWhenViewable = frame;
                gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
                return false;
            }
            return frame > frameWhenViewable;
        },
        timeout);
}

bool resizeOnTheServer(ui::Window& window, int width, int height, double timeout) {
    gtk_window_set_default_size(window.gtkWindow(), width, height);
    return core::runMainLoopUntil(
        [&] {
            GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gtkWindow()));
            return surface && hasSizeOnTheServer(surface, width, height);
        },
        timeout);
}

bool waitForFrames(GtkWidget* widget, int n, double timeout) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock) return false;
    int painted = 0;
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    const bool drawn = core::runMainLoopUntil(
        [&] {
            gtk_widget_queue_draw(widget);
            return painted >= n;
        },
        timeout);
    g_signal_handler_disconnect(clock, handler);
    return drawn;
}

bool waitUntilSettled(ui::Window& window, double timeout) {
    if (!waitUntilShown(window, timeout)) return false;
    GtkWidget* gtkWindow = GTK_WIDGET(window.gtkWindow());
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtkWindow));
    GdkDisplay* display = surface ? gdk_surface_get_display(surface) : nullptr;
    if (display && GDK_IS_X11_DISPLAY(display)) {
        // A round trip: whatever the server sent the window before its answer (a late configure,
        // the exposures of the map) is then in the toolkit's queue, and is taken from it.
        Display* xdisplay = gdk_x11_display_get_xdisplay(display);
        XSync(xdisplay, False);
        if (!core::runMainLoopUntil([&] { return XPending(xdisplay) == 0; }, timeout)) return false;
    }
    return waitForFrames(gtkWindow, 1, timeout);
}

}  // namespace testsupport
