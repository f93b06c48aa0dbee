#include "FVCatalog.h"

#include "platform/core/MainLoop.h"

void FVCatalog::loadDataWithTarget(std::function<void()> action) {
    // Answers on a later turn of the main loop, as a real load would.
    core::Timer::scheduled(0, false, [action = std::move(action)](core::Timer&) {
        if (action) action();
    });
}
