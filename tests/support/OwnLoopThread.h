#pragma once
// A main loop on a thread of its own, for servers and listeners that must answer while the
// test's own loop is blocked. start runs on that thread, its context the thread's default,
// before the loop runs (the constructor returns once it has); stop runs there once the loop
// has ended, which the destructor brings about and waits for.
#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace testsupport {

class OwnLoopThread {
public:
    OwnLoopThread(std::function<void()> start, std::function<void()> stop);
    ~OwnLoopThread();
    OwnLoopThread(const OwnLoopThread&) = delete;
    OwnLoopThread& operator=(const OwnLoopThread&) = delete;

private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace testsupport
