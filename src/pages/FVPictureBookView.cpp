/*
 * Shows one picture of a book section at a time and steps through pictures and sections. A move
 * inside the section turns the target into a picture index, which setIndex() takes over before
 * show() puts the picture up. A move to another section first stores a pending target, then
 * loadSection() has the view delegate load it; sectionDidLoad() drops the old pictures and
 * moveToTargetPosition() applies the target. A read position is the section number plus a
 * fraction, which percentForIndex() and indexForPercent() convert to and from an index.
 */
#include "FVPictureBookView.h"

#include <climits>
#include <cmath>

#include "FVBookNavigationPoint.h"
#include "FVBookSearchResult.h"
#include "FVBookSearcher.h"
#include "FVBookViewDelegate.h"
#include "FVPageSlide.h"
#include "FVZoomableImageView.h"
#include "epub/FVEPUBBookSearcher.h"
#include "platform/core/Strings.h"
#include "platform/ui/ImageView.h"

namespace {

constexpr unsigned kFlexible = ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight;

}  // namespace

FVPictureBookView::FVPictureBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content)
    : FVZoomingBookView(frame, std::move(content)), viewDelegate_(this) {
    const ui::Rect b = bounds();
    contentView_ = std::make_shared<ui::View>(b);
    contentView_->setAutoresizingMask(kFlexible);
    contentView_->setClipsToBounds(true);
    addSubview(contentView_);

    // Stays hidden in the code below; setIndex() and cacheImages() hand it the picture after the
    // one shown.
    nextImageView_ = std::make_shared<ui::ImageView>(b);
    nextImageView_->setHidden(true);
    nextImageView_->setAutoresizingMask(kFlexible);
    contentView_->addSubview(nextImageView_);

    // Gets no autoresizing mask here: slide() and drag() set its frame each time they show it.
    offsetImageView_ = std::make_shared<ui::ImageView>(b);
    offsetImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    offsetImageView_->setBackgroundColor(std::nullopt);
    offsetImageView_->setHidden(true);
    contentView_->addSubview(offsetImageView_);

    imageView_ = std::make_shared<FVZoomableImageView>(b);
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageView_->setBackgroundColor(std::nullopt);
    imageView_->setAutoresizingMask(kFlexible);
    contentView_->addSubview(imageView_);
    setBackgroundColor(std::nullopt);
}

FVPictureBookView::~FVPictureBookView() {
    if (cacheImagesTimer_) cacheImagesTimer_->invalidate();
    imageView_->setZoomCompleteAction(nullptr);
}

// Runs fn from a one-shot timer, or drops it when the view is gone by then. The weak pointer comes
// from this object, which is what makes the cast back valid.
void FVPictureBookView::after(double delay, std::function<void(FVPictureBookView&)> fn) {
    std::weak_ptr<ui::View> weak = weak_from_this();
    core::Timer::scheduled(delay, false, [weak, fn = std::move(fn)](core::Timer&) {
        if (auto view = weak.lock()) fn(static_cast<FVPictureBookView&>(*view));
    });
}

// The views share one mode so that a picture handed to the offset view for a slide or drag keeps
// its fit.
void FVPictureBookView::setContentMode(ui::ContentMode mode) {
    imageView_->setContentMode(mode);
    offsetImageView_->setContentMode(mode);
    nextImageView_->setContentMode(mode);
}

// --- the pending target --------------------------------------------------------------------

void FVPictureBookView::setTargetPercent(double percent) {
    // At most one target is pending: each of the three setters resets the other two.
    // moveToTargetPosition() looks at the anchor first and the search result second, so a leftover
    // one would win over a newer percent.
    targetAnchor_.reset();
    targetSearchResult_ = FVBookNotFound;
    targetPercent_ = percent;
}

void FVPictureBookView::setTargetAnchor(std::optional<std::string> anchor) {
    targetPercent_ = 0.0;
    targetSearchResult_ = FVBookNotFound;
    targetAnchor_ = std::move(anchor);
}

void FVPictureBookView::setTargetSearchResult(int result) {
    targetPercent_ = 0.0;
    targetAnchor_.reset();
    targetSearchResult_ = result;
}

// --- positions -----------------------------------------------------------------------------

double FVPictureBookView::percentForIndex(int index) const {
    if (index < 0) return 0.0;
    // A section without pictures is one page.
    const double n = pageCount();
    // The extra twentieth of a page puts the position inside the picture's span instead of on its
    // edge. Index 2 of 4 gives 0.5 + 0.0125 = 0.5125, and indexForPercent() gets back trunc(2.05)
    // = 2.
    return index / n + 0.05 / n;
}

// Answers -1 for a section without pictures. Negative, infinite and NaN fractions count as 0, and
// 1.0 or more gives the last picture.
int FVPictureBookView::indexForPercent(double percent) const {
    const int n = imageCount();
    if (n == 0) return -1;
    if (!std::isfinite(percent) || percent < 0) percent = 0.0;
    // The small addend catches fractions that fall just short of a picture: 3 * 0.33333333 is
    // 0.99999999, which would otherwise truncate to 0 instead of 1. The limit below is applied
    // while the value is still a double, so a huge fraction can't overflow the int.
    const double i = std::trunc(n * percent + 0.00001);
    return static_cast<int>(std::min(i, static_cast<double>(n - 1)));
}

// With no section loaded the section counts as 0, and with no picture the index does. Section 3 at
// index 1 of 4 gives 3.2625.
double FVPictureBookView::readPosition() const {
    const double s = section_ == FVBookNotFound ? 0.0 : section_;
    return s + percentForIndex(std::max(index_, 0));
}

bool FVPictureBookView::readPositionVisible(double readPosition) const {
    if (!std::isfinite(readPosition) || readPosition < 0 || section_ == FVBookNotFound) return false;
    const double whole = std::floor(readPosition);
    if (whole != section_) return false;
    // In a section without pictures both sides are -1, so any position within that section counts
    // as visible.
    return indexForPercent(readPosition - whole) == index_;
}

std::optional<std::string> FVPictureBookView::bookmarkLocationForReadPosition(double readPosition) const {
    return locationOfReadPosition(readPosition);
}

double FVPictureBookView::readPositionForBookmarkLocation(const std::string& location) const {
    return readPositionOfLocation(location);
}

void FVPictureBookView::reloadAtReadPosition(double readPosition) {
    reloadSectionAtReadPosition(
        readPosition, [this](double fraction) { setTargetPercent(fraction); },
        [this](int section) { return loadSection(section); });
}

// --- loading -------------------------------------------------------------------------------

bool FVPictureBookView::loadSection(int section) {
    // The pending target has to be set before this call, since its percent and whether a search
    // result is waiting are passed on here. The load runs from a zero-delay timer, so it starts
    // after this method has returned.
    return startSectionLoad(
        {section, viewDelegate_->sectionCount(), section_, targetPercent_, targetSearchResult_ != FVBookNotFound},
        [this](double announced, int direction) { willLoadReadPosition(announced, direction, true); },
        [this](int s) { after(0, [s](FVPictureBookView& view) { view.viewDelegate_->loadSectionInternal(s); }); });
}

void FVPictureBookView::sectionDidLoad(int section, FVXHTMLImageInfo info) {
    imageInfo_ = std::move(info);
    section_ = section;
    // Going through -1 drops the pictures of the old section. Without it a target at the same
    // index would make setIndex() return early and keep them.
    setIndex(-1);
    show({});
    // Has to come before the move: a pending search result is resolved through the hit list of the
    // new section.
    cacheSearchResultIndexes();
    moveToTargetPosition();
}

void FVPictureBookView::moveToTargetPosition() {
    // The moves are told not to notify, so the delegate hears of the finished load once, from the
    // end of this method. That holds even when moveToAnchor() returns early because the index is
    // unchanged.
    if (targetAnchor_)
        moveToAnchor(*targetAnchor_, false);
    else if (targetSearchResult_ == FVBookNotFound)
        moveToPercent(targetPercent_, false);
    else
        moveToPercent(percentForSearchResult(targetSearchResult_), false);
    if (delegate()) delegate()->bookViewDidFinishLoad(*this);
}

void FVPictureBookView::show(const gfx::Image& image) { imageView_->setImage(image); }

void FVPictureBookView::moveToPercent(double percent, bool notifyDelegate) {
    const int i = indexForPercent(percent);
    // Announced before the index changes: the direction is the distance from the old index, and a
    // slide takes the outgoing picture from the image view, which show() is about to overwrite.
    if (notifyDelegate) willLoadReadPosition(section_ + percent, i - index_, false);
    setIndex(i);
    show(viewDelegate_->imageForIndex(i, false));
    if (notifyDelegate && delegate()) delegate()->bookViewDidFinishLoad(*this);
}

void FVPictureBookView::moveToAnchor(const std::string& anchor, bool notifyDelegate) {
    // An unknown anchor leads to the first picture. In a section without pictures the limit below
    // turns the index into -1.
    int i = 0;
    if (auto found = imageInfo_.imageAnchorIndexes.find(anchor); found != imageInfo_.imageAnchorIndexes.end())
        i = static_cast<int>(found->second);
    // An anchor after the last picture names the last one.
    i = std::min(i, imageCount() - 1);
    if (i == index_) return;
    if (notifyDelegate) willLoadReadPosition(section_ + percentForIndex(i), i - index_, false);
    setIndex(i);
    show(viewDelegate_->imageForIndex(i, false));
    if (notifyDelegate && delegate()) delegate()->bookViewDidFinishLoad(*this);
}

// --- targets and steps -----------------------------------------------------------------------

bool FVPictureBookView::getSectionPercentForBookTargetPosition(int& section, double& percent,
                                                               const FVBookTargetPosition& target) const {
    // The parts of a target are tried in a fixed order: a read position of 0 or more, then a
    // search result, then section and page. A negative read position passes on to the next part,
    // while a NaN or infinite one refuses the whole target.
    section = FVBookNotFound;
    percent = 0.0;
    const double rp = target.readPosition();
    if (!std::isfinite(rp)) return false;
    if (rp >= 0) {
        if (!splitReadPosition(rp, section, percent)) return false;
    } else if (const auto& result = target.searchResult()) {
        section = result->section();
        // The hit list covers the loaded section only, so a result elsewhere gets 0 here;
        // loadBookTargetPosition() keeps its order as the pending target instead.
        percent = section == section_ ? percentForSearchResult(result->order()) : 0.0;
    } else {
        section = target.section();
        if (section != section_) {
            // For a section that isn't loaded the page only chooses between the start (0) and the
            // end (anything else). loadPreviousScreen() passes 1.0 to arrive at the last picture.
            percent = target.page() != 0 ? 1.0 : 0.0;
        } else {
            // Pages are 1-based: page 3 of 4 becomes index 2 and 0.5125, and page 0 becomes index
            // -1 and 0. The clamp keeps the cast to int in range.
            const double page = std::isfinite(target.page()) ? std::clamp(target.page(), -1e9, 1e9) : 0.0;
            percent = percentForIndex(static_cast<int>(page) - 1);
        }
    }
    return section != FVBookNotFound && section >= 0 && section < viewDelegate_->sectionCount();
}

bool FVPictureBookView::loadBookTargetPosition(const FVBookTargetPosition& target) {
    if (const auto& point = target.navigationPoint()) return viewDelegate_->moveToNavPoint(point);
    int s = FVBookNotFound;
    double f = 0.0;
    if (!getSectionPercentForBookTargetPosition(s, f, target)) return false;
    if (s == section_) {
        moveToPercent(f, true);
        return true;
    }
    // The same precedence as in getSectionPercentForBookTargetPosition(): the search result counts
    // only without a read position. Its place is worked out once the section's hits are known.
    if (target.searchResult() && target.readPosition() < 0)
        setTargetSearchResult(target.searchResult()->order());
    else
        setTargetPercent(f);
    return loadSection(s);
}

bool FVPictureBookView::loadNextScreen() {
    if (section_ == FVBookNotFound) return false;
    // The next picture has index index_ + 1, hence page index_ + 2. At index 0 of 3 that is page
    // 2; at index 2, page 4 doesn't exist and the next section follows. A section without pictures
    // (index -1) is passed over the same way.
    if (index_ + 2 <= imageCount())
        return loadBookTargetPosition(FVBookTargetPosition::initWithSection(section_, index_ + 2));
    if (section_ >= viewDelegate_->sectionCount() - 1) return false;
    return loadBookTargetPosition(FVBookTargetPosition::initWithSection(section_ + 1, 0));
}

bool FVPictureBookView::loadPreviousScreen() {
    if (section_ == FVBookNotFound) return false;
    // As a 1-based page, index_ names the picture before the one shown: at index 2, page 2 is
    // index 1.
    if (index_ > 0) return loadBookTargetPosition(FVBookTargetPosition::initWithSection(section_, index_));
    if (section_ == 0) return false;
    return loadBookTargetPosition(FVBookTargetPosition::initWithSection(section_ - 1, 1.0));
}

// --- slide and drag --------------------------------------------------------------------------

bool FVPictureBookView::willLoadReadPosition(double readPosition, int direction, bool async) {
    // No delegate, or a duration that is zero, negative, NaN or infinite, means no slide and an
    // answer of false.
    const double duration =
        delegate() ? delegate()->bookViewWillLoadReadPosition(*this, readPosition, direction, async) : 0.0;
    if (!(duration > 0) || !std::isfinite(duration)) return false;
    // The old picture leaves in the offset view while the image view comes in empty, until the
    // caller or the finished section load shows the new one. The copy must be taken before show()
    // clears it.
    offsetImageView_->setImage(imageView_->image());
    show({});
    std::weak_ptr<ui::View> weak = weak_from_this();
    FVPageSlide::slide(*imageView_, *offsetImageView_, contentView_->bounds(), direction, duration, [weak] {
        if (auto view = weak.lock()) static_cast<FVPictureBookView&>(*view).willLoadAnimationDidFinish();
    });
    return true;
}

void FVPictureBookView::willLoadAnimationDidFinish() {
    // Hiding alone would leave the old picture held by the offset view.
    offsetImageView_->setImage({});
    offsetImageView_->setHidden(true);
}

bool FVPictureBookView::offsetScreen(double offset) {
    const ui::Rect b = contentView_->bounds();
    ui::Rect at = b;
    at.origin.x += offset;
    imageView_->setFrame(at);
    // The page has already been moved here, so at the first and last picture it still follows the
    // finger, but no neighbour is placed and the answer is false.
    if ((offset < 0 && index_ >= imageCount() - 1) || (offset > 0 && index_ <= 0)) return false;
    if (offset == 0) {
        willLoadAnimationDidFinish();
        return true;
    }
    offsetImageView_->setImage(viewDelegate_->imageForIndex(offset < 0 ? index_ + 1 : index_ - 1, false));
    FVPageSlide::drag(*imageView_, *offsetImageView_, b, offset);
    return true;
}

// --- neighbour caching ---------------------------------------------------------------------------

gfx::Image FVPictureBookView::heldImage(int index) const {
    // Checked first because -1 can equal index_ or index_ - 1 and would otherwise match a slot.
    if (index < 0) return {};
    if (index == index_) return image_;
    if (index == index_ - 1) return prevImage_;
    if (index == index_ + 1) return nextImage_;
    return {};
}

void FVPictureBookView::keepImage(int index, const gfx::Image& image) {
    // A picture more than one step from the one shown matches no slot below and isn't kept.
    if (index < 0) return;
    if (index == index_)
        image_ = image;
    else if (index == index_ - 1)
        prevImage_ = image;
    else if (index == index_ + 1)
        nextImage_ = image;
}

void FVPictureBookView::setIndex(int index) {
    // Returning before the timer is touched leaves a pending cacheImages() for this index in
    // place.
    if (index == index_) return;
    if (cacheImagesTimer_) {
        cacheImagesTimer_->invalidate();
        cacheImagesTimer_.reset();
    }
    // Fetched into locals while index_ and the held pictures still describe the old place
    // together. On a step from 4 to 5, heldImage() can still answer for both until the members
    // change below.
    gfx::Image current, previous, next;
    if (index >= 0) {
        current = viewDelegate_->imageForIndex(index, true);
        previous = viewDelegate_->imageForIndex(index - 1, true);
        next = viewDelegate_->imageForIndex(index + 1, true);
    }
    index_ = index;
    image_ = current;
    prevImage_ = previous;
    nextImage_ = next;
    // A picture of the old place left in the hidden view would be a fourth one held.
    nextImageView_->setImage(nextImage_);
    // Runs only when a neighbour is lacking. Since a change of index cancels the timer, leafing
    // quickly through pictures doesn't start a caching pass for those left before the delay is
    // over.
    if (index >= 0 && (!prevImage_ || !nextImage_)) {
        std::weak_ptr<ui::View> weak = weak_from_this();
        cacheImagesTimer_ = core::Timer::scheduled(kCacheImagesDelay, false, [weak](core::Timer&) {
            if (auto view = weak.lock()) static_cast<FVPictureBookView&>(*view).cacheImages();
        });
    }
}

void FVPictureBookView::cacheImages() {
    cacheImagesTimer_.reset();
    if (index_ < 0) return;
    // The picture shown is asked for before its neighbours. Only the following one is put into a
    // view here.
    viewDelegate_->imageForIndex(index_, false);
    viewDelegate_->imageForIndex(index_ - 1, false);
    nextImageView_->setImage(viewDelegate_->imageForIndex(index_ + 1, false));
}

// Counts distinct pictures across the three slots and the three views. One that sits in both
// image_ and the image view counts once, as sameAs() matches them.
int FVPictureBookView::heldImageCount() const {
    std::vector<gfx::Image> distinct;
    for (const gfx::Image* image : {&image_, &prevImage_, &nextImage_, &imageView_->image(), &offsetImageView_->image(),
                                    &nextImageView_->image()}) {
        if (!*image) continue;
        bool seen = false;
        for (const auto& other : distinct) seen = seen || other.sameAs(*image);
        if (!seen) distinct.push_back(*image);
    }
    return static_cast<int>(distinct.size());
}

// --- search ------------------------------------------------------------------------------------

void FVPictureBookView::highlightSearchResults(const std::shared_ptr<FVBookSearcher>& searcher) {
    // A null searcher or one without terms gives an empty string, which clears the hits. Unchanged
    // terms need no work, because sectionDidLoad() rebuilds the list for a new section.
    const std::string terms = searcher ? searcher->searchTerms().value_or("") : std::string();
    if (terms == searchTerms_) return;
    searchTerms_ = terms;
    cacheSearchResultIndexes();
}

void FVPictureBookView::cacheSearchResultIndexes() {
    searchResultIdxs_.clear();
    if (searchTerms_.empty()) return;
    // The book search finds the same hits: the alternative texts as parsed, matched its way.
    const std::u16string terms = core::toUtf16(searchTerms_);
    // A picture is listed once however many matches its text has, and the indexes come out
    // ascending, which the first and next hit lookups below rely on. Matches in pictures 1 and 4
    // give {1, 4}.
    for (std::size_t i = 0; i < imageInfo_.imageAlts.size(); ++i)
        if (!FVEPUBBookSearcher::matchOffsets(core::toUtf16(imageInfo_.imageAlts[i]), terms).empty())
            searchResultIdxs_.push_back(static_cast<int>(i));
}

double FVPictureBookView::percentForSearchResult(int result) const {
    // result is a place in the hit list, not a picture index: with hits {1, 4} among 8 pictures,
    // result 1 means picture 4 and 0.50625. A place outside the list gives the start of the
    // section.
    if (result < 0 || result == FVBookNotFound || result >= static_cast<int>(searchResultIdxs_.size())) return 0.0;
    return percentForIndex(searchResultIdxs_[result]);
}

double FVPictureBookView::pageOfFirstSearchResult(const std::shared_ptr<FVBookSearcher>&) {
    // A 1-based page, so that 0 can stand for no hit.
    return searchResultIdxs_.empty() ? 0.0 : searchResultIdxs_.front() + 1;
}

double FVPictureBookView::pageOfNextSearchResult(const std::shared_ptr<FVBookSearcher>&) {
    // The list is ascending, so the first hit past index_ is the nearest. With hits {1, 4} and
    // index 1 the answer is page 5.
    for (int hit : searchResultIdxs_)
        if (hit > index_) return hit + 1;
    return 0.0;
}

// --- hit tests and zoom ---------------------------------------------------------------------------

int FVPictureBookView::highlight(bool, ui::Point, std::any* token) {
    // The point plays no part: with a picture shown, the whole view counts as the picture. The
    // token is emptied, as there is nothing to remember for a later call.
    if (token) token->reset();
    return imageView_->image() ? FVBookViewObjectImage : FVBookViewObjectNone;
}

gfx::Image FVPictureBookView::imageAtPoint(ui::Point, const std::any&) { return imageView_->image(); }

void FVPictureBookView::setZoomCompleteTarget(std::function<void(FVBookView&)> action) {
    if (!action) {
        imageView_->setZoomCompleteAction(nullptr);
        return;
    }
    // The action is stored in the image view, which this view owns; a strong pointer in it would
    // form a cycle and keep both alive.
    std::weak_ptr<ui::View> weak = weak_from_this();
    imageView_->setZoomCompleteAction([weak, action = std::move(action)](FVZoomableImageView&) {
        if (auto view = weak.lock()) action(static_cast<FVPictureBookView&>(*view));
    });
}

void FVPictureBookView::zoomRangeChanged() { imageView_->updateZoomRange(); }

// --- navigation points --------------------------------------------------------------------------

std::shared_ptr<FVBookNavigationPoint> FVPictureBookView::navigationPoint() const {
    if (section_ == FVBookNotFound) return nullptr;
    auto* self = const_cast<FVPictureBookView*>(this);
    const auto points = self->viewDelegate_->navigationPointsInSection(section_);
    if (points.empty()) return nullptr;
    // The last anchor at or before the picture shown; among anchors at the same picture the
    // first in the document.
    std::optional<std::string> anchor;
    std::size_t best = 0;
    for (const auto& name : imageInfo_.imageAnchorOrder) {
        const auto found = imageInfo_.imageAnchorIndexes.find(name);
        if (found == imageInfo_.imageAnchorIndexes.end()) continue;
        const std::size_t at = found->second;
        // The sign is tested before the cast, since -1 as an unsigned value would let any anchor
        // pass.
        if (index_ < 0 || at > static_cast<std::size_t>(index_)) continue;
        // With anchors a at 0, b at 2 and c at 2, index 3 settles on b: c isn't greater than the
        // best so far.
        if (!anchor || at > best) {
            anchor = name;
            best = at;
        }
    }
    for (const auto& point : points) {
        if (!point) continue;
        const std::string pointAnchor = viewDelegate_->anchorForNavPoint(*point);
        // Without an anchor before the picture, the point wanted is one that names no anchor. If
        // no point carries the chosen anchor the answer is null; earlier anchors aren't tried.
        if (anchor ? pointAnchor == *anchor : pointAnchor.empty()) return point;
    }
    return nullptr;
}

std::shared_ptr<FVBookNavigationPoint> FVPictureBookView::navigationPointForBookTargetPosition(
    const FVBookTargetPosition& target) const {
    if (auto point = FVBookView::navigationPointForBookTargetPosition(target)) return point;
    // A result whose navigation point is set but null ends the search here, instead of being given
    // the section's first point below.
    if (target.searchResult() && target.searchResult()->navigationPoint() && !*target.searchResult()->navigationPoint())
        return nullptr;
    int section = FVBookNotFound;
    double percent = 0.0;
    if (!getSectionPercentForBookTargetPosition(section, percent, target)) return nullptr;
    auto* self = const_cast<FVPictureBookView*>(this);
    const auto points = self->viewDelegate_->navigationPointsInSection(section);
    // Stands for the section as a whole: the percent found above isn't used to choose among the
    // points.
    return points.empty() ? nullptr : points.front();
}
