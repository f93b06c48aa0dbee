#include "platform/anim/FrameTicker.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "platform/core/MainLoop.h"

namespace anim {

namespace {
// The fallback steps at about 60 Hz, but only when the frame clock has been silent
// for longer than a couple of frames, so a mapped widget is not stepped twice a frame.
constexpr guint kFallbackIntervalMs = 16;
constexpr gint64 kSilenceUs = 40000;
}  // namespace

std::shared_ptr<FrameTicker> FrameTicker::start(GtkWidget* widget, double duration, Step step, Finished finished) {
    std::shared_ptr<FrameTicker> t(new FrameTicker());
    t->duration_ = std::max(0.0, duration);
    t->step_ = std::move(step);
    t->finished_ = std::move(finished);
    t->startTime_ = g_get_monotonic_time();
    t->lastStep_ = t->startTime_;
    t->running_ = true;
    t->self_ = t;
    if (widget) {
        t->widget_ = GTK_WIDGET(g_object_ref(widget));
        if (gtk_widget_get_mapped(widget))
            t->tickId_ = gtk_widget_add_tick_callback(
                widget, reinterpret_cast<GtkTickCallback>(&FrameTicker::onTick), t.get(), nullptr);
    }
    t->timeoutId_ = g_timeout_add(kFallbackIntervalMs, &FrameTicker::onTimeout, t.get());
    return t;
}

FrameTicker::~FrameTicker() {
    stopSources();
}

void FrameTicker::stopSources() {
    // Inside the tick callback the callback removes itself by its answer, and the
    // widget reference is dropped after it returns.
    if (inTick_) return;
    if (tickId_ && widget_) gtk_widget_remove_tick_callback(widget_, tickId_);
    tickId_ = 0;
    if (timeoutId_) g_source_remove(timeoutId_);
    timeoutId_ = 0;
    if (widget_) g_object_unref(widget_);
    widget_ = nullptr;
}

void FrameTicker::cancel() {
    if (!running_) return;
    running_ = false;
    stopSources();
    step_ = nullptr;
    finished_ = nullptr;
    auto keep = std::move(self_);  // may free this at the end of the scope
}

void FrameTicker::finishNow() {
    if (!running_) return;
    running_ = false;
    stopSources();
    auto keep = std::move(self_);
    auto step = std::move(step_);
    auto finished = std::move(finished_);
    core::guardCallback([&] {
        if (step) step(1.0);
    });
    core::guardCallback([&] {
        if (finished) finished();
    });
}

void FrameTicker::advance(long long frameInterval) {
    if (!running_) return;
    const gint64 now = g_get_monotonic_time();
    lastStep_ = now;
    const double elapsed = static_cast<double>(now - startTime_) / 1e6;
    const double halfFrame = nearestFrame_ ? static_cast<double>(frameInterval) / 2e6 : 0.0;
    if (duration_ <= 0.0 || elapsed + halfFrame >= duration_) {
        finishNow();
        return;
    }
    auto keep = self_;
    Step step = step_;  // a copy: the step may cancel this ticker, which drops step_
    core::guardCallback([&] {
        if (step) step(elapsed / duration_);
    });
}

int FrameTicker::onTick(GtkWidget*, void*, void* data) {
    auto* t = static_cast<FrameTicker*>(data);
    auto keep = t->self_;
    // The time between frames, from the last two ticks; none is known at the first one.
    const gint64 now = g_get_monotonic_time();
    constexpr gint64 kLongestFrameUs = 40000;
    const gint64 interval = t->lastTick_ ? std::clamp<gint64>(now - t->lastTick_, 0, kLongestFrameUs) : 0;
    t->lastTick_ = now;
    t->inTick_ = true;
    {
        core::FramePhase phase;
        t->advance(interval);
    }
    t->inTick_ = false;
    if (!t->running_) {
        t->tickId_ = 0;  // removed by answering G_SOURCE_REMOVE
        if (t->timeoutId_) g_source_remove(t->timeoutId_);
        t->timeoutId_ = 0;
        GtkWidget* w = std::exchange(t->widget_, nullptr);
        if (w) g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) { g_object_unref(p); return G_SOURCE_REMOVE; }, w, nullptr);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

int FrameTicker::onTimeout(void* data) {
    auto* t = static_cast<FrameTicker*>(data);
    auto keep = t->self_;
    const gint64 now = g_get_monotonic_time();
    const bool due = now - t->startTime_ >= static_cast<gint64>(t->duration_ * 1e6);
    if (due || now - t->lastStep_ >= kSilenceUs || !t->tickId_) t->advance();
    if (!t->running_) {
        t->timeoutId_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace anim
