/*
 * Runs the table screen shared by the tabs that list a book's marks. Each appearance reloads the
 * marks through the subclass, then sets the bar's controls from the editing state and the mark
 * count, then redraws the table. The static cell makers reuse or create rows, and
 * contentsLabelForTarget turns a read position into a line of text through the page view.
 */
#include "FVBookMarksListController.h"

#include "FVBaseTableViewCell.h"
#include "FVBookNavigationPoint.h"
#include "FVBookView.h"
#include "FVInfoTableViewCell.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"

// Only the pointer to the interface name is kept, and loadView reads it later, so the string must
// outlive the controller, as a literal does.
FVBookMarksListController::FVBookMarksListController(const char* title, const char* interfaceName)
    : interfaceName_(interfaceName) {
    setTitle(core::L(title));
}

void FVBookMarksListController::dismissAction() {
    // The dismiss call may release the panel and this tab with it; the extra reference keeps the
    // tab alive until the call returns.
    auto keep = shared_from_this();
    if (dismiss_) dismiss_();
}

// Before the table exists this is false, so updateControls then shows the browsing controls.
bool FVBookMarksListController::editing() const { return tableView() && tableView()->isEditing(); }

void FVBookMarksListController::loadView() { loadTableInterface(interfaceName_, ui::TableViewStyle::Plain); }

void FVBookMarksListController::viewDidLoad() {
    if (tableView()) tableView()->setAllowsSelectionDuringEditing(true);
}

void FVBookMarksListController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
    // The marks come first: updateControls chooses the right control by their count, and the table
    // must draw the new list.
    reloadMarks();
    updateControls();
    if (tableView()) tableView()->reloadData();
}

void FVBookMarksListController::updateControls() {
    ui::NavigationItem& item = navigationItem();
    if (editing()) {
        // Saved only once: a second call during editing finds the left control already cleared and
        // must not lose the saved one.
        if (!cancelControl_ && item.leftBarButtonItem()) cancelControl_ = item.leftBarButtonItem();
        item.setLeftBarButtonItem(nullptr);
        item.setHidesBackButton(true);
        item.setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done,
                                                                     {this, "editAction:"}, [this] { editAction(); }));
        return;
    }
    if (cancelControl_) item.setLeftBarButtonItem(std::move(cancelControl_));
    cancelControl_.reset();
    item.setHidesBackButton(false);
    // With one mark or more the Edit control shows; with none the subclass's control does, and its
    // default null leaves the right side empty.
    if (markCount() > 0)
        item.setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Edit,
                                                                     {this, "editAction:"}, [this] { editAction(); }));
    else
        item.setRightBarButtonItem(emptyListControl());
}

std::shared_ptr<FVBaseTableViewCell> FVBookMarksListController::placeholderCell(ui::TableView& table,
                                                                                const char* identifier) {
    auto cell = std::dynamic_pointer_cast<FVBaseTableViewCell>(table.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, identifier);
    return cell;
}

std::shared_ptr<FVInfoTableViewCell> FVBookMarksListController::markCell(ui::TableView& table, const char* identifier,
                                                                         bool disclosure, ui::LineBreakMode nameBreak) {
    auto cell = std::dynamic_pointer_cast<FVInfoTableViewCell>(table.dequeueReusableCellWithIdentifier(identifier));
    // The disclosure and line-break choices are applied only to a new cell. A recycled one keeps
    // those it was made with, so one identifier must always go with the same choices.
    if (!cell) {
        cell = std::make_shared<FVInfoTableViewCell>(identifier, false);
        if (disclosure) cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setEditingAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->textLabel()->setLineBreakMode(nameBreak);
        // Cutting the head keeps the end of a long contents path readable.
        cell->detailTextLabel()->setLineBreakMode(ui::LineBreakMode::HeadTruncation);
    }
    return cell;
}

std::string FVBookMarksListController::contentsLabelForTarget(const FVBookTargetPosition& target) const {
    if (!bookView_) return {};
    auto point = bookView_->navigationPointForBookTargetPosition(target);
    return point ? FVStringAdditions::stringOnOneLine(point->labelIncludingAncestors(true)) : std::string();
}
