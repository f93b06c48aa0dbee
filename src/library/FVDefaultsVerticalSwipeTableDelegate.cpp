/*
 * Turns the boolean default "gestureAdjustsBrightness" into a two-row choice list.
 * FVBookControlsController converts between the flag and its text in both directions, so the text
 * shown is never what gets stored.
 */
#include "FVDefaultsVerticalSwipeTableDelegate.h"

#include "FVBookControlsController.h"
#include "FVDefaultsController.h"

std::optional<std::string> FVDefaultsVerticalSwipeTableDelegate::setting() const {
    return FVBookControlsController::stringForGestureAdjustsBrightness(defaults().boolForKey("gestureAdjustsBrightness"));
}

void FVDefaultsVerticalSwipeTableDelegate::setSetting(const std::string& value) {
    defaults().setBool(FVBookControlsController::gestureAdjustsBrightnessForString(value), "gestureAdjustsBrightness");
}

std::optional<std::string> FVDefaultsVerticalSwipeTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    // Row 0 stands for false and row 1 for true. A later row has no setting, and its cell would
    // get an empty label.
    if (ip.row >= 2) return std::nullopt;
    return FVBookControlsController::stringForGestureAdjustsBrightness(ip.row == 1);
}

std::shared_ptr<ui::TableViewCell> FVDefaultsVerticalSwipeTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = listCell(table, CellIdentifier);
    if (auto* label = cell->textLabel()) label->setText(settingAtIndexPath(ip).value_or(""));
    setAccessoryTypeForTableViewCell(*cell, ip);
    return cell;
}
