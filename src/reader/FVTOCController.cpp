/*
 * Lists a book's chapters in one table section and reports the one chosen. setNavigationPoints
 * fills the list, and table rows match its indexes one to one, except that an empty list shows a
 * single placeholder row. A tap stores the chosen point and then runs the dismiss action, during
 * which targetPosition can be read.
 */
#include "FVTOCController.h"

#include <algorithm>

#include "FVBaseTableViewCell.h"
#include "FVBookNavigationPoint.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"

namespace {
constexpr const char* kChapterCell = "ChapterTableCell";
constexpr const char* kNoChaptersCell = "NoChaptersTableCell";
}  // namespace

FVTOCController::FVTOCController() { setTitle(core::L("Table of Contents")); }

// Null points and those with a negative level are dropped here, so the row code can use every
// entry without a check. The order is kept.
void FVTOCController::setNavigationPoints(const std::vector<std::shared_ptr<FVBookNavigationPoint>>& points) {
    navPoints_.clear();
    for (const auto& point : points)
        if (point && point->level() >= 0) navPoints_.push_back(point);
}

void FVTOCController::dismissAction() {
    if (dismiss_) dismiss_(*this);
}

// Empty until a chapter has been tapped, which tells a choice from a plain dismissal.
std::optional<FVBookTargetPosition> FVTOCController::targetPosition() const {
    if (!selectedNavPoint_) return std::nullopt;
    return FVBookTargetPosition::initWithNavigationPoint(selectedNavPoint_);
}

void FVTOCController::loadView() {
    loadTableInterface(InterfaceName, ui::TableViewStyle::Plain);
}

void FVTOCController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
}

// Brings the current chapter to the middle without animation. It is looked up by pointer, so an
// equal point held in another object is not found, and then the table stays where it is.
void FVTOCController::viewDidAppear(bool) {
    if (!currentNavPoint_ || !tableView()) return;
    auto at = std::find(navPoints_.begin(), navPoints_.end(), currentNavPoint_);
    if (at == navPoints_.end()) return;
    tableView()->scrollToRowAtIndexPath({0, static_cast<std::size_t>(at - navPoints_.begin())},
                                        ui::TableViewScrollPosition::Middle, false);
}

std::size_t FVTOCController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) {
    // At least one row, which carries the placeholder when there are no chapters.
    return std::max<std::size_t>(navPoints_.size(), 1);
}

std::shared_ptr<ui::TableViewCell> FVTOCController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                   const ui::IndexPath& ip) {
    if (navPoints_.empty()) {
        auto cell = table.dequeueReusableCellWithIdentifier(kNoChaptersCell);
        auto placeholder = std::dynamic_pointer_cast<FVBaseTableViewCell>(cell);
        // Covers both an empty reuse queue and a cell of another class, as the cast gives null for
        // either.
        if (!placeholder)
            placeholder = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, kNoChaptersCell);
        placeholder->stylePlaceholder(core::L("No Chapters in Book"), true);
        return placeholder;
    }
    auto cell = table.dequeueReusableCellWithIdentifier(kChapterCell);
    if (!cell) cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, kChapterCell);
    // The row is clamped to the last chapter. The size minus 1 cannot wrap around, because the
    // empty list has returned above.
    const auto& point = navPoints_[std::min(ip.row, navPoints_.size() - 1)];
    cell->textLabel()->setText(FVStringAdditions::stringOnOneLine(point->label()));
    cell->setIndentationLevel(std::max(0, point->level()));
    // Set in both cases, since a reused cell may still carry the checkmark of another row.
    cell->setAccessoryType(point == currentNavPoint_ ? ui::TableViewCellAccessoryType::Checkmark
                                                     : ui::TableViewCellAccessoryType::None);
    return cell;
}

std::optional<ui::IndexPath> FVTOCController::tableViewWillSelectRowAtIndexPath(ui::TableView&,
                                                                               const ui::IndexPath& ip) {
    // Refuses the selection of the placeholder row, which has no chapter behind it.
    if (navPoints_.empty()) return std::nullopt;
    return ip;
}

void FVTOCController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.row >= navPoints_.size()) return;
    // Must be stored before the dismiss action runs, as targetPosition is built from it.
    selectedNavPoint_ = navPoints_[ip.row];
    dismissAction();
}
