#pragma once
// Runs a callback at most once a period (a frame, unless told otherwise) however often it is
// asked for: many requests in a burst (a notification per imported book, say) make one call,
// at the next period's time. The call reads the state as it then stands, so nothing asked
// for is lost, only grouped.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/MainLoop.h"

namespace core {

class FrameCoalescer {
public:
    explicit FrameCoalescer(std::function<void()> fn, std::int64_t periodMicroseconds = FrameMicroseconds);
    ~FrameCoalescer();
    FrameCoalescer(const FrameCoalescer&) = delete;
    FrameCoalescer& operator=(const FrameCoalescer&) = delete;

    // Asks for a call from the main loop: soon when none ran in the last period,
    // otherwise a period after the last one. A request while one waits adds nothing.
    void request();
    // With coalesce, request(); otherwise the call runs now and any waiting request is
    // dropped, for callers that must show a change at once when nothing else is going on.
    void requestOrRunNow(bool coalesce);
    // Forgets a request not yet served (the caller does the work itself now).
    void cancel();
    bool pending() const { return timer_ && timer_->isValid(); }

    // A frame's time at 60 frames a second, in microseconds.
    static constexpr std::int64_t FrameMicroseconds = 16667;

private:
    void run();

    std::function<void()> fn_;
    std::int64_t period_;
    std::shared_ptr<Timer> timer_;
    std::int64_t lastRun_ = 0;  // monotonic microseconds
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace core
