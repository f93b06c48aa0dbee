// The reading screen's detail panels: what a held press on a passage or a picture opens,
// and what the passage panel's Define and Annotate hand back.
#include <glib.h>

#include <algorithm>

#include "FVBookController.h"
#include "FVBookInfoHelper.h"
#include "FVBookScreenView.h"
#include "FVDeviceAdditions.h"
#include "FVEditAnnotationController.h"
#include "FVGestureView.h"
#include "FVImageAdditions.h"
#include "FVImageDetailView.h"
#include "FVStringAdditions.h"
#include "FVTextDetailView.h"
#include "FVViewControllerAdditions.h"
#include "FVWordDictionaryController.h"
#include "platform/core/Bundle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace {

// The screen that carries a detail panel into its popover: the panel fills it, with no bar
// above, and the reader hears when it is on screen (the panel's menu waits for that).
class DetailPanelScreen : public ui::ViewController {
public:
    DetailPanelScreen(std::shared_ptr<ui::View> panel, std::function<void()> didAppear)
        : panel_(std::move(panel)), didAppear_(std::move(didAppear)) {}
    void loadView() override { setView(panel_); }
    void viewWillAppear(bool animated) override {
        ui::ViewController::viewWillAppear(animated);
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
    }
    void viewDidAppear(bool animated) override {
        ui::ViewController::viewDidAppear(animated);
        if (auto action = std::exchange(didAppear_, nullptr)) action();
    }

private:
    std::shared_ptr<ui::View> panel_;
    std::function<void()> didAppear_;
};

// The phone's peel of the page over a detail panel: the panel's tag, the strip of the page
// that stays down above it, how far the page lifts, and how long that takes.
constexpr int kDetailPanelTag = 10;
constexpr double kDetailPeelInsetPortrait = 70.0;
constexpr double kDetailPeelInsetLandscape = 63.0;
constexpr float kDetailPeelPercentPortrait = 0.68f;
constexpr float kDetailPeelPercentLandscape = 0.65f;
constexpr double kDetailPeelDuration = 0.5;

bool isWhiteSpaceOrPunctuation(gunichar c) {
    return g_unichar_isspace(c) || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR || FVStringAdditions::isPunctuation(c);
}

}  // namespace

std::string FVBookController::wordToDefine(const std::string& text) {
    std::string word = FVStringAdditions::stringByReplacingCommonEntities(text);
    if (!g_utf8_validate(word.c_str(), static_cast<gssize>(word.size()), nullptr)) return {};
    const char* begin = word.c_str();
    const char* end = begin + word.size();
    while (begin < end && isWhiteSpaceOrPunctuation(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* last = g_utf8_prev_char(end);
        if (!isWhiteSpaceOrPunctuation(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string(begin, end);
}

void FVBookController::presentDetailView(const std::shared_ptr<ui::View>& panel, std::function<void()> didStop) {
    if (!panel || !isViewLoaded()) return;
    auto weak = weakSelf();
    if (FVDeviceAdditions::isiPad()) {
        auto screen = std::make_shared<DetailPanelScreen>(panel, std::move(didStop));
        detailView_ = panel;
        presented_ = screen;
        FVViewControllerAdditions::presentViewController(
            screen, *this, FVViewControllerAdditions::Anchor(*o_.gestureView), false, [weak] {
                if (auto self = weak.lock()) self->dismissDetailViewAnimated(false);
            });
        return;
    }
    // On a phone the page lifts from the bottom like a sheet of paper and the panel lies
    // underneath it, below a strip of the page that stays down.
    if (detailView_) dismissDetailViewAnimated(false);
    detailView_ = panel;
    const ui::Rect bounds = view()->bounds();
    const bool portrait = bounds.height() >= bounds.width();
    const double inset = portrait ? kDetailPeelInsetPortrait : kDetailPeelInsetLandscape;
    auto screen = o_.bookSnapshotView;
    screen->setFrame(o_.bookContainerView->frame());
    screen->setVerticalPageTurn(true);
    screen->setPageTurnPercent(0.0f);
    screen->setPageTurnScreenImage(leavingScreenImage());
    screen->setBackgroundScreenImage({});
    screen->setHidden(false);
    panel->setFrame({0, inset, bounds.width(), bounds.height() - inset});
    panel->setTag(kDetailPanelTag);
    view()->insertSubviewBelow(panel, screen.get());
    if (bookView_) bookView_->setHidden(true);
    o_.bookBackgroundImageView->setHidden(true);
    o_.gestureView->setUserInteractionEnabled(false);
    std::weak_ptr<ui::View> weakPanel = panel;
    std::shared_ptr<const void> delegate = shared_from_this();
    screen->setPageTurnPercent(
        portrait ? kDetailPeelPercentPortrait : kDetailPeelPercentLandscape, std::weak_ptr<const void>(delegate),
        kDetailPeelDuration,
        [weak, weakPanel, didStop = std::move(didStop)](const std::string&, bool finished, std::intptr_t) {
            auto self = weak.lock();
            auto panel = weakPanel.lock();
            // A peel cut short by a close, or a panel already replaced, hears nothing.
            if (!finished || !self || !panel || self->detailView_ != panel) return;
            if (didStop) didStop();
        },
        0);
}

void FVBookController::dismissDetailViewAction() { dismissDetailViewAnimated(true); }

void FVBookController::dismissDetailViewAnimated(bool animated) {
    if (!detailView_) return;
    // Closing a panel stops the hand-over of its content.
    if (auto timer = std::move(detailTimer_)) timer->invalidate();
    if (!isViewLoaded() || !o_.bookSnapshotView->verticalPageTurn()) {
        auto keep = std::move(detailView_);
        dismissViewControllerAction();
        return;
    }
    // The phone's peel: whatever stands over it closes, the page comes back down, and only
    // then is the panel taken away.
    FVViewControllerAdditions::dismissAllPopovers();
    auto screen = o_.bookSnapshotView;
    if (animated) {
        auto weak = weakSelf();
        std::weak_ptr<ui::View> weakPanel = detailView_;
        std::shared_ptr<const void> delegate = shared_from_this();
        screen->setPageTurnPercent(
            0.0f, std::weak_ptr<const void>(delegate), kDetailPeelDuration,
            [weak, weakPanel](const std::string&, bool finished, std::intptr_t) {
                auto self = weak.lock();
                if (!finished || !self || !self->detailView_ || self->detailView_ != weakPanel.lock()) return;
                self->dismissDetailViewAnimated(false);
            },
            0);
        return;
    }
    screen->setVerticalPageTurn(false);
    screen->setPageTurnPercent(0.0f);
    screen->setHidden(true);
    screen->setPageTurnScreenImage({});
    o_.gestureView->setUserInteractionEnabled(true);
    if (bookView_) bookView_->setHidden(false);
    o_.bookBackgroundImageView->setHidden(false);
    auto panel = std::move(detailView_);
    if (panel->superview()) panel->removeFromSuperview();
}

void FVBookController::displayTextAtPoint(ui::Point point, const std::any& token) {
    if (!bookView_ || !isViewLoaded()) return;
    // Hiding the controls closes every popover, so it comes before the panel.
    setControlsVisible(false, true, true);
    auto panel = FVTextDetailView::loadFromInterface();
    if (!panel) return;
    panel->setDelegate(this);
    // The loupe is never turned on the desktop: the panel reads upright whatever the window's shape.
    panel->setOrientation(1);
    auto weak = weakSelf();
    panel->setDismissTargetAction([weak](FVTextDetailView&) {
        if (auto self = weak.lock()) self->dismissDetailViewAction();
    });
    std::weak_ptr<FVTextDetailView> weakPanel = panel;
    presentDetailView(panel, [weakPanel] {
        if (auto p = weakPanel.lock()) p->displayMenuControllerForSelectedRange();
    });
    std::weak_ptr<FVBookView> page = bookView_;
    if (detailTimer_) detailTimer_->invalidate();
    detailTimer_ = core::Timer::scheduled(0.0, false, [weak, weakPanel, page, point, token](core::Timer&) {
        auto self = weak.lock();
        auto panel = weakPanel.lock();
        auto view = page.lock();
        // A panel closed meanwhile, or a page view replaced, gets nothing: the token belongs to the old view.
        if (!self || !panel || !view || view != self->bookView_ || self->detailView_ != panel) return;
        self->detailTimer_.reset();
        bool leftToRight = true;
        core::Range word{static_cast<std::size_t>(FVBookNotFound), 0};
        const auto text = view->textAtPoint(point, token, &leftToRight, &word);
        if (!text) {
            // Nothing to read there after all: the empty panel goes.
            self->dismissDetailViewAnimated(false);
            return;
        }
        panel->setText(*text, leftToRight, word, token);
    });
}

void FVBookController::displayImageAtPoint(ui::Point point, const std::any& token) {
    if (!bookView_ || !isViewLoaded()) return;
    // The page's picture is decoded within the engine's bound; one that cannot be opens nothing.
    const gfx::Image picture = bookView_->imageAtPoint(point, token);
    if (!picture) return;
    setControlsVisible(false, true, true);
    auto panel = FVImageDetailView::loadFromInterface();
    if (!panel) return;
    panel->setDelegate(this);
    auto weak = weakSelf();
    panel->setDismissTargetAction([weak](FVImageDetailView&) {
        if (auto self = weak.lock()) self->dismissDetailViewAction();
    });
    std::weak_ptr<FVImageDetailView> weakPanel = panel;
    presentDetailView(panel, [weakPanel] {
        if (auto p = weakPanel.lock()) p->displayMenuControllerForImage();
    });
    // No larger than the reader's view is long.
    const ui::Rect bounds = view()->bounds();
    const double longest = std::max(bounds.width(), bounds.height());
    std::weak_ptr<FVBookView> page = bookView_;
    if (detailTimer_) detailTimer_->invalidate();
    detailTimer_ = core::Timer::scheduled(0.0, false, [weak, weakPanel, page, picture, longest](core::Timer&) {
        auto self = weak.lock();
        auto panel = weakPanel.lock();
        auto view = page.lock();
        if (!self || !panel || !view || view != self->bookView_ || self->detailView_ != panel) return;
        self->detailTimer_.reset();
        panel->setImage(longest > 0 ? FVImageAdditions::imageScaledDownToMaximum(picture, longest) : picture);
    });
}

void FVBookController::textDetailViewDefineText(FVTextDetailView&, const std::string& text) {
    const std::string word = wordToDefine(text);
    if (word.empty() || !isViewLoaded()) return;
    if (auto timer = std::move(detailTimer_)) timer->invalidate();
    // On a phone the page lies lifted over the panel: it comes down, touches back on, before
    // the dictionary takes the panel's place (a popover's panel goes with its popover).
    if (o_.bookSnapshotView->verticalPageTurn()) dismissDetailViewAnimated(false);
    detailView_.reset();
    auto dictionary = std::make_shared<FVWordDictionaryController>(word);
    auto weak = weakSelf();
    auto dismiss = [weak] {
        if (auto self = weak.lock()) self->dismissViewControllerAction();
    };
    dictionary->setDismissTargetAction([dismiss](FVWordDictionaryController&) { dismiss(); });
    addBackControlToViewController(*dictionary);
    presented_ = dictionary;
    // At the held point, where the passage panel stood.
    FVViewControllerAdditions::presentViewController(dictionary, *this, FVViewControllerAdditions::Anchor(*o_.gestureView),
                                                     false, dismiss);
}

void FVBookController::textDetailViewAnnotateRange(FVTextDetailView& panel, core::Range range) {
    if (range.length == 0 || range.location == static_cast<std::size_t>(FVBookNotFound) ||
        range.location == core::NotFound)
        return;
    const std::string& text = panel.text();
    auto failed = [] {
        ui::AlertView::make(core::L("Annotation Failed!"),
                            core::L("Selected text may contain internal formatting that cannot be saved.  Try "
                                    "reducing the selection."),
                            nullptr, core::L("OK"))
            ->show();
    };
    // A range outside the passage is never cut from it, nor handed to the page.
    const std::size_t units = core::utf16Length(text);
    if (range.location > units || range.length > units - range.location) {
        failed();
        return;
    }
    if (!bookView_) return;
    const auto location = bookView_->annotationLocationForRange(range, text, panel.token());
    if (!location) {
        failed();
        return;
    }
    const std::size_t from = core::byteOffsetForUtf16(text, range.location);
    const std::size_t to = core::byteOffsetForUtf16(text, range.location + range.length);
    std::string selected = FVStringAdditions::stringByReplacingCommonEntities(text.substr(from, to - from));
    std::replace(selected.begin(), selected.end(), '\n', ' ');
    std::replace(selected.begin(), selected.end(), '\r', ' ');
    if (auto timer = std::move(detailTimer_)) timer->invalidate();
    // The lifted page comes down before the editor takes the panel's place, as for Define.
    if (isViewLoaded() && o_.bookSnapshotView->verticalPageTurn()) dismissDetailViewAnimated(false);
    detailView_.reset();
    annotateLocation(*location, "\"" + selected + "\"");
}

void FVBookController::setBookCoverToImageDetailViewImage(FVImageDetailView& panel) {
    if (!book_ || !panel.image()) return;
    FVBookInfoHelper::setImageForBook(panel.image(), book_);
}
