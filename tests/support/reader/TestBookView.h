#pragma once
// The page view of the test format. Each page is a plain colour of its own with "section s,
// page p" written on it (s counted from 0, p from 1), drawn with cairo. It keeps the page
// views' protocol: a change of section is announced asynchronous and finishes on a timer
// (0 s unless the book asks for a delay), a move inside the section is announced and
// finished at once. Read positions are those of EPUB books: section s, page p of n is
// s + (p - 1)/n + 0.05/n, page 1 being s itself; locations are read positions as "%f".
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookView.h"
#include "TestBook.h"
#include "platform/core/MainLoop.h"
#include "platform/gfx/Color.h"
#include "platform/net/URL.h"

namespace readertest {

class TestBookView : public FVBookView {
public:
    TestBookView(const ui::Rect& frame, const std::shared_ptr<FVBookContent>& content);
    ~TestBookView() override;

    // Registers the view class under name for as long as the answer lives.
    static std::unique_ptr<FVBookView::ScopedViewClass> registerAs(const std::string& name);

    // The colour a page is painted in (distinct for the first pages of the first sections).
    static gfx::Color colorForPage(int section, int page);
    // The read position of a page, and back.
    static double readPositionFor(int section, int page, int pageCount);

    unsigned capabilities() const override;
    int section() const override { return section_; }
    std::shared_ptr<FVBookNavigationPoint> navigationPoint() const override;
    bool loadBookTargetPosition(const FVBookTargetPosition& target) override;
    bool loadNextScreen() override;
    bool loadPreviousScreen() override;
    bool offsetScreen(double offset) override;
    bool loading() const override { return loading_; }
    void stopLoading() override;
    void reloadAtReadPosition(double readPosition) override;
    double page() const override { return page_; }
    double endPage() const override { return page_; }
    int pageCount() const override { return pagesIn(section_); }
    double readPosition() const override;
    bool readPositionVisible(double readPosition) const override;
    std::optional<std::string> bookmarkLocationForReadPosition(double readPosition) const override;
    double readPositionForBookmarkLocation(const std::string& location) const override;
    void highlightSearchResults(const std::shared_ptr<FVBookSearcher>& searcher) override;
    void highlightAnnotations(const std::vector<std::shared_ptr<FVAnnotation>>& annotations) override;
    std::shared_ptr<FVBookNavigationPoint> navigationPointForBookTargetPosition(
        const FVBookTargetPosition& target) const override;

    // A token holding a URL text follows that link (as followLink).
    void traverseLinkAtPoint(ui::Point point, const std::any& token) override;

    // Hit tests: a point inside a region answers the region's object type and token.
    struct Region {
        ui::Rect rect;
        int type = 0;
        std::any token;
    };
    void setRegions(std::vector<Region> regions) { regions_ = std::move(regions); }
    int highlight(bool on, ui::Point point, std::any* token) override;
    bool didDoubleTapAtPoint(ui::Point point) override;
    // The hit-test calls received ("highlight", "traverseLinkAtPoint", "didDoubleTapAtPoint"),
    // oldest first, with the point, the highlight's on flag and the token handed in.
    struct HitCall {
        std::string name;
        ui::Point point;
        bool on = false;
        std::any token;
    };
    const std::vector<HitCall>& hitCalls() const { return hitCalls_; }
    void clearHitCalls() { hitCalls_.clear(); }
    // The pages the search-hit queries answer (0: none on this screen's section).
    void setSearchResultPages(double next, double first) {
        nextSearchPage_ = next;
        firstSearchPage_ = first;
    }
    double pageOfFirstSearchResult(const std::shared_ptr<FVBookSearcher>&) override { return firstSearchPage_; }
    double pageOfNextSearchResult(const std::shared_ptr<FVBookSearcher>&) override { return nextSearchPage_; }

    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

    // The zoom of a book whose capabilities name FVBookViewCapabilityZoom: kept as set, with
    // the zoom-complete action fired by the test (as a double click on a zoomed page does).
    void setZoomCompleteTarget(std::function<void(FVBookView&)> action) override { zoomComplete_ = std::move(action); }
    bool hasZoomCompleteTarget() const { return static_cast<bool>(zoomComplete_); }
    void setZoomScale(double scale, bool animated = false) override {
        zoomScale_ = std::clamp(scale, minimumZoom_, maximumZoom_);
        zoomAnimated_ = animated;
    }
    double zoomScale() const override { return zoomScale_; }
    bool lastZoomAnimated() const { return zoomAnimated_; }
    void setMinimumZoomScale(double scale) override { minimumZoom_ = scale; }
    double minimumZoomScale() const override { return minimumZoom_; }
    void setMaximumZoomScale(double scale) override { maximumZoom_ = scale; }
    double maximumZoomScale() const override { return maximumZoom_; }
    int moveToPage() const override { return moveToPage_; }
    void setMoveToPage(int move) override { moveToPage_ = move; }
    double lastZoomScale() const override { return lastZoomScale_; }
    // Ends the zoom as the page would: asks to move by move pages (0: stay), at the scale last.
    void completeZoom(int move, double last);

    // A link chosen on the page: the delegate decides; when it lets the view follow, a file
    // URL whose name is "section-<s>.html" (with "#page-<p>") goes there. Answers the
    // delegate's answer.
    bool followLink(const std::optional<net::URL>& url);
    // The section and page a link inside the book leads to; false for other links.
    static bool linkTarget(const net::URL& url, int& section, int& page);

    // What the tests look at.
    double offset() const { return offset_; }
    // The slide length the delegate asked for at the last move inside a section.
    double lastSlideDuration() const { return lastSlideDuration_; }
    // Finishes a pending asynchronous load now; false when none is pending.
    bool finishPendingLoad();
    const std::shared_ptr<FVBookSearcher>& highlightedSearcher() const { return searcher_; }
    const std::vector<std::shared_ptr<FVAnnotation>>& highlightedAnnotations() const { return annotations_; }
    int loadsFinished() const { return loadsFinished_; }
    // The names of the page-view calls received that the panels make ("highlightSearchResults",
    // "navigationPointForBookTargetPosition", "highlightAnnotations"), oldest first.
    const std::vector<std::string>& calls() const { return calls_; }
    std::size_t callCount(const std::string& name) const;
    // The read positions the view was reloaded at, oldest first.
    const std::vector<double>& reloads() const { return reloads_; }

private:
    int sectionCount() const;
    int pagesIn(int section) const;
    // section and page for a read position; false outside the book.
    bool pageForReadPosition(double readPosition, int& section, int& page) const;
    void moveTo(int section, int page, int direction, bool forceAsync);
    void finishLoad();
    void drawPage(cairo_t* cr, int section, int page, double x);

    TestBookOptions options_;
    std::shared_ptr<TestBookContent> testContent_;
    int section_ = 0;
    int page_ = 1;
    bool shown_ = false;
    bool loading_ = false;
    int pendingSection_ = 0;
    int pendingPage_ = 1;
    std::shared_ptr<core::Timer> loadTimer_;
    double offset_ = 0.0;
    double lastSlideDuration_ = 0.0;
    int loadsFinished_ = 0;
    std::vector<double> reloads_;
    std::vector<Region> regions_;
    std::vector<HitCall> hitCalls_;
    double nextSearchPage_ = 0.0;
    double firstSearchPage_ = 0.0;
    mutable std::vector<std::string> calls_;
    std::shared_ptr<FVBookSearcher> searcher_;
    std::vector<std::shared_ptr<FVAnnotation>> annotations_;
    std::function<void(FVBookView&)> zoomComplete_;
    double zoomScale_ = 1.0;
    double minimumZoom_ = 1.0;
    double maximumZoom_ = 1.0;
    bool zoomAnimated_ = false;
    int moveToPage_ = 0;
    double lastZoomScale_ = 1.0;
};

}  // namespace readertest
