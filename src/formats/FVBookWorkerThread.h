#pragma once
// The life cycle that the translator, sizer and exploder share: one run at a time on a
// thread of its own, a cancel flag the work polls, cancelling that waits in steps of 0.05 s
// for the run to stop, and a report on the main thread that is dropped when its run was
// cancelled or another run has started since.
//
// The owner's report closure keeps the owner alive until it has run on the main thread, so
// a late report never touches a freed object, and the owner is always released on the main
// thread (never on its own worker, which could not wait for itself).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class FVBookWorkerThread {
public:
    FVBookWorkerThread() = default;
    ~FVBookWorkerThread();
    FVBookWorkerThread(const FVBookWorkerThread&) = delete;
    FVBookWorkerThread& operator=(const FVBookWorkerThread&) = delete;

    bool running() const { return running_; }
    bool canceled() const { return canceled_; }
    void setCanceled(bool canceled) { canceled_ = canceled; }

    // Marks a run as started and clears the cancel flag; false when one is running already.
    // Any thread.
    bool begin();
    // Marks the run as over. The worker's thread, or the caller's for a synchronous run.
    void end() { running_ = false; }

    // Sets the cancel flag and waits until the run is over; false when nothing ran.
    // Called on the main thread; on the worker's own thread it only sets the flag.
    bool cancelAndWait();

    // After begin(): runs work on a new thread (at the lowest priority when asked), then
    // queues report on the main thread. work must call end().
    void start(bool lowPriority, std::function<void()> work, std::function<void()> report);
    // Queues report on the main thread as start() would, for a run that never began.
    void reportOnly(std::function<void()> report);

private:
    std::function<void()> guardedReport(std::function<void()> report, std::uint64_t generation);

    std::mutex stateMutex_;  // orders begin() against a cancel
    std::atomic<bool> running_{false};
    std::atomic<bool> canceled_{false};
    std::atomic<std::uint64_t> generation_{0};
    std::jthread thread_;
};
