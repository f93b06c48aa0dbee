#pragma once
// One match of a book search: its section (or page), the match in its surrounding text,
// the match's range in that text (UTF-16 units), its order among the results of its
// section, and the navigation point the search panel assigns to it.
// Results are made on the search thread and handed over whole; after that they are only read
// (navigationPoint is set on the main thread).
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Strings.h"

class FVBookNavigationPoint;

class FVBookSearchResult {
public:
    FVBookSearchResult(std::string text, core::Range matchingRange, int section);
    virtual ~FVBookSearchResult() = default;

    int section() const { return section_; }
    void setSection(int section) { section_ = section; }
    const std::string& text() const;
    void setText(const std::string& text);
    core::Range matchingRange() const { return matchingRange_; }
    void setMatchingRange(core::Range range) { matchingRange_ = range; }
    int order() const { return order_; }
    void setOrder(int order) { order_ = order; }
    // Unset until the search panel looks it up; then a point, or null for "no point".
    const std::optional<std::shared_ptr<FVBookNavigationPoint>>& navigationPoint() const { return navigationPoint_; }
    void setNavigationPoint(std::optional<std::shared_ptr<FVBookNavigationPoint>> point) {
        navigationPoint_ = std::move(point);
    }

    // -1, 0 or 1 by order.
    int compare(const FVBookSearchResult& other) const;

    // The match in a window of about contextLength characters of the stored text, cut of
    // blanks at its ends, and the match's range in that window (UTF-16 units throughout).
    void getText(std::string& text, core::Range& matchingRange, std::size_t contextLength) const;

    // A new result for a match of length units at offset in text (UTF-16): its text is the window from 100 units
    // before the match (or the start) of the match's length plus 200 units, cut at the text's end and never holding
    // half a character at either edge, and its range the match inside that window. Any thread.
    static std::shared_ptr<FVBookSearchResult> withMatch(std::u16string_view text, std::size_t offset,
                                                         std::size_t length, int section);
    // The same for a match of length bytes at offset in text that is valid UTF-8: the same window and range, without
    // a round trip through UTF-16. The result holds on to text and cuts its window from it when first asked: most
    // results of a common word are never shown.
    static std::shared_ptr<FVBookSearchResult> withMatch(std::shared_ptr<const std::string> text, std::size_t offset,
                                                         std::size_t length, int section);
    // The window alone, for a subclass's own result.
    static void matchWindow(std::u16string_view text, std::size_t offset, std::size_t length, std::string& window,
                            core::Range& range);

private:
    int section_ = 0;
    // Set from source_ once, on any thread.
    mutable std::string text_;
    mutable std::once_flag textCut_;
    // The text the window is cut from, and the window's bytes in it; null once text_ is set.
    std::shared_ptr<const std::string> source_;
    std::size_t sourceFrom_ = 0, sourceEnd_ = 0;
    core::Range matchingRange_;
    int order_ = 0;
    std::optional<std::shared_ptr<FVBookNavigationPoint>> navigationPoint_;
};
