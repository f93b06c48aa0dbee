#include "platform/core/MainLoop.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/Errors.h"

namespace core {

namespace {

std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};
std::mutex gHandlerMutex;
UncaughtExceptionHandler gHandler;

std::string describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const Exception& ex) {
        return ex.name() + ": " + ex.reason();
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown exception";
    }
}

struct MainCall {
    std::function<void()> fn;
    // Set for waiting calls.
    std::mutex* mutex = nullptr;
    std::condition_variable* cv = nullptr;
    bool* done = nullptr;
};

gboolean runMainCall(gpointer data) {
    auto* call = static_cast<MainCall*>(data);
    guardCallback(call->fn);
    if (call->done) {
        std::lock_guard lock(*call->mutex);
        *call->done = true;
        call->cv->notify_all();
    }
    delete call;
    return G_SOURCE_REMOVE;
}

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == gMainThread.load(); }
void markMainThread() { gMainThread = std::this_thread::get_id(); }

void runOnMainThread(std::function<void()> fn, bool wait) {
    if (wait && isMainThread()) {
        guardCallback(fn);
        return;
    }
    auto* call = new MainCall{std::move(fn)};
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    if (wait) {
        call->mutex = &m;
        call->cv = &cv;
        call->done = &done;
    }
    // Always through a source on the default context (never g_main_context_invoke, which
    // runs the call right here when the main thread is between iterations).
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runMainCall, call, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    if (!wait) return;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

void guardCallback(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        handleUncaughtException(std::current_exception());
    }
}

void setUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
    std::lock_guard lock(gHandlerMutex);
    gHandler = std::move(handler);
}

UncaughtExceptionHandler uncaughtExceptionHandler() {
    std::lock_guard lock(gHandlerMutex);
    return gHandler;
}

void handleUncaughtException(std::exception_ptr e) {
    UncaughtExceptionHandler handler;
    {
        std::lock_guard lock(gHandlerMutex);
        handler = gHandler;
    }
    if (handler) {
        try {
            handler(e);
            return;
        } catch (...) {
            // A failing handler must not take the process down from inside GLib.
        }
    }
    log("Uncaught exception: " + describe(e));
}

bool runMainLoopUntil(const std::function<bool()>& pred, double timeoutSeconds) {
    if (pred()) return true;
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutSeconds * 1e6);
    GMainContext* ctx = g_main_context_default();
    // Block in the context's poll, so that an answer arriving on a socket (a web process
    // replying to a script) wakes the wait at once instead of after a sleep; the tick brings
    // it back at least every millisecond for conditions that other threads change without
    // waking the context. The tick has the lowest priority: on a busy machine a turn takes
    // longer than a millisecond, and a tick of the default priority would then be due at every
    // turn and shut out everything below it, the window's frames first (a page drawn in its
    // process would never reach the screen during the wait).
    GSource* tick = g_timeout_source_new(1);
    g_source_set_priority(tick, G_PRIORITY_LOW);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, ctx);
    bool done = false;
    while (!(done = pred()) && g_get_monotonic_time() < deadline) g_main_context_iteration(ctx, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    return done || pred();
}

void runMainLoopUntilAnswered(const std::function<bool()>& pred) {
    GMainContext* ctx = g_main_context_default();
    while (!pred()) g_main_context_iteration(ctx, TRUE);
}

namespace {
thread_local int gFramePhaseDepth = 0;
}

FramePhase::FramePhase() { ++gFramePhaseDepth; }
FramePhase::~FramePhase() { --gFramePhaseDepth; }
bool FramePhase::active() { return gFramePhaseDepth > 0; }

void runMainLoopFor(double seconds) {
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    runMainLoopUntil([&] { return g_get_monotonic_time() >= deadline; }, seconds + 1.0);
}

// --- Timer -------------------------------------------------------------------

Timer::Timer(double interval, bool repeats, Callback fn, Value userInfo)
    : interval_(interval), repeats_(repeats), fn_(std::move(fn)), userInfo_(std::move(userInfo)) {}

Timer::~Timer() {
    if (sourceId_) g_source_remove(sourceId_);
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback fn, Value userInfo) {
    std::shared_ptr<Timer> t(new Timer(interval < 0 ? 0 : interval, repeats, std::move(fn), std::move(userInfo)));
    guint ms = static_cast<guint>(t->interval_ * 1000.0 + 0.5);
    // A repeating timer of 0 would spin; the platform clamps it too.
    if (repeats && ms == 0) ms = 1;
    t->sourceId_ = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &Timer::onTimeout, t.get(), nullptr);
    t->self_ = t;
    return t;
}

int Timer::onTimeout(void* data) {
    auto* t = static_cast<Timer*>(data);
    std::shared_ptr<Timer> keep = t->shared_from_this();
    if (!t->repeats_) t->sourceId_ = 0;  // the source goes away when we answer REMOVE
    if (t->fn_) guardCallback([&] { t->fn_(*t); });
    if (!t->repeats_ || t->sourceId_ == 0) {
        t->sourceId_ = 0;
        t->self_.reset();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void Timer::invalidate() {
    if (sourceId_) {
        g_source_remove(sourceId_);
        sourceId_ = 0;
    }
    // Drop the schedule's hold last: this may be the final reference.
    auto self = std::move(self_);
}

void Timer::fire() {
    std::shared_ptr<Timer> keep = shared_from_this();
    if (fn_) guardCallback([&] { fn_(*this); });
    if (!repeats_) invalidate();
}

}  // namespace core
