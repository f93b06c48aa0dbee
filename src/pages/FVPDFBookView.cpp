/*
 * Shows a PDF one page at a time and turns the reader's actions into page numbers, which start at
 * 1. Page turns, bookmarks, search results and links inside the book come together in gotoPage,
 * which lets the delegate choose a slide before the page view changes. A second page view serves
 * as the neighbour during slides and drags, and an image view replaces the page while zooming.
 * What lies under a point travels as a token: highlight fills it, and the link and text methods
 * read it back. Reading positions run from 0 to 1 and are converted to and from pages here.
 */
#include "FVPDFBookView.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "FVAnnotation.h"
#include "FVBookViewDelegate.h"
#include "FVColorAdditions.h"
#include "FVPDFPageView.h"
#include "FVPageSlide.h"
#include "FVZoomableImageView.h"
#include "FolivoDefaults.h"
#include "pdf/FVPDFBookContent.h"
#include "pdf/FVPDFBookNavigationPoint.h"
#include "pdf/FVPDFBookSearchResult.h"
#include "pdf/FVPDFBookSearcher.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/net/URL.h"
#include "platform/pdf/Document.h"

namespace {

// Shares of a link's own size by which its rectangle grows for hit testing, half on each side. At
// 1.5 a link of 100 by 20 gains 75 at the left and right and 15 above and below. They must stay in
// rising order, since linkAtPoint takes the first match.
constexpr double kHitTolerances[] = {0.0, 0.3, 0.7, 1.5};
// A window being resized is drawn again once its size has held this long.
constexpr double kResizeSettleSeconds = 0.15;

// Keys of the token dictionary. The presence of "dest" or "url" is what tells an inner link from
// an outer one in traverseLinkAtPoint.
const char* kTokenURL = "url";
const char* kTokenDest = "dest";
const char* kTokenPage = "page";
const char* kTokenText = "text";

// Accepts the two corners in either order: [300 700 100 650] gives x 100, y 650, width 200, height
// 50. Fewer than four entries, or one that is not a finite number, gives nothing and the link is
// skipped.
std::optional<pdf::Box> linkRect(const pdf::Object& annotation) {
    pdf::Object rect = annotation.get("Rect");
    if (rect.count() < 4) return std::nullopt;
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = rect.at(i).number();
        if (!n || !std::isfinite(*n)) return std::nullopt;
        v[i] = *n;
    }
    return pdf::Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
}

// The pointer form of any_cast gives null for an empty token or another type instead of throwing.
// The result points into the token and lasts no longer than its content.
const core::Dictionary* tokenDictionary(const std::any& token) { return std::any_cast<core::Dictionary>(&token); }

std::optional<std::string> tokenString(const std::any& token, const char* key) {
    const auto* dict = tokenDictionary(token);
    if (!dict) return std::nullopt;
    auto it = dict->find(key);
    if (it == dict->end() || !it->second.isString()) return std::nullopt;
    return it->second.string();
}

}  // namespace

FVPDFBookView::FVPDFBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content)
    : FVZoomingBookView(frame, content), pdf_(std::dynamic_pointer_cast<FVPDFBookContent>(content)) {
    if (!pdf_ || !pdf_->doc()) throw core::Exception(ContentException, "Cannot initialize view for: FVPDFBookContent");
    // A negative count becomes 0, and gotoPage then refuses every number.
    pageCount_ = static_cast<unsigned>(std::max(0, pdf_->doc()->pageCount()));
    setClipsToBounds(true);
    const ui::Rect b = bounds();
    const unsigned flexible = ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight;
    pageView_ = std::make_shared<FVPDFPageView>(b, this);
    pageView_->setAutoresizingMask(flexible);
    // Page 0 means that no page is shown yet; gotoPage reads it as a first load without a
    // direction.
    pageView_->setPage(0);
    addSubview(pageView_);
    offsetPageView_ = std::make_shared<FVPDFPageView>(b, this);
    offsetPageView_->setAutoresizingMask(flexible);
    offsetPageView_->setPage(0);
    offsetPageView_->setHidden(true);
    addSubview(offsetPageView_);
    imageView_ = std::make_shared<FVZoomableImageView>(b);
    imageView_->setAutoresizingMask(flexible);
    imageView_->setHidden(true);
    addSubview(imageView_);
    highlightView_ = std::make_shared<ui::View>(ui::Rect());
    // The highlight can cover the whole page, so it must not take the input meant for what lies
    // beneath.
    highlightView_->setUserInteractionEnabled(false);
    addSubview(highlightView_);
    textSearcher_ = std::make_shared<FVPDFBookSearcher>(pdf_);
    // Recorded so that a first layout at this same size does not schedule a redraw.
    laidOutSize_ = b.size;
    updateStyles();
}

FVPDFBookView::~FVPDFBookView() {
    if (resizeTimer_) resizeTimer_->invalidate();
    // The image view is shared and may outlive this view, so its action is taken off here.
    imageView_->setZoomCompleteAction(nullptr);
}

unsigned FVPDFBookView::capabilities() const {
    return FVBookViewCapabilityPageNumbers | FVBookViewCapabilityLivePositionControl |
           FVBookViewCapabilityNavigationPoints | FVBookViewCapabilitySearchResultContext | FVBookViewCapabilityZoom;
}

double FVPDFBookView::page() const { return pageView_->page(); }

// Spreads the pages evenly from 0 to 1: of 5 pages, page 3 is (3 - 1) / 4 = 0.5. A single page
// divides by 1 instead of 0, and page 0 is handled apart because the unsigned subtraction would
// wrap.
double FVPDFBookView::readPositionForPage(unsigned page) const {
    const double divisor = pageCount_ > 1 ? static_cast<double>(pageCount_ - 1) : 1.0;
    return page == 0 ? 0.0 : static_cast<double>(page - 1) / divisor;
}

unsigned FVPDFBookView::pageForReadPosition(double r) const {
    // Without pages the answer is 0, which gotoPage refuses; going on would wrap pageCount_ - 1.
    if (pageCount_ == 0) return 0;
    // Clamped before any conversion, so huge or infinite positions never reach an integer;
    // rounded, so a position written with six decimals comes back to its own page.
    if (std::isnan(r)) r = 0.0;
    r = std::min(std::max(r, 0.0), 1.0);
    // Page 2 of 4 is stored as 0.333333; times 3 that is 0.999999, which plain truncation would
    // turn into page 1. Adding 0.5 first gives 1.499999, hence 1, and so page 2.
    return static_cast<unsigned>(std::floor(r * (pageCount_ - 1) + 0.5)) + 1;
}

double FVPDFBookView::readPosition() const { return readPositionForPage(pageView_->page()); }

bool FVPDFBookView::readPositionVisible(double readPosition) const {
    // Compares pages, not positions: of 5 pages, everything from 0.375 up to but not including
    // 0.625 counts as page 3.
    return pageForReadPosition(readPosition) == pageView_->page();
}

std::optional<std::string> FVPDFBookView::bookmarkLocationForReadPosition(double readPosition) const {
    return core::formatDouble(readPosition, "%f");
}

double FVPDFBookView::readPositionForBookmarkLocation(const std::string& location) const {
    // Text that is no number reads as 0.0, the first page.
    return core::parseDouble(location).value_or(0.0);
}

bool FVPDFBookView::loadNextScreen() {
    const unsigned p = pageView_->page();
    if (p >= pageCount_) return false;
    return gotoPage(p + 1, true);
}

bool FVPDFBookView::loadPreviousScreen() {
    const unsigned p = pageView_->page();
    // Covers both the first page and the state before any page is shown.
    if (p < 2) return false;
    return gotoPage(p - 1, true);
}

// The first kind of target present decides, in the order navigation point, search result,
// annotation, page number, reading position. A negative destination becomes 0 and makes the call
// fail; it does not fall through to the next kind.
bool FVPDFBookView::loadBookTargetPosition(const FVBookTargetPosition& target) {
    if (auto point = std::dynamic_pointer_cast<FVPDFBookNavigationPoint>(target.navigationPoint()))
        return gotoPage(static_cast<unsigned>(std::max(0, point->dest())), true);
    if (auto result = std::dynamic_pointer_cast<FVPDFBookSearchResult>(target.searchResult()))
        return gotoPage(static_cast<unsigned>(std::max(0, result->page())), true);
    if (target.annotation())
        return gotoPage(pageForReadPosition(readPositionForBookmarkLocation(target.annotation()->location())), true);
    const double page = target.page();
    // The range is checked while the page is still a double, so a NaN or an oversized value falls
    // through to the reading position before any cast.
    if (page >= 1 && page <= pageCount_) return gotoPage(static_cast<unsigned>(page), true);
    return gotoPage(pageForReadPosition(target.readPosition()), true);
}

// The position is ignored because pages do not reflow with the settings: the shown page stays and
// is redrawn, and the delegate hears of it as after a load.
void FVPDFBookView::reloadAtReadPosition(double) {
    updateStyles();
    pageView_->redraw();
    if (delegate()) delegate()->bookViewDidFinishLoad(*this);
}

std::shared_ptr<FVBookNavigationPoint> FVPDFBookView::navigationPoint() const {
    return pdf_->navigationPointForPage(static_cast<int>(pageView_->page()));
}

std::shared_ptr<FVBookNavigationPoint> FVPDFBookView::navigationPointForBookTargetPosition(
    const FVBookTargetPosition& target) const {
    if (auto point = FVBookView::navigationPointForBookTargetPosition(target)) return point;
    double page = target.page();
    // Written as a negated range so that a NaN page also falls back to the reading position.
    if (!(page >= 1 && page <= pageCount_)) page = pageForReadPosition(target.readPosition());
    return pdf_->navigationPointForPage(static_cast<int>(page));
}

// Refuses page 0 and pages past the end without changing anything. With notifyDelegate false the
// page changes with no slide and no delegate calls.
bool FVPDFBookView::gotoPage(unsigned page, bool notifyDelegate) {
    if (page == 0 || page > pageCount_) return false;
    page = std::clamp(page, 1u, pageCount_);
    const unsigned shown = pageView_->page();
    if (notifyDelegate) {
        const int direction = shown == 0 || page == shown ? 0 : page > shown ? 1 : -1;
        // Must come before setPage: it copies the picture of the page still on screen into the
        // neighbour view, and afterwards that picture would already be the new one.
        willLoadReadPosition(readPositionForPage(page), direction, false);
    }
    pageView_->setPage(page);
    if (auto text = pageText(page))
        gtk_accessible_update_property(GTK_ACCESSIBLE(widget()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text->c_str(),
                                       -1);
    if (notifyDelegate && delegate()) delegate()->bookViewDidFinishLoad(*this);
    return true;
}

bool FVPDFBookView::willLoadReadPosition(double readPosition, int direction, bool async) {
    const double duration =
        delegate() ? delegate()->bookViewWillLoadReadPosition(*this, readPosition, direction, async) : 0.0;
    // No delegate, a zero or negative duration and NaN all mean a change without a slide.
    if (!(duration > 0.0)) return false;
    // The neighbour keeps the old picture while the new page slides in over it.
    offsetPageView_->setPage(0);
    offsetPageView_->setImage(pageView_->image());
    // The slide may finish after the view is gone, so its callback holds a weak reference.
    std::weak_ptr<FVPDFBookView> weak = std::static_pointer_cast<FVPDFBookView>(shared_from_this());
    FVPageSlide::slide(*pageView_, *offsetPageView_, bounds(), direction, duration, [weak] {
        if (auto self = weak.lock()) self->willLoadAnimationDidFinish();
    });
    return true;
}

// Puts both views back in their resting state: the neighbour empty and hidden, the page view
// filling the bounds.
void FVPDFBookView::willLoadAnimationDidFinish() {
    offsetPageView_->setPage(0);
    offsetPageView_->setHidden(true);
    pageView_->setFrame(bounds());
}

// Gives the enlargement for a rectangle larger than the page, and 1 otherwise. A 600 by 800 page
// in 1200 by 1200 gets min(2, 1.5) = 1.5; in 1200 by 400 the minimum is 0.5 and is raised to 1. An
// empty trim box also gives 1, which avoids dividing by zero.
double FVPDFBookView::pageScale(const pdf::Page& page, const ui::Rect& rect) {
    const ui::Size box = page.rotatedSize(page.trimBox());
    if (box.width <= 0 || box.height <= 0) return 1.0;
    if (rect.width() > box.width || rect.height() > box.height)
        return std::max(1.0, std::min(rect.width() / box.width, rect.height() / box.height));
    return 1.0;
}

pdf::Transform FVPDFBookView::pageTransform(const pdf::Page& page, const ui::Rect& rect) const {
    const double s = pageScale(page, rect);
    // The page is fitted into the rectangle divided by s, and the result is multiplied by s again.
    // drawPage applies the same scale and offset to its context; the two must agree, or link
    // rectangles would drift away from the drawn links.
    pdf::Transform t = page.drawingTransform(page.trimBox(), ui::Rect(0, 0, rect.width() / s, rect.height() / s));
    return {t.a * s, t.b * s, t.c * s, t.d * s, t.tx * s + rect.x(), t.ty * s + rect.y()};
}

void FVPDFBookView::drawPage(gfx::BitmapContext& context, unsigned number, const ui::Rect& rect) const {
    auto page = pdf_->doc()->page(static_cast<int>(number));
    if (!page) return;
    // When inverting, the whole rectangle is painted white first, so the margins around the page
    // turn black together with the paper.
    const bool invert = FolivoDefaults::sharedDefaults().invertTheme();
    context.saveGState();
    // PDF pages leave their paper unpainted: it is white, whatever the reader's background.
    if (invert)
        context.fillRect(rect, gfx::Color::white());
    else
        context.fillRect(pageTransform(*page, rect).apply(page->trimBox()), gfx::Color::white());
    const double s = pageScale(*page, rect);
    context.translate(rect.x(), rect.y());
    context.scale(s, s);
    page->draw(context.cairo(), page->trimBox(), ui::Rect(0, 0, rect.width() / s, rect.height() / s));
    context.restoreGState();
    // Difference against white gives 1 - c for each colour channel, so 0.2 becomes 0.8. It runs
    // after the restore because rect is in unscaled coordinates.
    if (invert) {
        // White paper turns black and black text white.
        context.saveGState();
        context.setBlendMode(gfx::BlendMode::Difference);
        context.fillRect(rect, gfx::Color::white());
        context.restoreGState();
    }
}

std::optional<FVPDFBookView::Link> FVPDFBookView::linkAtPoint(ui::Point point) const {
    auto page = pdf_->doc()->page(static_cast<int>(pageView_->page()));
    if (!page) return std::nullopt;
    const pdf::Object annots = page->dictionary().get("Annots");
    const std::size_t count = annots.count();
    const pdf::Transform toView = pageTransform(*page, bounds());
    // All links are tried at one tolerance before the next, so an exact hit on one link wins over
    // a near miss on another that comes earlier in the list.
    for (double tolerance : kHitTolerances) {
        for (std::size_t i = 0; i < count; ++i) {
            const pdf::Object annotation = annots.at(i);
            if (annotation.get("Subtype").name() != "Link") continue;
            auto box = linkRect(annotation);
            if (!box) continue;
            Link link;
            const pdf::Object action = annotation.get("A");
            const std::optional<std::string> kind = action.get("S").name();
            if (kind == "GoTo") {
                const pdf::Object dest = action.get("D");
                link.internal = true;
                link.text = dest.name().value_or(dest.string().value_or(std::string()));
                link.page = pdf_->pageForDestination(dest);
            } else if (auto url = kind ? action.get(*kind).textString() : std::nullopt) {
                // The action's own key holds its address (a URI action's "URI").
                link.text = *url;
            } else {
                // Reached when there is no action, or one without text under its own key. A link
                // with no destination either leads nowhere and is passed over.
                const pdf::Object dest = annotation.get("Dest");
                if (dest.isNull()) continue;
                link.internal = true;
                link.text = dest.name().value_or(dest.string().value_or(std::string()));
                link.page = pdf_->pageForDestination(dest);
            }
            // Link rectangles are in page coordinates and the point is in view coordinates, so the
            // box is converted before the two are compared.
            ui::Rect r = toView.apply(*box);
            r = r.insetBy(-tolerance * r.width() / 2, -tolerance * r.height() / 2);
            if (r.contains(point)) {
                link.rect = r;
                return link;
            }
        }
    }
    return std::nullopt;
}

// Finds what lies under the point and describes it in the token, whether on is set or not; on
// decides only if the highlight is placed or cleared. A link takes precedence over the text of the
// page.
int FVPDFBookView::highlight(bool on, ui::Point point, std::any* token) {
    // Cleared first, so a result of None does not leave the caller with an earlier token.
    if (token) token->reset();
    if (!on) highlightView_->setFrame(ui::Rect());
    const unsigned shown = pageView_->page();
    if (shown == 0 || !pdf_->doc()->page(static_cast<int>(shown))) return FVBookViewObjectNone;
    if (auto link = linkAtPoint(point)) {
        core::Dictionary dict;
        if (link->internal) {
            dict[kTokenDest] = core::Value(link->text);
            // Stored with the name so that following the link need not resolve the destination
            // again.
            dict[kTokenPage] = core::Value(static_cast<std::int64_t>(link->page));
        } else {
            dict[kTokenURL] = core::Value(link->text);
        }
        if (token) *token = dict;
        if (on) highlightView_->setFrame(link->rect);
        return FVBookViewObjectLink;
    }
    auto text = pageText(shown);
    if (!text || text->empty()) return FVBookViewObjectNone;
    if (token) *token = core::Dictionary{{kTokenText, core::Value(*text)}};
    // Text is known per page and not per word, so the highlight covers the whole page.
    if (on) highlightView_->setFrame(pageView_->frame());
    return FVBookViewObjectText;
}

// Works from the token alone and ignores the point. An inner link is followed here if the delegate
// agrees.
void FVPDFBookView::traverseLinkAtPoint(ui::Point, const std::any& token) {
    if (auto dest = tokenString(token, kTokenDest)) {
        // A place inside this book: its own file, the destination escaped as the fragment, so
        // a destination named like an address ("http:x") is never taken for one.
        gchar* escaped = g_uri_escape_string(dest->c_str(), nullptr, FALSE);
        auto file = net::URL::fileURLWithPath(pdf_->path());
        std::optional<net::URL> url =
            file ? net::URL::withString(file->absoluteString() + "#" + escaped) : std::nullopt;
        g_free(escaped);
        if (!delegate() || !delegate()->bookViewShouldTraverseLink(*this, url)) return;
        int page = -1;
        if (const auto* dict = tokenDictionary(token))
            if (auto it = dict->find(kTokenPage); it != dict->end() && it->second.isInteger())
                page = static_cast<int>(it->second.integer());
        // A token without a usable page number is resolved by the destination's name instead.
        if (page < 0) page = pdf_->pageForDestinationName(*dest);
        // -1 (no such destination) never reaches the unsigned page number.
        if (page > 0) gotoPage(static_cast<unsigned>(page), true);
    } else if (auto address = tokenString(token, kTokenURL)) {
        // The answer is not used: this view opens no outside address itself and leaves that to the
        // delegate.
        if (delegate()) delegate()->bookViewShouldTraverseLink(*this, net::URL::withString(*address));
    }
}

std::optional<std::string> FVPDFBookView::textAtPoint(ui::Point, const std::any& token, bool*, core::Range*) {
    // The token of a link holds no text and so gives nothing; without a dictionary token the
    // answer is the text of the shown page.
    if (tokenDictionary(token)) return tokenString(token, kTokenText);
    return pageText(pageView_->page());
}

std::optional<std::string> FVPDFBookView::annotationLocationForRange(core::Range, const std::string&, const std::any&) {
    // Written like a bookmark location, so loadBookTargetPosition can read it back; it marks the
    // page and not the range within it.
    return core::formatDouble(readPosition(), "%f");
}

// Follows a drag: a negative dx uncovers the next page and a positive one the previous. Returns
// false where there is no page on that side.
bool FVPDFBookView::offsetScreen(double dx) {
    const unsigned p = pageView_->page();
    if ((dx < 0 && p >= pageCount_) || (dx > 0 && p <= 1)) return false;
    FVPageSlide::drag(*pageView_, *offsetPageView_, bounds(), dx);
    // An offset of 0 ends the drag, so the neighbour is emptied and hidden again.
    if (dx == 0) {
        offsetPageView_->setPage(0);
        offsetPageView_->setHidden(true);
        return true;
    }
    offsetPageView_->setPage(dx < 0 ? p + 1 : p - 1);
    offsetPageView_->setHidden(false);
    return true;
}

// A non-empty action starts zooming and an empty one ends it. While zooming, the page is a picture
// drawn once at the larger size and shown in place of the page view.
void FVPDFBookView::setZoomCompleteTarget(std::function<void(FVBookView&)> action) {
    zoomComplete_ = std::move(action);
    if (zoomComplete_) {
        const ui::Size size = bounds().size;
        double factor = std::min(imageView_->maximumZoomScale, 10.0);
        // A large window times the zoom would be a huge picture: capped in pixels.
        if (size.width > 0 && size.height > 0)
            factor = std::min(factor, std::sqrt(kMaximumZoomPixels / (size.width * size.height)));
        // Keeps the longer side at about one pixel or more, however small the earlier limits make
        // the factor.
        factor = std::max(factor, 1.0 / std::max(1.0, std::max(size.width, size.height)));
        const ui::Rect rect(0, 0, std::floor(size.width * factor), std::floor(size.height * factor));
        gfx::BitmapContext context(static_cast<int>(rect.width()), static_cast<int>(rect.height()));
        drawPage(context, pageView_->page(), rect);
        imageView_->setImage(context.takeImage());
        imageView_->setHidden(false);
        pageView_->setHidden(true);
        std::weak_ptr<FVPDFBookView> weak = std::static_pointer_cast<FVPDFBookView>(shared_from_this());
        imageView_->setZoomCompleteAction([weak](FVZoomableImageView&) {
            auto self = weak.lock();
            // Looks the action up when the zoom ends, so one set in the meantime is the one that
            // runs.
            if (self && self->zoomComplete_) self->zoomComplete_(*self);
        });
    } else {
        imageView_->setImage({});
        imageView_->setHidden(true);
        pageView_->setHidden(false);
        imageView_->setZoomCompleteAction(nullptr);
    }
    setNeedsDisplay();
}

gfx::Color FVPDFBookView::highlightColor() const {
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    const bool invert = defaults.invertTheme();
    const std::string text =
        (invert ? defaults.inverseForegroundColorName() : defaults.foregroundColorName()).value_or("");
    // The lightness of the text colour picks the highlight, not the invert setting itself, so a
    // light text colour in the normal theme also gets the inverse highlight.
    const bool light = FVColorAdditions::isLightColorHexString(text);
    const std::string name =
        (light ? defaults.inverseHighlightColorName() : defaults.highlightColorName()).value_or("");
    auto paint = FVColorAdditions::colorWithDefaultsString(name);
    // Yellow stands in when the setting is missing or cannot be read as a colour. The alpha of 0.5
    // below keeps the page visible through it.
    gfx::Color color = paint ? paint->color : gfx::Color::rgba(1.0, 1.0, 0.0);
    return color.withAlpha(0.5);
}

void FVPDFBookView::updateStyles() { highlightView_->setBackgroundColor(highlightColor()); }

std::string FVPDFBookView::accessibilityValue() {
    std::string value;
    // Starts at page 1 when none is shown yet. The text of every page to the end of the book is
    // joined, so early in a long book the call costs the most.
    for (unsigned p = std::max(1u, pageView_->page()); p <= pageCount_; ++p) value += pageText(p).value_or("") + " ";
    return value;
}

std::optional<std::string> FVPDFBookView::pageText(unsigned page) const {
    // Checked here so that callers may pass page 0 before the first load.
    if (page == 0 || page > pageCount_) return std::nullopt;
    return textSearcher_->textForPage(pdf_->doc()->pageObject(static_cast<int>(page)));
}

void FVPDFBookView::layoutSubviews() {
    FVBookView::layoutSubviews();
    const ui::Size size = bounds().size;
    // Layout passes that leave the size alone must not restart the timer, or they would keep
    // putting the redraw off.
    if (size == laidOutSize_) return;
    laidOutSize_ = size;
    // Drawn again once the size has settled, not at every step of a window drag.
    const unsigned generation = ++resizeGeneration_;
    std::weak_ptr<FVPDFBookView> weak = std::static_pointer_cast<FVPDFBookView>(shared_from_this());
    if (resizeTimer_) resizeTimer_->invalidate();
    // Each new size replaces the timer: with steps 0.05 seconds apart nothing is redrawn until
    // 0.15 seconds after the last one.
    resizeTimer_ = core::Timer::scheduled(kResizeSettleSeconds, false, [weak, generation](core::Timer&) {
        auto self = weak.lock();
        // The generation turns away a callback that belongs to an earlier size.
        if (!self || self->resizeGeneration_ != generation) return;
        // A page already drawn at the final size, for instance by a page turn in between, is not
        // drawn again.
        if (self->pageView_->drawnSize() != self->bounds().size) self->pageView_->redraw();
    });
}
