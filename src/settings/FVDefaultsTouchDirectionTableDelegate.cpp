/*
 * Shows the three page-click actions as rows and keeps the chosen one as an integer under key_,
 * with FVBookControlsController turning numbers into texts and texts back into numbers.
 */
#include "FVDefaultsTouchDirectionTableDelegate.h"

#include <cctype>

#include "FVBookControlsController.h"
#include "FVDefaultsController.h"

std::optional<std::string> FVDefaultsTouchDirectionTableDelegate::setting() const {
    return FVBookControlsController::stringForTouchDirection(defaults().integerForKey(key_));
}

void FVDefaultsTouchDirectionTableDelegate::setSetting(const std::string& value) {
    defaults().setInteger(FVBookControlsController::touchDirectionForString(value), key_);
}

std::optional<std::string> FVDefaultsTouchDirectionTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    if (ip.row >= 3) return std::nullopt;
    // This text goes back through setSetting, so it must stay exactly as touchDirectionForString
    // expects it; only the cell's own copy is capitalised.
    return FVBookControlsController::stringForTouchDirection(directionForIndexPath(ip));
}

std::shared_ptr<ui::TableViewCell> FVDefaultsTouchDirectionTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = listCell(table, CellIdentifier);
    std::string text = settingAtIndexPath(ip).value_or("");
    // Shown with each word capitalised, whatever the translation's own case.
    bool wordStart = true;
    for (char& c : text) {
        // The unsigned cast matters: toupper is undefined for negative char values, which bytes of
        // accented letters can be.
        if (wordStart) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        wordStart = c == ' ';
    }
    if (auto* label = cell->textLabel()) label->setText(text);
    setAccessoryTypeForTableViewCell(*cell, ip);
    return cell;
}
