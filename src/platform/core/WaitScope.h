#pragma once
// A synchronous wait on the main thread that iterates the main context: a script call waiting
// for its answer, a page waiting until it has drawn. Timers and other sources run inside it;
// input must not, since the code that waits may be input handling itself. Whoever receives
// input while a wait runs puts it off with putOffUntilWaitsEnd: it then runs, in the order it
// came, on a turn of the main loop after the outermost wait has ended.
#include <functional>

namespace core {

class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
    static bool active();
};

// Queues fn for the first turn of the main loop that runs outside every wait (main thread).
void putOffUntilWaitsEnd(std::function<void()> fn);

}  // namespace core
