/*
 * Presents the stored page effect as a display text and turns a tapped text back into the value
 * kept under "pageEffect", with both conversions done by FVBookControlsController.
 */
#include "FVDefaultsPageEffectTableDelegate.h"

#include "FVBookControlsController.h"
#include "FVDefaultsController.h"
#include "platform/core/UserDefaults.h"

std::optional<std::string> FVDefaultsPageEffectTableDelegate::setting() const {
    return FVBookControlsController::stringForPageEffect(
        core::Coerce::toString(defaults().objectForKey("pageEffect")).value_or(""));
}

void FVDefaultsPageEffectTableDelegate::setSetting(const std::string& value) {
    defaults().setObject(FVBookControlsController::pageEffectForString(value), "pageEffect");
}

std::optional<std::string> FVDefaultsPageEffectTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    // Row order of the values handed to stringForPageEffect; the limit of 3 below and the row
    // count in the header depend on this length.
    static const char* const effects[] = {"None", "Curl", "Slide"};
    if (ip.row >= 3) return std::nullopt;
    return FVBookControlsController::stringForPageEffect(effects[ip.row]);
}

std::shared_ptr<ui::TableViewCell> FVDefaultsPageEffectTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = listCell(table, CellIdentifier);
    if (auto* label = cell->textLabel()) label->setText(settingAtIndexPath(ip).value_or(""));
    setAccessoryTypeForTableViewCell(*cell, ip);
    return cell;
}
