#include "platform/core/FrameCoalescer.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace core {

FrameCoalescer::FrameCoalescer(std::function<void()> fn, std::int64_t periodMicroseconds)
    : fn_(std::move(fn)), period_(periodMicroseconds) {}

FrameCoalescer::~FrameCoalescer() { cancel(); }

void FrameCoalescer::request() {
    if (pending()) return;
    const std::int64_t wait = std::max<std::int64_t>(0, lastRun_ + period_ - g_get_monotonic_time());
    std::weak_ptr<bool> alive = alive_;
    // Always from the main loop, never inside the caller's own call: the caller may be
    // half-way through a change the call must not see.
    timer_ = Timer::scheduled(static_cast<double>(wait) / 1e6, false, [this, alive](Timer&) {
        if (alive.lock()) run();
    });
}

void FrameCoalescer::requestOrRunNow(bool coalesce) {
    if (coalesce) return request();
    cancel();
    run();
}

void FrameCoalescer::cancel() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void FrameCoalescer::run() {
    timer_.reset();
    lastRun_ = g_get_monotonic_time();
    if (fn_) fn_();
}

}  // namespace core
