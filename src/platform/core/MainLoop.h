#pragma once
// The main thread's run loop on GLib's default main context: timers, calls to the
// main thread, and the guard that keeps exceptions from crossing a GLib callback.
#include <exception>
#include <functional>
#include <memory>

#include "platform/core/Value.h"

namespace core {

// True on the thread that first touched the platform (the GTK/main thread).
bool isMainThread();
// Marks the calling thread as the main thread; done once by the application and the tests.
void markMainThread();

// Runs fn on the main thread. Without wait it is queued and this returns at once;
// with wait the caller blocks until fn has run (runs inline when already on the main thread).
void runOnMainThread(std::function<void()> fn, bool wait = false);

// Every GLib callback runs user code through this: an exception is handed to the
// uncaught-exception handler instead of unwinding into C.
void guardCallback(const std::function<void()>& fn);
using UncaughtExceptionHandler = std::function<void(std::exception_ptr)>;
// Replaces the handler; the default logs the exception and goes on.
void setUncaughtExceptionHandler(UncaughtExceptionHandler handler);
UncaughtExceptionHandler uncaughtExceptionHandler();
void handleUncaughtException(std::exception_ptr e);

// Iterates the main context until pred answers true or timeout seconds passed.
// Answers pred's last answer. Used by tests and by synchronous waits on the main thread.
bool runMainLoopUntil(const std::function<bool()>& pred, double timeoutSeconds);
// Iterates the main context for the given time.
void runMainLoopFor(double seconds);
// Iterates the main context, blocking in its poll, until pred answers true. For a wait
// whose end comes from the user (an alert's answer), so it has no time-out.
void runMainLoopUntilAnswered(const std::function<bool()>& pred);

// GTK allows no nested loop and no new widget while it lays out or draws. Layout, drawing
// and frame-clock callbacks run inside a FramePhase so that whoever catches an exception
// there can tell, and put its report off until after the frame.
class FramePhase {
public:
    FramePhase();
    ~FramePhase();
    FramePhase(const FramePhase&) = delete;
    FramePhase& operator=(const FramePhase&) = delete;
    static bool active();
};

// A one-shot or repeating timer on the main run loop. A scheduled timer keeps itself
// alive until it fires (one-shot) or is invalidated, like the platform's timers.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback fn,
                                            Value userInfo = {});
    ~Timer();

    void invalidate();
    bool isValid() const { return sourceId_ != 0; }
    const Value& userInfo() const { return userInfo_; }
    double interval() const { return interval_; }
    // Fires now (outside its schedule); a one-shot timer is then invalid.
    void fire();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    Timer(double interval, bool repeats, Callback fn, Value userInfo);
    static int onTimeout(void* data);

    double interval_;
    bool repeats_;
    Callback fn_;
    Value userInfo_;
    unsigned sourceId_ = 0;
    std::shared_ptr<Timer> self_;  // held while scheduled
};

}  // namespace core
