/*
 * Runs queued steps one at a time on a search thread while the calling thread blocks until the
 * queue is empty. The constructor starts that thread, run() feeds it under mutex_, and handOver()
 * and end() are steps that call the base class from it. One condition variable serves both
 * directions, so a change to steps_ or stopping_ is followed by notify_all().
 */
#include "TestSearcher.h"

#include "platform/core/Strings.h"

namespace readertest {

TestSearcher::TestSearcher(std::shared_ptr<FVBookContent> content) : FVBookSearcher(std::move(content)) {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !steps_.empty(); });
            if (steps_.empty()) return;
            // The emptied entry stays at the front until the step has returned, so run() cannot
            // wake too early; a step that itself called run() would wait for ever.
            auto step = std::move(steps_.front());
            lock.unlock();
            step();
            lock.lock();
            steps_.pop_front();
            wake_.notify_all();
        }
    });
}

TestSearcher::~TestSearcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TestSearcher::run(std::function<void()> step) {
    std::unique_lock lock(mutex_);
    steps_.push_back(std::move(step));
    wake_.notify_all();
    wake_.wait(lock, [&] { return steps_.empty(); });
}

bool TestSearcher::searchForTerms(const std::optional<std::string>& terms,
                                  const std::shared_ptr<FVBookNavigationPoint>& startingNavigationPoint, int section) {
    termsAsked_.push_back(terms);
    if (!FVBookSearcher::searchForTerms(terms, startingNavigationPoint, section)) return false;
    ++searchesStarted_;
    if (!searchTerms()) searchEnded();
    return true;
}

bool TestSearcher::cancelSearch() {
    const bool was = FVBookSearcher::cancelSearch();
    if (was) ++cancels_;
    return was;
}

void TestSearcher::handOver(const Results& inserted, std::size_t index, const Results& appended) {
    run([this, inserted, index, appended] { insertResults(inserted, index, appended); });
}

void TestSearcher::end() {
    run([this] { searchEnded(); });
}

TestSearcher::Results TestSearcher::resultsInSections(const std::vector<int>& sections) {
    Results out;
    int n = 0;
    for (int section : sections) {
        // "before the " is 11 characters and "match" is 5, hence the offset 11 and length 5 below.
        const std::u16string text = core::toUtf16("before the match " + std::to_string(n++) + " and after it.");
        out.push_back(FVBookSearchResult::withMatch(text, 11, 5, section));
    }
    return out;
}

}  // namespace readertest
