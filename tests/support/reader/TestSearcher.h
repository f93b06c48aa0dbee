#pragma once
// A book searcher for tests whose search thread hands results over, and ends, only when the
// test says: each call below queues one step for that thread and waits until the thread has
// taken it (the reports then reach the main thread as a real search's do). A search for no
// terms ends at once.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FVBookSearchResult.h"
#include "FVBookSearcher.h"

namespace readertest {

class TestSearcher : public FVBookSearcher {
public:
    explicit TestSearcher(std::shared_ptr<FVBookContent> content = nullptr);
    ~TestSearcher() override;

    bool searchForTerms(const std::optional<std::string>& terms,
                        const std::shared_ptr<FVBookNavigationPoint>& startingNavigationPoint, int section) override;
    bool cancelSearch() override;

    // From the search thread: results inserted as one block at index, and others appended.
    void handOver(const Results& inserted, std::size_t index, const Results& appended);
    void handOver(const Results& appended) { handOver({}, 0, appended); }
    // From the search thread: the search is over.
    void end();

    // What the searcher was asked.
    int searchesStarted() const { return searchesStarted_; }
    int cancels() const { return cancels_; }
    const std::vector<std::optional<std::string>>& termsAsked() const { return termsAsked_; }

    // Results of the sections with their navigation-point orders as the test view answers them:
    // one result per entry, whose text is "match <n>" with the match in the middle.
    static Results resultsInSections(const std::vector<int>& sections);

private:
    void run(std::function<void()> step);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> steps_;
    bool stopping_ = false;
    int searchesStarted_ = 0;
    int cancels_ = 0;
    std::vector<std::optional<std::string>> termsAsked_;
};

}  // namespace readertest
