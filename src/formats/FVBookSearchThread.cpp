#include "FVBookSearchThread.h"

#include "FVBookSearcher.h"
#include "FVBookWorkerThread.h"
#include "platform/core/Errors.h"

namespace FVBookSearchThread {

void start(FVBookSearcher& searcher, FVBookWorkerThread& worker, std::function<void()> work) {
    if (!worker.begin()) {
        // Cannot happen (the base waited for the last thread); a search that never starts must still end.
        searcher.searchEnded();
        return;
    }
    auto self = searcher.shared_from_this();
    // The report only carries the searcher back to the main thread, where it is let go.
    worker.start(
        false, [self, work = std::move(work)] { work(); }, [self] {},
        [self, &worker](const std::string& reason) {
            core::log("Search stopped: " + reason);
            if (!worker.canceled()) self->searchEnded();
        });
}

}  // namespace FVBookSearchThread
