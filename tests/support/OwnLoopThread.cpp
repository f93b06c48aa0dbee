/*
 * Runs a GLib main loop on a second thread, calling start before it and stop after it; a mutex and
 * condition variable hold the constructor back until start has returned, and the destructor quits
 * the loop and joins the thread.
 */
#include "OwnLoopThread.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace testsupport {

OwnLoopThread::OwnLoopThread(std::function<void()> start, std::function<void()> stop) {
    std::mutex mutex;
    std::condition_variable started;
    bool ready = false;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // stop is moved into the closure because it runs after the constructor's parameters are gone;
    // start is called only while the constructor still waits.
    thread_ = std::thread([&, stop = std::move(stop)] {
        g_main_context_push_thread_default(context_);
        start();
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        started.notify_one();
        g_main_loop_run(loop_);
        stop();
        g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(mutex);
    started.wait(lock, [&] { return ready; });
}

OwnLoopThread::~OwnLoopThread() {
    // The quit is queued to the loop's own context, because the thread may not have entered
    // g_main_loop_run yet and a direct quit before that would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

}  // namespace testsupport
