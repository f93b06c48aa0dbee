/*
 * Keeps the state of one book's full-text search and turns what its search threads do into
 * callbacks. A new search cancels the running one, raises the generation, stores the terms and
 * empties the list; insertResults() and searchEnded() then report through postToMain(), which
 * stamps each report with its generation. Callbacks run with neither mutex held. The object must
 * be owned by a shared_ptr, since posting calls shared_from_this().
 */
#include "FVBookSearcher.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <utility>

#include "FVBookContent.h"
#include "FVBookSearchResult.h"
#include "FVStringAdditions.h"
#include "platform/core/MainLoop.h"

namespace {

// Full case folding makes "Straße" and "STRASSE" the same terms. Two nils match, nil and text do
// not, and a failed comparison counts as different, so the search runs.
bool sameTermsIgnoringCase(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    std::u16string ua = core::toUtf16(*a), ub = core::toUtf16(*b);
    UErrorCode status = U_ZERO_ERROR;
    int order = u_strCaseCompare(reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
                                 reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()),
                                 U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) && order == 0;
}

}  // namespace

FVBookSearcher::FVBookSearcher(std::shared_ptr<FVBookContent> content) : content_(std::move(content)) {}

FVBookSearcher::~FVBookSearcher() { searchCanceled_ = true; }

std::optional<std::string> FVBookSearcher::searchTerms() const {
    std::lock_guard lock(mutex_);
    return searchTerms_;
}

FVBookSearcher::Action FVBookSearcher::action(bool resultAdded) const {
    std::lock_guard lock(mutex_);
    // A copy, so the action runs after the lock is released and may itself call searchTerms() or
    // set a target.
    return resultAdded ? resultAddedAction_ : statusAction_;
}

void FVBookSearcher::setResultAddedTarget(Action action) {
    std::lock_guard lock(mutex_);
    resultAddedAction_ = std::move(action);
}

void FVBookSearcher::setStatusUpdateTarget(Action action) {
    std::lock_guard lock(mutex_);
    statusAction_ = std::move(action);
}

bool FVBookSearcher::searchForTerms(const std::optional<std::string>& terms,
                                    const std::shared_ptr<FVBookNavigationPoint>&, int) {
    std::optional<std::string> trimmed;
    if (terms) trimmed = FVStringAdditions::nilIfEmptyString(FVStringAdditions::stringByTrimmingWhitespace(*terms));
    if (!searchCanceled_ && sameTermsIgnoringCase(trimmed, searchTerms())) return false;
    // The status report this posts carries the old generation, so the increment below makes it
    // stale.
    cancelSearch();
    searchCanceled_ = false;
    ++generation_;
    {
        std::lock_guard lock(mutex_);
        searchTerms_ = trimmed;
    }
    searching_ = true;
    // Runs while results_ still holds the previous list; the result-added action below is the one
    // that sees it empty.
    if (auto status = action(false)) status(*this);
    {
        std::lock_guard lock(resultsMutex_);
        results_.clear();
    }
    if (auto added = action(true)) added(*this);
    return true;
}

bool FVBookSearcher::cancelSearch() {
    if (!searching_) return false;
    searchCanceled_ = true;
    searchEnded();
    return true;
}

FVBookSearcher::Results FVBookSearcher::searchResults() const {
    std::lock_guard lock(resultsMutex_);
    return results_;
}

void FVBookSearcher::searchEnded() {
    bool expected = true;
    // A cancel and the search thread may both end the same search; the exchange lets one of them
    // post.
    if (searching_.compare_exchange_strong(expected, false)) postToMain(false);
}

void FVBookSearcher::insertResults(const Results& results, std::size_t index, const Results& addResults) {
    if (results.empty() && addResults.empty()) return;
    {
        std::lock_guard lock(resultsMutex_);
        auto at = results_.begin() + static_cast<std::ptrdiff_t>(std::min(index, results_.size()));
        results_.insert(at, results.begin(), results.end());
        results_.insert(results_.end(), addResults.begin(), addResults.end());
        const std::uint64_t generation = generation_;
        // In generation 4 the first block turns 0 into 4 and posts; the next finds 4 and returns.
        // A mark left by a replaced search differs, so it holds nothing back.
        if (std::exchange(pendingReportGeneration_, generation) == generation) return;
    }
    postToMain(true);
}

void FVBookSearcher::postToMain(bool resultAdded) {
    std::uint64_t generation = generation_;
    core::runOnMainThread([self = shared_from_this(), resultAdded, generation] {
        // A report of a search that was replaced since, or of results after a cancel, is stale.
        if (self->generation_ != generation) return;
        if (resultAdded) {
            // Results inserted from now on need a report of their own.
            std::lock_guard lock(self->resultsMutex_);
            if (self->pendingReportGeneration_ == generation) self->pendingReportGeneration_ = 0;
        }
        // Status reports pass even after a cancel, since they tell that the search stopped.
        if (resultAdded && self->searchCanceled_) return;
        if (auto fn = self->action(resultAdded)) fn(*self);
    });
}
