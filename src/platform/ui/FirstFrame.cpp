#include "platform/ui/FirstFrame.h"

#include <gtk/gtk.h>

#include <utility>

#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

GdkFrameClock* frameClockOf(const Window& window) {
    GtkWidget* widget = GTK_WIDGET(window.gtkWindow());
    return widget && gtk_widget_get_realized(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
}

// From the main loop, never inside the frame: GTK allows no new widget while it draws.
void soon(std::function<void()> fn) {
    core::Timer::scheduled(0, false, [fn = std::move(fn)](core::Timer&) { fn(); });
}

struct Waiter {
    std::function<void()> fn;
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
};

}  // namespace

bool hasDrawnFirstFrame(const Window& window) {
    // The clock numbers its frames from 0 and answers -1 before the first; outside a frame,
    // one begun is one drawn.
    GdkFrameClock* clock = frameClockOf(window);
    return clock && gdk_frame_clock_get_frame_counter(clock) >= 0;
}

void afterFirstFrame(const Window& window, std::function<void()> fn) {
    if (!fn) return;
    if (hasDrawnFirstFrame(window)) return soon(std::move(fn));
    GdkFrameClock* clock = frameClockOf(window);
    if (!clock) return;
    auto* waiter = new Waiter{std::move(fn), clock, 0};
    waiter->handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, Waiter* w) {
            auto fn = std::move(w->fn);
            // Frees the waiter: nothing of it is used after this.
            g_signal_handler_disconnect(w->clock, w->handler);
            soon(std::move(fn));
        }),
        waiter, +[](gpointer data, GClosure*) { delete static_cast<Waiter*>(data); }, GConnectFlags(0));
}

}  // namespace ui
