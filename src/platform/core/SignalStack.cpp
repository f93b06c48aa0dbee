#include "platform/core/SignalStack.h"

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace core {

namespace {

// Room for the handler's back trace as well as the signal frame.
constexpr std::size_t kMinimumSize = 64 * 1024;

struct ThreadSignalStack {
    std::unique_ptr<char[]> memory;
    ~ThreadSignalStack() {
        if (!memory) return;
        // The stack is switched off before its memory goes with the thread.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
};

thread_local ThreadSignalStack tStack;

}  // namespace

void installSignalStackForThisThread() {
    if (tStack.memory) return;
    const std::size_t size = std::max<std::size_t>(SIGSTKSZ, kMinimumSize);
    tStack.memory = std::make_unique<char[]>(size);
    stack_t stack{};
    stack.ss_sp = tStack.memory.get();
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) tStack.memory.reset();
}

}  // namespace core
