#pragma once
// An alternate signal stack is a per-thread setting: the crash guard installs one for the main
// thread, and every worker thread installs its own when it starts, so that a stack overflow in
// a worker (deep recursion in a parser) still reaches the guard's handler, which writes its
// line and the crash mark, instead of dying on the exhausted stack.
namespace core {

// Gives the calling thread an alternate signal stack of its own, freed when the thread ends.
// Does nothing the second time.
void installSignalStackForThisThread();

}  // namespace core
