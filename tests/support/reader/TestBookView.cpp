/*
 * Shows each page as a coloured sheet naming its section and page, and reports its moves to the
 * delegate as a page view does. Targets, screen turns, reloads and links all end in moveTo, which
 * either turns the page at once inside the shown section or starts a timed load that finishLoad
 * completes. Until then the pending section and page stay apart from the shown ones, so position
 * queries still answer for the old page. Highlight and gesture calls are recorded for tests to
 * inspect.
 */
#include "TestBookView.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "FVBookNavigationPoint.h"
#include "FVBookSearchResult.h"
#include "FVBookViewDelegate.h"
#include "platform/core/Strings.h"

namespace readertest {

TestBookView::TestBookView(const ui::Rect& frame, const std::shared_ptr<FVBookContent>& content)
    : FVBookView(frame, content), testContent_(std::dynamic_pointer_cast<TestBookContent>(content)) {
    // Content of another class leaves testContent_ null and options_ as initialized, and the view
    // still works without contents entries.
    if (testContent_) options_ = testContent_->options();
    setBackgroundColor(gfx::Color::white());
    setClipsToBounds(true);
}

TestBookView::~TestBookView() {
    if (loadTimer_) loadTimer_->invalidate();
}

// The registration lasts as long as the returned object, so the caller has to keep it.
std::unique_ptr<FVBookView::ScopedViewClass> TestBookView::registerAs(const std::string& name) {
    return std::make_unique<FVBookView::ScopedViewClass>(
        name, [](const ui::Rect& frame, const std::shared_ptr<FVBookContent>& content) {
            return std::static_pointer_cast<FVBookView>(std::make_shared<TestBookView>(frame, content));
        });
}

// Page 1 of section 0 has hue 0.318 and lightness 0.55, which gives 94, 186, 84 out of 255, a
// green.
gfx::Color TestBookView::colorForPage(int section, int page) {
    // Hues spread around the circle by page, lightness by section, so that neighbouring
    // pages never look alike.
    const double hue = std::fmod(page * 0.318 + section * 0.127, 1.0);
    // Three lightness steps, 0.55, 0.65 and 0.75, which repeat from section 3 on.
    const double light = 0.55 + 0.1 * (section % 3);
    auto channel = [&](double offset) {
        const double v = std::fabs(std::fmod(hue + offset, 1.0) * 6.0 - 3.0) - 1.0;
        const double c = std::clamp(v, 0.0, 1.0);
        // Rounded to whole 255ths, so the colour survives an 8-bit surface and a test can compare
        // pixels exactly.
        return std::round((light * 0.6 + c * 0.4) * 255.0) / 255.0;
    };
    return gfx::Color::rgba(channel(0.0), channel(2.0 / 3.0), channel(1.0 / 3.0));
}

// Page 1 sits exactly on the section number; later pages get a nudge of a twentieth of a page, so
// rounding cannot drop them into the page before. Page 3 of 5 in section 2 gives 2 + 0.4 + 0.01 =
// 2.41, and pageForReadPosition turns 0.41 * 5 = 2.05 back into page 3.
double TestBookView::readPositionFor(int section, int page, int pageCount) {
    const int n = std::max(pageCount, 1);
    if (page <= 1) return section;
    return section + static_cast<double>(page - 1) / n + 0.05 / n;
}

int TestBookView::sectionCount() const { return static_cast<int>(options_.pagesPerSection.size()); }

// Never below 1, even for an empty section or one outside the book, so callers may divide by it
// and drawRect may ask about section -1.
int TestBookView::pagesIn(int section) const {
    if (section < 0 || section >= sectionCount()) return 1;
    return std::max(options_.pagesPerSection[static_cast<std::size_t>(section)], 1);
}

unsigned TestBookView::capabilities() const { return options_.capabilities; }

std::shared_ptr<FVBookNavigationPoint> TestBookView::navigationPoint() const {
    return testContent_ ? testContent_->navigationPointForSection(section_) : nullptr;
}

bool TestBookView::pageForReadPosition(double readPosition, int& section, int& page) const {
    // Written as a negated comparison so that NaN is refused too. On refusal section and page keep
    // the caller's values.
    if (!(readPosition >= 0.0) || readPosition >= sectionCount()) return false;
    section = static_cast<int>(std::floor(readPosition));
    const int n = pagesIn(section);
    page = std::clamp(static_cast<int>(std::floor((readPosition - section) * n)) + 1, 1, n);
    return true;
}

double TestBookView::readPosition() const { return readPositionFor(section_, page_, pagesIn(section_)); }

// False until the first load has finished, since no page is on screen before that.
bool TestBookView::readPositionVisible(double readPosition) const {
    int s = 0, p = 0;
    return shown_ && pageForReadPosition(readPosition, s, p) && s == section_ && p == page_;
}

// Six decimals are enough: the rounding error is far smaller than the nudge readPositionFor adds,
// so the location leads back to the same page.
std::optional<std::string> TestBookView::bookmarkLocationForReadPosition(double readPosition) const {
    return core::formatDouble(readPosition, "%f");
}

// Text that is no number, or a negative one, leads to the start of the book.
double TestBookView::readPositionForBookmarkLocation(const std::string& location) const {
    auto value = core::parseDouble(location);
    return value && *value >= 0.0 ? *value : 0.0;
}

// The first part of the target that is set decides: read position, section, contents entry, then
// search result. The last two open page 1 of their section. False means nothing moved and the
// delegate heard nothing.
bool TestBookView::loadBookTargetPosition(const FVBookTargetPosition& target) {
    int s = 0, p = 1;
    if (target.readPosition() >= 0.0) {
        if (options_.refuseReadPositions || !pageForReadPosition(target.readPosition(), s, p)) return false;
    } else if (target.section() != FVBookNotFound) {
        s = target.section();
        if (s < 0 || s >= sectionCount()) return false;
        // The small addition lets a page such as 2.999999 count as 3 before the cut to int; page 0
        // becomes 1 and a page past the end becomes the last.
        p = std::clamp(static_cast<int>(target.page() + 0.00001), 1, pagesIn(s));
    } else if (target.navigationPoint()) {
        s = target.navigationPoint()->order();
        if (s < 0 || s >= sectionCount()) return false;
    } else if (target.searchResult()) {
        s = target.searchResult()->section();
        if (s < 0 || s >= sectionCount()) return false;
    } else {
        return false;
    }
    moveTo(s, p, 0, false);
    return true;
}

// Steps from the page shown, not from one still loading, so a second call during a load into the
// next section asks for the same page again. False at the end of the book.
bool TestBookView::loadNextScreen() {
    if (page_ < pagesIn(section_)) {
        moveTo(section_, page_ + 1, 1, false);
        return true;
    }
    if (section_ + 1 < sectionCount()) {
        moveTo(section_ + 1, 1, 1, false);
        return true;
    }
    return false;
}

bool TestBookView::loadPreviousScreen() {
    if (page_ > 1) {
        moveTo(section_, page_ - 1, -1, false);
        return true;
    }
    if (section_ > 0) {
        // Going back enters the earlier section at its last page, as a reader paging backwards
        // expects.
        moveTo(section_ - 1, pagesIn(section_ - 1), -1, false);
        return true;
    }
    return false;
}

// A positive offset uncovers the page before, a negative one the page after, so each is refused
// where no such page exists. Zero is accepted and puts the page back in place.
bool TestBookView::offsetScreen(double offset) {
    if (offset > 0 && section_ == 0 && page_ <= 1) return false;
    if (offset < 0 && section_ + 1 >= sectionCount() && page_ >= pagesIn(section_)) return false;
    offset_ = offset;
    setNeedsDisplay();
    return true;
}

// Drops the pending page without telling the delegate; whatever was shown before stays.
void TestBookView::stopLoading() {
    if (loadTimer_) loadTimer_->invalidate();
    loadTimer_.reset();
    loading_ = false;
}

// Records the position even when it lies outside the book, in which case the shown page is
// reloaded. The load is timed even within the same section.
void TestBookView::reloadAtReadPosition(double readPosition) {
    reloads_.push_back(readPosition);
    int s = 0, p = 1;
    if (!pageForReadPosition(readPosition, s, p)) {
        s = section_;
        p = page_;
    }
    moveTo(s, p, 0, true);
}

void TestBookView::moveTo(int section, int page, int direction, bool forceAsync) {
    const double position = readPositionFor(section, page, pagesIn(section));
    // A timed load is needed when forced, when nothing is shown yet, when the section changes, or
    // when a load is under way, which this one then replaces.
    if (forceAsync || !shown_ || section != section_ || loading_) {
        stopLoading();
        pendingSection_ = section;
        pendingPage_ = page;
        // Set before the delegate is called, so a stopLoading from inside that call can be noticed
        // below.
        loading_ = true;
        if (auto* d = delegate()) d->bookViewWillLoadReadPosition(*this, position, direction, true);
        if (!loading_) return;  // the delegate stopped it
        if (options_.loadTimeEstimate > 0)
            if (auto* d = delegate()) d->bookViewApproximatesLoadTime(*this, options_.loadTimeEstimate);
        // The timer holds the view weakly, so a waiting load does not keep a closed view alive.
        std::weak_ptr<TestBookView> weak = std::static_pointer_cast<TestBookView>(shared_from_this());
        loadTimer_ = core::Timer::scheduled(options_.loadDelay, false, [weak](core::Timer&) {
            if (auto self = weak.lock()) self->finishLoad();
        });
        return;
    }
    double slide = 0.0;
    // The delegate answers how long the page slide lasts; without one it is 0.
    if (auto* d = delegate()) slide = d->bookViewWillLoadReadPosition(*this, position, direction, false);
    lastSlideDuration_ = slide;
    // section_ needs no change, because another section would have taken the timed branch.
    page_ = page;
    offset_ = 0.0;
    setNeedsDisplay();
    ++loadsFinished_;
    if (auto* d = delegate()) d->bookViewDidFinishLoad(*this);
}

// Lets a test complete a load without waiting for its delay; false when none is pending.
bool TestBookView::finishPendingLoad() {
    if (!loading_) return false;
    finishLoad();
    return true;
}

// Reached from the timer or from finishPendingLoad. With the timer cleared and loading_ checked, a
// second call does nothing.
void TestBookView::finishLoad() {
    if (loadTimer_) loadTimer_->invalidate();
    loadTimer_.reset();
    if (!loading_) return;
    // Cleared before the delegate is told, so a move it starts from there is not mistaken for one
    // that interrupts this load.
    loading_ = false;
    section_ = pendingSection_;
    page_ = pendingPage_;
    shown_ = true;
    offset_ = 0.0;
    setNeedsDisplay();
    ++loadsFinished_;
    if (auto* d = delegate()) d->bookViewDidFinishLoad(*this);
}

// The searcher is kept and the call recorded even before a page shows, but the delegate hears of
// changed highlights only once one does.
void TestBookView::highlightSearchResults(const std::shared_ptr<FVBookSearcher>& searcher) {
    calls_.push_back("highlightSearchResults");
    searcher_ = searcher;
    if (shown_)
        if (auto* d = delegate()) d->bookViewDidChangeHighlights(*this);
}

std::size_t TestBookView::callCount(const std::string& name) const {
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), name));
}

void TestBookView::highlightAnnotations(const std::vector<std::shared_ptr<FVAnnotation>>& annotations) {
    calls_.push_back("highlightAnnotations");
    annotations_ = annotations;
    if (shown_)
        if (auto* d = delegate()) d->bookViewDidChangeHighlights(*this);
}

// The base class answers first. Otherwise the target's section is used, or its search result's
// section when it names none, and only if the view offers contents entries.
std::shared_ptr<FVBookNavigationPoint> TestBookView::navigationPointForBookTargetPosition(
    const FVBookTargetPosition& target) const {
    calls_.push_back("navigationPointForBookTargetPosition");
    if (auto point = FVBookView::navigationPointForBookTargetPosition(target)) return point;
    // A search hit names the contents entry of its section.
    const int section = target.section() == FVBookNotFound && target.searchResult() ? target.searchResult()->section()
                                                                                     : target.section();
    if (testContent_ && (capabilities() & FVBookViewCapabilityNavigationPoints) && section != FVBookNotFound)
        return testContent_->navigationPointForSection(section);
    return nullptr;
}

// An ending of "/section-2#page-3" gives section 2 and page 3; without the page part it is page 1.
// The numbers are not checked against the book here, which is left to followLink.
bool TestBookView::linkTarget(const net::URL& url, int& section, int& page) {
    if (!url.isFileURL()) return false;
    const std::string& text = url.absoluteString();
    const auto name = text.rfind("/section-");
    if (name == std::string::npos) return false;
    // 9 is the length of "/section-", as 6 below is that of "#page-".
    section = static_cast<int>(core::leadingIntegerValue(std::string_view(text).substr(name + 9)));
    page = 1;
    if (const auto hash = text.rfind("#page-"); hash != std::string::npos)
        page = static_cast<int>(core::leadingIntegerValue(std::string_view(text).substr(hash + 6)));
    return true;
}

// The delegate is asked even when there is no URL. The answer tells whether following was allowed,
// not whether a page was loaded: an allowed link that leads elsewhere still gives true.
bool TestBookView::followLink(const std::optional<net::URL>& url) {
    auto* d = delegate();
    const bool follow = !d || d->bookViewShouldTraverseLink(*this, url);
    int s = 0, p = 1;
    if (follow && url && linkTarget(*url, s, p) && s >= 0 && s < sectionCount())
        moveTo(s, std::clamp(p, 1, pagesIn(s)), 0, false);
    return follow;
}

void TestBookView::traverseLinkAtPoint(ui::Point point, const std::any& token) {
    hitCalls_.push_back({"traverseLinkAtPoint", point, false, token});
    const auto* text = std::any_cast<std::string>(&token);
    // Only a token holding a std::string becomes a URL; any other token is passed on as no URL.
    followLink(text ? net::URL::withString(*text) : std::nullopt);
}

void TestBookView::drawPage(cairo_t* cr, int section, int page, double x) {
    const ui::Rect b = bounds();
    const gfx::Color c = colorForPage(section, page);
    cairo_save(cr);
    cairo_rectangle(cr, x, 0, b.width(), b.height());
    // The clip keeps the fill below inside this page, or it would cover the neighbour drawn beside
    // it.
    cairo_clip(cr);
    cairo_set_source_rgb(cr, c.red, c.green, c.blue);
    cairo_paint(cr);

    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans Bold 28");
    pango_layout_set_font_description(layout, font);
    // The layout has its own copy of the description, so it can be freed at once.
    pango_font_description_free(font);
    const std::string text = "section " + std::to_string(section) + ", page " + std::to_string(page);
    pango_layout_set_text(layout, text.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, x + (b.width() - w) / 2.0, (b.height() - h) / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

void TestBookView::drawRect(cairo_t* cr, const ui::Rect&) {
    // Before the first load ends there is no page to draw, only the background.
    if (!shown_) return;
    const double width = bounds().width();
    drawPage(cr, section_, page_, offset_);
    // Under a finger the neighbouring screen shows beside the current one.
    if (offset_ > 0) {
        int s = section_, p = page_ - 1;
        // From section 0 this asks pagesIn(-1), which answers 1; the check on s then skips the
        // drawing.
        if (p < 1) p = pagesIn(--s);
        // With a width of 400 and an offset of 100 the page before starts at -300 and ends where
        // the current one begins.
        if (s >= 0) drawPage(cr, s, p, offset_ - width);
    } else if (offset_ < 0) {
        int s = section_, p = page_ + 1;
        if (p > pagesIn(s)) {
            ++s;
            p = 1;
        }
        // Mirrors the case above: at an offset of -100 and a width of 400 the next page starts at
        // 300.
        if (s < sectionCount()) drawPage(cr, s, p, offset_ + width);
    }
}

// Regions are tried in order and the first one containing the point wins, so order matters where
// they overlap. Without a hit the answer is 0 and the token is left alone.
int TestBookView::highlight(bool on, ui::Point point, std::any* token) {
    hitCalls_.push_back({"highlight", point, on, {}});
    for (const auto& region : regions_) {
        if (!region.rect.contains(point)) continue;
        if (token) *token = region.token;
        return region.type;
    }
    return 0;
}

bool TestBookView::didDoubleTapAtPoint(ui::Point point) {
    hitCalls_.push_back({"didDoubleTapAtPoint", point, false, {}});
    return true;
}

void TestBookView::completeZoom(int move, double last) {
    moveToPage_ = move;
    lastZoomScale_ = last;
    // The scale is back to 1 and the results are stored before the action runs, so it can read
    // them from the view.
    zoomScale_ = 1.0;
    // Copied: the action removes itself.
    if (auto action = zoomComplete_) action(*this);
}

}  // namespace readertest
