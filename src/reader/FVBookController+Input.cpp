// The reading screen's input: what a click, a hold, a drag, a wheel step or a key means on
// the page, and the page turns they start.
#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVBookView.h"
#include "FolivoDefaults.h"
#include "platform/ui/Window.h"

namespace {

// The square in the top-right corner whose click bookmarks the page.
constexpr double kBookmarkCorner = 70.0;
// The outer share of the page on each side that turns pages when clicked.
constexpr double kTouchZoneShare = 0.3;

}  // namespace

// --- turning pages ----------------------------------------------------------------------------

bool FVBookController::pageEffectIsTurn() const {
    const std::string effect = FolivoDefaults::sharedDefaults().pageEffect().value_or("");
    return effect == "Curl" || effect == "Flip";
}

bool FVBookController::handleKey(ui::Key key) {
    // While a turn or slide runs, keys wait: a held key never supersedes a running turn.
    if (turning_ || !o_.gestureView || !o_.gestureView->isUserInteractionEnabled()) return true;
    switch (key) {
        case ui::Key::Right:
        case ui::Key::PageDown:
            shiftScreen(1, true);
            return true;
        case ui::Key::Left:
        case ui::Key::PageUp:
            shiftScreen(-1, true);
            return true;
        default:
            return false;
    }
}

void FVBookController::shiftScreen(int direction, bool hide) {
    if (!bookView_ || loading() || bookView_->loading() || turning_ || direction == 0) return;
    if (hide) setControlsVisible(false, true, true);
    hideTouchZones();
    screenShiftDirection_ = direction;
    const bool moved = direction < 1 ? bookView_->loadPreviousScreen() : bookView_->loadNextScreen();
    if (!moved) screenShiftDirection_ = 0;
}

void FVBookController::animateScreenShiftForward(bool forward) {
    if (!pageEffectIsTurn() || !isViewLoaded()) return;
    const double duration = FolivoDefaults::sharedDefaults().transitionDuration();
    if (duration <= 0.0) return;
    // Called before the view changes its screen: the container still shows the leaving one.
    auto screen = o_.bookSnapshotView;
    screen->setFrame(o_.bookContainerView->frame());
    if (forward) {
        // The leaving page turns away and uncovers the page view, which shows the coming one.
        const gfx::Image image = leavingScreenImage();
        if (!image) return;
        screen->setPageTurnScreenImage(image);
        screen->setBackgroundScreenImage({});
    } else {
        // The coming page turns back in over a still of the leaving one.
        const gfx::Image image = leavingScreenImage();
        if (!image) return;
        screen->setBackgroundScreenImage(image);
        screen->setPageTurnScreenImage(screenShiftDirection_ != 0 ? previousScreenImage() : gfx::Image{});
    }
    o_.gestureView->setUserInteractionEnabled(false);
    turning_ = true;
    screen->setHidden(false);
    screen->setPageTurnPercent(forward ? 0.0f : 1.0f);
    std::weak_ptr<FVBookController> weak = weakSelf();
    std::shared_ptr<const void> delegate = shared_from_this();
    screen->setPageTurnPercent(
        forward ? 1.0f : 0.0f, std::weak_ptr<const void>(delegate), duration * 2.0,
        [weak](const std::string&, bool finished, std::intptr_t context) {
            if (auto self = weak.lock()) self->endSlideAnimation(finished, static_cast<int>(context));
        },
        0);
}

void FVBookController::endSlideAnimation(bool, int direction) {
    turning_ = false;
    if (!isViewLoaded()) return;
    if (bookView_) bookView_->offsetScreen(0.0);
    auto screen = o_.bookSnapshotView;
    screen->setHidden(true);
    screen->setPageTurnScreenImage({});
    screen->setBackgroundScreenImage({});
    screen->setPageTurnPercent(0.0f);
    if (direction != 0) shiftScreen(direction, false);
    o_.gestureView->setUserInteractionEnabled(true);
    sliding_ = 0;
}

// --- the gesture surface ----------------------------------------------------------------------

void FVBookController::gestureViewDidTapAndHold(FVGestureView& view, bool held, ui::Point point) {
    hideTouchZones();
    if (!content_ && !translator_) {
        // Nothing shown or opening: the status link, or else the reader closes.
        if (isLinkTap(point)) {
            auto action = linkAction_;
            action();
        } else {
            dismissAction();
        }
        return;
    }
    if (held) return;  // what lies under a held finger is not offered yet
    const double w = view.bounds().width();
    auto turn = [&](std::int64_t setting) {
        if (loading() || setting == 0) return;
        shiftScreen(setting > 0 ? 1 : -1, true);
    };
    if (point.x > w - kBookmarkCorner && point.y < kBookmarkCorner) {
        if (!loading()) toggleScreenBookmark();
    } else if (point.x > w * (1.0 - kTouchZoneShare)) {
        turn(FolivoDefaults::sharedDefaults().touchRightDirection());
    } else if (point.x < w * kTouchZoneShare) {
        turn(FolivoDefaults::sharedDefaults().touchLeftDirection());
    } else {
        setControlsVisible(!controlsVisible_, true, true);
    }
}

// --- keys -----------------------------------------------------------------------------------------

void FVBookController::listenForKeys() {
    auto* window = view()->window();
    if (!window || keyToken_) return;
    auto weak = weakSelf();
    keyToken_ = window->addKeyHandler(view(), [weak](ui::Key key) {
        auto self = weak.lock();
        return self && self->handleKey(key);
    });
}
