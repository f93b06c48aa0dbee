#include "FVBookWorkerThread.h"

#include <sys/resource.h>
#include <unistd.h>


#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/SignalStack.h"

FVBookWorkerThread::~FVBookWorkerThread() {
    canceled_ = true;
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

bool FVBookWorkerThread::begin() {
    std::lock_guard lock(stateMutex_);
    if (running_) return false;
    running_ = true;
    canceled_ = false;
    return true;
}

bool FVBookWorkerThread::cancelAndWait() {
    {
        std::lock_guard lock(stateMutex_);
        if (!running_) return false;
        canceled_ = true;
    }
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return true;
    while (running_) running_.wait(true);
    return true;
}

std::function<void()> FVBookWorkerThread::guardedReport(std::function<void()> report, std::uint64_t generation) {
    return [this, report = std::move(report), generation] {
        // report keeps the owner, and with it this object, alive until here.
        if (canceled_ || generation_ != generation) return;
        report();
    };
}

void FVBookWorkerThread::reportOnly(std::function<void()> report) {
    core::runOnMainThread(guardedReport(std::move(report), generation_));
}

std::string FVBookWorkerThread::reasonOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const core::Exception& ce) {
        return ce.reason();
    } catch (const std::exception& se) {
        return se.what();
    } catch (...) {
    }
    return core::L("An unexpected error stopped the work.");
}

void FVBookWorkerThread::start(bool lowPriority, std::function<void()> work, std::function<void()> report,
                               Failure failed) {
    std::uint64_t generation = ++generation_;
    // The previous run's thread has ended its work (begin() succeeded); let it finish.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    thread_ = std::jthread([this, lowPriority, work = std::move(work), failed = std::move(failed),
                            report = guardedReport(std::move(report), generation)]() mutable {
        core::installSignalStackForThisThread();
        if (lowPriority) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        try {
            work();
        } catch (...) {
            std::exception_ptr e = std::current_exception();
            // The hook may show an alert, so it hears of the exception on the main thread.
            core::runOnMainThread([e] { core::handleUncaughtException(e); });
            if (failed) core::guardCallback([&] { failed(reasonOf(e)); });
            // work never reached its own end(); nothing can have begun another run meanwhile.
            end();
        }
        // Give up this thread's hold on the owner before the report takes it to the main
        // thread, so the owner is never released here.
        work = nullptr;
        failed = nullptr;
        core::runOnMainThread(std::move(report));
    });
}
