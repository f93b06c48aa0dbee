// The reading screen's commands: the toolbar's and the "More" list's, and the screens they
// present over the page.
#include <algorithm>
#include <cmath>
#include <utility>

#include "FVBookController.h"
#include "FVBookJumpsController.h"
#include "FVBookSearchController.h"
#include "FVEditAnnotationController.h"

#include "FVBookControls.h"
#include "FVBookInput.h"
#include "FVBookOpening.h"
#include "FVBookPanels.h"
#include "FVBookToolbar.h"
#include "FVDefaultsController.h"
#include "FVDownloadsController.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/CornerRadius.h"
#include "platform/ui/Label.h"

namespace {

constexpr float kMinFontScale = 0.5f;
constexpr float kMaxFontScale = 3.0f;
constexpr float kFontScaleStep = 0.1f;
// The notice of what "Book Rotation" set: its height, and how long it stays before it fades.
constexpr double kRotationNoticeHeight = 44.0;
constexpr double kRotationNoticeTime = 1.5;
// "fontScale" is a float: steps of 0.1 drift, so the bounds are met within this.
constexpr float kFontScaleTolerance = 0.00001f;

FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

}  // namespace

// --- registration -----------------------------------------------------------------------------

void FVBookController::registerCommands() {
    auto weak = weakSelf();
    auto command = [weak](void (FVBookController::*action)()) {
        return [weak, action](FVBookToolbar&) {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };
    struct Entry {
        int item;
        void (FVBookController::*action)();
        bool navigational;
    };
    static const Entry entries[] = {
        {FVBookToolbarItemDeleteBook, &FVBookController::deleteBookAction, false},
        {FVBookToolbarItemSettings, &FVBookController::defaultsAction, true},
        {FVBookToolbarItemSwapTheme, &FVBookController::invertThemeAction, false},
        {FVBookToolbarItemFindNext, &FVBookController::findNextAction, false},
        {FVBookToolbarItemBookRotation, &FVBookController::bookRotationAction, false},
        {FVBookToolbarItemDownloads, &FVBookController::downloadsAction, true},
        {FVBookToolbarItemDictionary, &FVBookController::dictionaryAction, true},
        {FVBookToolbarItemEditInfo, &FVBookController::editAction, true},
        {FVBookToolbarItemFontSizeUp, &FVBookController::fontSizeUpAction, false},
        {FVBookToolbarItemFontSizeDown, &FVBookController::fontSizeDownAction, false},
        {FVBookToolbarItemMore, &FVBookController::moreActionsAction, true},
        {FVBookToolbarItemShare, &FVBookController::shareAction, false},
    };
    for (const auto& e : entries) o_.bookToolbar->setTarget(command(e.action), e.item, e.navigational);
    o_.bookToolbar->setTarget(command(&FVBookController::bookJumpsAction), FVBookToolbarItemBookmarks, true);
    o_.bookToolbar->setTarget(command(&FVBookController::findAction), FVBookToolbarItemFind, true);
}

// --- presented screens ------------------------------------------------------------------------

void FVBookController::dismissViewControllerAction() { panels_->dismissViewControllerAction(); }

void FVBookController::moreActionsAction() { panels_->moreActionsAction(); }

void FVBookController::dismissMoreActionsAction() { panels_->dismissMoreActionsAction(); }

// --- the commands -----------------------------------------------------------------------------

void FVBookController::deleteBookAction() { panels_->deleteBookAction(); }

void FVBookController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    panels_->actionSheetClickedButtonAtIndex(sheet, index);
}

void FVBookController::shareAction() { panels_->shareAction(); }

void FVBookController::textDetailViewShareText(FVTextDetailView& view, const std::optional<std::string>& text) {
    panels_->textDetailViewShareText(view, text);
}

void FVBookController::defaultsAction() {
    auto settings = FVDefaultsController::loadFromInterface();
    if (!settings) return;
    settings->selectDefaultsTab(1);
    auto weak = weakSelf();
    settings->setDismissTarget([weak](FVDefaultsController&) {
        if (auto self = weak.lock()) self->panels_->dismissViewControllerAction();
    });
    // Only its own Save and Cancel close it.
    settings->setModalInPopover(true);
    panels_->presentForCommand(settings, FVBookToolbarItemSettings, {});
}

void FVBookController::invertThemeAction() {
    controls_->setControlsVisible(false, true, true);
    // The style notification of the change reloads the page.
    defaults().setInvertTheme(!defaults().invertTheme());
}

void FVBookController::bookJumpsAction() { panels_->bookJumpsAction(); }

void FVBookController::dismissBookJumpsAction(FVBookJumpsController& panel) { panels_->dismissBookJumpsAction(panel); }

void FVBookController::findAction() { panels_->findAction(); }

void FVBookController::dismissFindAction(FVBookSearchController& panel) { panels_->dismissFindAction(panel); }

void FVBookController::displayAnnotationAtPoint(ui::Point point, const std::any& token) {
    panels_->displayAnnotationAtPoint(point, token);
}

std::shared_ptr<FVEditAnnotationController> FVBookController::annotateLocation(const std::string& location,
                                                                               const std::string& note) {
    return panels_->annotateLocation(location, note);
}

void FVBookController::dismissAnnotationAction(FVEditAnnotationController& editor) {
    panels_->dismissAnnotationAction(editor);
}

void FVBookController::findNextAction() { panels_->findNextAction(); }

void FVBookController::bookRotationAction() {
    controls_->setControlsVisible(false, true, true);
    const bool lock = defaults().orientation() == -1;
    defaults().setOrientation(lock ? interfaceOrientation() : -1);
    // A window turns only when the reader reshapes it, and the page follows its shape either way:
    // the command says what it set, for a moment over the page, or it would seem to do nothing.
    if (!isViewLoaded()) return;
    if (!rotationNotice_) {
        rotationNotice_ = std::make_shared<ui::Label>();
        rotationNotice_->setTextColor(gfx::Color::white());
        rotationNotice_->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0.75));
        rotationNotice_->setBold(true);
        rotationNotice_->setFontSize(17);
        rotationNotice_->setTextAlignment(ui::TextAlignment::Center);
        rotationNotice_->setUserInteractionEnabled(false);
        ui::setCornerRadius(*rotationNotice_, 10);
        rotationNotice_->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                             ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    }
    auto& notice = *rotationNotice_;
    notice.setText(core::L(lock ? "Book Rotation Locked" : "Book Rotation Unlocked"));
    const ui::Rect b = view()->bounds();
    const double width = std::ceil(ui::Label::sizeWithFont(notice.text(), notice.font()).width) + 40;
    notice.setFrame({std::floor((b.width() - width) / 2), std::floor((b.height() - kRotationNoticeHeight) / 2), width,
                     kRotationNoticeHeight});
    notice.setAlpha(1.0);
    notice.setHidden(false);
    view()->addSubview(rotationNotice_);
    if (rotationNoticeTimer_) rotationNoticeTimer_->invalidate();
    auto weak = weakSelf();
    rotationNoticeTimer_ = core::Timer::scheduled(kRotationNoticeTime, false, [weak](core::Timer&) {
        auto self = weak.lock();
        if (!self || !self->rotationNotice_) return;
        auto shown = self->rotationNotice_;
        ui::View::animate(
            0.3, [&] { shown->setAlpha(0.0); },
            [shown](bool) {
                if (shown->alpha() == 0.0) shown->setHidden(true);
            });
    });
}

bool FVBookController::savedOrientationAllowsRotationToOrientation(int saved, int wanted) {
    return saved == -1 || saved == wanted;
}

bool FVBookController::shouldAutorotateToInterfaceOrientation(int wanted) const {
    // While a turn or slide runs the screen keeps its shape.
    if (o_.gestureView && !o_.gestureView->isUserInteractionEnabled()) return wanted == interfaceOrientation();
    return savedOrientationAllowsRotationToOrientation(lastOrientation_, wanted) &&
           savedOrientationAllowsRotationToOrientation(static_cast<int>(defaults().orientation()), wanted);
}

void FVBookController::willRotateToInterfaceOrientation(int, double) {
    // The page is laid out again for the new shape; the last screen covers it meanwhile.
    if (bookView_ && contentRendered_) opening_->setLoading(true);
}

void FVBookController::willAnimateRotationToInterfaceOrientation(int, double) {
    controls_->centerControls();
    updateBackground();
    // The page follows the window with the one reload every size change brings, 0.2 s after
    // the last one; a turn without a size change (the reader back on screen) reloads alone.
    if (opening_->loading() && contentRendered_ && !(reloadTimer_ && reloadTimer_->isValid())) scheduleReload();
}

std::shared_ptr<FVDownloadsController> FVBookController::displayDownloads() { return panels_->displayDownloads(); }

void FVBookController::downloadsAction() { panels_->downloadsAction(); }

void FVBookController::editAction() { panels_->editAction(); }

void FVBookController::dictionaryAction() { panels_->dictionaryAction(); }

void FVBookController::infoAction() { panels_->infoAction(); }

void FVBookController::shiftFontSize(int delta) {
    if (delta == 0 || opening_->loading() || !bookView_) return;
    if ((position_.capabilities & FVBookViewCapabilityFontScale) == 0) return;
    float scale = defaults().fontScale();
    // A damaged setting counts as the size it is nearest to.
    if (!std::isfinite(scale)) scale = 1.0f;
    scale = std::clamp(scale, kMinFontScale, kMaxFontScale);
    if (delta > 0 && scale >= kMaxFontScale - kFontScaleTolerance) return;
    if (delta < 0 && scale <= kMinFontScale + kFontScaleTolerance) return;
    const float next = std::clamp(scale + (delta > 0 ? kFontScaleStep : -kFontScaleStep), kMinFontScale, kMaxFontScale);
    // The style notification of the change reloads the page.
    defaults().setFontScale(next);
}
