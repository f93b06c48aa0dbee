/*
 * Stands in for the reading screen towards its panels: it fills and presents the jumps, find and
 * annotation panels and acts on what was chosen in them. A panel can end through its dismiss
 * target, its back control or the popover's dismissal, and the three lead to the same dismiss
 * method. That method empties the panel's member, records the outcome in the last... fields,
 * closes the panel and then moves the reader, so a check can compare the record with the page.
 */
#include "ReaderTestOpener.h"

#include "FVAnnotation.h"
#include "FVBook.h"
#include "FVBookContent.h"
#include "FVBookController.h"
#include "FVBookJumpsController.h"
#include "FVBookSearchController.h"
#include "FVBookSearcher.h"
#include "FVBookToolbar.h"
#include "FVBookView.h"
#include "FVEditAnnotationController.h"
#include "FVLibrary.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/BarButtonItem.h"

namespace readertest {

namespace {

// The reader's toolbar button a panel points at (the popover's anchor).
FVViewControllerAdditions::Anchor buttonAnchor(FVBookController& reader, int tag) {
    // Without a toolbar, or an item with that tag, the anchor stays empty.
    if (auto* toolbar = reader.outlets().bookToolbar.get())
        if (auto item = toolbar->barButtonItemWithTag(tag)) return {*item};
    return {};
}

// The back control the reading screen gives a panel: on a tablet the popover drops it.
void addBackControl(ui::ViewController& panel, std::function<void()> action) {
    panel.navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(core::L("Read"), ui::BarButtonItemStyle::Bordered, std::move(action)));
}

}  // namespace

ReaderTestOpener::ReaderTestOpener(FVBookController& reader) : reader_(reader) {}

ReaderTestOpener::~ReaderTestOpener() {
    // Nothing shown may call back into a gone opener.
    if (jumps_) jumps_->setDismissTarget(nullptr);
    if (find_) find_->setDismissTarget(nullptr);
    if (editor_) editor_->setDismissTarget(nullptr);
    close();
}

const std::shared_ptr<FVBookSearcher>& ReaderTestOpener::searcher() {
    // Asked for again until the reader has book content, then kept, so find panels opened later
    // share one searcher.
    if (!searcher_ && reader_.bookContent()) searcher_ = reader_.bookContent()->searcher();
    return searcher_;
}

void ReaderTestOpener::close() {
    // A panel may be up as a popover or as a modal screen; the second is tried when
    // dismissAllPopovers() answers false.
    if (!FVViewControllerAdditions::dismissAllPopovers() && reader_.modalViewController())
        reader_.dismissModalViewControllerAnimated(true);
}

void ReaderTestOpener::go(const FVBookTargetPosition& target) {
    // Noted before the view loads the target, while readPosition() still tells the place being
    // left.
    reader_.updateStacksForLinkTraversalFromReadPosition(reader_.readPosition());
    if (reader_.bookView()) reader_.bookView()->loadBookTargetPosition(target);
}

std::shared_ptr<FVBookJumpsController> ReaderTestOpener::openJumps() {
    auto jumps = FVBookJumpsController::loadFromInterface();
    if (!jumps) return nullptr;
    const auto& view = reader_.bookView();
    jumps->setBook(reader_.book());
    jumps->setBookView(view);
    if (reader_.bookContent()) jumps->setNavigationPoints(reader_.bookContent()->navigationPoints().value_or(
        std::vector<std::shared_ptr<FVBookNavigationPoint>>{}));
    jumps->setCurrentNavigationPoint(view ? view->navigationPoint() : nullptr);
    jumps->setBookmarks(reader_.bookmarkList());
    jumps->setDefaultBookmarkName(
        reader_.bookPositionStringForSection(reader_.section(), reader_.page(), false).value_or(""));
    jumps->setCurrentBookPosition(reader_.bookPositionForSection(reader_.section(), reader_.page(), false));
    jumps->setCurrentReadPosition(reader_.readPosition());
    jumps->setDismissTarget([this](FVBookJumpsController&) { dismissJumps(); });
    addBackControl(*jumps, [this] { dismissJumps(); });
    // Held before it is presented, so a dismissal that comes during the presentation already finds
    // it.
    jumps_ = jumps;
    FVViewControllerAdditions::presentViewController(jumps, reader_, buttonAnchor(reader_, FVBookToolbarItemBookmarks),
                                                     false, [this] { dismissJumps(); });
    return jumps;
}

void ReaderTestOpener::dismissJumps() {
    // Moving the pointer out makes a second call return at the next line: should close() below set
    // off the popover's callback, the dismissal is still counted once. The local pointer keeps the
    // panel alive to the end of the method.
    auto jumps = std::move(jumps_);
    if (!jumps) return;
    ++dismissals_;
    lastBookmarksChanged_ = jumps->bookmarksChanged();
    lastAnnotationsChanged_ = jumps->annotationsChanged();
    if (lastAnnotationsChanged_ && reader_.bookView() && jumps->annotations())
        reader_.bookView()->highlightAnnotations(*jumps->annotations());
    // Read before close() and followed after it, so the jump happens once the panel has been told
    // to go.
    lastTarget_ = jumps->targetPosition();
    close();
    if (lastTarget_) go(*lastTarget_);
}

std::shared_ptr<FVBookSearchController> ReaderTestOpener::openFind() {
    auto find = std::make_shared<FVBookSearchController>(reader_.bookView(), searcher());
    find->setCurrentSection(reader_.section());
    find->setCurrentNavigationPoint(reader_.bookView() ? reader_.bookView()->navigationPoint() : nullptr);
    find->setDismissTarget([this](FVBookSearchController&) { dismissFind(); });
    addBackControl(*find, [this] { dismissFind(); });
    find_ = find;
    FVViewControllerAdditions::presentViewController(find, reader_, buttonAnchor(reader_, FVBookToolbarItemFind),
                                                     false, [this] { dismissFind(); });
    return find;
}

void ReaderTestOpener::dismissFind() {
    auto find = std::move(find_);
    if (!find) return;
    ++dismissals_;
    lastSelectedResult_ = find->selectedResult();
    // Without this, a target left by an earlier panel would still stand when no result was
    // selected.
    lastTarget_.reset();
    close();
    if (lastSelectedResult_) {
        lastTarget_ = FVBookTargetPosition::initWithSearchResult(lastSelectedResult_);
        go(*lastTarget_);
    }
}

std::shared_ptr<FVEditAnnotationController> ReaderTestOpener::openNewAnnotation(const std::string& location,
                                                                               const std::string& passage) {
    auto editor = std::make_shared<FVEditAnnotationController>(
        reader_.book(), location, passage, reader_.bookPositionForSection(reader_.section(), reader_.page(), false),
        reader_.readPosition());
    presentEditor(editor);
    return editor;
}

void ReaderTestOpener::presentEditor(const std::shared_ptr<FVEditAnnotationController>& editor) {
    editor->setDismissTarget([this](FVEditAnnotationController&) { dismissEditor(); });
    addBackControl(*editor, [this] { dismissEditor(); });
    editor_ = editor;
    FVViewControllerAdditions::Anchor at;
    // The popover points at the gesture view, not at a toolbar button as the other two panels do;
    // without that view the anchor stays empty.
    if (reader_.outlets().gestureView) at = {*reader_.outlets().gestureView};
    FVViewControllerAdditions::presentViewController(editor, reader_, at, false, [this] { dismissEditor(); });
}

std::shared_ptr<FVEditAnnotationController> ReaderTestOpener::openAnnotationAtPoint(ui::Point point) {
    const auto& view = reader_.bookView();
    if (!view) return nullptr;
    std::any token;
    // highlight() must come first: it is given the token's address, and annotationAtPoint() then
    // takes that token along with the point. If no annotation is found, no editor opens.
    view->highlight(false, point, &token);
    auto annotation = view->annotationAtPoint(point, token);
    if (!annotation) return nullptr;
    auto editor = std::make_shared<FVEditAnnotationController>(
        annotation, reader_.book(), view->readPositionForBookmarkLocation(annotation->location()),
        FVEditAnnotationController::ModeView);
    presentEditor(editor);
    return editor;
}

void ReaderTestOpener::dismissEditor() {
    auto editor = std::move(editor_);
    if (!editor) return;
    ++dismissals_;
    lastAnnotationsChanged_ = editor->annotationsChanged();
    lastTarget_.reset();
    // The marks come from the shared library's present list, not from the panel as in
    // dismissJumps(); without a library they are left as they are.
    if (lastAnnotationsChanged_ && reader_.bookView() && reader_.book())
        if (FVLibrary* library = FVLibrary::sharedLibrary())
            reader_.bookView()->highlightAnnotations(library->annotationsInBook(*reader_.book()));
    close();
    // The editor was moved out of its member, so it can still be asked after close(). A jump needs
    // both the request and an annotation to go to.
    if (editor->jumpToAnnotation() && editor->annotation()) {
        lastTarget_ = FVBookTargetPosition::initWithAnnotation(editor->annotation());
        go(*lastTarget_);
    }
}

}  // namespace readertest
