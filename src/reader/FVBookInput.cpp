#include "FVBookInput.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "FVBookControls.h"
#include "FVBookOpening.h"
#include "FVBookPanels.h"
#include "FVBookScreenView.h"
#include "FVBookView.h"
#include "FVBookmark.h"
#include "FVLibrary.h"
#include "FVPageSide.h"
#include "FVProgressBarView.h"
#include "FVZoomableImageView.h"
#include "FolivoDefaults.h"
#include "platform/anim/FrameTicker.h"
#include "platform/anim/TimingFunction.h"
#include "platform/core/Bundle.h"
#include "platform/core/WaitScope.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"

namespace {

// The square in the top-right corner whose click bookmarks the page.
constexpr double kBookmarkCorner = 70.0;
// The outer share of the page on each side that turns pages when clicked.
constexpr double kTouchZoneShare = 0.3;

// How far from the touch-down point the finger went, as a share of the page.
constexpr double kDimmingReach = 0.5;
constexpr double kMaxDimming = 0.8;
// The shortest release of a turn or slide, and of a turn running its whole way.
constexpr double kMinSlideDuration = 0.2;
constexpr double kShortTurnDuration = 0.4;
constexpr double kEpsilon = 0.00001;
constexpr double kResizeDuration = 0.5;
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 3.0f;
// How long the preview's zoom rests before the page is laid out at the size it shows.
constexpr double kPreviewLayoutDelay = 0.3;

// "fontScale" as it may be used: a damaged or hand-edited value never reaches a division.
float usableFontScale() {
    const float scale = FolivoDefaults::sharedDefaults().fontScale();
    return std::isfinite(scale) ? std::clamp(scale, kMinScale, kMaxScale) : 1.0f;
}
}  // namespace

bool FVBookInput::handleKey(ui::Key key) {
    // Escape closes what stands over the page and does nothing else.
    if (key == ui::Key::Escape) {
        if (!c_.controls_->touchZonesVisible_) return false;
        c_.controls_->hideTouchZones();
        return true;
    }
    switch (key) {
        case ui::Key::Right:
            turnByInput(FVPageStepTowardSide(FVPageSide::Right, c_.pageProgressionIsRightToLeft()));
            return true;
        case ui::Key::Left:
            turnByInput(FVPageStepTowardSide(FVPageSide::Left, c_.pageProgressionIsRightToLeft()));
            return true;
        // Up and Down, like the page keys, keep their meaning in a right-to-left book.
        case ui::Key::Down:
        case ui::Key::PageDown:
            turnByInput(1);
            return true;
        case ui::Key::Up:
        case ui::Key::PageUp:
            turnByInput(-1);
            return true;
        case ui::Key::Home:
        case ui::Key::End:
            if (zoomedPageTakesTurns()) {
                if (!c_.opening_->loading() && !c_.bookView_->loading() && !turning_) {
                    leaveZoomKeepingScale();
                    jumpToBookEdge(key == ui::Key::End);
                    // Already there: the page zooms again as it was.
                    if (!c_.bookView_->loading()) c_.reopenKeptZoom();
                }
            } else if (!turning_ && c_.o_.gestureView && c_.o_.gestureView->isUserInteractionEnabled()) {
                jumpToBookEdge(key == ui::Key::End);
            }
            return true;
        default:
            // While a turn or slide runs, keys wait: a held key never supersedes a running turn.
            return turning_ || !c_.o_.gestureView || !c_.o_.gestureView->isUserInteractionEnabled();
    }
}

bool FVBookInput::turnByInput(int direction) {
    if (zoomedPageTakesTurns()) return turnZoomedPage(direction);
    if (turning_ || !c_.o_.gestureView || !c_.o_.gestureView->isUserInteractionEnabled()) return false;
    shiftScreen(direction, true);
    return true;
}

bool FVBookInput::zoomedPageTakesTurns() const {
    // A PDF or comic page zoomed in on; the font-size preview asks Save or Cancel first.
    return resizeView_ && resizeView_ == c_.bookView_ && !resizeEnding_ &&
           !(c_.position_.capabilities & FVBookViewCapabilityFontScale);
}

void FVBookInput::leaveZoomKeepingScale() {
    // A turn during the zoom's own animation (the page opening zoomed) keeps the zoom it is
    // on its way to, not the passing one.
    const double scale = c_.bookView_->restingZoomScale();
    c_.bookView_->setMoveToPage(0);
    c_.bookView_->setZoomCompleteTarget({});
    resizeComplete();
    // The page the turn reaches opens at the same scale once it has loaded.
    zoomScale_ = scale;
}

bool FVBookInput::turnZoomedPage(int direction) {
    if (direction == 0 || c_.opening_->loading() || c_.bookView_->loading() || turning_) return false;
    const bool forward = direction > 0;
    const bool atEnd = forward ? c_.position_.section >= c_.position_.sectionCount - 1 &&
                                     c_.position_.endPage >= c_.position_.pageCount - 0.00001
                               : c_.position_.section == 0 && c_.position_.page <= 1.0;
    // Past the book's ends the page stays zoomed.
    if (atEnd) return false;
    leaveZoomKeepingScale();
    shiftScreen(direction, true);
    // The view turned nothing after all: the page zooms again where it was.
    if (c_.screenShiftDirection_ == 0 && !resizeView_) c_.reopenKeptZoom();
    return true;
}

void FVBookInput::zoomedPageTapped(ui::Point point) {
    if (!zoomedPageTakesTurns() || !c_.isViewLoaded()) return;
    // The zoomed page's sides turn as the page's do; its middle is the picture's own.
    const double w = c_.view()->bounds().width();
    std::int64_t setting = 0;
    if (point.x > w * (1.0 - kTouchZoneShare))
        setting = FVTouchDirectionForSide(FVPageSide::Right, c_.pageProgressionIsRightToLeft());
    else if (point.x < w * kTouchZoneShare)
        setting = FVTouchDirectionForSide(FVPageSide::Left, c_.pageProgressionIsRightToLeft());
    if (setting != 0) turnZoomedPage(setting > 0 ? 1 : -1);
}

bool FVBookInput::gestureViewDidScroll(FVGestureView&, const ui::ScrollInput::Event& event) {
    using Phase = ui::ScrollInput::Phase;
    // The direction of the larger delta, by its sign: down forward, and right forward unless
    // the book's pages turn from right to left (a sideways swipe names a side of the page).
    const bool rightToLeft = c_.pageProgressionIsRightToLeft();
    auto direction = [rightToLeft](double dx, double dy) {
        if (std::abs(dx) > std::abs(dy)) {
            if (dx == 0) return 0;
            return FVPageStepTowardSide(dx > 0 ? FVPageSide::Right : FVPageSide::Left, rightToLeft);
        }
        return dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    };
    switch (event.phase) {
        case Phase::Step:
            if (event.control) return false;
            c_.controls_->hideTouchZones();
            if (const int d = direction(event.dx, event.dy)) turnByInput(d);
            return true;
        case Phase::Begin:
            swipeX_ = swipeY_ = 0.0;
            swipeTurned_ = false;
            swipeActive_ = true;
            return true;
        case Phase::Move:
            if (event.control) return false;
            // One swipe turns one page, however many deltas it sends.
            if (swipeTurned_) return true;
            swipeX_ += event.dx;
            swipeY_ += event.dy;
            if (std::abs(swipeX_) < FVBookController::SwipeTurnDistance &&
                std::abs(swipeY_) < FVBookController::SwipeTurnDistance)
                return true;
            // Smooth scrolling outside a touchpad gesture turns a page for every such distance.
            if (swipeActive_)
                swipeTurned_ = true;
            else
                swipeX_ = swipeY_ = 0.0;
            c_.controls_->hideTouchZones();
            turnByInput(direction(swipeX_, swipeY_));
            return true;
        case Phase::End:
            swipeX_ = swipeY_ = 0.0;
            swipeTurned_ = false;
            swipeActive_ = false;
            return true;
    }
    return false;
}

void FVBookInput::jumpToBookEdge(bool end) {
    if (!c_.bookView_ || c_.opening_->loading() || c_.bookView_->loading() || c_.position_.sectionCount <= 0) return;
    // The same places as the position slider's two ends.
    int section = 0;
    double page = 0.0;
    FVBookPosition::getPositionControlSection(c_.position_, end ? 1.0 : 0.0, section, page);
    c_.controls_->setControlsVisible(false, true, true);
    c_.controls_->hideTouchZones();
    if (section == c_.position_.section && FVDoubleInRange(page, c_.position_.page, c_.position_.endPage)) return;
    c_.controls_->loadTarget(FVBookTargetPosition::initWithSection(section, page));
}

void FVBookInput::shiftScreen(int direction, bool hide) {
    if (!c_.bookView_ || c_.opening_->loading() || c_.bookView_->loading() || turning_ || direction == 0) return;
    if (hide) c_.controls_->setControlsVisible(false, true, true);
    c_.controls_->hideTouchZones();
    c_.screenShiftDirection_ = direction;
    const bool moved = direction < 1 ? c_.bookView_->loadPreviousScreen() : c_.bookView_->loadNextScreen();
    if (!moved) c_.screenShiftDirection_ = 0;
}

void FVBookInput::animateScreenShiftForward(bool forward) {
    if (!c_.pageEffectIsTurn() || !c_.isViewLoaded()) return;
    const double duration = FolivoDefaults::sharedDefaults().transitionDuration();
    if (duration <= 0.0) return;
    // Called before the view changes its screen: the container still shows the leaving one.
    auto screen = c_.o_.bookSnapshotView;
    screen->setFrame(c_.o_.bookContainerView->frame());
    if (forward) {
        // The leaving page turns away and uncovers the page view, which shows the coming one.
        const gfx::Image image = c_.turningScreenImage();
        if (!image) return;
        screen->setPageTurnScreenImage(image);
        screen->setBackgroundScreenImage({});
    } else {
        // The coming page turns back in over a still of the leaving one.
        const gfx::Image image = c_.turningScreenImage();
        if (!image) return;
        screen->setBackgroundScreenImage(image);
        screen->setPageTurnScreenImage(c_.screenShiftDirection_ != 0 ? c_.previousScreenImage() : gfx::Image{});
    }
    c_.o_.gestureView->setUserInteractionEnabled(false);
    turning_ = true;
    screen->setHidden(false);
    screen->setPageTurnPercent(forward ? 0.0f : 1.0f);
    std::weak_ptr<FVBookController> weak = c_.weakSelf();
    std::shared_ptr<const void> delegate = c_.shared_from_this();
    screen->setPageTurnPercent(
        forward ? 1.0f : 0.0f, std::weak_ptr<const void>(delegate), duration * 2.0,
        [weak](const std::string&, bool finished, std::intptr_t context) {
            if (auto self = weak.lock()) self->input_->endSlideAnimation(finished, static_cast<int>(context));
        },
        0);
}

void FVBookInput::endSlideAnimation(bool finished, int direction) {
    endSlideAnimation(finished, direction, c_.bookView_);
}

void FVBookInput::endSlideAnimation(bool, int direction, const std::weak_ptr<FVBookView>& startedWith) {
    turning_ = false;
    if (slideTicker_) slideTicker_->cancel();
    slideTicker_.reset();
    if (!c_.isViewLoaded()) return;
    // A new book's page view never takes the offset or the turn of the old one's slide.
    const bool samePage = c_.bookView_ && c_.bookView_ == startedWith.lock();
    // Only a page a finger moved is put back: a key's slide never moves it aside, and putting
    // it back would cost a call into the page just as its last frame is due.
    if (std::exchange(screenOffset_, false) && samePage) c_.bookView_->offsetScreen(0.0);
    auto screen = c_.o_.bookSnapshotView;
    screen->setHidden(true);
    screen->setPageTurnScreenImage({});
    screen->setBackgroundScreenImage({});
    screen->setPageTurnPercent(0.0f);
    if (direction != 0 && samePage) shiftScreen(direction, false);
    // The picture of the page reached, put off while the turn ran, on the next turn of the
    // main loop: the turn's end is a frame callback, where no picture can wait for the page.
    if (c_.screenImageAfterTurn_ >= 0) c_.startScreenImageTimer(0.0, c_.screenImageAfterTurn_);
    // A page that opened zoomed during the turn keeps the touches.
    c_.o_.gestureView->setUserInteractionEnabled(!resizeView_);
    setSliding(0);
    // A size change that came during the turn.
    c_.containerSizeChanged();
}

void FVBookInput::setSliding(int sliding) {
    sliding_ = sliding;
    if (c_.isViewLoaded()) c_.o_.bookmarkView->setAlpha((sliding_ & 4) ? 0.0 : 1.0);
}

ui::Point FVBookInput::slidePoint(const FVGestureView& view, ui::Point point) const {
    // A right-to-left book's next page lies on the left: its slides run mirrored, so that a
    // drag to the right turns forward. The curl and the slide keep their drawing.
    if (!c_.pageProgressionIsRightToLeft()) return point;
    return {view.bounds().width() - point.x, point.y};
}

bool FVBookInput::gestureViewDidSlideFromPoint(FVGestureView& view, ui::Point from, ui::Point to) {
    c_.controls_->hideTouchZones();
    auto& settings = FolivoDefaults::sharedDefaults();
    const ui::Point down = slidePoint(view, view.touchDownPoint());
    from = slidePoint(view, from);
    to = slidePoint(view, to);
    const double width = view.bounds().width();
    if (sliding_ == 0) {
        if (c_.opening_->loading() || !c_.bookView_ || !c_.contentRendered_ || turning_) return false;
        const double dx = std::abs(to.x - down.x), dy = std::abs(to.y - down.y);
        if (dx > 2 * dy) {
            const bool forward = to.x < down.x;
            const bool atEnd = forward ? c_.position_.section >= c_.position_.sectionCount - 1 &&
                                             c_.position_.endPage >= c_.position_.pageCount - kEpsilon
                                       : c_.position_.section == 0 && c_.position_.page <= 1.0;
            if (atEnd) {
                view.cancelGesture();
                return false;
            }
            setSliding(forward ? 12 : 20);
            if (c_.pageEffectIsTurn()) {
                auto screen = c_.o_.bookSnapshotView;
                screen->setFrame(c_.o_.bookContainerView->frame());
                const gfx::Image current = c_.turningScreenImage();
                if (forward) {
                    screen->setPageTurnScreenImage(current);
                    screen->setBackgroundScreenImage({});
                    screen->setPageTurnPercent(0.0f);
                    screenOffset_ = true;
                    c_.bookView_->offsetScreen(-width);
                } else {
                    screen->setBackgroundScreenImage(current);
                    screen->setPageTurnScreenImage(c_.previousScreenImage());
                    screen->setPageTurnPercent(1.0f);
                }
                screen->setHidden(false);
            }
        } else if (dy > 2 * dx) {
            if (!settings.gestureAdjustsBrightness()) return false;
            setSliding(2);
            c_.o_.dimView->setHidden(false);
            view.gestureState = core::Value(c_.o_.dimView->alpha());
        } else {
            return false;
        }
    }
    if (sliding_ & 2) {
        const double r = std::clamp(std::abs(to.y - down.y) / (view.bounds().height() * kDimmingReach), 0.0, 1.0);
        const double a = view.gestureState.isNull() ? c_.o_.dimView->alpha() : view.gestureState.numberAsDouble();
        c_.o_.dimView->setAlpha(to.y < down.y ? a * (1.0 - r) : a + r * (kMaxDimming - a));
        return true;
    }
    if (sliding_ & 4) {
        if (settings.pageEffect().value_or("") != "None" && c_.bookView_ && width > 0) {
            const double d = to.x - down.x;
            if (c_.o_.bookSnapshotView->isHidden()) {
                screenOffset_ = true;
                c_.bookView_->offsetScreen(d);
            } else if (sliding_ & 8) {
                c_.o_.bookSnapshotView->setPageTurnPercent(static_cast<float>(std::max(0.0, -d / width)));
            } else {
                c_.o_.bookSnapshotView->setPageTurnPercent(
                    static_cast<float>(d / width <= 1.0 ? 1.0 - d / width : 0.0));
            }
        }
        const bool left = to.x<from.x - kEpsilon, right = to.x> from.x + kEpsilon;
        const bool back = (sliding_ & 8) ? right : left;
        setSliding(back ? (sliding_ | 32) : (sliding_ & ~32));
        return true;
    }
    return false;
}

void FVBookInput::gestureViewDidEndSlideAtPoint(FVGestureView& view, ui::Point point) {
    if (!(sliding_ & 4)) {
        setSliding(0);
        return;
    }
    auto& settings = FolivoDefaults::sharedDefaults();
    const bool forward = (sliding_ & 8) != 0;
    const bool cancelled = (sliding_ & 32) != 0;
    if (settings.pageEffect().value_or("") == "None" || !c_.bookView_) {
        setSliding(0);
        if (!cancelled) shiftScreen(forward ? 1 : -1, true);
        return;
    }
    const double width = view.bounds().width();
    point = slidePoint(view, point);
    const int direction = cancelled ? 0 : (forward ? 1 : -1);
    double t = settings.transitionDuration();
    if (t == 0.0) {
        // The registered default stands in for a setting of no duration.
        const auto registered = FolivoDefaults::defaultValues();
        const auto it = registered.find("transitionDuration");
        if (it != registered.end() && it->second.isNumber()) t = it->second.numberAsDouble();
    }
    // Input waits until the page has settled.
    c_.o_.gestureView->setUserInteractionEnabled(false);
    turning_ = true;
    std::weak_ptr<FVBookController> weak = c_.weakSelf();
    std::weak_ptr<FVBookView> page = c_.bookView_;
    if (!c_.o_.bookSnapshotView->isHidden()) {
        const float target = cancelled ? (forward ? 0.0f : 1.0f) : (forward ? 1.0f : 0.0f);
        const double full = t < kMinSlideDuration ? kShortTurnDuration : 2.0 * t;
        const double duration = full * std::abs(target - c_.o_.bookSnapshotView->pageTurnPercent());
        slideReleaseDuration_ = duration;
        std::shared_ptr<const void> delegate = c_.shared_from_this();
        c_.o_.bookSnapshotView->setPageTurnPercent(
            target, std::weak_ptr<const void>(delegate), duration,
            [weak, page](const std::string&, bool finished, std::intptr_t context) {
                if (auto self = weak.lock()) self->input_->endSlideAnimation(finished, static_cast<int>(context), page);
            },
            direction);
        return;
    }
    const double target = cancelled ? 0.0 : (forward ? -width : width);
    const double remaining = (cancelled || forward) ? point.x : width - point.x;
    const double duration = width > 0 ? std::max(t, kMinSlideDuration) * remaining / width : 0.0;
    const double start = point.x - slidePoint(view, view.touchDownPoint()).x;
    slideReleaseDuration_ = duration;
    auto ease = anim::TimingFunction::easeInEaseOut();
    slideTicker_ = anim::FrameTicker::start(
        view.widget(), duration,
        [page, start, target, ease](double f) {
            if (auto p = page.lock()) p->offsetScreen(start + (target - start) * ease.evaluate(f));
        },
        [weak, direction, page] {
            if (auto self = weak.lock()) self->input_->endSlideAnimation(true, direction, page);
        });
}

void FVBookInput::gestureViewDidTapAndHold(FVGestureView& view, bool held, ui::Point point) {
    c_.controls_->hideTouchZones();
    if (!c_.content_ && !c_.opening_->translator_) {
        // Nothing shown or opening: the status link, or else the reader closes.
        if (c_.isLinkTap(point)) {
            auto action = c_.linkAction_;
            action();
        } else {
            c_.dismissAction();
        }
        return;
    }
    if (!c_.opening_->loading() && c_.bookView_) {
        // The view is asked first: a held press opens what lies there, and a plain click on a
        // link follows it, before the corner and the turn zones.
        std::any token;
        const int type = c_.bookView_->highlight(false, point, &token);
        if (held) {
            if (type != 0) touchedBookViewObjectType(type, point, token);
            return;
        }
        if (type == FVBookViewObjectLink && c_.contentRendered_) {
            c_.bookView_->traverseLinkAtPoint(point, token);
            return;
        }
    }
    const double w = view.bounds().width();
    auto turn = [&](std::int64_t setting) {
        if (c_.opening_->loading() || setting == 0) return;
        shiftScreen(setting > 0 ? 1 : -1, true);
    };
    if (point.x > w - kBookmarkCorner && point.y < kBookmarkCorner) {
        if (!c_.opening_->loading()) toggleScreenBookmark();
    } else if (point.x > w * (1.0 - kTouchZoneShare)) {
        turn(FVTouchDirectionForSide(FVPageSide::Right, c_.pageProgressionIsRightToLeft()));
    } else if (point.x < w * kTouchZoneShare) {
        turn(FVTouchDirectionForSide(FVPageSide::Left, c_.pageProgressionIsRightToLeft()));
    } else {
        c_.controls_->setControlsVisible(!c_.controls_->controlsVisible_, true, true);
    }
}

void FVBookInput::touchedBookViewObjectType(int type, ui::Point point, const std::any& token) {
    if (!c_.bookView_) return;
    switch (type) {
        case FVBookViewObjectLink:
            c_.bookView_->traverseLinkAtPoint(point, token);
            break;
        case FVBookViewObjectAnnotation:
            c_.panels_->displayAnnotationAtPoint(point, token);
            break;
        case FVBookViewObjectImage:
            c_.panels_->displayImageAtPoint(point, token);
            break;
        case FVBookViewObjectText:
            c_.panels_->displayTextAtPoint(point, token);
            break;
        default:
            break;
    }
}

bool FVBookInput::gestureViewDidHoldAtPoint(FVGestureView&, ui::Point point) {
    c_.controls_->hideTouchZones();
    if (c_.opening_->loading() || !c_.bookView_) return false;
    return c_.bookView_->highlight(true, point, nullptr) != 0;
}

void FVBookInput::gestureViewDidCancelHoldAtPoint(FVGestureView&, ui::Point point) {
    if (c_.opening_->loading() || !c_.bookView_) return;
    c_.bookView_->highlight(false, point, nullptr);
}

void FVBookInput::gestureViewDidDoubleTapAtPoint(FVGestureView& view, ui::Point point) {
    const double w = view.bounds().width();
    if (c_.bookView_ && point.x > w * kTouchZoneShare && point.x < w * (1.0 - kTouchZoneShare))
        c_.bookView_->didDoubleTapAtPoint(point);
}

void FVBookInput::applyHeldTapDuration() {
    if (!c_.isViewLoaded()) return;
    const double duration = FolivoDefaults::sharedDefaults().heldTapDuration();
    // Not a number: the built-in hold; negative: no holds at all.
    c_.o_.gestureView->minHoldDuration = std::isfinite(duration) ? duration : 0.5;
}

bool FVBookInput::gestureViewDidSpreadDistance(FVGestureView&, double distance) {
    c_.controls_->hideTouchZones();
    if (c_.opening_->loading() || !c_.bookView_ || !c_.contentRendered_ ||
        !FolivoDefaults::sharedDefaults().gestureAdjustsFontSize())
        return false;
    if (resizeEnding_) return true;
    c_.controls_->setControlsVisible(false, true, true);
    return zoom(distance);
}

void FVBookInput::gestureViewDidEndSpread(FVGestureView&) {
    // The surface below takes the touches from here on: Ctrl+scroll zooms it further.
    if (resizeView_) c_.o_.gestureView->setUserInteractionEnabled(false);
}

double FVBookInput::resizeZoomScale() const {
    if (!resizeView_) return 1.0;
    if (resizeView_ == c_.bookView_) return c_.bookView_->zoomScale();
    return previewBase_ * static_cast<const FVZoomableImageView&>(*resizeView_).zoomScale();
}

void FVBookInput::setResizeZoomScale(double scale, bool animated) {
    if (!resizeView_) return;
    if (resizeView_ == c_.bookView_)
        c_.bookView_->setZoomScale(scale, animated);
    else
        static_cast<FVZoomableImageView&>(*resizeView_).setZoomScale(scale / previewBase_, animated);
}

void FVBookInput::schedulePreviewLayout() {
    if (previewLayoutTimer_) previewLayoutTimer_->invalidate();
    previewLayoutTimer_ = c_.schedule(kPreviewLayoutDelay, false,
                                      [](FVBookController& self, core::Timer&) { self.input_->layOutPreview(); });
}

void FVBookInput::layOutPreview() {
    previewLayoutTimer_.reset();
    auto surface = std::dynamic_pointer_cast<FVZoomableImageView>(resizeView_);
    if (!surface || resizeEnding_ || !c_.isViewLoaded() || !c_.bookView_ || c_.opening_->loading() ||
        c_.bookView_->loading())
        return;
    // The page is pictured below, which cannot be done inside another wait: a little later.
    if (core::WaitScope::active()) {
        schedulePreviewLayout();
        return;
    }
    const double shown = resizeZoomScale();
    if (std::abs(shown - previewBase_) < 0.005) return;
    const float scale = std::clamp(static_cast<float>(usableFontScale() * shown), kMinScale, kMaxScale);
    auto keep = c_.shared_from_this();
    auto page = c_.bookView_;
    page->setFontScaleOverride(scale);
    // Pictures of the page at the saved size are no longer what it shows.
    c_.screenImagePortrait_.reset();
    c_.screenImageLandscape_.reset();
    c_.prevScreenImage_ = {};
    c_.shownLeavingImage_ = {};
    // Laid out and pictured under the preview, which covers the whole view meanwhile.
    page->setHidden(false);
    const bool laidOut = page->restyleAtReadPosition(c_.readPosition_);
    // A page that cannot take the size in place keeps the saved one and the magnified picture.
    if (!laidOut) page->setFontScaleOverride(std::nullopt);
    previewLaidOut_ = previewLaidOut_ || laidOut;
    auto stillPreviewing = [&] { return resizeView_ == surface && c_.bookView_ == page && !resizeEnding_; };
    gfx::Image picture;
    if (laidOut && stillPreviewing()) picture = c_.o_.bookContainerView->snapshotImage();
    // Ended meanwhile: the end of the preview puts the saved size back.
    if (!stillPreviewing()) return;
    page->setHidden(true);
    if (!picture) return;  // the magnified picture stays
    // The zoom goes on from the new picture, as far as the reader has taken it meanwhile.
    const double now = resizeZoomScale();
    previewBase_ = shown;
    const double saved = usableFontScale();
    surface->setImage(picture);
    surface->minimumZoomScale = kMinScale / saved / shown;
    surface->maximumZoomScale = kMaxScale / saved / shown;
    surface->updateZoomRange();
    surface->setZoomScale(now / shown, false);
    if (std::abs(now - shown) >= 0.005) schedulePreviewLayout();
}

void FVBookInput::endPreviewLayout() {
    if (auto timer = std::move(previewLayoutTimer_)) timer->invalidate();
    previewBase_ = 1.0;
    if (!std::exchange(previewLaidOut_, false)) return;
    if (c_.bookView_) c_.bookView_->setFontScaleOverride(std::nullopt);
    c_.reloadBookView();
}

bool FVBookInput::zoom(double distance) {
    if (!c_.isViewLoaded() || !c_.bookView_) return false;
    const bool fontScale = (c_.position_.capabilities & FVBookViewCapabilityFontScale) != 0;
    const bool selfZoom = (c_.position_.capabilities & FVBookViewCapabilityZoom) != 0;
    if (!resizeView_) {
        double minimum = 1.0, maximum = 2.0;
        if (fontScale) {
            minimum = kMinScale / usableFontScale();
            maximum = kMaxScale / usableFontScale();
        }
        // Nothing smaller than the smallest size, nor larger than the largest.
        if ((distance < 0 && minimum >= 1.0 - 0.00001) || (distance > 0 && maximum <= 1.0 + 0.00001)) return true;
        const ui::Rect b = c_.view()->bounds();
        if (selfZoom) {
            // The page zooms itself, over the whole screen below the dimming.
            resizeView_ = c_.bookView_;
            c_.view()->insertSubviewBelow(c_.bookView_, c_.o_.dimView.get());
            c_.bookView_->setFrame(b);
            if (!fontScale) {
                auto weak = c_.weakSelf();
                c_.bookView_->setZoomCompleteTarget([weak](FVBookView& page) {
                    if (auto self = weak.lock()) self->input_->resizeCompleteAction(page);
                });
                c_.bookView_->setZoomTapTarget([weak](ui::Point point) {
                    if (auto self = weak.lock()) self->input_->zoomedPageTapped(point);
                });
            }
            c_.bookView_->setMinimumZoomScale(minimum);
            c_.bookView_->setMaximumZoomScale(maximum);
        } else {
            auto surface = std::make_shared<FVZoomableImageView>(b);
            surface->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
            surface->setImage(c_.leavingScreenImage());
            previewBase_ = 1.0;
            previewLaidOut_ = false;
            if (fontScale) {
                auto weak = c_.weakSelf();
                surface->setZoomEndAction([weak](FVZoomableImageView&) {
                    if (auto self = weak.lock()) self->input_->schedulePreviewLayout();
                });
            }
            surface->minimumZoomScale = minimum;
            surface->maximumZoomScale = maximum;
            surface->updateZoomRange();
            resizeView_ = surface;
            c_.view()->insertSubviewBelow(surface, c_.o_.dimView.get());
            c_.bookView_->setHidden(true);
        }
        resizeEnding_ = false;
        c_.o_.bookPositionView->setHidden(true);
        c_.o_.bookmarkView->setAlpha(0.0);
        if (!selfZoom || fontScale) showResizeToolbar(fontScale);
    }
    const double width = c_.view()->bounds().width();
    if (width > 0) setResizeZoomScale((width * resizeZoomScale() + distance) / width, false);
    if (fontScale && resizeView_ != c_.bookView_) schedulePreviewLayout();
    return true;
}

void FVBookInput::showResizeToolbar(bool fontScale) {
    auto bar = c_.o_.resizeToolbar;
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    auto weak = c_.weakSelf();
    auto action = [weak](void (FVBookController::*member)()) {
        return [weak, member] {
            if (auto self = weak.lock()) ((*self).*member)();
        };
    };
    auto flexible = [] { return ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace); };
    if (fontScale) {
        auto label = std::make_shared<ui::Label>(ui::Rect{0, 0, 220, 30});
        label->setText(core::L("Save this font size?"));
        label->setTextColor(gfx::Color::white());
        label->setBold(true);
        items = std::vector<std::shared_ptr<ui::BarButtonItem>>{
            ui::BarButtonItem::withTitle(core::L("Cancel"), ui::BarButtonItemStyle::Bordered,
                                         action(&FVBookController::cancelResizeAction)),
            flexible(), ui::BarButtonItem::withCustomView(label), flexible(),
            ui::BarButtonItem::withTitle(core::L("Save"), ui::BarButtonItemStyle::Done,
                                         action(&FVBookController::saveResizeAction))};
    } else {
        items = std::vector<std::shared_ptr<ui::BarButtonItem>>{
            flexible(), ui::BarButtonItem::withTitle(core::L("Done"), ui::BarButtonItemStyle::Done,
                                                     action(&FVBookController::cancelResizeAction))};
    }
    bar->setItems(items);
    // Over the page, whatever the controls do: it rises from the bottom edge.
    const ui::Rect b = c_.view()->bounds();
    c_.view()->insertSubviewAbove(bar, c_.o_.gestureView.get());
    bar->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
    bar->setFrame({0, b.height(), b.width(), ui::Toolbar::kHeight});
    bar->setHidden(false);
    ui::View::animate(kResizeDuration, [&] {
        bar->setFrame({0, b.height() - ui::Toolbar::kHeight, b.width(), ui::Toolbar::kHeight});
    });
}

void FVBookInput::hideResizeToolbar(std::function<void()> done) {
    auto bar = c_.o_.resizeToolbar;
    const ui::Rect b = c_.view()->bounds();
    ui::View::animate(
        kResizeDuration,
        [&] {
            bar->setFrame({0, b.height(), b.width(), ui::Toolbar::kHeight});
        },
        [done = std::move(done)](bool) { done(); });
}

void FVBookInput::saveResizeAction() {
    if (!resizeView_ || resizeEnding_) return;
    resizeEnding_ = true;
    const float scale = std::clamp(static_cast<float>(usableFontScale() * resizeZoomScale()), kMinScale, kMaxScale);
    if (auto timer = std::move(previewLayoutTimer_)) timer->invalidate();
    const bool laidOut = std::exchange(previewLaidOut_, false);
    if (c_.bookView_) c_.bookView_->setFontScaleOverride(std::nullopt);
    const float before = FolivoDefaults::sharedDefaults().fontScale();
    // The style notification reloads the page at the new size; the page laid out for the
    // preview at a size that is not saved after all is laid out again too.
    FolivoDefaults::sharedDefaults().setFontScale(scale);
    if (laidOut && scale == before) c_.reloadBookView();
    auto surface = resizeView_;
    auto weak = c_.weakSelf();
    ui::View::animate(kResizeDuration, [&] { surface->setAlpha(0.0); });
    hideResizeToolbar([weak, surface] {
        auto self = weak.lock();
        if (self && self->input_->resizeView_ == surface) self->input_->resizeComplete();
    });
}

void FVBookInput::cancelResizeAction() {
    if (!resizeView_ || resizeEnding_) return;
    resizeEnding_ = true;
    setResizeZoomScale(1.0, true);
    auto surface = resizeView_;
    auto weak = c_.weakSelf();
    hideResizeToolbar([weak, surface] {
        auto self = weak.lock();
        if (self && self->input_->resizeView_ == surface) self->input_->resizeComplete();
    });
}

void FVBookInput::resizeCompleteAction(FVBookView& page) {
    const int move = page.moveToPage();
    page.setMoveToPage(0);
    page.setZoomCompleteTarget({});
    const double last = page.lastZoomScale();
    resizeComplete();
    zoomScale_ = 0.0;
    if (move == 0 || &page != c_.bookView_.get()) return;
    // The next page opens zoomed as this one was, once it has loaded; kept only when the
    // turn has started (not while loading, nor past the book's ends).
    zoomScale_ = last;
    shiftScreen(move, true);
    if (c_.screenShiftDirection_ == 0) zoomScale_ = 0.0;
}

void FVBookInput::resizeComplete() {
    // Still under the preview's cover, the page takes the saved size back.
    endPreviewLayout();
    auto surface = std::move(resizeView_);
    resizeEnding_ = false;
    if (!c_.isViewLoaded()) return;
    if (surface) {
        if (surface == c_.bookView_) {
            c_.bookView_->setZoomTapTarget({});
            // The page goes back into its container, below the progress bar, at its size.
            c_.o_.bookContainerView->insertSubviewBelow(c_.bookView_, c_.o_.bookPositionView.get());
            c_.bookView_->setFrame(c_.o_.bookContainerView->bounds());
        } else {
            surface->removeFromSuperview();
        }
    }
    c_.o_.resizeToolbar->setHidden(true);
    if (c_.bookView_) c_.bookView_->setHidden(false);
    c_.o_.bookPositionView->setHidden(!c_.bookPositionAvailable());
    c_.o_.bookmarkView->setAlpha(1.0);
    c_.o_.gestureView->setUserInteractionEnabled(true);
    // A size change that came during the zoom.
    c_.containerSizeChanged();
}

std::vector<std::shared_ptr<FVBookmark>> FVBookInput::visibleBookmarks() const {
    std::vector<std::shared_ptr<FVBookmark>> shown;
    if (!c_.bookView_) return shown;
    for (const auto& mark : *c_.bookmarks_)
        if (mark && c_.bookView_->readPositionVisible(c_.bookView_->readPositionForBookmarkLocation(mark->location())))
            shown.push_back(mark);
    return shown;
}

void FVBookInput::displayScreenBookmark(bool show) {
    if (c_.isViewLoaded()) c_.o_.bookmarkView->setHidden(!show);
}

void FVBookInput::toggleScreenBookmark() {
    auto* library = FVLibrary::sharedLibrary();
    if (!c_.book_ || !c_.bookView_ || !library) return;
    auto shown = visibleBookmarks();
    if (!shown.empty()) {
        // Kept until the screen changes, so that a second click puts them back.
        removedBookmarks_ = shown;
        for (const auto& mark : shown) {
            library->deleteBookmark(*mark);
            std::erase(*c_.bookmarks_, mark);
        }
        displayScreenBookmark(false);
        return;
    }
    if (!removedBookmarks_.empty()) {
        for (const auto& mark : removedBookmarks_)
            library->createBookmarkWithName(mark->name(), mark->location(), mark->bookPosition(),
                                            c_.bookView_->readPositionForBookmarkLocation(mark->location()), *c_.book_);
        removedBookmarks_.clear();
    } else {
        // Named by its place in the book, which is not known before the sizes are.
        if (!c_.bookPositionAvailable()) return;
        const auto name = c_.controls_->bookPositionStringForSection(c_.position_.section, c_.position_.page, true);
        const auto location = c_.bookView_->bookmarkLocationForReadPosition(c_.readPosition_);
        if (!name || !location) return;
        library->createBookmarkWithName(
            *name, *location, c_.controls_->bookPositionForSection(c_.position_.section, c_.position_.page, false),
            c_.readPosition_, *c_.book_);
    }
    // Refilled in place: the bookmarks panel holds the same list.
    *c_.bookmarks_ = library->bookmarksInBook(*c_.book_);
    displayScreenBookmark(true);
}

void FVBookInput::listenForKeys() {
    auto* window = c_.view()->window();
    if (!window || keyToken_) return;
    auto weak = c_.weakSelf();
    keyToken_ = window->addKeyHandler(c_.view(), [weak](ui::Key key) {
        auto self = weak.lock();
        return self && self->input_->handleKey(key);
    });
}
