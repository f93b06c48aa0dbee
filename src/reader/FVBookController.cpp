#include "FVBookController.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "FVAuthenticationChallenge.h"
#include "FVAuthenticationManager.h"
#include "FVBookContent.h"
#include "FVBookControls.h"
#include "FVBookExploder.h"
#include "FVBookInput.h"
#include "FVBookNavigationPoint.h"
#include "FVBookOpening.h"
#include "FVBookPanels.h"
#include "FVBookPositionHUDView.h"
#include "FVBookScreenView.h"
#include "FVBookSearcher.h"
#include "FVBookSizer.h"
#include "FVBookToolbar.h"
#include "FVBookToolbarActionsController.h"
#include "FVBookTouchZonesView.h"
#include "FVBookTranslator.h"
#include "FVBookmark.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVColorAdditions.h"
#include "FVDownloadsController.h"
#include "FVLibrary.h"
#include "FVPageSide.h"
#include "FVProgressBarView.h"
#include "FVRadialGradientView.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "FVWebBrowserController.h"
#include "FVZoomableImageView.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dates.h"
#include "platform/core/Paths.h"
#include "platform/core/WaitScope.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Interface.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/WebView.h"

namespace {

// How near a cached screen picture's read position must lie to count as the same screen.
constexpr double kScreenImagePositionTolerance = 0.00001;
// Pictures of the screen taken one after another until two agree.
constexpr int kScreenImageTries = 4;
// Rounds of such pictures before the screen image is left to the next change.
constexpr int kScreenImageAttempts = 10;
// Without a turn effect only the next save wants the picture: it is taken once the page has
// rested this long, so that quick turns take none and a save finds it ready.
constexpr double kRestingScreenImageDelay = 0.5;

// Whether two pictures of the screen have one size and equal pixels.
bool equalPixels(const gfx::Image& a, const gfx::Image& b) {
    if (a.sameAs(b)) return true;
    if (!a || !b || a.width() != b.width() || a.height() != b.height()) return false;
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    const unsigned char* pa = cairo_image_surface_get_data(sa);
    const unsigned char* pb = cairo_image_surface_get_data(sb);
    const int strideA = cairo_image_surface_get_stride(sa), strideB = cairo_image_surface_get_stride(sb);
    const std::size_t row = static_cast<std::size_t>(a.width()) * 4;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(pa + static_cast<std::ptrdiff_t>(y) * strideA, pb + static_cast<std::ptrdiff_t>(y) * strideB,
                        row) != 0)
            return false;
    return true;
}
constexpr double kProgressStep = 0.2;
constexpr double kProgressThreshold = 3.0;
constexpr double kPostDeleteDelay = 2.5;
constexpr double kReenableInputDelay = 1.0;
constexpr double kHideOnAppearDelay = 1.2;
constexpr double kReloadDelay = 0.2;
constexpr double kBarHeight = 44.0;
constexpr double kPositionBarHeight = 44.0;
constexpr double kStatusGap = 10.0;
constexpr double kLinkGap = 5.0;
constexpr double kLinkTapMargin = 10.0;

FVLibrary* library() { return FVLibrary::sharedLibrary(); }
FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

std::shared_ptr<ui::Label> makeLabel(double size, bool bold, const gfx::Color& color) {
    auto label = std::make_shared<ui::Label>();
    label->setFontSize(size);
    label->setBold(bold);
    label->setTextColor(color);
    label->setTextAlignment(ui::TextAlignment::Center);
    return label;
}

// The page background: a plain colour, or a texture named by the colour setting, repeated.
class PageBackgroundView : public ui::View {
public:
    using ui::View::View;
    void setPattern(const gfx::Image& pattern) {
        pattern_ = pattern;
        setNeedsDisplay();
    }
    const gfx::Image& pattern() const { return pattern_; }
    void drawRect(cairo_t* cr, const ui::Rect&) override {
        if (!pattern_) return;
        gfx::Paint::withPattern(pattern_).setSource(cr);
        cairo_paint(cr);
    }

private:
    gfx::Image pattern_;
};

// The reader's root view tells when its size changed (the window was resized).
class ReaderRootView : public ui::View {
public:
    using ui::View::View;
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};

void buildReaderInterface(FVBookController& owner) {
    auto& o = owner.outlets();
    const ui::Rect area = ui::Screen::mainBounds();
    const double w = area.width(), h = area.height();
    constexpr unsigned fill = ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight;

    auto root = std::make_shared<ReaderRootView>(ui::Rect{0, 0, w, h});
    root->setAutoresizingMask(fill);
    root->setBackgroundColor(gfx::Color::black());
    root->setClipsToBounds(true);

    // The page container: background, background picture, (the page view), progress line.
    o.bookContainerView = std::make_shared<ui::View>(ui::Rect{0, 0, w, h});
    o.bookContainerView->setAutoresizingMask(fill);
    o.bookContainerView->setClipsToBounds(true);
    o.bookBackgroundView = std::make_shared<PageBackgroundView>(ui::Rect{0, 0, w, h});
    o.bookBackgroundView->setAutoresizingMask(fill);
    o.bookBackgroundImageView = std::make_shared<ui::ImageView>(ui::Rect{0, 0, w, h});
    o.bookBackgroundImageView->setAutoresizingMask(fill);
    o.bookBackgroundImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    o.bookBackgroundImageView->setHidden(true);
    o.bookPositionView = std::make_shared<FVProgressBarView>(ui::Rect{0, h - 3, w, 3});
    o.bookPositionView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
    o.bookPositionView->setProgressColor(gfx::Color::rgba(0.3, 0.3, 0.3, 0.5));
    o.bookPositionView->setHidden(true);
    o.bookContainerView->addSubview(o.bookBackgroundView);
    o.bookContainerView->addSubview(o.bookBackgroundImageView);
    o.bookContainerView->addSubview(o.bookPositionView);
    root->addSubview(o.bookContainerView);

    o.bookSnapshotView = std::make_shared<FVBookScreenView>(ui::Rect{0, 0, w, h});
    o.bookSnapshotView->setAutoresizingMask(fill);
    o.bookSnapshotView->setHidden(true);
    o.bookSnapshotView->setUserInteractionEnabled(false);
    root->addSubview(o.bookSnapshotView);

    o.dimView = std::make_shared<ui::View>(ui::Rect{0, 0, w, h});
    o.dimView->setAutoresizingMask(fill);
    o.dimView->setBackgroundColor(gfx::Color::black());
    o.dimView->setAlpha(0.0);
    o.dimView->setHidden(true);
    o.dimView->setUserInteractionEnabled(false);
    root->addSubview(o.dimView);

    // The bookmark ribbon stands above the dimming, below the splash and the gestures.
    o.bookmarkView = std::make_shared<ui::ImageView>(ui::Rect{w - 50, 0, 30, 60});
    o.bookmarkView->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin);
    o.bookmarkView->setBackgroundColor(gfx::Color::rgba(0.75, 0.1, 0.1));
    o.bookmarkView->setHidden(true);
    o.bookmarkView->setUserInteractionEnabled(false);
    root->addSubview(o.bookmarkView);

    o.splashImageView = std::make_shared<ui::ImageView>(ui::Rect{0, 0, w, h});
    o.splashImageView->setAutoresizingMask(fill);
    o.splashImageView->setContentMode(ui::ContentMode::ScaleToFill);
    o.splashImageView->setHidden(true);
    o.splashImageView->setUserInteractionEnabled(false);
    o.splashInactiveView = std::make_shared<FVRadialGradientView>(ui::Rect{0, 0, w, h});
    o.splashInactiveView->setAutoresizingMask(fill);
    o.splashInactiveView->setInnerColor(gfx::Color::rgba(0, 0, 0, 0.0));
    o.splashInactiveView->setOuterColor(gfx::Color::rgba(0, 0, 0, 0.35));
    o.splashInactiveView->setHidden(true);
    o.splashImageView->addSubview(o.splashInactiveView);
    root->addSubview(o.splashImageView);

    o.gestureView = std::make_shared<FVGestureView>(ui::Rect{0, 0, w, h});
    o.gestureView->setAutoresizingMask(fill);
    root->addSubview(o.gestureView);

    // The controls, over a shade that darkens the page's edges while they show.
    o.controlOverlayView = std::make_shared<FVRadialGradientView>(ui::Rect{0, 0, w, h});
    o.controlOverlayView->setAutoresizingMask(fill);
    o.controlOverlayView->setUserInteractionEnabled(false);
    root->addSubview(o.controlOverlayView);
    const gfx::Color barColor = gfx::Color::rgba(0.12, 0.12, 0.12, 0.88);
    o.topBarView = std::make_shared<ui::View>(ui::Rect{0, 0, w, kBarHeight});
    o.topBarView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin);
    o.topBarView->setBackgroundColor(barColor);
    o.closeButton = std::make_shared<ui::Button>(ui::Rect{8, 6, 90, 32});
    o.closeButton->setTitle(core::L("Library"));
    o.titleLabel = makeLabel(16, true, gfx::Color::white());
    o.authorLabel = makeLabel(12, false, gfx::Color::rgba(0.8, 0.8, 0.8));
    o.infoButton = std::make_shared<ui::Button>(ui::Rect{w - 98, 6, 90, 32});
    o.infoButton->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin);
    o.infoButton->setTitle(core::L("Info"));
    o.infoButton->setHidden(true);
    o.topBarView->addSubview(o.closeButton);
    o.topBarView->addSubview(o.infoButton);
    o.topBarView->addSubview(o.titleLabel);
    o.topBarView->addSubview(o.authorLabel);
    root->addSubview(o.topBarView);

    o.bottomBarView = std::make_shared<ui::View>(
        ui::Rect{0, h - kBarHeight - kPositionBarHeight, w, kBarHeight + kPositionBarHeight});
    o.bottomBarView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
    o.bottomBarView->setBackgroundColor(barColor);
    o.positionBarView = std::make_shared<ui::View>(ui::Rect{0, 0, w, kPositionBarHeight});
    o.positionBarView->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    o.backButton = std::make_shared<ui::Button>(ui::Rect{8, 6, 44, 32});
    o.backButton->setTitle("\u2039");
    o.forwardButton = std::make_shared<ui::Button>(ui::Rect{w - 52, 6, 44, 32});
    o.forwardButton->setTitle("\u203A");
    o.forwardButton->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin);
    o.positionControl = std::make_shared<ui::Slider>(ui::Rect{64, 7, w - 128, 30});
    o.positionControl->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    o.positionBarView->addSubview(o.backButton);
    o.positionBarView->addSubview(o.positionControl);
    o.positionBarView->addSubview(o.forwardButton);
    o.bookToolbar = std::make_shared<FVBookToolbar>(ui::Rect{0, kPositionBarHeight, w, kBarHeight});
    o.bookToolbar->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    o.bookToolbar->setTintColor(barColor);
    o.resizeToolbar = std::make_shared<ui::Toolbar>(ui::Rect{0, kPositionBarHeight, w, kBarHeight});
    o.resizeToolbar->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    o.resizeToolbar->setHidden(true);
    o.bottomBarView->addSubview(o.positionBarView);
    o.bottomBarView->addSubview(o.bookToolbar);
    o.bottomBarView->addSubview(o.resizeToolbar);
    root->addSubview(o.bottomBarView);

    // The position display, centred between the bars.
    o.positionHUDView = FVBookPositionHUDView::loadFromInterface();
    const ui::Rect hud = o.positionHUDView->frame();
    o.positionHUDView->setFrame(
        {std::floor((w - hud.width()) / 2), std::floor((h - hud.height()) / 2), hud.width(), hud.height()});
    o.positionHUDView->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                           ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    o.positionHUDView->setUserInteractionEnabled(false);
    root->addSubview(o.positionHUDView);

    // The status area.
    o.statusLabelView = std::make_shared<FVRadialGradientView>(ui::Rect{0, 0, w, h});
    o.statusLabelView->setAutoresizingMask(fill);
    o.statusLabelView->setUserInteractionEnabled(false);
    o.statusLabelView->setHidden(true);
    o.statusLabelView->setAlpha(0.0);
    o.statusLabel = makeLabel(15, false, gfx::Color::black());
    o.linkLabel = makeLabel(15, false, gfx::Color::black());
    o.statusLabelView->addSubview(o.statusLabel);
    o.statusLabelView->addSubview(o.linkLabel);
    root->addSubview(o.statusLabelView);
    o.loadIndicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    o.loadIndicator->setFrame({(w - 37) / 2, (h - 37) / 2, 37, 37});
    o.loadIndicator->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                         ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    o.loadIndicator->setUserInteractionEnabled(false);
    root->addSubview(o.loadIndicator);
    o.loadProgressView = std::make_shared<FVProgressBarView>(ui::Rect{(w - 200) / 2, (h + 37) / 2 + 12, 200, 8});
    o.loadProgressView->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                            ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    o.loadProgressView->setProgressColor(gfx::Color::white(0.8));
    o.loadProgressView->setBackgroundColor(gfx::Color::white(0.25));
    o.loadProgressView->setHidden(true);
    root->addSubview(o.loadProgressView);

    owner.setView(root);
}

}  // namespace

// --- making and the shell's calls --------------------------------------------------------

FVBookController::FVBookController()
    : opening_(std::make_unique<FVBookOpening>(*this)),
      controls_(std::make_unique<FVBookControls>(*this)),
      panels_(std::make_unique<FVBookPanels>(*this)),
      input_(std::make_unique<FVBookInput>(*this)) {
    setTitle(core::L("Read"));
    // Shown before any book was given (the "Now Reading" tab after a start that restored
    // none), the reader says so.
    setStatusText(core::L("No Current Book"));
    deletedObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        FVLibrary::DeletedBookNotification, nullptr, [this](const core::Notification& n) { libraryDidDeleteBook(n); });
}

FVBookController::~FVBookController() {
    cancelTimers();
    for (auto* t : {&opening_->disableLoadTimer_, &reloadTimer_, &input_->reenableTimer_, &screenImageTimer_,
                    &rotationNoticeTimer_})
        if (*t) (*t)->invalidate();
    if (opening_->challenge_) FVAuthenticationManager::sharedManager().cancelChallenge(opening_->challenge_);
    if (opening_->translator_) opening_->translator_->cancelTranslate();
    if (opening_->sizer_) opening_->sizer_->cancelSize();
    if (opening_->exploder_) opening_->exploder_->cancelExplode();
    if (bookView_) {
        bookView_->setDelegate(nullptr);
        bookView_->stopLoading();
    }
    if (o_.gestureView) o_.gestureView->setDelegate(nullptr);
    if (idleInhibited_)
        if (auto* app = ui::Application::shared()) app->uninhibitIdle();
    if (book_ && library()) library()->setBookInUse(*book_, false);
}

std::weak_ptr<FVBookController> FVBookController::weakSelf() {
    auto self = weak_from_this().lock();
    return std::static_pointer_cast<FVBookController>(self);
}

std::shared_ptr<core::Timer> FVBookController::schedule(double seconds, bool repeats,
                                                        std::function<void(FVBookController&, core::Timer&)> fn,
                                                        core::Value userInfo) {
    auto weak = weakSelf();
    return core::Timer::scheduled(
        seconds, repeats,
        [weak, fn = std::move(fn)](core::Timer& timer) {
            if (auto self = weak.lock()) fn(*self, timer);
        },
        std::move(userInfo));
}

bool FVBookController::putOffWhileWaiting(std::function<void(FVBookController&)> change) {
    if (!core::WaitScope::active()) return false;
    auto weak = weakSelf();
    core::putOffUntilWaitsEnd([weak, change = std::move(change)] {
        if (auto self = weak.lock()) change(*self);
    });
    return true;
}

void FVBookController::setBook(std::shared_ptr<FVBook> book) {
    if (putOffWhileWaiting([book](FVBookController& self) { self.setBook(book); })) return;
    if (book_ == book || (book_ && book && book_->isEqual(*book))) return;
    // The panels over the page belong to the book that goes.
    FVViewControllerAdditions::dismissAllPopovers();
    if (book_ && library()) library()->setBookInUse(*book_, false);
    book_ = std::move(book);
    if (book_ && library()) library()->setBookInUse(*book_, true);
    bookmarks_->clear();
    if (book_ && library()) *bookmarks_ = library()->bookmarksInBook(*book_);
    input_->removedBookmarks_.clear();
    controls_->backStack_.clear();
    controls_->forwardStack_.clear();
    savedReadPosition_.reset();
    savedImage_.reset();
    savedImageWritten_ = false;
    opening_->loadBookContent();
    if (isViewLoaded()) opening_->loadBookView();
}

void FVBookController::dismissAction() {
    if (dismissAction_) dismissAction_(*this);
    if (panels_->postDeleteTimer_) panels_->postDeleteTimer_->invalidate();
    panels_->postDeleteTimer_.reset();
    if (!book_) setStatusText(core::L("No Current Book"));
}

void FVBookController::showError(const std::string& text) {
    // The text is shown as it stands: never read as a format.
    ui::AlertView::make(core::L("Error!"), text, nullptr, core::L("OK"), {})->show();
}

// --- the opening pipeline ------------------------------------------------------------------

bool FVBookController::loading() const { return opening_->loading(); }

void FVBookController::setLoading(bool on) { opening_->setLoading(on); }

// --- state the rooms keep, for the shell and tests ---

const std::vector<double>& FVBookController::backStack() const { return controls_->backStack_; }
const std::vector<double>& FVBookController::forwardStack() const { return controls_->forwardStack_; }
bool FVBookController::controlsVisible() const { return controls_->controlsVisible_; }
bool FVBookController::touchZonesVisible() const { return controls_->touchZonesVisible_; }
int FVBookController::sliding() const { return input_->sliding_; }
bool FVBookController::turning() const { return input_->turning_; }
const std::shared_ptr<ui::View>& FVBookController::resizeView() const { return input_->resizeView_; }
double FVBookController::pendingZoomScale() const { return input_->zoomScale_; }
double FVBookController::previewLayoutScale() const { return input_->previewBase_; }
double FVBookController::slideReleaseDuration() const { return input_->slideReleaseDuration_; }
const std::shared_ptr<ui::ViewController>& FVBookController::presentedController() const { return panels_->presented_; }
const std::shared_ptr<ui::ActionSheet>& FVBookController::shareSheet() const { return panels_->shareSheet_; }
const std::shared_ptr<ui::View>& FVBookController::detailView() const { return panels_->detailView_; }
const std::shared_ptr<ui::ActionSheet>& FVBookController::deleteSheet() const { return panels_->deleteSheet_; }
const std::shared_ptr<FVBookToolbarActionsController>& FVBookController::moreActionsController() const {
    return panels_->moreActions_;
}
const std::shared_ptr<core::Timer>& FVBookController::positionControlTimer() const {
    return controls_->positionControlTimer_;
}
const std::shared_ptr<core::Timer>& FVBookController::touchZoneTimer() const { return controls_->touchZoneTimer_; }
const std::shared_ptr<core::Timer>& FVBookController::postDeleteTimer() const { return panels_->postDeleteTimer_; }
const std::shared_ptr<FVAuthenticationChallenge>& FVBookController::challenge() const { return opening_->challenge_; }

// --- saving -----------------------------------------------------------------------------------

void FVBookController::recordBookAccess() {
    // Only a rendered, settled page says where the reader is: during a prompt, an expansion
    // or the first load there is nothing to write, and the stored location stays.
    if (!book_ || !bookView_ || !contentRendered_ || bookView_->loading() || !library()) return;
    library()->accessBook(book_, bookView_->bookmarkLocationForReadPosition(readPosition_),
                          controls_->bookPositionForSection(position_.section, position_.page, false));
}

std::optional<core::Data> FVBookController::saveBookLocation() {
    try {
        if (!book_ || !bookView_ || !contentRendered_ || bookView_->loading() || !library()) return std::nullopt;
        const bool withImage = !(searcher_ && bookView_->pageOfFirstSearchResult(searcher_) >= 0 &&
                                 searcher_->searchTerms() && !searcher_->searchTerms()->empty());
        auto image = withImage ? screenImageForReadPosition(readPosition_, true) : nullptr;
        if (image && !image->image()) image.reset();
        // Nothing changed since the last save of this opening: nothing to write. The saved
        // record is held weakly, so a new screen image never passes for a dropped one that
        // happened to sit at the same address.
        if (savedReadPosition_ && *savedReadPosition_ == readPosition_ && savedImage_.lock() == image &&
            (image || !savedImageWritten_))
            return std::nullopt;
        recordBookAccess();
        savedReadPosition_ = readPosition_;
        savedImage_ = image;
        savedImageWritten_ = image != nullptr;
        if (!image) return std::nullopt;
        core::Data png = image->image().pngData();
        library()->setSplashData(png, *book_);
        return png;
    } catch (...) {
        return std::nullopt;
    }
}

// --- status -----------------------------------------------------------------------------------

void FVBookController::setStatusText(const std::optional<std::string>& text, const std::optional<std::string>& link,
                                     std::function<void()> linkAction) {
    const bool had = (statusText_ && !statusText_->empty()) || (linkText_ && !linkText_->empty());
    statusText_ = text;
    linkText_ = link;
    linkAction_ = std::move(linkAction);
    if (!isViewLoaded()) return;
    o_.statusLabel->setText(statusText_.value_or(""));
    o_.linkLabel->setText(linkText_.value_or(""));
    layoutStatus();
    const bool has = (statusText_ && !statusText_->empty()) || (linkText_ && !linkText_->empty());
    if (has == had) return;
    auto area = o_.statusLabelView;
    if (has) {
        area->setHidden(false);
        ui::View::animate(FadeDuration, [&] { area->setAlpha(1.0); });
    } else {
        auto weak = weakSelf();
        ui::View::animate(
            FadeDuration, [&] { area->setAlpha(0.0); },
            [weak](bool) {
                auto self = weak.lock();
                if (self && (!self->statusText_ || self->statusText_->empty()) &&
                    (!self->linkText_ || self->linkText_->empty()))
                    self->o_.statusLabelView->setHidden(true);
            });
    }
}

void FVBookController::layoutStatus() {
    const ui::Rect b = o_.statusLabelView->bounds();
    const ui::Rect indicator = o_.loadIndicator->frame();
    ui::Size s = o_.statusLabel->sizeThatFits({b.width(), b.height()});
    ui::Size l = linkText_ && !linkText_->empty() ? o_.linkLabel->sizeThatFits({b.width(), b.height()}) : ui::Size{};
    const double height = std::max(s.height, l.height);
    const double y = indicator.y() - kStatusGap - height;
    if (l.width > 0) {
        double sw = std::floor(s.width), lw = std::floor(l.width);
        const double room = b.width() - 20.0 - kLinkGap;
        const double excess = sw + lw - room;
        if (excess > 0) {
            // Both give up room in proportion to their widths; the widths left are rounded down
            // so that the line never overruns its margins.
            const double total = sw + lw;
            sw = std::floor(sw - excess * sw / total);
            lw = std::floor(lw - excess * lw / total);
        }
        const double x = std::floor((b.width() - (sw + kLinkGap + lw)) / 2);
        o_.statusLabel->setFrame({x, y, sw, height});
        o_.linkLabel->setFrame({x + sw + kLinkGap, y, lw, height});
        o_.linkLabel->setHidden(false);
    } else {
        const double sw = std::min(std::floor(s.width), b.width() - 20.0);
        o_.statusLabel->setFrame({std::floor((b.width() - sw) / 2), y, sw, height});
        o_.linkLabel->setHidden(true);
    }
}

bool FVBookController::isLinkTap(ui::Point point) const {
    if (!linkText_ || linkText_->empty() || !linkAction_ || !isViewLoaded()) return false;
    const ui::Rect f = o_.linkLabel->frame();
    const ui::Rect grown{f.x() - kLinkTapMargin, f.y() - kLinkTapMargin, f.width() + 2 * kLinkTapMargin,
                         f.height() + 2 * kLinkTapMargin};
    return grown.contains(point);
}

// --- the page view's calls --------------------------------------------------------------------

void FVBookController::bookViewDidChangeHighlights(FVBookView& view) {
    if (&view != bookView_.get() || !contentRendered_) return;
    screenImagePortrait_.reset();
    screenImageLandscape_.reset();
    scheduleScreenImageCache();
}

void FVBookController::bookViewApproximatesLoadTime(FVBookView& view, double seconds) {
    if (&view != bookView_.get() || !isViewLoaded()) return;
    o_.loadProgressView->setHidden(true);
    if (loadProgressTimer_) loadProgressTimer_->invalidate();
    loadProgressTimer_.reset();
    if (seconds < kProgressThreshold) return;
    o_.loadProgressView->setProgress(0.0);
    o_.loadProgressView->setHidden(false);
    const double step = 1.0 / (seconds / kProgressStep);
    loadProgressTimer_ = schedule(
        kProgressStep, true,
        [](FVBookController& self, core::Timer& timer) {
            const double add = timer.userInfo().numberAsDouble();
            self.o_.loadProgressView->setProgress(std::min(1.0, self.o_.loadProgressView->progress() + add));
        },
        core::Value(step));
}

void FVBookController::bookViewDidFailLoadWithError(FVBookView& view, const core::Error&) {
    if (&view != bookView_.get() || !isViewLoaded()) return;
    screenShiftDirection_ = 0;
    opening_->setLoading(false);
}

double FVBookController::bookViewWillLoadReadPosition(FVBookView& view, double readPosition, int direction,
                                                      bool async) {
    if (&view != bookView_.get()) return 0.0;
    const bool moving = direction != 0 && (input_->sliding_ & 4) == 0;
    const bool slide = moving && defaults().pageEffect() == "Slide";
    if (async) {
        if (direction != 0 && contentRendered_ && !slide) {
            bookView_->setAlpha(0.0);
            ++pageChanges_;
        }
        if (contentRendered_) opening_->setLoadingReadPosition(readPosition);
    }
    if (slide) {
        const double duration = defaults().transitionDuration();
        if (duration > 0) {
            // Input waits while the view slides.
            input_->turning_ = true;
            o_.gestureView->setUserInteractionEnabled(false);
            schedule(duration, false,
                     [](FVBookController& self, core::Timer&) { self.input_->endSlideAnimation(true, 0); });
        }
        return duration;
    }
    if (moving) input_->animateScreenShiftForward(direction > 0);
    return 0.0;
}

void FVBookController::bookViewDidFinishLoad(FVBookView& view) {
    if (&view != bookView_.get()) return;
    const double oldReadPosition = readPosition_;
    position_.section = view.section();
    position_.page = view.page();
    position_.endPage = view.endPage();
    position_.pageCount = view.pageCount();
    position_.capabilities = view.capabilities();
    readPosition_ = view.readPosition();
    if (isViewLoaded()) {
        controls_->updatePositionIndicatorsForSection(position_.section, position_.page, false);
        if (readPosition_ == 0.0 && !contentRendered_) controls_->displayTouchZones();
        const bool fontScale = (position_.capabilities & FVBookViewCapabilityFontScale) != 0;
        for (int tag : {FontSizeUpTag, FontSizeDownTag})
            if (auto item = o_.bookToolbar->barButtonItemWithTag(tag)) item->setEnabled(fontScale);
        contentRendered_ = true;
        opening_->setLoading(false);
        if (std::exchange(hideControlsAfterFirstPage_, false)) scheduleHideControlsOnAppear();
    }
    auto oldImage = screenImageForReadPosition(oldReadPosition, false);
    const gfx::Image shownLeaving = std::exchange(shownLeavingImage_, {});
    if (screenShiftDirection_ < 0 && prevScreenImage_)
        updateOrientedScreenImage(std::make_shared<FVBookScreenImage>(prevScreenImage_, readPosition_));
    scheduleScreenImageCache();
    prevScreenImage_ = {};
    if (screenShiftDirection_ > 0) prevScreenImage_ = oldImage ? oldImage->image() : shownLeaving;
    screenShiftDirection_ = 0;
    reopenKeptZoom();
}

void FVBookController::reopenKeptZoom() {
    // A page reached from a zoomed one opens zoomed at the scale the zoom ended at; a zoom of
    // about 1 is none, and would only zoom in and straight out again.
    if (input_->zoomScale_ > 0.0 && !FVZoomableImageView::isAboutOne(input_->zoomScale_) && isViewLoaded() &&
        (position_.capabilities & FVBookViewCapabilityZoom) && !input_->resizeView_) {
        const double kept = input_->zoomScale_;
        input_->zoom(0.0);
        input_->setResizeZoomScale(1.0, false);
        input_->setResizeZoomScale(kept, true);
        o_.gestureView->setUserInteractionEnabled(false);
    }
    input_->zoomScale_ = 0.0;
}

bool FVBookController::bookViewShouldTraverseLink(FVBookView& view, const std::optional<net::URL>& url) {
    if (&view != bookView_.get()) return false;
    if (!url) return true;
    auto invalid = [] {
        ui::AlertView::make(core::L(InvalidLinkTitle), core::L(InvalidLinkMessage), nullptr, core::L("OK"), {})->show();
    };
    if (!url->isFileURL()) {
        if (auto bookURL =
                FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(url->absoluteString(), true)) {
            auto downloads = panels_->displayDownloads();
            if (!downloads) return false;
            downloads->downloadEntryWithURL(net::URL::withString(*bookURL), std::nullopt);
            return false;
        }
        if (url->scheme() == "mailto") {
            ui::Application::openURL(url->absoluteString());
            return false;
        }
        if (!url->isHTTP()) {
            // No other program is started for a link inside a book.
            invalid();
            return false;
        }
        if (FVStringAdditions::isMoviePath(url->path())) {
            playMovieAtURL(url->absoluteString());
            return false;
        }
        auto browser = std::make_shared<FVWebBrowserController>(*url);
        auto weak = weakSelf();
        browser->setBackAction([weak] {
            if (auto self = weak.lock()) self->panels_->dismissViewControllerAction();
        });
        // The browser pushes its downloads and shows its toolbar: it lives in a navigation controller.
        auto navigation = std::make_shared<ui::NavigationController>(browser);
        panels_->presented_ = navigation;
        presentModalViewController(navigation, true);
        return false;
    }
    const std::string folder = book_ && library() ? library()->optimizedPathForBook(*book_, false) : std::string();
    // A book that is one file (a PDF) links to places in that file.
    const std::string file = book_ && library() ? library()->pathForBook(*book_, false) : std::string();
    const bool ownFile = !file.empty() && url->decodedPath() == file;
    if (!ownFile && (folder.empty() || !core::Paths::isPathInsideFolder(url->path(), folder))) {
        invalid();
        return false;
    }
    if (FVStringAdditions::isMoviePath(url->path())) {
        playMovieAtURL(url->absoluteString());
        return false;
    }
    controls_->updateStacksForLinkTraversalFromReadPosition(readPosition_);
    controls_->setControlsVisible(false, true, true);
    return true;
}

// --- movies -----------------------------------------------------------------------------------

void FVBookController::playMovieAtURL(const std::string& url) {
    if (moviePlayer_) moviePlayer_->stop();
    o_.gestureView->setUserInteractionEnabled(false);
    moviePlayer_ = std::make_shared<media::MoviePlayer>(url);
    auto weak = weakSelf();
    movieObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        media::MoviePlayer::PlaybackDidFinishNotification, moviePlayer_.get(), [weak](const core::Notification&) {
            auto self = weak.lock();
            if (!self) return;
            self->movieObserver_.reset();
            if (self->moviePlayer_) self->moviePlayer_->view()->removeFromSuperview();
            self->moviePlayer_.reset();
            if (self->input_->reenableTimer_) self->input_->reenableTimer_->invalidate();
            self->input_->reenableTimer_ = self->schedule(kReenableInputDelay, false,
                                                          [](FVBookController& s, core::Timer&) { s.reenableInput(); });
        });
    auto movieView = moviePlayer_->view();
    movieView->setFrame(view()->bounds());
    view()->addSubview(movieView);
    moviePlayer_->play();
}

void FVBookController::reenableInput() {
    input_->reenableTimer_.reset();
    o_.gestureView->setUserInteractionEnabled(true);
    containerSizeChanged();
}

// --- back and forward -------------------------------------------------------------------------

void FVBookController::updateStacksForLinkTraversalFromReadPosition(double readPosition) {
    controls_->updateStacksForLinkTraversalFromReadPosition(readPosition);
}

void FVBookController::backAction() { controls_->backAction(); }
void FVBookController::forwardAction() { controls_->forwardAction(); }

// --- positions --------------------------------------------------------------------------------

void FVBookController::sectionSizesCalculated() { controls_->sectionSizesCalculated(); }

double FVBookController::bookPositionForSection(int section, double page, bool pageEnd) const {
    return controls_->bookPositionForSection(section, page, pageEnd);
}

std::optional<std::string> FVBookController::bookPositionStringForSection(int section, double page, bool round) const {
    return controls_->bookPositionStringForSection(section, page, round);
}

std::optional<std::string> FVBookController::sectionNameForSection(int section, double page, bool fromControl) const {
    return controls_->sectionNameForSection(section, page, fromControl);
}

void FVBookController::updatePositionIndicatorsForSection(int section, double page, bool fromControl) {
    controls_->updatePositionIndicatorsForSection(section, page, fromControl);
}

void FVBookController::getPositionControlSizeForCurrentSection(float& current, float& other) const {
    controls_->getPositionControlSizeForCurrentSection(current, other);
}

void FVBookController::updatePositionControlForSection(int section, double page) {
    controls_->updatePositionControlForSection(section, page);
}

void FVBookController::getPositionControlSection(int& section, double& page) const {
    controls_->getPositionControlSection(section, page);
}

void FVBookController::positionPreviewAction() { controls_->positionPreviewAction(); }

void FVBookController::positionAction() { controls_->positionAction(); }

void FVBookController::moveToPositionControlTimer(core::Timer& timer) { controls_->moveToPositionControlTimer(timer); }

bool FVBookController::pageProgressionIsRightToLeft() const {
    return content_ && content_->pageProgressionIsRightToLeft();
}

// --- screen images ----------------------------------------------------------------------------

int FVBookController::orientation() const {
    if (!isViewLoaded()) return ui::DeviceOrientationPortrait;
    const ui::Rect b = const_cast<FVBookController*>(this)->view()->bounds();
    return b.height() >= b.width() ? ui::DeviceOrientationPortrait : ui::DeviceOrientationLandscapeLeft;
}

std::shared_ptr<FVBookScreenImage> FVBookController::orientedScreenImage() const {
    return orientation() == ui::DeviceOrientationPortrait ? screenImagePortrait_ : screenImageLandscape_;
}

void FVBookController::updateOrientedScreenImage(std::shared_ptr<FVBookScreenImage> image) {
    if (!image || !image->image()) return;
    // The slot follows the picture's own shape, whatever the window's is now.
    auto& slot = image->image().width() > image->image().height() ? screenImageLandscape_ : screenImagePortrait_;
    if (slot && slot->time() > image->time()) return;
    slot = std::move(image);
}

bool FVBookController::screenImageShows(const FVBookScreenImage& image, double readPosition) const {
    if (!image.image() || std::abs(image.readPosition() - readPosition) > kScreenImagePositionTolerance) return false;
    // A picture from before the last change of looks shows the page as it no longer looks.
    const double styleChange = defaults().lastBookStyleChangeTime();
    if (styleChange != 0.0 && image.time() <= styleChange) return false;
    const ui::Rect b = o_.bookContainerView ? o_.bookContainerView->bounds() : ui::Rect{};
    return image.image().width() == std::lround(b.width()) && image.image().height() == std::lround(b.height());
}

std::shared_ptr<FVBookScreenImage> FVBookController::screenImageForReadPosition(double readPosition, bool create) {
    auto image = orientedScreenImage();
    if (image && screenImageShows(*image, readPosition)) return image;
    // Inside a wait for a page script's answer the page cannot be waited for again: a
    // picture taken then may still show the page before the last turn.
    if (!create || !pageSettled() || readPosition != readPosition_ || ui::WebView::isWaiting()) return nullptr;
    const unsigned changes = pageChanges_;
    core::keepUntilWaitsEnd(weak_from_this().lock());
    // The web process hands its frames to the window in its own time, and on a busy machine
    // a picture may still show the page before the turn: only a picture that the next one
    // repeats is taken as the page.
    gfx::Image shot = o_.bookContainerView->snapshotImage();
    for (int tries = 0; shot && tries < kScreenImageTries; ++tries) {
        gfx::Image again = o_.bookContainerView->snapshotImage();
        const bool same = equalPixels(again, shot);
        shot = std::move(again);
        if (same) break;
        if (tries + 1 == kScreenImageTries) shot = {};
    }
    // Rendering waits for the web view to draw, and the main loop runs meanwhile: the end of
    // a load held back by the minimum load time may have come and started the page's fade
    // in. A picture taken across such a change shows the page greyed, and would be shown
    // over the page at the next opening.
    if (!shot || changes != pageChanges_ || !pageSettled() || readPosition != readPosition_) return nullptr;
    auto made = std::make_shared<FVBookScreenImage>(shot, readPosition);
    updateOrientedScreenImage(made);
    return made;
}

void FVBookController::cacheScreenImage() { screenImageForReadPosition(readPosition_, true); }

void FVBookController::scheduleScreenImageCache(double delay, int attempt) {
    if (attempt == 0 && delay == 0.0 && !pageEffectIsTurn()) delay = kRestingScreenImageDelay;
    startScreenImageTimer(delay, attempt);
}

void FVBookController::startScreenImageTimer(double delay, int attempt) {
    screenImageAfterTurn_ = -1;
    if (screenImageTimer_) screenImageTimer_->invalidate();
    screenImageTimer_ = schedule(delay, false, [attempt](FVBookController& self, core::Timer&) {
        self.screenImageTimer_.reset();
        // Come due inside a wait for a page script: the page is pictured on a later turn.
        if (ui::WebView::isWaiting()) {
            self.startScreenImageTimer(0.01, attempt);
            return;
        }
        // Nor while a turn or slide runs: the pictures (each a wait for the page to draw) would
        // hold its frames back, and a turn's first frames are the ones a reader sees first. The
        // end of the turn takes the picture up again, as soon as it comes.
        if (self.input_->turning_) {
            self.screenImageAfterTurn_ = attempt;
            return;
        }
        // A settled page whose pictures did not agree yet is still reaching the window.
        if (!self.screenImageForReadPosition(self.readPosition_, true) && self.pageSettled() &&
            attempt + 1 < kScreenImageAttempts)
            self.startScreenImageTimer(0.1, attempt + 1);
    });
}

bool FVBookController::pageSettled() const {
    return isViewLoaded() && bookView_ && contentRendered_ && !opening_->loading() && !bookView_->loading() &&
           bookView_->alpha() == 1.0 && bookView_->presentationAlpha() == 1.0;
}

gfx::Image FVBookController::leavingScreenImage() {
    if (auto image = screenImageForReadPosition(readPosition_, true)) return image->image();
    // A page still fading in turns away as it looks now, but is not kept as the screen image.
    if (!bookView_ || !contentRendered_ || bookView_->loading()) return {};
    core::keepUntilWaitsEnd(weak_from_this().lock());
    return o_.bookContainerView->snapshotImage();
}

gfx::Image FVBookController::turningScreenImage() {
    shownLeavingImage_ = {};
    if (auto image = screenImageForReadPosition(readPosition_, false)) return image->image();
    if (!bookView_ || !contentRendered_ || bookView_->loading()) return {};
    // Kept for the turn's end, where it becomes the picture of the page left behind.
    shownLeavingImage_ = o_.bookContainerView->shownImage();
    return shownLeavingImage_;
}

gfx::Image FVBookController::previousScreenImage() {
    if (!bookView_ || !isViewLoaded()) return {};
    // Kept from the forward turn that left it, or from an earlier call on this screen: the page
    // is not moved again for it. That picture also serves at a section's first page, where the
    // page view cannot draw the previous section's last screen beside its own.
    if (prevScreenImage_) return prevScreenImage_;
    // Otherwise the page to the left, drawn beside this one: shifted by a page width and
    // rendered once, then kept until the screen changes.
    const double width = bookView_->bounds().width();
    core::keepUntilWaitsEnd(weak_from_this().lock());
    if (!bookView_->offsetScreen(width)) {
        // A page refusing the offset may still have moved by it.
        bookView_->offsetScreen(0.0);
        return {};
    }
    prevScreenImage_ = o_.bookContainerView->snapshotImage();
    bookView_->offsetScreen(0.0);
    return prevScreenImage_;
}

// --- controls ---------------------------------------------------------------------------------

void FVBookController::setControlsVisible(bool visible, bool hideStatusBar, bool animated) {
    controls_->setControlsVisible(visible, hideStatusBar, animated);
}

void FVBookController::displayTouchZones() { controls_->displayTouchZones(); }

void FVBookController::hideTouchZones() { controls_->hideTouchZones(); }

void FVBookController::updateAvailableControls() { controls_->updateAvailableControls(); }

void FVBookController::updateWindowTitle(bool reading) {
    ui::Window* window = isViewLoaded() ? view()->window() : nullptr;
    if (!window) return;
    // The desktop names a window after the document it shows.
    const bool named = reading && book_ && !book_->title().empty();
    window->setTitle(named ? book_->title() : std::string(ProgramTitle));
}

void FVBookController::updateTitleAuthorLabels() {
    if (!isViewLoaded()) return;
    if (visible_) updateWindowTitle(true);
    o_.titleLabel->setText(book_ ? book_->title() : std::string());
    o_.authorLabel->setText(book_ ? book_->author() : std::string());
    const double w = o_.topBarView->bounds().width();
    o_.titleLabel->setFrame({110, 2, std::max(0.0, w - 220), 22});
    o_.authorLabel->setFrame({110, 24, std::max(0.0, w - 220), 18});
}

namespace {
// A colour setting as a plain colour; a texture name or a damaged text gives the fallback.
gfx::Color colorSetting(const std::optional<std::string>& name, const gfx::Color& fallback) {
    return FVColorAdditions::colorWithHexString(name.value_or("")).value_or(fallback);
}
}  // namespace

void FVBookController::updateOverlayStyle() {
    if (!isViewLoaded()) return;
    const bool invert = defaults().invertTheme();
    const auto foregroundName = invert ? defaults().inverseForegroundColorName() : defaults().foregroundColorName();
    // One typeface in both themes.
    const auto face = defaults().fontFace().value_or("");
    const bool light = FVColorAdditions::isLightColorHexString(foregroundName.value_or(""));
    const gfx::Color foreground = colorSetting(foregroundName, light ? gfx::Color::white() : gfx::Color::black());
    const gfx::Color link =
        colorSetting(invert ? defaults().inverseLinkColorName() : defaults().linkColorName(), foreground);
    auto withAlpha = [](gfx::Color c, double a) {
        c.alpha = a;
        return c;
    };
    o_.bookPositionView->setBackgroundColor(withAlpha(foreground, 0.2));
    o_.bookPositionView->setProgressColor(withAlpha(foreground, 0.3));
    o_.bookPositionView->setHidden(!bookPositionAvailable());
    const float scale = defaults().fontScale();
    const double size = 15.0 * (scale > 0.0f ? scale : 1.0f);
    for (const auto& [label, color] : {std::pair{o_.statusLabel, foreground}, std::pair{o_.linkLabel, link}}) {
        label->setTextColor(color);
        label->setFontFamily(face);
        label->setFontSize(size);
    }
    layoutStatus();
    // Light text means a dark page: spinner, page back and control shade follow.
    o_.loadIndicator->setActivityIndicatorViewStyle(light ? ui::ActivityIndicatorViewStyle::White
                                                          : ui::ActivityIndicatorViewStyle::Gray);
    o_.bookSnapshotView->setDarkScreenColor(light);
    o_.controlOverlayView->setInnerColor(light ? gfx::Color::rgba(0.0, 0.0, 0.0, 0.3) : gfx::Color::clear());
}

void FVBookController::updateBackground() {
    if (!isViewLoaded()) return;
    const bool invert = defaults().invertTheme();
    auto* background = static_cast<PageBackgroundView*>(o_.bookBackgroundView.get());
    background->setBackgroundColor(gfx::Color::black());
    background->setPattern({});
    const auto paint = FVColorAdditions::colorWithDefaultsString(
        (invert ? defaults().inverseBackgroundColorName() : defaults().backgroundColorName()).value_or(""));
    if (paint && paint->isPattern()) {
        background->setPattern(paint->pattern);
        o_.bookSnapshotView->setScreenColor(gfx::Color::black());
    } else if (paint) {
        background->setBackgroundColor(paint->color);
        o_.bookSnapshotView->setScreenColor(paint->color);
    } else {
        o_.bookSnapshotView->setScreenColor(gfx::Color::black());
    }
    const std::string path = invert ? defaults().inverseBackgroundImagePath() : defaults().backgroundImagePath();
    const gfx::Image image = core::Paths::exists(path) ? gfx::Image::fromFile(path) : gfx::Image();
    o_.bookBackgroundImageView->setImage(image);
    o_.bookBackgroundImageView->setAlpha(invert ? defaults().inverseBackgroundImageOpacity()
                                                : defaults().backgroundImageOpacity());
    o_.bookBackgroundImageView->setHidden(!image);
}

void FVBookController::bookStyleDidChange() {
    updateOverlayStyle();
    updateBackground();
    reloadBookView();
}

void FVBookController::reloadBookView() {
    reloadTimer_.reset();
    if (putOffWhileWaiting([](FVBookController& self) { self.reloadBookView(); })) return;
    if (!bookView_ || !contentRendered_) return;
    // The screen picture's position when the page still shows it: the reload keeps the very
    // screen rather than the start of what the reader last reported.
    double at = readPosition_;
    if (auto image = orientedScreenImage(); image && bookView_->readPositionVisible(image->readPosition()))
        at = image->readPosition();
    screenImagePortrait_.reset();
    screenImageLandscape_.reset();
    prevScreenImage_ = {};
    shownLeavingImage_ = {};
    // A page that takes the new looks in place stays on the screen meanwhile: no loading
    // screen, no minimum load time, for the same place a reload reaches.
    if (!opening_->loading() && !bookView_->loading() && bookView_->restyleAtReadPosition(at)) return;
    opening_->setLoadingReadPosition(at);
    bookView_->reloadAtReadPosition(at);
}

void FVBookController::centerControls() { controls_->centerControls(); }

void FVBookController::containerSizeChanged() {
    const ui::Size size = view()->bounds().size;
    if (size.width == containerSize_.width && size.height == containerSize_.height) return;
    // A running turn or zoom keeps the page as it is: the change is taken up once the
    // touches are back and the zoom surface has gone.
    if (input_->turning_ || input_->resizeView_ || (o_.gestureView && !o_.gestureView->isUserInteractionEnabled()))
        return;
    controls_->centerControls();
    updateBackground();
    const bool first = containerSize_.width == 0 && containerSize_.height == 0;
    containerSize_ = size;
    if (first) return;
    scheduleReload();
}

void FVBookController::scheduleReload() {
    if (reloadTimer_) reloadTimer_->invalidate();
    reloadTimer_ = schedule(kReloadDelay, false, [](FVBookController& self, core::Timer&) { self.reloadBookView(); });
}

// --- view lifecycle ---------------------------------------------------------------------------

void FVBookController::loadView() {
    static const bool registered = [] {
        ui::registerInterface<FVBookController>(InterfaceName,
                                                [](FVBookController& owner) { buildReaderInterface(owner); });
        return true;
    }();
    (void)registered;
    ui::loadInterface(InterfaceName, *this);
}

void FVBookController::viewDidLoad() {
    auto weak = weakSelf();
    o_.gestureView->setDelegate(this);
    o_.closeButton->addAction([weak] {
        if (auto self = weak.lock()) self->dismissAction();
    });
    o_.infoButton->addAction([weak] {
        if (auto self = weak.lock()) self->panels_->infoAction();
    });
    o_.backButton->addAction([weak] {
        if (auto self = weak.lock()) self->controls_->backAction();
    });
    o_.forwardButton->addAction([weak] {
        if (auto self = weak.lock()) self->controls_->forwardAction();
    });
    o_.positionControl->addAction(
        [weak] {
            if (auto self = weak.lock()) self->controls_->positionPreviewAction();
        },
        ui::ControlEventValueChanged);
    o_.positionControl->addAction(
        [weak] {
            if (auto self = weak.lock()) self->controls_->positionAction();
        },
        ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside);
    registerCommands();
    editedObserver_ = core::NotificationCenter::defaultCenter().addObserver(FVLibrary::EditedBookNotification, nullptr,
                                                                            [weak](const core::Notification& n) {
                                                                                if (auto self = weak.lock())
                                                                                    self->libraryDidEditBook(n);
                                                                            });
    styleObserver_ = core::NotificationCenter::defaultCenter().addObserver(FolivoDefaults::ChangedBookStyleNotification,
                                                                           nullptr, [weak](const core::Notification&) {
                                                                               if (auto self = weak.lock())
                                                                                   self->bookStyleDidChange();
                                                                           });
    // Every settings change applies the hold duration again, whatever its key.
    defaultsObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        FolivoDefaults::ChangedNotification, nullptr, [weak](const core::Notification&) {
            if (auto self = weak.lock()) self->input_->applyHeldTapDuration();
        });
    input_->applyHeldTapDuration();
    o_.controlOverlayView->setInnerColor(gfx::Color::clear());
    o_.controlOverlayView->setOuterColor(gfx::Color::white(0.0, 0.7));
    o_.statusLabelView->setInnerColor(gfx::Color::clear());
    o_.statusLabelView->setOuterColor(gfx::Color::white(0.0, 0.7));
    if (auto* root = dynamic_cast<ReaderRootView*>(view().get()))
        root->onLayout = [weak] {
            if (auto self = weak.lock()) self->containerSizeChanged();
        };
    // A status given before the view was made (no book, a failed opening) comes in with it.
    auto text = std::exchange(statusText_, std::nullopt);
    auto link = std::exchange(linkText_, std::nullopt);
    setStatusText(text, link, std::move(linkAction_));
    containerSize_ = view()->bounds().size;
    opening_->loadBookView();
}

void FVBookController::viewWillAppear(bool) {
    visible_ = true;
    // Back on screen, the reader takes any shape again (the lock aside).
    lastOrientation_ = -1;
    containerSizeChanged();
    updateTitleAuthorLabels();
    controls_->setControlsVisible(true, false, false);
    input_->listenForKeys();
    if (!defaults().allowSleep() && !idleInhibited_)
        if (auto* app = ui::Application::shared()) {
            app->inhibitIdle(core::L("Reading"));
            idleInhibited_ = true;
        }
}

void FVBookController::viewDidAppear(bool) {
    visible_ = true;
    // Presented over the tabs, the view joins its window only after viewWillAppear.
    input_->listenForKeys();
    updateWindowTitle(true);
    if (opening_->challenge_ && opening_->challengePending_) {
        opening_->challengePending_ = false;
        FVAuthenticationManager::sharedManager().authenticateChallenge(opening_->challenge_);
    }
    controls_->centerControls();
    // The controls go a while after the first page shows, however long that page takes.
    if (contentRendered_)
        scheduleHideControlsOnAppear();
    else
        hideControlsAfterFirstPage_ = true;
}

void FVBookController::scheduleHideControlsOnAppear() {
    schedule(kHideOnAppearDelay, false, [](FVBookController& self, core::Timer&) {
        // Hiding closes every popover: a screen opened meanwhile stays open, and so do the controls.
        if (!FVViewControllerAdditions::allPopovers().empty()) return;
        if (self.visible_ && self.contentRendered_) self.controls_->setControlsVisible(false, true, true);
    });
}

void FVBookController::viewWillDisappear(bool) {
    recordBookAccess();
    // Covered by another screen, the reader keeps the shape it had.
    lastOrientation_ = interfaceOrientation();
    // A screen the reader presents (the More list, book information) still belongs to the book.
    if (!modalViewController()) updateWindowTitle(false);
    input_->keyToken_.reset();
    if (idleInhibited_)
        if (auto* app = ui::Application::shared()) app->uninhibitIdle();
    idleInhibited_ = false;
}

void FVBookController::viewDidDisappear(bool) {
    visible_ = false;
    hideControlsAfterFirstPage_ = false;
    lastOrientation_ = interfaceOrientation();
    controls_->setControlsVisible(true, false, false);
}

// --- library notifications --------------------------------------------------------------------

namespace {
std::shared_ptr<FVBook> bookOf(const core::Notification& n) {
    if (auto* book = std::any_cast<std::shared_ptr<FVBook>>(&n.payload)) return *book;
    return nullptr;
}
}  // namespace

void FVBookController::libraryDidDeleteBook(const core::Notification& n) {
    // Compared by object id: another instance of the open book is the open book.
    auto deleted = bookOf(n);
    if (!book_ || !deleted || !book_->isEqual(*deleted)) return;
    setBook(nullptr);
    if (!isAppearing()) return;
    setStatusText(core::L("Deleting Book..."));
    // Nothing goes on editing the deleted book: its panels and screens close.
    FVViewControllerAdditions::dismissAllPopovers();
    panels_->presented_.reset();
    if (modalViewController()) dismissModalViewControllerAnimated(false);
    if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(false);
    if (panels_->postDeleteTimer_) panels_->postDeleteTimer_->invalidate();
    panels_->postDeleteTimer_ = schedule(kPostDeleteDelay, false, [](FVBookController& self, core::Timer&) {
        self.panels_->postDeleteTimer_.reset();
        self.dismissAction();
    });
}

void FVBookController::libraryDidEditBook(const core::Notification& n) {
    if (!book_) return;
    auto edited = bookOf(n);
    if (edited && !book_->isEqual(*edited)) return;
    if (edited)
        book_ = edited;
    else if (auto fresh = library() ? library()->bookWithObjectId(book_->objectId()) : nullptr)
        book_ = fresh;
    updateTitleAuthorLabels();
}

void FVBookController::cancelTimers() {
    for (auto* t : {&loadProgressTimer_, &controls_->positionControlTimer_, &controls_->touchZoneTimer_,
                    &panels_->postDeleteTimer_}) {
        if (*t) (*t)->invalidate();
        t->reset();
    }
}
