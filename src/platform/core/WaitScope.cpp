#include "platform/core/WaitScope.h"

#include <glib.h>

#include <atomic>
#include <iterator>
#include <vector>

#include "platform/core/MainLoop.h"

namespace core {

namespace {
int gWaitDepth = 0;
std::atomic<bool> gProgramEnding{false};
bool gDrainScheduled = false;

std::vector<std::function<void()>>& putOffQueue() {
    static std::vector<std::function<void()>> queue;
    return queue;
}

gboolean drainPutOff(gpointer) {
    gDrainScheduled = false;
    // Dispatched inside a later wait: that wait's end schedules the queue again.
    if (gWaitDepth > 0) return G_SOURCE_REMOVE;
    auto queue = std::move(putOffQueue());
    putOffQueue().clear();
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (gWaitDepth > 0) {
            // A put-off call began a wait of its own: the rest waits for that one, in order.
            auto& later = putOffQueue();
            later.insert(later.begin(), std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(i)),
                         std::make_move_iterator(queue.end()));
            break;
        }
        guardCallback(queue[i]);
    }
    return G_SOURCE_REMOVE;
}

void scheduleDrain() {
    if (gDrainScheduled || putOffQueue().empty()) return;
    gDrainScheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drainPutOff, nullptr, nullptr);
}
}  // namespace

WaitScope::WaitScope() { ++gWaitDepth; }

WaitScope::~WaitScope() {
    if (--gWaitDepth == 0) scheduleDrain();
}

bool WaitScope::active() { return gWaitDepth > 0; }

void putOffUntilWaitsEnd(std::function<void()> fn) {
    putOffQueue().push_back(std::move(fn));
    if (gWaitDepth == 0) scheduleDrain();
}

void keepUntilWaitsEnd(std::shared_ptr<const void> kept) {
    if (!kept) return;
    // Let go of in the queue's order, after whatever was put off before it.
    putOffUntilWaitsEnd([kept = std::move(kept)] {});
}

void setProgramEnding(bool ending) { gProgramEnding = ending; }

bool programEnding() { return gProgramEnding.load(); }

}  // namespace core
