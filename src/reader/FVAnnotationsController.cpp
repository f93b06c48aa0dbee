#include "FVAnnotationsController.h"

#include <algorithm>
#include <cmath>

#include "FVAnnotation.h"
#include "FVBaseTableViewCell.h"
#include "FVBook.h"
#include "FVBookNavigationPoint.h"
#include "FVBookView.h"
#include "FVEditAnnotationController.h"
#include "FVInfoTableViewCell.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"

namespace {
constexpr const char* kAnnotationCell = "AnnotationTableCell";
constexpr const char* kNoAnnotationsCell = "NoAnnotationsTableCell";
}  // namespace

FVAnnotationsController::FVAnnotationsController() { setTitle(core::L("Annotations")); }

void FVAnnotationsController::dismissAction() {
    auto keep = shared_from_this();
    if (dismiss_) dismiss_(*this);
}

std::optional<FVBookTargetPosition> FVAnnotationsController::targetPosition() const {
    if (!selectedAnnotation_) return std::nullopt;
    return FVBookTargetPosition::initWithAnnotation(selectedAnnotation_);
}

bool FVAnnotationsController::editing() const { return tableView() && tableView()->isEditing(); }

void FVAnnotationsController::loadView() { loadTableInterface(InterfaceName, ui::TableViewStyle::Plain); }

void FVAnnotationsController::viewDidLoad() {
    if (tableView()) tableView()->setAllowsSelectionDuringEditing(true);
}

void FVAnnotationsController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
    reloadAnnotations();
    updateControls();
    if (tableView()) tableView()->reloadData();
}

void FVAnnotationsController::reloadAnnotations() {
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

void FVAnnotationsController::updateControls() {
    ui::NavigationItem& item = navigationItem();
    if (editing()) {
        if (!cancelControl_ && item.leftBarButtonItem()) cancelControl_ = item.leftBarButtonItem();
        item.setLeftBarButtonItem(nullptr);
        item.setHidesBackButton(true);
        item.setRightBarButtonItem(ui::BarButtonItem::withSystemItem(
            ui::BarButtonSystemItem::Done, {this, "editAction:"}, [this] { editAction(); }));
        return;
    }
    if (cancelControl_) item.setLeftBarButtonItem(cancelControl_);
    cancelControl_.reset();
    item.setHidesBackButton(false);
    if (annotationCount() > 0)
        item.setRightBarButtonItem(ui::BarButtonItem::withSystemItem(
            ui::BarButtonSystemItem::Edit, {this, "editAction:"}, [this] { editAction(); }));
    else
        item.setRightBarButtonItem(nullptr);
}

void FVAnnotationsController::updateEditStatus() {
    // With nothing left to edit, editing ends as Done ends it: controls and back button return.
    if (editing() && annotationCount() == 0) {
        tableView()->setEditing(false, true);
        updateControls();
    }
}

void FVAnnotationsController::dismissEditAnnotationAction(FVEditAnnotationController& editor) {
    auto keep = shared_from_this();
    if (editor.jumpToAnnotation()) {
        selectedAnnotation_ = editor.annotation();
        dismissAction();
        return;
    }
    if (editor.annotationsChanged()) {
        reloadAnnotations();
        annotationsChanged_ = true;
    }
    if (auto* nav = navigationController())
        if (nav->topViewController().get() == &editor) nav->popViewControllerAnimated(true);
    if (tableView()) tableView()->reloadData();
    updateEditStatus();
}

std::size_t FVAnnotationsController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) {
    return std::max<std::size_t>(annotationCount(), 1);
}

std::shared_ptr<ui::TableViewCell> FVAnnotationsController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                           const ui::IndexPath& ip) {
    if (ip.row >= annotationCount()) {
        auto cell =
            std::dynamic_pointer_cast<FVBaseTableViewCell>(table.dequeueReusableCellWithIdentifier(kNoAnnotationsCell));
        if (!cell) cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, kNoAnnotationsCell);
        cell->stylePlaceholder(core::L("No Annotations in Book"), true);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<FVInfoTableViewCell>(table.dequeueReusableCellWithIdentifier(kAnnotationCell));
    if (!cell) {
        cell = std::make_shared<FVInfoTableViewCell>(kAnnotationCell, false);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setEditingAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->textLabel()->setLineBreakMode(ui::LineBreakMode::MiddleTruncation);
        cell->detailTextLabel()->setLineBreakMode(ui::LineBreakMode::HeadTruncation);
    }
    const auto& annotation = (*annotations_)[ip.row];
    cell->textLabel()->setText(FVStringAdditions::stringOnOneLine(annotation->note()));
    std::string detail;
    if (bookView_)
        if (auto point =
                bookView_->navigationPointForBookTargetPosition(FVBookTargetPosition::initWithAnnotation(annotation)))
            detail = FVStringAdditions::stringOnOneLine(point->labelIncludingAncestors(true));
    cell->detailTextLabel()->setText(detail);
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
    double readPosition = bookView_ ? bookView_->readPositionForBookmarkLocation(annotation->location()) : 0.0;
    if (!std::isfinite(readPosition)) readPosition = 0.0;
    auto editor = std::make_shared<FVEditAnnotationController>(
        annotation, book_, readPosition,
        table.isEditing() ? FVEditAnnotationController::ModeEdit : FVEditAnnotationController::ModeJump);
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
    annotations_->erase(annotations_->begin() + static_cast<std::ptrdiff_t>(ip.row));
    annotationsChanged_ = true;
    updateEditStatus();
    table.beginUpdates();
    table.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Right);
    if (annotations_->empty()) table.insertRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
    table.endUpdates();
}
