/*
 * Shows the stored alignment values as display texts, and converts a tapped text back before
 * storing it under "textAlignment", with both conversions left to FVBookLayoutController.
 */
#include "FVDefaultsJustifyTableDelegate.h"

#include "FVBookLayoutController.h"
#include "FVDefaultsController.h"
#include "platform/core/UserDefaults.h"

namespace {
// Stored values in row order; the row count in the header and the limit in settingAtIndexPath must
// both follow its length.
const char* const kValues[] = {"justify", "left", "right", "center"};
}

std::optional<std::string> FVDefaultsJustifyTableDelegate::setting() const {
    return FVBookLayoutController::stringForJustification(
        core::Coerce::toString(defaults().objectForKey("textAlignment")).value_or(""));
}

// Receives the display text, not the stored value: a tap on row 1 passes in the text made from
// "left".
void FVDefaultsJustifyTableDelegate::setSetting(const std::string& value) {
    defaults().setObject(FVBookLayoutController::justificationForString(value), "textAlignment");
}

std::optional<std::string> FVDefaultsJustifyTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    if (ip.row >= 4) return std::nullopt;
    return FVBookLayoutController::stringForJustification(kValues[ip.row]);
}

std::shared_ptr<ui::TableViewCell> FVDefaultsJustifyTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = listCell(table, CellIdentifier);
    if (auto* label = cell->textLabel()) label->setText(settingAtIndexPath(ip).value_or(""));
    setAccessoryTypeForTableViewCell(*cell, ip);
    return cell;
}
