/*
 * Shows a book's annotations as table rows and keeps the table, the list in memory and the library
 * in step. reloadAnnotations() fills annotations_ from the library, and the table methods read it
 * by row number, with one placeholder row standing in for an empty list. Selecting a row pushes an
 * editor whose dismiss call comes back to dismissEditAnnotationAction(), which either keeps the
 * annotation as a jump target and closes this screen, or refreshes the list and pops the editor.
 * annotations_ stays null until it is set or first reloaded, so row numbers are checked against
 * annotationCount() before the list is read.
 */
#include "FVAnnotationsController.h"

#include <algorithm>
#include <cmath>

#include "FVAnnotation.h"
#include "FVBaseTableViewCell.h"
#include "FVBook.h"
#include "FVBookView.h"
#include "FVEditAnnotationController.h"
#include "FVInfoTableViewCell.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"

namespace {
constexpr const char* kAnnotationCell = "AnnotationTableCell";
constexpr const char* kNoAnnotationsCell = "NoAnnotationsTableCell";
}  // namespace

FVAnnotationsController::FVAnnotationsController() : FVBookMarksListController("Annotations", InterfaceName) {}

void FVAnnotationsController::setDismissTarget(DismissAction action) {
    // An empty action is passed on as nullptr: wrapped in the lambda it would look callable and
    // throw when called. The lambda holds a plain this, so it must not outlive the controller.
    setDismissCall(action ? std::function<void()>([this, action] { action(*this); }) : nullptr);
}

std::optional<FVBookTargetPosition> FVAnnotationsController::targetPosition() const {
    if (!selectedAnnotation_) return std::nullopt;
    return FVBookTargetPosition::initWithAnnotation(selectedAnnotation_);
}

void FVAnnotationsController::reloadAnnotations() {
    // The list is refilled in place, so whoever shares the pointer sees the new contents. Without
    // a book or a library it ends up empty, not null.
    if (!annotations_) annotations_ = std::make_shared<std::vector<std::shared_ptr<FVAnnotation>>>();
    annotations_->clear();
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (book_ && library) *annotations_ = library->annotationsInBook(*book_);
}

void FVAnnotationsController::editAction() {
    if (!tableView()) return;
    tableView()->setEditing(!tableView()->isEditing(), true);
    updateControls();
}

void FVAnnotationsController::updateEditStatus() {
    // With nothing left to edit, editing ends as Done ends it: controls and back button return.
    if (editing() && annotationCount() == 0) {
        tableView()->setEditing(false, true);
        updateControls();
    }
}

void FVAnnotationsController::dismissEditAnnotationAction(FVEditAnnotationController& editor) {
    // Dismissing may drop the last outside reference to this controller; this one keeps it alive
    // until the method returns.
    auto keep = shared_from_this();
    if (editor.jumpToAnnotation()) {
        // Set before dismissAction(), so that the dismiss target can already read it through
        // targetPosition().
        selectedAnnotation_ = editor.annotation();
        dismissAction();
        return;
    }
    if (editor.annotationsChanged()) {
        reloadAnnotations();
        annotationsChanged_ = true;
    }
    // Pops only while the editor is on top, so no other screen is closed by mistake. The pop may
    // release the editor, which is not touched after it.
    if (auto* nav = navigationController())
        if (nav->topViewController().get() == &editor) nav->popViewControllerAnimated(true);
    if (tableView()) tableView()->reloadData();
    updateEditStatus();
}

std::size_t FVAnnotationsController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) {
    // The placeholder counts as a row: 0 annotations give 1 row, 3 give 3.
    return std::max<std::size_t>(annotationCount(), 1);
}

std::shared_ptr<ui::TableViewCell> FVAnnotationsController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                           const ui::IndexPath& ip) {
    if (ip.row >= annotationCount()) {
        auto cell = placeholderCell(table, kNoAnnotationsCell);
        cell->stylePlaceholder(core::L("No Annotations in Book"), true);
        return cell;
    }
    auto cell = markCell(table, kAnnotationCell, true, ui::LineBreakMode::MiddleTruncation);
    const auto& annotation = (*annotations_)[ip.row];
    cell->textLabel()->setText(FVStringAdditions::stringOnOneLine(annotation->note()));
    cell->detailTextLabel()->setText(contentsLabelForTarget(FVBookTargetPosition::initWithAnnotation(annotation)));
    return cell;
}

std::optional<ui::IndexPath> FVAnnotationsController::tableViewWillSelectRowAtIndexPath(ui::TableView&,
                                                                                       const ui::IndexPath& ip) {
    if (ip.row >= annotationCount()) return std::nullopt;
    return ip;
}

void FVAnnotationsController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.row >= annotationCount()) return;
    const auto& annotation = (*annotations_)[ip.row];
    // Without a page view, or with a result that is not finite, the editor gets the book's start,
    // 0.0.
    double readPosition = bookView_ ? bookView_->readPositionForBookmarkLocation(annotation->location()) : 0.0;
    if (!std::isfinite(readPosition)) readPosition = 0.0;
    auto editor = std::make_shared<FVEditAnnotationController>(
        annotation, book_, readPosition,
        table.isEditing() ? FVEditAnnotationController::ModeEdit : FVEditAnnotationController::ModeJump);
    // The editor's callback holds the controller weakly, so an editor that outlives it does
    // nothing on closing. The downcast holds because the pointer was made from this very object.
    auto weak = std::weak_ptr<ui::ViewController>(shared_from_this());
    editor->setDismissTarget([weak](FVEditAnnotationController& e) {
        if (auto self = weak.lock()) static_cast<FVAnnotationsController&>(*self).dismissEditAnnotationAction(e);
    });
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

bool FVAnnotationsController::tableViewCanEditRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    return table.isEditing() && ip.row < annotationCount();
}

void FVAnnotationsController::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                          const ui::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || ip.row >= annotationCount()) return;
    auto annotation = (*annotations_)[ip.row];
    if (FVLibrary* library = FVLibrary::sharedLibrary()) library->deleteAnnotation(*annotation);
    // The list shrinks before the table is told, so row counts asked for during the update are
    // already the new ones; updateEditStatus() too needs the new count to end editing at zero.
    annotations_->erase(annotations_->begin() + static_cast<std::ptrdiff_t>(ip.row));
    annotationsChanged_ = true;
    updateEditStatus();
    table.beginUpdates();
    table.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Right);
    // Deleting the last annotation leaves the row count at 1, because the placeholder takes over:
    // row 0 goes out and row 0 comes in. From 3 annotations the count falls to 2, and the deletion
    // alone accounts for it.
    if (annotations_->empty()) table.insertRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
    table.endUpdates();
}
