#pragma once
// The life cycle that the translator, sizer and exploder share: one run at a time on a
// thread of its own, a cancel flag the work polls, cancelling that waits for the run to stop
// (woken the moment it ends), and a report on the main thread that is dropped when its run was
// cancelled or another run has started since.
//
// A job that throws still ends: the worker catches at its top, hands the exception to the program's exception hook
// (core::handleUncaughtException) on the main thread, lets the owner record the failure with the exception's reason,
// marks the run over and reports as usual, so a cancel never waits for a run that died.
//
// The owner's report closure keeps the owner alive until it has run on the main thread, so
// a late report never touches a freed object, and the owner is always released on the main
// thread (never on its own worker, which could not wait for itself).
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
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
    void end() {
        running_ = false;
        running_.notify_all();
    }

    // Sets the cancel flag and waits until the run is over; false when nothing ran.
    // Called on the main thread; on the worker's own thread it only sets the flag.
    bool cancelAndWait();

    // After begin(): runs work on a new thread, then queues report on the main thread. work must call end() when
    // it returns. Only work nobody waits for (section sizing) asks for the lowest priority; the rest runs at the
    // normal one. When work throws, failed gets the exception's reason on the worker's thread (the owner's failure
    // path) before the run is marked over and the report queued.
    using Failure = std::function<void(const std::string& reason)>;
    void start(bool lowPriority, std::function<void()> work, std::function<void()> report, Failure failed = {});
    // The words a failure is reported with: the reason of a core::Exception, what() of another exception.
    static std::string reasonOf(std::exception_ptr e);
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
