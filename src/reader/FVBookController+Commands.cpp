// The reading screen's commands: the toolbar's and the "More" list's, and the screens they
// present over the page.
#include <algorithm>
#include <cmath>
#include <utility>

#include "FVActionSheetAdditions.h"
#include "FVAnnotation.h"
#include "FVBookJumpsController.h"
#include "FVBookSearchController.h"
#include "FVEditAnnotationController.h"
#include "FVBookContent.h"
#include "FVBookController.h"
#include "FVBookInfoController.h"
#include "FVBookInfoHelper.h"
#include "FVBookSearchResult.h"
#include "FVBookSearcher.h"
#include "FVBookTargetPosition.h"
#include "FVBookToolbar.h"
#include "FVBookToolbarActionsController.h"
#include "FVDefaultsController.h"
#include "FVDownloadsController.h"
#include "FVEditBookController.h"
#include "FVLibrary.h"
#include "FVShareTextHelper.h"
#include "FVViewControllerAdditions.h"
#include "FVWordDictionaryController.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/CornerRadius.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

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
FVLibrary* library() { return FVLibrary::sharedLibrary(); }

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

void FVBookController::dismissViewControllerAction() {
    // A detail panel closed with the rest gets no content any more.
    if (auto timer = std::move(detailTimer_)) timer->invalidate();
    detailView_.reset();
    FVViewControllerAdditions::dismissAllPopovers();
    if (modalViewController()) dismissModalViewControllerAnimated(true);
    presented_.reset();
}

void FVBookController::presentForCommand(const std::shared_ptr<ui::ViewController>& controller, int item,
                                         std::function<void()> dismissedByUser) {
    if (!isViewLoaded() || !controller) return;
    auto button = o_.bookToolbar->barButtonItemWithTag(item);
    if (!button) button = o_.bookToolbar->barButtonItemWithTag(FVBookToolbarItemMore);
    FVViewControllerAdditions::Anchor anchor;
    if (button) anchor = FVViewControllerAdditions::Anchor(*button);
    presented_ = controller;
    FVViewControllerAdditions::presentViewController(controller, *this, anchor, false, std::move(dismissedByUser));
}

void FVBookController::addBackControlToViewController(ui::ViewController& controller) {
    auto weak = weakSelf();
    controller.navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(core::L("Read"), ui::BarButtonItemStyle::Bordered, [weak] {
            if (auto self = weak.lock()) self->dismissViewControllerAction();
        }));
}

void FVBookController::moreActionsAction() {
    if (!isViewLoaded() || modalViewController()) return;
    moreActions_ = o_.bookToolbar->moreActionsController();
    auto weak = weakSelf();
    moreActions_->setDismissTarget([weak](FVBookToolbarActionsController&) {
        if (auto self = weak.lock()) self->dismissMoreActionsAction();
    });
    // Ways back without choosing: the Close button, a click outside the card, Escape.
    moreActions_->navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(core::L("Close"), ui::BarButtonItemStyle::Bordered, [weak] {
            if (auto self = weak.lock()) self->dismissMoreActionsAction();
        }));
    auto nav = std::make_shared<ui::NavigationController>(moreActions_);
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    nav->setFormSheetDismissAction([weak] {
        if (auto self = weak.lock()) self->dismissMoreActionsAction();
    });
    presented_ = nav;
    presentModalViewController(nav, true);
}

void FVBookController::dismissMoreActionsAction() {
    auto list = std::move(moreActions_);
    dismissViewControllerAction();
    // The chosen command runs once the list is gone (commands without an action do nothing).
    if (list && list->selectedBookToolbarItem() != FVBookToolbarItemNone)
        o_.bookToolbar->invokeActionForBookToolbarItem(list->selectedBookToolbarItem());
}

// --- the commands -----------------------------------------------------------------------------

void FVBookController::deleteBookAction() {
    if (!book_ || !isViewLoaded()) return;
    if (deleteSheet_) deleteSheet_->setDelegate(nullptr);
    deleteSheet_ = FVBookInfoHelper::deleteConfirmationActionSheetForBook(*book_);
    deleteSheet_->setDelegate(this);
    FVActionSheetAdditions::showInViewController(*deleteSheet_, this);
}

void FVBookController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (deleteSheet_.get() == &sheet) {
        deleteSheet_->setDelegate(nullptr);
        auto shown = std::move(deleteSheet_);
        if (index == 0) deleteBook();
    } else if (shareSheet_.get() == &sheet) {
        shareSheet_->setDelegate(nullptr);
        auto shown = std::move(shareSheet_);
        shareInMode(FVShareTextHelper::shareTextModeForClickedActionSheetButtonAtIndex(index));
    }
}

void FVBookController::shareAction() {
    if (!book_ || !isViewLoaded()) return;
    if (shareSheet_) shareSheet_->setDelegate(nullptr);
    shareSheet_ = FVShareTextHelper::shareTextModeActionSheet();
    shareSheet_->setDelegate(this);
    FVActionSheetAdditions::showInViewController(*shareSheet_, this);
}

void FVBookController::textDetailViewShareText(FVTextDetailView&, const std::optional<std::string>& text) {
    selectedText_ = text;
    shareAction();
}

void FVBookController::shareInMode(int mode) {
    // The passage goes with this one answer of the sheet, shared or not.
    const std::string text = std::exchange(selectedText_, std::nullopt).value_or("");
    if (!book_ || !isViewLoaded()) return;
    FVShareTextHelper helper;
    helper.setBookTitle(book_->title());
    if (bookPositionAvailable()) helper.setBookPosition(bookPositionForSection(section(), page(), false));
    helper.setChapterName(sectionNameForSection(section(), page(), false).value_or(""));
    helper.setText(text);
    auto weak = weakSelf();
    auto composer = helper.viewControllerToShareTextInMode(mode, book_, FVShareTextHelper::DismissAction([weak](const void*) {
        if (auto self = weak.lock()) self->dismissViewControllerAction();
    }));
    if (!composer) return;
    presented_ = composer;
    FVViewControllerAdditions::presentViewController(composer, *this, FVViewControllerAdditions::Anchor(*o_.gestureView),
                                                     false, [weak] {
                                                         if (auto self = weak.lock()) self->presented_.reset();
                                                     });
}

void FVBookController::deleteBook() {
    if (!book_ || !library()) return;
    try {
        // The deletion notification closes the reader.
        library()->deleteBook(book_);
    } catch (const core::Exception& e) {
        // A file that could not be removed: the book stays open and in the library.
        showError(e.reason());
    }
}

void FVBookController::defaultsAction() {
    auto settings = FVDefaultsController::loadFromInterface();
    if (!settings) return;
    settings->selectDefaultsTab(1);
    auto weak = weakSelf();
    settings->setDismissTarget([weak](FVDefaultsController&) {
        if (auto self = weak.lock()) self->dismissViewControllerAction();
    });
    // Only its own Save and Cancel close it.
    settings->setModalInPopover(true);
    presentForCommand(settings, FVBookToolbarItemSettings, {});
}

void FVBookController::invertThemeAction() {
    setControlsVisible(false, true, true);
    // The style notification of the change reloads the page.
    defaults().setInvertTheme(!defaults().invertTheme());
}

void FVBookController::highlightAnnotations(const std::vector<std::shared_ptr<FVAnnotation>>& annotations) {
    if (bookView_) bookView_->highlightAnnotations(annotations);
}

void FVBookController::dismissAndLoadTarget(const std::optional<FVBookTargetPosition>& target) {
    dismissViewControllerAction();
    if (!target || !bookView_) return;
    updateStacksForLinkTraversalFromReadPosition(readPosition_);
    loadTarget(*target);
}

void FVBookController::bookJumpsAction() {
    if (!book_ || !bookView_ || !isViewLoaded()) return;
    auto jumps = FVBookJumpsController::loadFromInterface();
    if (!jumps) return;
    jumps->setBook(book_);
    jumps->setBookView(bookView_);
    if (content_)
        jumps->setNavigationPoints(
            content_->navigationPoints().value_or(std::vector<std::shared_ptr<FVBookNavigationPoint>>{}));
    jumps->setCurrentNavigationPoint(bookView_->navigationPoint());
    // The very list the reader and its bookmark corner keep: the panel edits it in place.
    jumps->setBookmarks(bookmarks_);
    jumps->setDefaultBookmarkName(bookPositionStringForSection(position_.section, position_.page, false).value_or(""));
    jumps->setCurrentBookPosition(bookPositionForSection(position_.section, position_.page, false));
    jumps->setCurrentReadPosition(readPosition_);
    auto weak = weakSelf();
    std::weak_ptr<FVBookJumpsController> weakJumps = jumps;
    jumps->setDismissTarget([weak](FVBookJumpsController& panel) {
        if (auto self = weak.lock()) self->dismissBookJumpsAction(panel);
    });
    addBackControlToViewController(*jumps);
    // The back control closes the panel as its own dismissal does, so a choice is never lost.
    jumps->navigationItem().leftBarButtonItem()->setAction([weak, weakJumps] {
        auto self = weak.lock();
        auto panel = weakJumps.lock();
        if (self && panel) self->dismissBookJumpsAction(*panel);
    });
    presentForCommand(jumps, FVBookToolbarItemBookmarks, [weak, weakJumps] {
        auto self = weak.lock();
        auto panel = weakJumps.lock();
        if (self && panel) self->dismissBookJumpsAction(*panel);
    });
}

void FVBookController::dismissBookJumpsAction(FVBookJumpsController& panel) {
    // A second dismissal of a panel already gone (a click outside after its own close) does nothing.
    if (presented_.get() != &panel) return;
    auto keep = presented_;
    panel.setDismissTarget(nullptr);
    if (panel.bookmarksChanged()) displayScreenBookmark(!visibleBookmarks().empty());
    if (panel.annotationsChanged() && panel.annotations()) highlightAnnotations(*panel.annotations());
    dismissAndLoadTarget(panel.targetPosition());
}

void FVBookController::findAction() {
    if (!bookView_ || !isViewLoaded()) return;
    // One searcher for the book: a second Find shows the last search again.
    if (!searcher_ && content_) searcher_ = content_->searcher();
    if (!searcher_) return;
    auto find = std::make_shared<FVBookSearchController>(bookView_, searcher_);
    find->setCurrentSection(position_.section);
    find->setCurrentNavigationPoint(bookView_->navigationPoint());
    auto weak = weakSelf();
    std::weak_ptr<FVBookSearchController> weakFind = find;
    auto dismiss = [weak, weakFind] {
        auto self = weak.lock();
        auto panel = weakFind.lock();
        if (self && panel) self->dismissFindAction(*panel);
    };
    find->setDismissTarget([dismiss](FVBookSearchController&) { dismiss(); });
    addBackControlToViewController(*find);
    find->navigationItem().leftBarButtonItem()->setAction(dismiss);
    presentForCommand(find, FVBookToolbarItemFind, dismiss);
}

void FVBookController::dismissFindAction(FVBookSearchController& panel) {
    if (presented_.get() != &panel) return;
    auto keep = presented_;
    panel.setDismissTarget(nullptr);
    std::optional<FVBookTargetPosition> target;
    if (panel.selectedResult()) target = FVBookTargetPosition::initWithSearchResult(panel.selectedResult());
    dismissAndLoadTarget(target);
}

void FVBookController::presentAnnotationEditor(const std::shared_ptr<FVEditAnnotationController>& editor) {
    auto weak = weakSelf();
    std::weak_ptr<FVEditAnnotationController> weakEditor = editor;
    auto dismiss = [weak, weakEditor] {
        auto self = weak.lock();
        auto panel = weakEditor.lock();
        if (self && panel) self->dismissAnnotationAction(*panel);
    };
    editor->setDismissTarget([dismiss](FVEditAnnotationController&) { dismiss(); });
    presented_ = editor;
    FVViewControllerAdditions::presentViewController(editor, *this, FVViewControllerAdditions::Anchor(*o_.gestureView),
                                                     false, dismiss);
}

void FVBookController::displayAnnotationAtPoint(ui::Point point, const std::any& token) {
    if (!book_ || !bookView_ || !isViewLoaded()) return;
    auto annotation = bookView_->annotationAtPoint(point, token);
    if (!annotation) return;
    presentAnnotationEditor(std::make_shared<FVEditAnnotationController>(
        annotation, book_, bookView_->readPositionForBookmarkLocation(annotation->location()),
        FVEditAnnotationController::ModeView));
}

std::shared_ptr<FVEditAnnotationController> FVBookController::annotateLocation(const std::string& location,
                                                                              const std::string& note) {
    if (!book_ || !bookView_ || !isViewLoaded()) return nullptr;
    auto editor = std::make_shared<FVEditAnnotationController>(
        book_, location, note, bookPositionForSection(position_.section, position_.page, false), readPosition_);
    presentAnnotationEditor(editor);
    return editor;
}

void FVBookController::dismissAnnotationAction(FVEditAnnotationController& editor) {
    if (presented_.get() != &editor) return;
    auto keep = presented_;
    editor.setDismissTarget(nullptr);
    // The page holds its own annotation objects: a changed note is marked again from the
    // library, so a highlight held later opens the note as it now stands.
    if (editor.annotationsChanged() && book_ && library()) highlightAnnotations(library()->annotationsInBook(*book_));
    std::optional<FVBookTargetPosition> target;
    if (editor.jumpToAnnotation() && editor.annotation())
        target = FVBookTargetPosition::initWithAnnotation(editor.annotation());
    dismissAndLoadTarget(target);
}

void FVBookController::findNextAction() {
    if (!searcher_ || !bookView_) return;
    const auto results = searcher_->searchResults();
    if (results.empty()) return;
    const int current = position_.section;
    const double next = bookView_->pageOfNextSearchResult(searcher_);
    if (next != 0.0) {
        updateStacksForLinkTraversalFromReadPosition(readPosition_);
        loadTarget(FVBookTargetPosition::initWithSection(current, next));
        return;
    }
    for (const auto& result : results) {
        if (result && result->section() > current) {
            updateStacksForLinkTraversalFromReadPosition(readPosition_);
            loadTarget(FVBookTargetPosition::initWithSearchResult(result));
            return;
        }
    }
    // Past the last hit: the search wraps to the book's first one.
    const auto& first = results.front();
    if (!first) return;
    if (first->section() != current) {
        updateStacksForLinkTraversalFromReadPosition(readPosition_);
        loadTarget(FVBookTargetPosition::initWithSearchResult(first));
        return;
    }
    const double page = bookView_->pageOfFirstSearchResult(searcher_);
    if (page == 0.0) return;
    updateStacksForLinkTraversalFromReadPosition(readPosition_);
    loadTarget(FVBookTargetPosition::initWithSection(current, page));
}

void FVBookController::bookRotationAction() {
    setControlsVisible(false, true, true);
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
                                             ui::AutoresizingFlexibleTopMargin |
                                             ui::AutoresizingFlexibleBottomMargin);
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
    if (bookView_ && contentRendered_) setLoading(true);
}

void FVBookController::willAnimateRotationToInterfaceOrientation(int, double) {
    centerControls();
    updateBackground();
    // The page follows the window with the one reload every size change brings, 0.2 s after
    // the last one; a turn without a size change (the reader back on screen) reloads alone.
    if (loading() && contentRendered_ && !(reloadTimer_ && reloadTimer_->isValid())) scheduleReload();
}

std::shared_ptr<FVDownloadsController> FVBookController::displayDownloads() {
    if (!isViewLoaded()) return nullptr;
    auto downloads = std::make_shared<FVDownloadsController>();
    // Shown over the book, the list needs a way back to the page of its own.
    addBackControlToViewController(*downloads);
    presented_ = FVViewControllerAdditions::presentViewController(
        downloads, *this, FVViewControllerAdditions::Anchor(*o_.gestureView), true);
    return downloads;
}

void FVBookController::downloadsAction() { displayDownloads(); }

void FVBookController::editAction() {
    if (!book_) return;
    auto editor = std::make_shared<FVEditBookController>(book_);
    auto weak = weakSelf();
    editor->setDismissTarget([weak](FVEditBookController&) {
        if (auto self = weak.lock()) self->dismissViewControllerAction();
    });
    presentForCommand(editor, FVBookToolbarItemEditInfo, [weak] {
        if (auto self = weak.lock()) self->dismissViewControllerAction();
    });
}

void FVBookController::dictionaryAction() {
    auto dictionary = std::make_shared<FVWordDictionaryController>();
    auto weak = weakSelf();
    auto dismiss = [weak] {
        if (auto self = weak.lock()) self->dismissViewControllerAction();
    };
    dictionary->setDismissTargetAction([dismiss](FVWordDictionaryController&) { dismiss(); });
    addBackControlToViewController(*dictionary);
    presentForCommand(dictionary, FVBookToolbarItemDictionary, dismiss);
}

void FVBookController::infoAction() {
    if (!book_ || !library() || !isViewLoaded()) return;
    bool hasCover = false;
    try {
        hasCover = core::Paths::exists(library()->imageFileForBook(*book_, false));
    } catch (...) {
    }
    const bool hasDescription = !library()->descriptionForBook(*book_).value_or("").empty();
    if (!hasCover && !hasDescription) {
        editAction();
        return;
    }
    auto info = std::make_shared<FVBookInfoController>(book_);
    if (content_) info->setContentType(content_->contentType().value_or(""));
    addBackControlToViewController(*info);
    auto weak = weakSelf();
    presented_ = info;
    FVViewControllerAdditions::presentViewController(info, *this, FVViewControllerAdditions::Anchor(*o_.infoButton),
                                                     false, [weak] {
                                                         if (auto self = weak.lock())
                                                             self->dismissViewControllerAction();
                                                     });
}

void FVBookController::shiftFontSize(int delta) {
    if (delta == 0 || loading() || !bookView_) return;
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
