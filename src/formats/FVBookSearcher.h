#pragma once
// Full-text search of one book. A format's searcher starts its own search threads after
// the base searchForTerms(); they hand results in with insertResults() and finish with
// searchEnded(), both callable from any thread.
//
// The status and result-added actions run on the main thread: queued without waiting from
// the search threads (and dropped when the search they belong to was cancelled or replaced
// by then), or at once on the calling thread when a search starts. The result list is
// guarded by its own lock; searchResults() answers a copy.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FVBookContent;
class FVBookNavigationPoint;
class FVBookSearchResult;

class FVBookSearcher : public std::enable_shared_from_this<FVBookSearcher> {
public:
    using Action = std::function<void(FVBookSearcher&)>;
    using Results = std::vector<std::shared_ptr<FVBookSearchResult>>;

    explicit FVBookSearcher(std::shared_ptr<FVBookContent> content);
    virtual ~FVBookSearcher();
    FVBookSearcher(const FVBookSearcher&) = delete;
    FVBookSearcher& operator=(const FVBookSearcher&) = delete;

    const std::shared_ptr<FVBookContent>& bookContent() const { return content_; }
    std::optional<std::string> searchTerms() const;
    bool searching() const { return searching_; }
    bool searchCanceled() const { return searchCanceled_; }

    // Main thread. Trims the terms (blank is nil); the same terms in any case as a search
    // that was not cancelled start nothing (NO). Otherwise cancels the running search, stores
    // the terms, empties the results, reports status and results at once, and answers YES.
    // Subclasses call this first and then start their threads.
    virtual bool searchForTerms(const std::optional<std::string>& terms,
                                const std::shared_ptr<FVBookNavigationPoint>& startingNavigationPoint, int section);
    // Main thread. Sets the cancel flag and ends the search; NO when none was running.
    virtual bool cancelSearch();
    Results searchResults() const;
    // Any thread: the search is over; the status action follows on the main thread.
    void searchEnded();
    // Any thread: results inserted as one block at index (clamped to the list) and
    // others appended; the result-added action follows on the main thread, once for all the
    // results inserted before it runs. Virtual so that
    // a test can see the blocks in the order the search thread hands them in.
    virtual void insertResults(const Results& results, std::size_t index, const Results& addResults);
    void setResultAddedTarget(Action action);
    void setStatusUpdateTarget(Action action);

protected:
    // Tells the reports of one search from those of the next.
    std::uint64_t searchGeneration() const { return generation_; }

private:
    void postToMain(bool resultAdded);
    Action action(bool resultAdded) const;

    std::shared_ptr<FVBookContent> content_;
    std::atomic<bool> searching_{false};
    std::atomic<bool> searchCanceled_{false};
    std::atomic<std::uint64_t> generation_{0};
    mutable std::mutex mutex_;  // terms and actions
    std::optional<std::string> searchTerms_;
    Action resultAddedAction_;
    Action statusAction_;
    mutable std::mutex resultsMutex_;
    Results results_;
    // The search whose result-added report is on its way to the main thread (0 when none): results of that search
    // inserted meanwhile are read by it, so they post no other (each post wakes the main thread). Guarded by
    // resultsMutex_.
    std::uint64_t pendingReportGeneration_ = 0;
};
