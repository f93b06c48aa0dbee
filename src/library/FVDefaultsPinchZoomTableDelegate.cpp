/*
 * Lets the user switch font sizing by pinch on or off: the defaults hold a bool, while the list
 * works with the texts that FVBookControlsController makes from it and turns back into it.
 */
#include "FVDefaultsPinchZoomTableDelegate.h"

#include "FVBookControlsController.h"
#include "FVDefaultsController.h"

std::optional<std::string> FVDefaultsPinchZoomTableDelegate::setting() const {
    return FVBookControlsController::stringForGestureAdjustsFontSize(defaults().boolForKey("gestureAdjustsSize"));
}

void FVDefaultsPinchZoomTableDelegate::setSetting(const std::string& value) {
    defaults().setBool(FVBookControlsController::gestureAdjustsFontSizeForString(value), "gestureAdjustsSize");
}

std::optional<std::string> FVDefaultsPinchZoomTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    if (ip.row >= 2) return std::nullopt;
    // Only rows 0 and 1 get here, so the comparison is itself the setting's value: false for row
    // 0, true for row 1.
    return FVBookControlsController::stringForGestureAdjustsFontSize(ip.row == 1);
}

std::shared_ptr<ui::TableViewCell> FVDefaultsPinchZoomTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = listCell(table, CellIdentifier);
    if (auto* label = cell->textLabel()) label->setText(settingAtIndexPath(ip).value_or(""));
    setAccessoryTypeForTableViewCell(*cell, ip);
    return cell;
}
