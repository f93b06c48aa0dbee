/*
 * Shows a boolean setting as two texts, using the two conversion functions passed in to go from
 * boolean to text and back.
 */
#include "FVDefaultsGestureTableDelegate.h"

#include "FVDefaultsController.h"

std::optional<std::string> FVDefaultsGestureTableDelegate::setting() const {
    return stringFor_(defaults().boolForKey(key_));
}

// Depends on valueFor_ undoing stringFor_, since the tapped row arrives here as its display text.
void FVDefaultsGestureTableDelegate::setSetting(const std::string& value) {
    defaults().setBool(valueFor_(value), key_);
}

std::optional<std::string> FVDefaultsGestureTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    if (ip.row >= 2) return std::nullopt;
    // Row 0 gives the text for false, row 1 the text for true.
    return stringFor_(ip.row == 1);
}

std::shared_ptr<ui::TableViewCell> FVDefaultsGestureTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = listCell(table, CellIdentifier);
    if (auto* label = cell->textLabel()) label->setText(settingAtIndexPath(ip).value_or(""));
    setAccessoryTypeForTableViewCell(*cell, ip);
    return cell;
}
