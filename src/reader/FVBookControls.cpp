/*
 * Drives the reader's overlay controls: bars, position slider, position display, back and forward
 * history, and touch-zone help. Slider changes refresh the indicators and may schedule a delayed
 * preview. The release schedules its own timer, and both timers end in the same handler, which
 * turns the slider value into a section and page and loads it. The book position, read position
 * and drag origin live in the controller reached through c_, while the history stacks and timers
 * are kept here. Many methods return early until the view is loaded, because the outlets they
 * touch belong to it.
 */
#include "FVBookControls.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "FVBookContent.h"
#include "FVBookInput.h"
#include "FVBookNavigationPoint.h"
#include "FVBookOpening.h"
#include "FVBookPanels.h"
#include "FVBookPositionHUDView.h"
#include "FVBookSizer.h"
#include "FVBookTouchZonesView.h"
#include "FVBookmark.h"
#include "FVProgressBarView.h"
#include "FVRadialGradientView.h"
#include "FVViewControllerAdditions.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"

namespace {

constexpr double kControlsDuration = 0.4;
constexpr double kTouchZoneDuration = 3.0;
constexpr double kPreviewDelay = 0.75;
constexpr double kReleaseDelay = 0.1;

FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

}  // namespace

// Records the place being left, so it must run before the new target loads. Clearing the forward
// stack starts a new branch: after going back and then following a link, the old forward entries
// no longer apply.
void FVBookControls::updateStacksForLinkTraversalFromReadPosition(double readPosition) {
    backStack_.push_back(readPosition);
    forwardStack_.clear();
    updateBackForwardButtons();
}

// Serves both directions by swapping the stacks. With back entries 10 and 20 and the reader at 30,
// going back takes 20, leaves 10 on the back stack and puts 30 on the forward stack. An empty
// source stack changes nothing.
void FVBookControls::moveThroughStack(std::vector<double>& from, std::vector<double>& to) {
    if (from.empty()) return;
    const double target = from.back();
    from.pop_back();
    to.push_back(c_.readPosition_);
    setControlsVisible(false, true, true);
    updateBackForwardButtons();
    // A target already on screen needs no load, though the history has still moved one step.
    if (c_.bookView_ && !c_.bookView_->readPositionVisible(target))
        loadTarget(FVBookTargetPosition::initWithReadPosition(target));
}

void FVBookControls::backAction() { moveThroughStack(backStack_, forwardStack_); }

void FVBookControls::forwardAction() { moveThroughStack(forwardStack_, backStack_); }

void FVBookControls::updateBackForwardButtons() {
    if (!c_.isViewLoaded()) return;
    c_.o_.backButton->setEnabled(!backStack_.empty());
    c_.o_.forwardButton->setEnabled(!forwardStack_.empty());
}

void FVBookControls::loadTarget(const FVBookTargetPosition& target) {
    if (c_.bookView_) c_.bookView_->loadBookTargetPosition(target);
}

// Rebuilds the book size from the sizer's list. Sizes 100 and 300 for two sections give 400, while
// the same list for three sections is dropped and leaves 0, which skips the indicator refresh
// below. With no sizer the size is 1.0 and the section list stays empty.
void FVBookControls::sectionSizesCalculated() {
    c_.position_.sectionSizes.clear();
    c_.position_.bookSize = 0.0;
    if (c_.opening_->sizer_) {
        auto sizes = c_.opening_->sizer_->sectionSizes();
        // A list that does not match the sections cannot be read by section.
        if (c_.content_ && static_cast<int>(sizes.size()) == c_.content_->sectionCount()) {
            double sum = 0.0;
            for (auto v : sizes) sum += static_cast<double>(v);
            c_.position_.sectionSizes = std::move(sizes);
            c_.position_.bookSize = sum;
        }
    } else {
        c_.position_.bookSize = 1.0;
    }
    if (c_.position_.bookSize > 0.0 && c_.contentRendered_ && c_.bookView_ && !c_.bookView_->loading() &&
        c_.isViewLoaded()) {
        int s = c_.position_.section;
        double p = c_.position_.page;
        // A non-negative origin means a slider drag is in progress. The indicators then follow the
        // slider rather than the displayed page, so sizes arriving mid-drag do not pull it back.
        const bool fromControl = c_.originReadPosition_ >= 0.0;
        if (fromControl) getPositionControlSection(s, p);
        updatePositionIndicatorsForSection(s, p, fromControl);
    }
    if (c_.isViewLoaded()) updateAvailableControls();
}

double FVBookControls::bookPositionForSection(int section, double page, bool pageEnd) const {
    if (!c_.content_) return 0.0;
    return FVBookPosition::bookPositionForSection(c_.position_, section, page, pageEnd);
}

std::optional<std::string> FVBookControls::bookPositionStringForSection(int section, double page, bool round) const {
    if (!c_.content_) return std::nullopt;
    return FVBookPosition::bookPositionStringForSection(c_.position_, section, page, round);
}

// Uses the view's current navigation point when the page falls in the displayed range, and
// otherwise looks one up if the view has that capability. No value means no lookup was possible;
// an empty string means no point was found. The position display shows both as blank.
std::optional<std::string> FVBookControls::sectionNameForSection(int section, double page, bool fromControl) const {
    if (!c_.bookView_) return std::nullopt;
    std::shared_ptr<FVBookNavigationPoint> point;
    if (!fromControl && section == c_.position_.section &&
        FVDoubleInRange(page, c_.position_.page, c_.position_.endPage)) {
        point = c_.bookView_->navigationPoint();
    } else if (c_.position_.hasCapability(FVBookViewCapabilityNavigationPoints)) {
        point =
            c_.bookView_->navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSection(section, page));
    } else {
        return std::nullopt;
    }
    if (!point) return std::string();
    return point->labelIncludingAncestors(true);
}

void FVBookControls::updatePositionIndicatorsForSection(int section, double page, bool fromControl) {
    if (!c_.isViewLoaded()) return;
    // Within the current section the displayed page replaces the caller's, except during a drag,
    // where the slider's page must be kept.
    if (section == c_.position_.section && !fromControl) page = c_.position_.page;
    auto& hud = *c_.o_.positionHUDView;
    hud.setChapterText(sectionNameForSection(section, page, fromControl).value_or(""));
    const auto positionText = bookPositionStringForSection(section, page, true);
    hud.setBookPositionText(positionText && !positionText->empty() ? *positionText
                                                                   : core::L("Calculating Position..."));
    hud.setPageText(FVBookPosition::pageStringForSection(c_.position_, section, page, fromControl).value_or(""));
    updatePositionControlForSection(section, page);
    // A drag only previews a position, so the bookmark sign, progress bar and list of removed
    // bookmarks stay tied to the page really shown.
    if (fromControl) {
        hud.animateLayout();
    } else {
        bool bookmarked = false;
        if (c_.bookView_) {
            // One bookmark on the visible page is enough. Each stored location is first converted
            // to a read position, the form the visibility test takes.
            for (auto& mark : *c_.bookmarks_) {
                if (c_.bookView_->readPositionVisible(
                        c_.bookView_->readPositionForBookmarkLocation(mark->location()))) {
                    bookmarked = true;
                    break;
                }
            }
        }
        c_.o_.bookmarkView->setHidden(!bookmarked);
        c_.o_.bookPositionView->setProgress(bookPositionForSection(section, page, true));
        c_.o_.bookPositionView->setHidden(!c_.bookPositionAvailable());
        c_.input_->removedBookmarks_.clear();
    }
}

void FVBookControls::getPositionControlSizeForCurrentSection(float& current, float& other) const {
    FVBookPosition::getPositionControlSizeForCurrentSection(c_.position_, current, other);
}

void FVBookControls::updatePositionControlForSection(int section, double page) {
    if (!c_.isViewLoaded()) return;
    c_.o_.positionControl->setValue(
        c_.content_ ? FVBookPosition::positionControlValueForSection(c_.position_, section, page) : 0.0);
}

void FVBookControls::getPositionControlSection(int& section, double& page) const {
    FVBookPosition::getPositionControlSection(
        c_.position_, c_.o_.positionControl ? c_.o_.positionControl->value() : 0.0, section, page);
}

// Runs as the slider moves. Each call cancels the pending timer, so a live preview loads only
// after the slider has rested for kPreviewDelay.
void FVBookControls::positionPreviewAction() {
    if (positionControlTimer_) positionControlTimer_->invalidate();
    positionControlTimer_.reset();
    // Only the first change of a drag stores the origin; later ones must not overwrite it with a
    // position reached by a preview.
    if (c_.originReadPosition_ < 0.0) c_.originReadPosition_ = c_.readPosition_;
    int s = 0;
    double p = 0;
    getPositionControlSection(s, p);
    updatePositionIndicatorsForSection(s, p, true);
    // Live loading needs either the general capability or, when the slider is still inside the
    // current section, the section-only one. Otherwise just the indicators change until release.
    const bool live =
        c_.position_.hasCapability(FVBookViewCapabilityLivePositionControl) ||
        (s == c_.position_.section && c_.position_.hasCapability(FVBookViewCapabilityLiveSectionPositionControl));
    if (live)
        positionControlTimer_ = c_.schedule(kPreviewDelay, false, [](FVBookController& self, core::Timer& timer) {
            self.controls_->moveToPositionControlTimer(timer);
        });
}

// Replaces any pending preview timer, so one drag cannot fire both. The slider is read when the
// timer fires, not here.
void FVBookControls::positionAction() {
    if (positionControlTimer_) positionControlTimer_->invalidate();
    positionControlTimer_ = c_.schedule(
        kReleaseDelay, false,
        [](FVBookController& self, core::Timer& timer) { self.controls_->moveToPositionControlTimer(timer); },
        // Marks the release (the timer of a preview carries nothing).
        core::Value(true));
}

void FVBookControls::moveToPositionControlTimer(core::Timer& timer) {
    positionControlTimer_.reset();
    double origin = -1.0;
    // Only a release hides the controls and ends the drag by resetting the origin to -1. A preview
    // leaves the origin in place for the release to use.
    if (!timer.userInfo().isNull()) {
        setControlsVisible(false, true, true);
        origin = c_.originReadPosition_;
        c_.originReadPosition_ = -1.0;
    }
    int s = 0;
    double p = 0;
    getPositionControlSection(s, p);
    // A target inside the displayed page range returns before any load or history change.
    if (s == c_.position_.section && FVDoubleInRange(p, c_.position_.page, c_.position_.endPage)) return;
    if (origin >= 0.0) updateStacksForLinkTraversalFromReadPosition(origin);
    loadTarget(FVBookTargetPosition::initWithSection(s, p));
}

void FVBookControls::setControlsVisible(bool visible, bool, bool animated) {
    // Stored even before the view loads, and before any animation starts, because the completion
    // below compares against it.
    controlsVisible_ = visible;
    if (!c_.isViewLoaded()) return;
    // Closed when the hide starts: a panel presented right after the hide stays open.
    if (!visible) FVViewControllerAdditions::dismissAllPopovers();
    std::shared_ptr<ui::View> top = c_.o_.topBarView, bottom = c_.o_.bottomBarView, hud = c_.o_.positionHUDView,
                              overlay = c_.o_.controlOverlayView;
    // Views must be unhidden before the fade in, since a hidden view shows no alpha change.
    if (visible) {
        top->setHidden(false);
        bottom->setHidden(false);
        hud->setHidden(false);
    }
    auto apply = [=] {
        const double a = visible ? 1.0 : 0.0;
        top->setAlpha(a);
        bottom->setAlpha(a);
        hud->setAlpha(a);
        overlay->setAlpha(a);
    };
    auto weak = c_.weakSelf();
    auto done = [weak, visible](bool) {
        auto self = weak.lock();
        // If the controls were shown again during the fade out, the state no longer matches and
        // this older completion must not hide them. The weak reference covers a controller
        // destroyed meanwhile.
        if (!self || self->controls_->controlsVisible_ != visible || visible) return;
        self->o_.topBarView->setHidden(true);
        self->o_.bottomBarView->setHidden(true);
        self->o_.positionHUDView->setHidden(true);
    };
    if (animated) {
        ui::View::animate(kControlsDuration, apply, done);
    } else {
        apply();
        done(true);
    }
}

void FVBookControls::displayTouchZones() {
    if (!c_.isViewLoaded() || touchZonesVisible_ || !defaults().enableTips()) return;
    touchZonesVisible_ = true;
    setControlsVisible(false, true, false);
    c_.o_.touchZonesView = FVBookTouchZonesView::loadFromInterface(c_.pageProgressionIsRightToLeft());
    if (c_.o_.touchZonesView) {
        c_.o_.touchZonesView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        // Touches go through to the gestures, which hide the help.
        c_.o_.touchZonesView->setUserInteractionEnabled(false);
        c_.view()->insertSubviewAbove(c_.o_.touchZonesView, c_.o_.positionHUDView.get());
        // Gives the new help view its frame, which depends on the view already being in the
        // outlet.
        centerControls();
    }
    if (touchZoneTimer_) touchZoneTimer_->invalidate();
    touchZoneTimer_ = c_.schedule(kTouchZoneDuration, false, [](FVBookController& self, core::Timer&) {
        // Dropped first, so that hideTouchZones does not invalidate the timer that is now firing.
        self.controls_->touchZoneTimer_.reset();
        self.controls_->hideTouchZones();
    });
}

void FVBookControls::hideTouchZones() {
    if (!touchZonesVisible_) return;
    touchZonesVisible_ = false;
    if (touchZoneTimer_) touchZoneTimer_->invalidate();
    touchZoneTimer_.reset();
    if (!c_.isViewLoaded()) return;
    // The controls stay as they are: the touch or key that ended the help was meant for the
    // page, and controls coming back over the fading help would cover it.
    if (auto help = std::move(c_.o_.touchZonesView)) {
        // The completion holds its own copy of the view, keeping it alive until the fade ends and
        // it is removed.
        ui::View::animate(
            FVBookController::FadeDuration, [&] { help->setAlpha(0.0); },
            [help](bool) { help->removeFromSuperview(); });
    }
}

void FVBookControls::updateAvailableControls() {
    if (!c_.isViewLoaded()) return;
    const bool ready = c_.bookView_ && c_.contentRendered_;
    c_.o_.positionControl->setEnabled(ready && c_.bookPositionAvailable());
    // Only hides the progress bar; updatePositionIndicatorsForSection shows it again with a fresh
    // value.
    if (!c_.bookPositionAvailable()) c_.o_.bookPositionView->setHidden(true);
    c_.o_.positionBarView->setHidden(false);
    c_.o_.infoButton->setHidden(!c_.book_);
}

void FVBookControls::centerControls() {
    if (!c_.isViewLoaded()) return;
    const ui::Rect b = c_.view()->bounds();
    const ui::Rect spinner = c_.o_.loadIndicator->frame();
    c_.o_.loadIndicator->setFrame({std::floor((b.width() - spinner.width()) / 2),
                                   std::floor((b.height() - spinner.height()) / 2), spinner.width(), spinner.height()});
    c_.layoutStatus();
    // The position display sits in the middle of the page left between the bars.
    const ui::Rect hud = c_.o_.positionHUDView->frame();
    const double top = c_.o_.topBarView->bounds().height();
    const double bottom = c_.o_.bottomBarView->bounds().height();
    // With a height of 800, bars of 44 each and a display 100 high, the top edge is 44 + (800 - 88
    // - 100) / 2 = 350. Rounding down keeps the origin on whole coordinates.
    c_.o_.positionHUDView->setFrame({std::floor((b.width() - hud.width()) / 2),
                                     std::floor(top + (b.height() - top - bottom - hud.height()) / 2), hud.width(),
                                     hud.height()});
    // The touch-zone help fills the same space, so that it covers neither bar nor the display's words.
    if (c_.o_.touchZonesView)
        c_.o_.touchZonesView->setFrame({0, top, b.width(), std::max(0.0, b.height() - top - bottom)});
}
