#pragma once
// A synchronous wait on the main thread that iterates the main context: a script call waiting
// for its answer, a page waiting until it has drawn. Timers and other sources run inside it;
// input must not, since the code that waits may be input handling itself. Whoever receives
// input while a wait runs puts it off with putOffUntilWaitsEnd: it then runs, in the order it
// came, on a turn of the main loop after the outermost wait has ended.
#include <functional>
#include <memory>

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

// Holds what is given until the turn after the outermost wait. Whoever waits holds itself
// so: the timers and reports that run inside the wait may let go of it, and the code around
// the wait goes on using it once the answer is in.
void keepUntilWaitsEnd(std::shared_ptr<const void> kept);

// The program has been told to end (its window closed, a signal): a wait whose end comes from
// outside the program (a keyring's answer) gives up at once, so that the end never waits for
// it. Said by the application.
void setProgramEnding(bool ending);
bool programEnding();

}  // namespace core
