#include "Settling.h"

#include <glib.h>

#include "platform/core/MainLoop.h"

namespace testsupport {

bool waitUntilIdle(double timeout) {
    bool ran = false;
    // Below the default idles, so it runs only once they and everything due before have.
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &ran, nullptr);
    const bool idle = core::runMainLoopUntil([&] { return ran; }, timeout);
    // A wait that timed out leaves the idle behind: it must not write to this frame later.
    if (!ran) g_idle_remove_by_data(&ran);
    return idle;
}

bool waitPastTimers(double delay, double timeout) {
    bool fired = false;
    auto timer = core::Timer::scheduled(delay, false, [&](core::Timer&) { fired = true; });
    if (!core::runMainLoopUntil([&] { return fired; }, delay + timeout)) {
        timer->invalidate();
        return false;
    }
    return waitUntilIdle(timeout);
}

}  // namespace testsupport
