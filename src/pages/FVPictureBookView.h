#pragma once
// The page view of picture books: one picture per screen, fitted to the view. A book is a
// list of sections and a section a list of pictures; the read position is the section plus
// the picture's share of it. The view does the paging, positions, neighbour caching, the
// slide and the search in the pictures' alternative texts; where the pictures come from is
// asked of FVPictureBookViewDelegate, which a subclass implements over its content (the
// view is always its own delegate).
//
// At most three decoded pictures are held: the one shown and its two neighbours, the
// neighbours loaded a moment after the picture shows so a page turn is never held up by
// them. Main thread only; the section load and the slide's end come on later turns of the
// loop and never reach a view that the reading screen has dropped.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookView.h"
#include "FVZoomingBookView.h"
#include "epub/FVXHTMLImageInfo.h"
#include "platform/core/MainLoop.h"

class FVZoomableImageView;
namespace ui {
class ImageView;
}

class FVPictureBookViewDelegate {
public:
    virtual ~FVPictureBookViewDelegate() = default;
    virtual int sectionCount() const = 0;
    // The picture at index of the current section; with cached only one already held.
    // A null image when there is none or it cannot be read.
    virtual gfx::Image imageForIndex(int index, bool cached) = 0;
    // Builds the section's picture list, then calls sectionDidLoad (or reports a failure).
    virtual void loadSectionInternal(int section) = 0;
    virtual std::vector<std::shared_ptr<FVBookNavigationPoint>> navigationPointsInSection(int section) = 0;
    virtual std::string anchorForNavPoint(const FVBookNavigationPoint& point) const = 0;
    virtual bool moveToNavPoint(const std::shared_ptr<FVBookNavigationPoint>& point) = 0;
};

class FVPictureBookView : public FVZoomingBookView, protected FVPictureBookViewDelegate {
public:
    static constexpr unsigned Capabilities = FVBookViewCapabilityPageNumbers | FVBookViewCapabilityNavigationPoints |
                                             FVBookViewCapabilitySearchResultContext | FVBookViewCapabilityZoom;
    // Seconds after a move before the neighbours are decoded.
    static constexpr double kCacheImagesDelay = 0.1;

    FVPictureBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content);
    ~FVPictureBookView() override;

    // FVBookView
    unsigned capabilities() const override { return Capabilities; }
    int section() const override { return section_; }
    std::shared_ptr<FVBookNavigationPoint> navigationPoint() const override;
    bool loadBookTargetPosition(const FVBookTargetPosition& target) override;
    bool loadNextScreen() override;
    bool loadPreviousScreen() override;
    bool offsetScreen(double offset) override;
    void reloadAtReadPosition(double readPosition) override;
    double page() const override { return std::max(index_, 0) + 1; }
    double endPage() const override { return page(); }
    // A section without pictures is one empty page.
    int pageCount() const override { return std::max(imageCount(), 1); }
    double readPosition() const override;
    bool readPositionVisible(double readPosition) const override;
    std::optional<std::string> bookmarkLocationForReadPosition(double readPosition) const override;
    double readPositionForBookmarkLocation(const std::string& location) const override;
    void highlightSearchResults(const std::shared_ptr<FVBookSearcher>& searcher) override;
    double pageOfFirstSearchResult(const std::shared_ptr<FVBookSearcher>& searcher) override;
    double pageOfNextSearchResult(const std::shared_ptr<FVBookSearcher>& searcher) override;
    int highlight(bool on, ui::Point point, std::any* token) override;
    gfx::Image imageAtPoint(ui::Point point, const std::any& token) override;
    // The action is called with this view; it reads moveToPage and lastZoomScale here.
    void setZoomCompleteTarget(std::function<void(FVBookView&)> action) override;
    std::shared_ptr<FVBookNavigationPoint> navigationPointForBookTargetPosition(
        const FVBookTargetPosition& target) const override;

    // Own operations.
    int index() const { return index_; }
    int imageCount() const { return static_cast<int>(imageInfo_.imageSrcs.size()); }
    const FVXHTMLImageInfo& imageInfo() const { return imageInfo_; }
    bool loadSection(int section);
    void moveToTargetPosition();
    void moveToPercent(double percent, bool notifyDelegate);
    void moveToAnchor(const std::string& anchor, bool notifyDelegate);
    // The section and fraction a target lies at; false when it names no section.
    bool getSectionPercentForBookTargetPosition(int& section, double& percent,
                                                const FVBookTargetPosition& target) const;
    // Tells the reading screen, and slides the pictures when it answers a duration; true
    // when a slide runs.
    bool willLoadReadPosition(double readPosition, int direction, bool async);
    void willLoadAnimationDidFinish();
    void cacheImages();
    void cacheSearchResultIndexes();
    double percentForIndex(int index) const;
    int indexForPercent(double percent) const;
    double percentForSearchResult(int result) const;
    const std::vector<int>& searchResultIndexes() const { return searchResultIdxs_; }

    // The pending target: each setter clears the other two.
    double targetPercent() const { return targetPercent_; }
    void setTargetPercent(double percent);
    const std::optional<std::string>& targetAnchor() const { return targetAnchor_; }
    void setTargetAnchor(std::optional<std::string> anchor);
    int targetSearchResult() const { return targetSearchResult_; }
    void setTargetSearchResult(int result);

    // The views: the zoomable picture, the neighbour beside it while sliding or dragged,
    // and the hidden view given the next picture once it is decoded.
    ui::ImageView& offsetImageView() const { return *offsetImageView_; }
    ui::ImageView& nextImageView() const { return *nextImageView_; }
    ui::View& contentView() const { return *contentView_; }
    // Distinct decoded pictures the view holds now, in its slots and its views.
    int heldImageCount() const;
    bool cacheImagesPending() const { return cacheImagesTimer_ && cacheImagesTimer_->isValid(); }

protected:
    // Subclasses: the new section's pictures are in; shows the target.
    void sectionDidLoad(int section, FVXHTMLImageInfo info);
    void setIndex(int index);
    // The held picture of a slot (index, index - 1 or index + 1); null when not held.
    gfx::Image heldImage(int index) const;
    // Keeps a picture read for index in its slot when index is the current one or a neighbour.
    void keepImage(int index, const gfx::Image& image);
    void setContentMode(ui::ContentMode mode);
    // The picture is always shown: a new zoom range applies to it at once.
    void zoomRangeChanged() override;

    int section_ = FVBookNotFound;

private:
    // Runs fn after delay on a later turn, unless the view is gone by then.
    void after(double delay, std::function<void(FVPictureBookView&)> fn);
    void show(const gfx::Image& image);

    FVXHTMLImageInfo imageInfo_;
    int index_ = -1;
    std::string searchTerms_;
    std::vector<int> searchResultIdxs_;
    double targetPercent_ = 0.0;
    std::optional<std::string> targetAnchor_;
    int targetSearchResult_ = FVBookNotFound;

    std::shared_ptr<ui::View> contentView_;
    std::shared_ptr<ui::ImageView> offsetImageView_;
    std::shared_ptr<ui::ImageView> nextImageView_;
    gfx::Image image_, prevImage_, nextImage_;
    std::shared_ptr<core::Timer> cacheImagesTimer_;
    FVPictureBookViewDelegate* viewDelegate_ = nullptr;
};
