/*
 * Puts panels over the reading page and carries out what was chosen in them. An action builds a
 * panel, hands it the reader's book and position, records it in presented_ and shows it with
 * callbacks that reach the reader through a weak reference. When a panel that offers a choice
 * closes, the choice is read first, then the panel goes, and last the page moves. Passage and
 * picture panels are also tracked in detailView_: they open empty, and a zero-delay timer fills
 * them if they are still current. On a phone they lie under a lifted snapshot of the page, which
 * has to be put back before anything takes their place.
 */
#include "FVBookPanels.h"

#include <glib.h>
#include <algorithm>
#include <cmath>
#include <utility>

#include "FVActionSheetAdditions.h"
#include "FVAnnotation.h"
#include "FVBookContent.h"
#include "FVBookControls.h"
#include "FVBookInfoController.h"
#include "FVBookInfoHelper.h"
#include "FVBookInput.h"
#include "FVBookJumpsController.h"
#include "FVBookOpening.h"
#include "FVBookScreenView.h"
#include "FVBookSearchController.h"
#include "FVBookSearchResult.h"
#include "FVBookSearcher.h"
#include "FVBookTargetPosition.h"
#include "FVBookToolbar.h"
#include "FVBookToolbarActionsController.h"
#include "FVDeviceAdditions.h"
#include "FVDownloadsController.h"
#include "FVEditAnnotationController.h"
#include "FVEditBookController.h"
#include "FVImageAdditions.h"
#include "FVImageDetailView.h"
#include "FVLibrary.h"
#include "FVShareTextHelper.h"
#include "FVStringAdditions.h"
#include "FVTextDetailView.h"
#include "FVViewControllerAdditions.h"
#include "FVWordDictionaryController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"

namespace {

FVLibrary* library() { return FVLibrary::sharedLibrary(); }

// The screen that carries a detail panel into its popover: the panel fills it, with no bar
// above, and the reader hears when it is on screen (the panel's menu waits for that).
class DetailPanelScreen : public ui::ViewController {
public:
    DetailPanelScreen(std::shared_ptr<ui::View> panel, std::function<void()> didAppear)
        : panel_(std::move(panel)), didAppear_(std::move(didAppear)) {}
    // The panel itself becomes the screen's view, with no container around it, so the popover's
    // content is exactly the panel.
    void loadView() override { setView(panel_); }
    void viewWillAppear(bool animated) override {
        ui::ViewController::viewWillAppear(animated);
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
    }
    void viewDidAppear(bool animated) override {
        ui::ViewController::viewDidAppear(animated);
        // The callback is taken out of the member before it runs, so a later appearance of the
        // same screen finds it empty and does not announce the panel twice.
        if (auto action = std::exchange(didAppear_, nullptr)) action();
    }

private:
    std::shared_ptr<ui::View> panel_;
    std::function<void()> didAppear_;
};

// The phone's peel of the page over a detail panel: the panel's tag, the strip of the page
// that stays down above it, how far the page lifts, and how long that takes.
constexpr int kDetailPanelTag = 10;
// Points from the top of the reader's view to the top of the panel. In a portrait view 800 high
// the panel starts at 70 and is 730 high; in a landscape view 600 high it starts at 63 and is 537
// high.
constexpr double kDetailPeelInsetPortrait = 70.0;
constexpr double kDetailPeelInsetLandscape = 63.0;
// The page-turn value at which the lifted page comes to rest, where 0 is the page lying flat. It
// is used with the vertical turn only.
constexpr float kDetailPeelPercentPortrait = 0.68f;
constexpr float kDetailPeelPercentLandscape = 0.65f;
// Seconds for the lift and for the way back down alike.
constexpr double kDetailPeelDuration = 0.5;

}  // namespace

// The common way to close whatever is shown: popovers and a modal screen both go, whichever form
// the panel took. It does not bring a lifted page back down; dismissDetailViewAnimated does that,
// and has to run first when a phone's detail panel is up.
void FVBookPanels::dismissViewControllerAction() {
    // A detail panel closed with the rest gets no content any more.
    if (auto timer = std::move(detailTimer_)) timer->invalidate();
    detailView_.reset();
    FVViewControllerAdditions::dismissAllPopovers();
    if (c_.modalViewController()) c_.dismissModalViewControllerAnimated(true);
    // Cleared last. From here on a late dismissal of the same panel fails its comparison with
    // presented_ and does nothing. This may drop the last reference to the panel, which is why
    // callers still using it hold one of their own.
    presented_.reset();
}

// Shows a panel at the toolbar button of its command. A command without a button of its own is
// anchored to the More button, and with neither the anchor keeps its default value.
void FVBookPanels::presentForCommand(const std::shared_ptr<ui::ViewController>& controller, int item,
                                     std::function<void()> dismissedByUser) {
    if (!c_.isViewLoaded() || !controller) return;
    auto button = c_.o_.bookToolbar->barButtonItemWithTag(item);
    if (!button) button = c_.o_.bookToolbar->barButtonItemWithTag(FVBookToolbarItemMore);
    FVViewControllerAdditions::Anchor anchor;
    if (button) anchor = FVViewControllerAdditions::Anchor(*button);
    // Recorded before the presentation, so that a dismissal can be matched to this panel as soon
    // as it is on screen.
    presented_ = controller;
    FVViewControllerAdditions::presentViewController(controller, c_, anchor, false, std::move(dismissedByUser));
}

// Gives the panel a Read button that simply closes everything. A panel whose choice must be read
// on closing replaces the button's action afterwards, so this call has to come first there: it
// creates the button they change.
void FVBookPanels::addBackControlToViewController(ui::ViewController& controller) {
    auto weak = c_.weakSelf();
    controller.navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(core::L("Read"), ui::BarButtonItemStyle::Bordered, [weak] {
            if (auto self = weak.lock()) self->panels_->dismissViewControllerAction();
        }));
}

void FVBookPanels::moreActionsAction() {
    // Does nothing while a modal screen is already up, so the list is not stacked on another one.
    if (!c_.isViewLoaded() || c_.modalViewController()) return;
    moreActions_ = c_.o_.bookToolbar->moreActionsController();
    auto weak = c_.weakSelf();
    moreActions_->setDismissTarget([weak](FVBookToolbarActionsController&) {
        if (auto self = weak.lock()) self->panels_->dismissMoreActionsAction();
    });
    // Ways back without choosing: the Close button, a click outside the card, Escape.
    moreActions_->navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(core::L("Close"), ui::BarButtonItemStyle::Bordered, [weak] {
            if (auto self = weak.lock()) self->panels_->dismissMoreActionsAction();
        }));
    // The navigation controller supplies the bar that holds the Close button. It is also what
    // presented_ records, so the list is kept separately in moreActions_ for its choice to be read
    // on closing.
    auto nav = std::make_shared<ui::NavigationController>(moreActions_);
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    nav->setFormSheetDismissAction([weak] {
        if (auto self = weak.lock()) self->panels_->dismissMoreActionsAction();
    });
    presented_ = nav;
    c_.presentModalViewController(nav, true);
}

void FVBookPanels::dismissMoreActionsAction() {
    // Taken out of the member first: a second dismissal finds no list and so cannot run the
    // command again. The local reference keeps the list readable after it has left the screen.
    auto list = std::move(moreActions_);
    // Closing comes before the command because a command may present a panel of its own, which
    // closing afterwards would take away again.
    dismissViewControllerAction();
    // The chosen command runs once the list is gone (commands without an action do nothing).
    if (list && list->selectedBookToolbarItem() != FVBookToolbarItemNone)
        c_.o_.bookToolbar->invokeActionForBookToolbarItem(list->selectedBookToolbarItem());
}

// Only asks for confirmation. The deletion waits for the sheet's answer in
// actionSheetClickedButtonAtIndex.
void FVBookPanels::deleteBookAction() {
    if (!c_.book_ || !c_.isViewLoaded()) return;
    // An earlier sheet that is still waiting is cut off from the reader before it is replaced, so
    // its answer cannot arrive after the new question.
    if (deleteSheet_) deleteSheet_->setDelegate(nullptr);
    deleteSheet_ = FVBookInfoHelper::deleteConfirmationActionSheetForBook(*c_.book_);
    deleteSheet_->setDelegate(&c_);
    FVActionSheetAdditions::showInViewController(*deleteSheet_, &c_);
}

// The delete and share sheets both answer here and are told apart by identity. A sheet that is
// neither of the current two is ignored.
void FVBookPanels::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (deleteSheet_.get() == &sheet) {
        deleteSheet_->setDelegate(nullptr);
        // Moved to a local so the sheet outlives its own callback, while the member is already
        // empty if the action below opens another sheet.
        auto shown = std::move(deleteSheet_);
        // Index 0 confirms the deletion; any other index just closes the question.
        if (index == 0) deleteBook();
    } else if (shareSheet_.get() == &sheet) {
        shareSheet_->setDelegate(nullptr);
        auto shown = std::move(shareSheet_);
        // Called for whatever mode the helper makes of the index, a cancelled sheet included,
        // since shareInMode is also what clears the stored passage.
        shareInMode(FVShareTextHelper::shareTextModeForClickedActionSheetButtonAtIndex(index));
    }
}

// Asks how to share. Opened from the passage panel it finds the text in selectedText_; otherwise
// the share carries the book, chapter and position with an empty text.
void FVBookPanels::shareAction() {
    if (!c_.book_ || !c_.isViewLoaded()) return;
    if (shareSheet_) shareSheet_->setDelegate(nullptr);
    shareSheet_ = FVShareTextHelper::shareTextModeActionSheet();
    shareSheet_->setDelegate(&c_);
    FVActionSheetAdditions::showInViewController(*shareSheet_, &c_);
}

void FVBookPanels::textDetailViewShareText(FVTextDetailView&, const std::optional<std::string>& text) {
    // Stored before the sheet opens, because the answer comes in a later call that knows only the
    // button's index.
    selectedText_ = text;
    shareAction();
}

void FVBookPanels::shareInMode(int mode) {
    // The passage goes with this one answer of the sheet, shared or not.
    const std::string text = std::exchange(selectedText_, std::nullopt).value_or("");
    if (!c_.book_ || !c_.isViewLoaded()) return;
    FVShareTextHelper helper;
    helper.setBookTitle(c_.book_->title());
    // The position is left unset while it is not available, rather than sharing a made-up one. The
    // chapter name falls back to an empty string in the same spirit.
    if (c_.bookPositionAvailable())
        helper.setBookPosition(c_.controls_->bookPositionForSection(c_.section(), c_.page(), false));
    helper.setChapterName(c_.controls_->sectionNameForSection(c_.section(), c_.page(), false).value_or(""));
    helper.setText(text);
    auto weak = c_.weakSelf();
    auto composer =
        helper.viewControllerToShareTextInMode(mode, c_.book_, FVShareTextHelper::DismissAction([weak](const void*) {
                                                   if (auto self = weak.lock())
                                                       self->panels_->dismissViewControllerAction();
                                               }));
    // A mode that yields no composer, such as a cancelled sheet, ends here without a panel.
    if (!composer) return;
    presented_ = composer;
    FVViewControllerAdditions::presentViewController(
        composer, c_, FVViewControllerAdditions::Anchor(*c_.o_.gestureView), false, [weak] {
            if (auto self = weak.lock()) self->panels_->presented_.reset();
        });
}

// Runs after the confirmation. A failure reported as core::Exception becomes a message on the
// reading screen.
void FVBookPanels::deleteBook() {
    if (!c_.book_ || !library()) return;
    try {
        // The deletion notification closes the reader.
        library()->deleteBook(c_.book_);
    } catch (const core::Exception& e) {
        // A file that could not be removed: the book stays open and in the library.
        c_.showError(e.reason());
    }
}

void FVBookPanels::highlightAnnotations(const std::vector<std::shared_ptr<FVAnnotation>>& annotations) {
    if (c_.bookView_) c_.bookView_->highlightAnnotations(annotations);
}

// The shared end of the jumps, search and note panels. An empty target means the panel was closed
// without a choice, and then closing is all that happens.
void FVBookPanels::dismissAndLoadTarget(const std::optional<FVBookTargetPosition>& target) {
    dismissViewControllerAction();
    if (!target || !c_.bookView_) return;
    // The position being left goes onto the stacks before loadTarget moves the page; after the
    // move readPosition_ could no longer be relied on to be the place to return to.
    c_.controls_->updateStacksForLinkTraversalFromReadPosition(c_.readPosition_);
    c_.controls_->loadTarget(*target);
}

// Opens the panel for moving about the book. Its own close, the back button and a click outside
// all end in dismissBookJumpsAction, so bookmark edits and a chosen target are handled the same
// way whichever is used.
void FVBookPanels::bookJumpsAction() {
    if (!c_.book_ || !c_.bookView_ || !c_.isViewLoaded()) return;
    auto jumps = FVBookJumpsController::loadFromInterface();
    if (!jumps) return;
    jumps->setBook(c_.book_);
    jumps->setBookView(c_.bookView_);
    // Without content the panel still opens, with no navigation points set.
    if (c_.content_)
        jumps->setNavigationPoints(
            c_.content_->navigationPoints().value_or(std::vector<std::shared_ptr<FVBookNavigationPoint>>{}));
    jumps->setCurrentNavigationPoint(c_.bookView_->navigationPoint());
    // The very list the reader and its bookmark corner keep: the panel edits it in place.
    jumps->setBookmarks(c_.bookmarks_);
    jumps->setDefaultBookmarkName(
        c_.controls_->bookPositionStringForSection(c_.position_.section, c_.position_.page, false).value_or(""));
    jumps->setCurrentBookPosition(c_.controls_->bookPositionForSection(c_.position_.section, c_.position_.page, false));
    jumps->setCurrentReadPosition(c_.readPosition_);
    auto weak = c_.weakSelf();
    // The callbacks stored in the panel and its button refer to it weakly. A strong reference
    // there would make the panel own itself and never be released.
    std::weak_ptr<FVBookJumpsController> weakJumps = jumps;
    jumps->setDismissTarget([weak](FVBookJumpsController& panel) {
        if (auto self = weak.lock()) self->panels_->dismissBookJumpsAction(panel);
    });
    addBackControlToViewController(*jumps);
    // The back control closes the panel as its own dismissal does, so a choice is never lost.
    jumps->navigationItem().leftBarButtonItem()->setAction([weak, weakJumps] {
        auto self = weak.lock();
        auto panel = weakJumps.lock();
        if (self && panel) self->panels_->dismissBookJumpsAction(*panel);
    });
    presentForCommand(jumps, FVBookToolbarItemBookmarks, [weak, weakJumps] {
        auto self = weak.lock();
        auto panel = weakJumps.lock();
        if (self && panel) self->panels_->dismissBookJumpsAction(*panel);
    });
}

void FVBookPanels::dismissBookJumpsAction(FVBookJumpsController& panel) {
    // A second dismissal of a panel already gone (a click outside after its own close) does nothing.
    if (presented_.get() != &panel) return;
    // Holds the panel until the end of the method, since closing clears presented_ while the panel
    // passed in is still being used.
    auto keep = presented_;
    // Detached before closing, so that closing the panel cannot start this dismissal a second
    // time.
    panel.setDismissTarget(nullptr);
    // Bookmarks may have been added or removed in the panel, so the corner mark is set again from
    // whether any bookmark is visible on the current page.
    if (panel.bookmarksChanged()) c_.input_->displayScreenBookmark(!c_.input_->visibleBookmarks().empty());
    if (panel.annotationsChanged() && panel.annotations()) highlightAnnotations(*panel.annotations());
    dismissAndLoadTarget(panel.targetPosition());
}

// Opens the search panel. It needs a page view, and content that can supply a searcher; otherwise
// nothing is shown.
void FVBookPanels::findAction() {
    if (!c_.bookView_ || !c_.isViewLoaded()) return;
    // One searcher for the book: a second Find shows the last search again.
    if (!c_.searcher_ && c_.content_) c_.searcher_ = c_.content_->searcher();
    if (!c_.searcher_) return;
    auto find = std::make_shared<FVBookSearchController>(c_.bookView_, c_.searcher_);
    find->setCurrentSection(c_.position_.section);
    find->setCurrentNavigationPoint(c_.bookView_->navigationPoint());
    auto weak = c_.weakSelf();
    std::weak_ptr<FVBookSearchController> weakFind = find;
    // One closure serves the panel's own close, the back button and a click outside, so a selected
    // hit is followed in each case.
    auto dismiss = [weak, weakFind] {
        auto self = weak.lock();
        auto panel = weakFind.lock();
        if (self && panel) self->panels_->dismissFindAction(*panel);
    };
    find->setDismissTarget([dismiss](FVBookSearchController&) { dismiss(); });
    addBackControlToViewController(*find);
    find->navigationItem().leftBarButtonItem()->setAction(dismiss);
    presentForCommand(find, FVBookToolbarItemFind, dismiss);
}

void FVBookPanels::dismissFindAction(FVBookSearchController& panel) {
    if (presented_.get() != &panel) return;
    auto keep = presented_;
    panel.setDismissTarget(nullptr);
    std::optional<FVBookTargetPosition> target;
    // Without a selected hit the target stays empty and the page stays where it is.
    if (panel.selectedResult()) target = FVBookTargetPosition::initWithSearchResult(panel.selectedResult());
    dismissAndLoadTarget(target);
}

// Shows the note editor for an existing annotation and for a new one alike. All ways out lead to
// dismissAnnotationAction, which refreshes the highlights and follows a requested jump.
void FVBookPanels::presentAnnotationEditor(const std::shared_ptr<FVEditAnnotationController>& editor) {
    auto weak = c_.weakSelf();
    std::weak_ptr<FVEditAnnotationController> weakEditor = editor;
    auto dismiss = [weak, weakEditor] {
        auto self = weak.lock();
        auto panel = weakEditor.lock();
        if (self && panel) self->panels_->dismissAnnotationAction(*panel);
    };
    editor->setDismissTarget([dismiss](FVEditAnnotationController&) { dismiss(); });
    presented_ = editor;
    FVViewControllerAdditions::presentViewController(editor, c_, FVViewControllerAdditions::Anchor(*c_.o_.gestureView),
                                                     false, dismiss);
}

// Opens the note under the touched point. A point without an annotation opens nothing, so the
// caller can try any place on the page.
void FVBookPanels::displayAnnotationAtPoint(ui::Point point, const std::any& token) {
    if (!c_.book_ || !c_.bookView_ || !c_.isViewLoaded()) return;
    auto annotation = c_.bookView_->annotationAtPoint(point, token);
    if (!annotation) return;
    presentAnnotationEditor(std::make_shared<FVEditAnnotationController>(
        annotation, c_.book_, c_.bookView_->readPositionForBookmarkLocation(annotation->location()),
        FVEditAnnotationController::ModeView));
}

// Starts a new note at a location in the current section, with the given text already in it. The
// editor returned is already on screen; null means there was no book, page view or loaded screen
// to show it on.
std::shared_ptr<FVEditAnnotationController> FVBookPanels::annotateLocation(const std::string& location,
                                                                           const std::string& note) {
    if (!c_.book_ || !c_.bookView_ || !c_.isViewLoaded()) return nullptr;
    auto editor = std::make_shared<FVEditAnnotationController>(
        c_.book_, location, note, c_.controls_->bookPositionForSection(c_.position_.section, c_.position_.page, false),
        c_.readPosition_);
    presentAnnotationEditor(editor);
    return editor;
}

void FVBookPanels::dismissAnnotationAction(FVEditAnnotationController& editor) {
    if (presented_.get() != &editor) return;
    auto keep = presented_;
    editor.setDismissTarget(nullptr);
    // The page holds its own annotation objects: a changed note is marked again from the
    // library, so a highlight held later opens the note as it now stands.
    if (editor.annotationsChanged() && c_.book_ && library())
        highlightAnnotations(library()->annotationsInBook(*c_.book_));
    std::optional<FVBookTargetPosition> target;
    // The page moves only if the editor was left by asking to jump and it has an annotation; an
    // ordinary close leaves the reader in place.
    if (editor.jumpToAnnotation() && editor.annotation())
        target = FVBookTargetPosition::initWithAnnotation(editor.annotation());
    dismissAndLoadTarget(target);
}

// Goes to the next hit without opening the panel. With hits in sections 1, 3 and 7 and the reader
// in 3, it first tries later hits within 3, then goes to 7, and from the last hit in 7 wraps to 1.
void FVBookPanels::findNextAction() {
    if (!c_.searcher_ || !c_.bookView_) return;
    const auto results = c_.searcher_->searchResults();
    if (results.empty()) return;
    const int current = c_.position_.section;
    const double next = c_.bookView_->pageOfNextSearchResult(c_.searcher_);
    // A page of 0.0 is the answer for no further hit in this section, not a page to go to.
    if (next != 0.0) {
        c_.controls_->updateStacksForLinkTraversalFromReadPosition(c_.readPosition_);
        c_.controls_->loadTarget(FVBookTargetPosition::initWithSection(current, next));
        return;
    }
    for (const auto& result : results) {
        // The first result beyond the current section is taken without comparing the rest, so this
        // relies on the results being listed in section order. Empty entries are skipped.
        if (result && result->section() > current) {
            c_.controls_->updateStacksForLinkTraversalFromReadPosition(c_.readPosition_);
            c_.controls_->loadTarget(FVBookTargetPosition::initWithSearchResult(result));
            return;
        }
    }
    // Past the last hit: the search wraps to the book's first one.
    const auto& first = results.front();
    if (!first) return;
    // When the first hit lies in another section the result itself can be loaded. Within the
    // current section its page is asked from the page view instead, further down.
    if (first->section() != current) {
        c_.controls_->updateStacksForLinkTraversalFromReadPosition(c_.readPosition_);
        c_.controls_->loadTarget(FVBookTargetPosition::initWithSearchResult(first));
        return;
    }
    const double page = c_.bookView_->pageOfFirstSearchResult(c_.searcher_);
    // As above, 0.0 means no page was found, and the position and the stacks stay untouched.
    if (page == 0.0) return;
    c_.controls_->updateStacksForLinkTraversalFromReadPosition(c_.readPosition_);
    c_.controls_->loadTarget(FVBookTargetPosition::initWithSection(current, page));
}

// Shows the downloads over the book and returns the list, so a caller can go on working with it.
// Null means the reading screen was not loaded.
std::shared_ptr<FVDownloadsController> FVBookPanels::displayDownloads() {
    if (!c_.isViewLoaded()) return nullptr;
    auto downloads = std::make_shared<FVDownloadsController>();
    // Shown over the book, the list needs a way back to the page of its own.
    addBackControlToViewController(*downloads);
    // What the presenter returns is recorded here, unlike for the other panels, so presented_ need
    // not be the list itself.
    presented_ = FVViewControllerAdditions::presentViewController(
        downloads, c_, FVViewControllerAdditions::Anchor(*c_.o_.gestureView), true);
    return downloads;
}

void FVBookPanels::downloadsAction() { displayDownloads(); }

// Opens the book's details for editing, from its own command or from infoAction when there is
// nothing to show. A missing view is caught in presentForCommand.
void FVBookPanels::editAction() {
    if (!c_.book_) return;
    auto editor = std::make_shared<FVEditBookController>(c_.book_);
    auto weak = c_.weakSelf();
    editor->setDismissTarget([weak](FVEditBookController&) {
        if (auto self = weak.lock()) self->panels_->dismissViewControllerAction();
    });
    presentForCommand(editor, FVBookToolbarItemEditInfo, [weak] {
        if (auto self = weak.lock()) self->panels_->dismissViewControllerAction();
    });
}

// Opens the dictionary with no word looked up yet. It needs neither a book nor a page, unlike the
// lookup from a passage.
void FVBookPanels::dictionaryAction() {
    auto dictionary = std::make_shared<FVWordDictionaryController>();
    auto weak = c_.weakSelf();
    auto dismiss = [weak] {
        if (auto self = weak.lock()) self->panels_->dismissViewControllerAction();
    };
    dictionary->setDismissTargetAction([dismiss](FVWordDictionaryController&) { dismiss(); });
    addBackControlToViewController(*dictionary);
    presentForCommand(dictionary, FVBookToolbarItemDictionary, dismiss);
}

// Shows the book's cover and description. One of the two is enough for the panel; with neither the
// book goes straight to the editor, where they can be filled in.
void FVBookPanels::infoAction() {
    if (!c_.book_ || !library() || !c_.isViewLoaded()) return;
    bool hasCover = false;
    // A failure while looking for the cover counts as no cover, so it cannot keep the panel or the
    // editor from opening.
    try {
        hasCover = core::Paths::exists(library()->imageFileForBook(*c_.book_, false));
    } catch (...) {
    }
    const bool hasDescription = !library()->descriptionForBook(*c_.book_).value_or("").empty();
    if (!hasCover && !hasDescription) {
        editAction();
        return;
    }
    auto info = std::make_shared<FVBookInfoController>(c_.book_);
    if (c_.content_) info->setContentType(c_.content_->contentType().value_or(""));
    addBackControlToViewController(*info);
    auto weak = c_.weakSelf();
    presented_ = info;
    FVViewControllerAdditions::presentViewController(info, c_, FVViewControllerAdditions::Anchor(*c_.o_.infoButton),
                                                     false, [weak] {
                                                         if (auto self = weak.lock())
                                                             self->panels_->dismissViewControllerAction();
                                                     });
}

// Puts a passage or picture panel on screen and calls didStop once it has arrived: on the pad when
// the popover has appeared, on the phone when the page has finished lifting. The panel becomes
// detailView_ at once, because the timer that fills it checks for that.
void FVBookPanels::presentDetailView(const std::shared_ptr<ui::View>& panel, std::function<void()> didStop) {
    if (!panel || !c_.isViewLoaded()) return;
    auto weak = c_.weakSelf();
    if (FVDeviceAdditions::isiPad()) {
        auto screen = std::make_shared<DetailPanelScreen>(panel, std::move(didStop));
        detailView_ = panel;
        presented_ = screen;
        FVViewControllerAdditions::presentViewController(
            screen, c_, FVViewControllerAdditions::Anchor(*c_.o_.gestureView), false, [weak] {
                if (auto self = weak.lock()) self->panels_->dismissDetailViewAnimated(false);
            });
        return;
    }
    // On a phone the page lifts from the bottom like a sheet of paper and the panel lies
    // underneath it, below a strip of the page that stays down.
    if (detailView_) dismissDetailViewAnimated(false);
    detailView_ = panel;
    const ui::Rect bounds = c_.view()->bounds();
    // A square view counts as portrait.
    const bool portrait = bounds.height() >= bounds.width();
    const double inset = portrait ? kDetailPeelInsetPortrait : kDetailPeelInsetLandscape;
    auto screen = c_.o_.bookSnapshotView;
    screen->setFrame(c_.o_.bookContainerView->frame());
    // Besides the direction of the turn, this flag tells the rest of the code that a peel is up
    // rather than a popover; closing a panel chooses its path by it.
    screen->setVerticalPageTurn(true);
    screen->setPageTurnPercent(0.0f);
    // The snapshot is set at turn 0 while its view is still hidden. When it is shown it covers the
    // page with the same picture, and the real page can be hidden beneath it unnoticed.
    screen->setPageTurnScreenImage(c_.leavingScreenImage());
    screen->setBackgroundScreenImage({});
    screen->setHidden(false);
    panel->setFrame({0, inset, bounds.width(), bounds.height() - inset});
    panel->setTag(kDetailPanelTag);
    // Placed directly below the snapshot, so the panel is covered at first and comes into sight as
    // the page lifts.
    c_.view()->insertSubviewBelow(panel, screen.get());
    if (c_.bookView_) c_.bookView_->setHidden(true);
    c_.o_.bookBackgroundImageView->setHidden(true);
    // Touches on the page are off while it is lifted. They come back on in
    // dismissDetailViewAnimated, so a peel has to be ended there and not by closing popovers
    // alone.
    c_.o_.gestureView->setUserInteractionEnabled(false);
    std::weak_ptr<ui::View> weakPanel = panel;
    // The animation gets only a weak reference made from this one, so a running peel does not keep
    // the reader alive. The reader must itself be held by a shared pointer for this to work.
    std::shared_ptr<const void> delegate = c_.shared_from_this();
    screen->setPageTurnPercent(
        portrait ? kDetailPeelPercentPortrait : kDetailPeelPercentLandscape, std::weak_ptr<const void>(delegate),
        kDetailPeelDuration,
        [weak, weakPanel, didStop = std::move(didStop)](const std::string&, bool finished, std::intptr_t) {
            auto self = weak.lock();
            auto panel = weakPanel.lock();
            // A peel cut short by a close, or a panel already replaced, hears nothing.
            if (!finished || !self || !panel || self->panels_->detailView_ != panel) return;
            if (didStop) didStop();
        },
        0);
}

void FVBookPanels::dismissDetailViewAction() { dismissDetailViewAnimated(true); }

// Closes the passage or picture panel in either form. With animation on the phone it works in two
// passes: the page comes down first, then the method runs again without animation to clear up.
// Without an open panel it does nothing.
void FVBookPanels::dismissDetailViewAnimated(bool animated) {
    if (!detailView_) return;
    // Closing a panel stops the hand-over of its content.
    if (auto timer = std::move(detailTimer_)) timer->invalidate();
    if (!c_.isViewLoaded() || !c_.o_.bookSnapshotView->verticalPageTurn()) {
        // Emptied before closing, so a dismissal that comes back here stops at the first check.
        // The local reference keeps the panel alive until the popover has been closed.
        auto keep = std::move(detailView_);
        dismissViewControllerAction();
        return;
    }
    // The phone's peel: whatever stands over it closes, the page comes back down, and only
    // then is the panel taken away.
    FVViewControllerAdditions::dismissAllPopovers();
    auto screen = c_.o_.bookSnapshotView;
    if (animated) {
        auto weak = c_.weakSelf();
        std::weak_ptr<ui::View> weakPanel = detailView_;
        std::shared_ptr<const void> delegate = c_.shared_from_this();
        screen->setPageTurnPercent(
            0.0f, std::weak_ptr<const void>(delegate), kDetailPeelDuration,
            [weak, weakPanel](const std::string&, bool finished, std::intptr_t) {
                auto self = weak.lock();
                // If the panel was closed or replaced while the page was coming down, the clearing
                // up is left to whatever did that.
                if (!finished || !self || !self->panels_->detailView_ || self->panels_->detailView_ != weakPanel.lock())
                    return;
                self->panels_->dismissDetailViewAnimated(false);
            },
            0);
        return;
    }
    // The reverse of the setup in presentDetailView. The flag goes first, so that any later close
    // takes the popover path; the snapshot is hidden and its image released before the real page
    // shows again.
    screen->setVerticalPageTurn(false);
    screen->setPageTurnPercent(0.0f);
    screen->setHidden(true);
    screen->setPageTurnScreenImage({});
    c_.o_.gestureView->setUserInteractionEnabled(true);
    if (c_.bookView_) c_.bookView_->setHidden(false);
    c_.o_.bookBackgroundImageView->setHidden(false);
    auto panel = std::move(detailView_);
    // The panel may already have been taken out of the view, so it is removed only while it still
    // has a parent.
    if (panel->superview()) panel->removeFromSuperview();
}

// Opens the passage panel for a held point. The panel is put up empty and the text is fetched from
// a timer afterwards, so reading the passage does not delay its appearance.
void FVBookPanels::displayTextAtPoint(ui::Point point, const std::any& token) {
    if (!c_.bookView_ || !c_.isViewLoaded()) return;
    // Hiding the controls closes every popover, so it comes before the panel.
    c_.controls_->setControlsVisible(false, true, true);
    auto panel = FVTextDetailView::loadFromInterface();
    if (!panel) return;
    panel->setDelegate(&c_);
    // The loupe is never turned on the desktop: the panel reads upright whatever the window's shape.
    panel->setOrientation(1);
    auto weak = c_.weakSelf();
    panel->setDismissTargetAction([weak](FVTextDetailView&) {
        if (auto self = weak.lock()) self->panels_->dismissDetailViewAction();
    });
    std::weak_ptr<FVTextDetailView> weakPanel = panel;
    presentDetailView(panel, [weakPanel] {
        if (auto p = weakPanel.lock()) p->displayMenuControllerForSelectedRange();
    });
    std::weak_ptr<FVBookView> page = c_.bookView_;
    // Only the newest panel may be filled; a timer left from an earlier one is stopped before it
    // is replaced.
    if (detailTimer_) detailTimer_->invalidate();
    detailTimer_ = core::Timer::scheduled(0.0, false, [weak, weakPanel, page, point, token](core::Timer&) {
        auto self = weak.lock();
        auto panel = weakPanel.lock();
        auto view = page.lock();
        // A panel closed meanwhile, or a page view replaced, gets nothing: the token belongs to the old view.
        if (!self || !panel || !view || view != self->bookView_ || self->panels_->detailView_ != panel) return;
        self->panels_->detailTimer_.reset();
        bool leftToRight = true;
        // Starts as no word found. The page view gets its address along with that of the reading
        // direction, and can fill in the word under the point.
        core::Range word{static_cast<std::size_t>(FVBookNotFound), 0};
        const auto text = view->textAtPoint(point, token, &leftToRight, &word);
        if (!text) {
            // Nothing to read there after all: the empty panel goes.
            self->panels_->dismissDetailViewAnimated(false);
            return;
        }
        // The token goes along with the text, because textDetailViewAnnotateRange later hands it
        // back to the page view to locate the selection.
        panel->setText(*text, leftToRight, word, token);
    });
}

// Opens the picture panel for a held point. The picture is fetched before the controls are hidden,
// so a point without a usable one leaves the screen as it was.
void FVBookPanels::displayImageAtPoint(ui::Point point, const std::any& token) {
    if (!c_.bookView_ || !c_.isViewLoaded()) return;
    // The page's picture is decoded within the engine's bound; one that cannot be opens nothing.
    const gfx::Image picture = c_.bookView_->imageAtPoint(point, token);
    if (!picture) return;
    c_.controls_->setControlsVisible(false, true, true);
    auto panel = FVImageDetailView::loadFromInterface();
    if (!panel) return;
    panel->setDelegate(&c_);
    auto weak = c_.weakSelf();
    panel->setDismissTargetAction([weak](FVImageDetailView&) {
        if (auto self = weak.lock()) self->panels_->dismissDetailViewAction();
    });
    std::weak_ptr<FVImageDetailView> weakPanel = panel;
    presentDetailView(panel, [weakPanel] {
        if (auto p = weakPanel.lock()) p->displayMenuControllerForImage();
    });
    // No larger than the reader's view is long.
    const ui::Rect bounds = c_.view()->bounds();
    // The longer side is the limit in either orientation: a view of 1024 by 768 gives 1024.
    const double longest = std::max(bounds.width(), bounds.height());
    std::weak_ptr<FVBookView> page = c_.bookView_;
    if (detailTimer_) detailTimer_->invalidate();
    detailTimer_ = core::Timer::scheduled(0.0, false, [weak, weakPanel, page, picture, longest](core::Timer&) {
        auto self = weak.lock();
        auto panel = weakPanel.lock();
        auto view = page.lock();
        // The same checks as for a passage: the reader, the panel and the page view must all still
        // be the ones the picture was requested for.
        if (!self || !panel || !view || view != self->bookView_ || self->panels_->detailView_ != panel) return;
        self->panels_->detailTimer_.reset();
        // A view without a size gives no limit to scale to, and the picture is then passed on as
        // it is.
        panel->setImage(longest > 0 ? FVImageAdditions::imageScaledDownToMaximum(picture, longest) : picture);
    });
}

// Replaces the passage panel with the dictionary for the selected text. A selection from which no
// word can be taken leaves the panel open.
void FVBookPanels::textDetailViewDefineText(FVTextDetailView&, const std::string& text) {
    const std::string word = FVBookController::wordToDefine(text);
    if (word.empty() || !c_.isViewLoaded()) return;
    if (auto timer = std::move(detailTimer_)) timer->invalidate();
    // On a phone the page lies lifted over the panel: it comes down, touches back on, before
    // the dictionary takes the panel's place (a popover's panel goes with its popover).
    if (c_.o_.bookSnapshotView->verticalPageTurn()) dismissDetailViewAnimated(false);
    // Cleared even when no peel was up, so nothing pending still takes the old panel for the
    // current one.
    detailView_.reset();
    auto dictionary = std::make_shared<FVWordDictionaryController>(word);
    auto weak = c_.weakSelf();
    auto dismiss = [weak] {
        if (auto self = weak.lock()) self->panels_->dismissViewControllerAction();
    };
    dictionary->setDismissTargetAction([dismiss](FVWordDictionaryController&) { dismiss(); });
    addBackControlToViewController(*dictionary);
    presented_ = dictionary;
    // At the held point, where the passage panel stood.
    FVViewControllerAdditions::presentViewController(
        dictionary, c_, FVViewControllerAdditions::Anchor(*c_.o_.gestureView), false, dismiss);
}

// Turns a selection in the passage into a new note. An empty selection is ignored silently, while
// one that cannot be located on the page is reported and leaves the panel open for another try.
void FVBookPanels::textDetailViewAnnotateRange(FVTextDetailView& panel, core::Range range) {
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
    // Written as a subtraction so that a huge length cannot wrap around. With 10 units, location 8
    // and length 5, the check compares 5 with the 2 that remain and refuses.
    if (range.location > units || range.length > units - range.location) {
        failed();
        return;
    }
    if (!c_.bookView_) return;
    // Asked while the panel is still up, since both the text and the token are read from it.
    const auto location = c_.bookView_->annotationLocationForRange(range, text, panel.token());
    if (!location) {
        failed();
        return;
    }
    // The range counts UTF-16 units but the text is cut by bytes. In "été" a range at 1 of length
    // 1 becomes bytes 2 to 3, because the first letter takes two bytes in UTF-8.
    const std::size_t from = core::byteOffsetForUtf16(text, range.location);
    const std::size_t to = core::byteOffsetForUtf16(text, range.location + range.length);
    std::string selected = FVStringAdditions::stringByReplacingCommonEntities(text.substr(from, to - from));
    // Line breaks become spaces so the quotation is one line. A carriage return followed by a
    // newline leaves two spaces.
    std::replace(selected.begin(), selected.end(), '\n', ' ');
    std::replace(selected.begin(), selected.end(), '\r', ' ');
    if (auto timer = std::move(detailTimer_)) timer->invalidate();
    // The lifted page comes down before the editor takes the panel's place, as for Define.
    if (c_.isViewLoaded() && c_.o_.bookSnapshotView->verticalPageTurn()) dismissDetailViewAnimated(false);
    detailView_.reset();
    // The selection opens the note in quotation marks. It is a copy made before the panel was let
    // go, so it does not depend on the panel's text any more.
    annotateLocation(*location, "\"" + selected + "\"");
}

// Makes the picture shown in the panel the book's cover. Before the timer has delivered a picture
// there is nothing to set, and the cover stays as it is.
void FVBookPanels::setBookCoverToImageDetailViewImage(FVImageDetailView& panel) {
    if (!c_.book_ || !panel.image()) return;
    FVBookInfoHelper::setImageForBook(panel.image(), c_.book_);
}
