#pragma once
// How a format's searcher starts its search thread after the base start: at normal
// priority (the reader waits for it), the thread and its report holding the searcher, and
// a search that cannot start or that throws still ending (with the results found before).
// Main thread.
#include <functional>

class FVBookSearcher;
class FVBookWorkerThread;

namespace FVBookSearchThread {

// worker belongs to searcher; work runs on the thread and calls worker.end() when done.
void start(FVBookSearcher& searcher, FVBookWorkerThread& worker, std::function<void()> work);

}  // namespace FVBookSearchThread
