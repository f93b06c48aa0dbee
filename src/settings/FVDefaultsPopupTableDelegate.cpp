/*
 * Handles taps, the checkmark and cell reuse for the choice lists in terms of the virtual setting
 * methods, and tells the tab controller after each change.
 */
#include "FVDefaultsPopupTableDelegate.h"

#include "FVDefaultsController.h"
#include "FVDefaultsTabController.h"

FVDefaultsController& FVDefaultsPopupTableDelegate::defaults() const { return *controller_->defaultsController(); }

void FVDefaultsPopupTableDelegate::setAccessoryTypeForTableViewCell(ui::TableViewCell& cell,
                                                                    const ui::IndexPath& ip) const {
    const auto row = settingAtIndexPath(ip);
    // The test of row comes first because two empty optionals compare equal, which would check an
    // out-of-range row while nothing is set.
    const bool chosen = row && row == setting();
    cell.setAccessoryType(chosen ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
}

void FVDefaultsPopupTableDelegate::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, false);
    const auto row = settingAtIndexPath(ip);
    if (!row || row == setting()) return;
    setSetting(*row);
    // Comes after the write, since the tab compares the new setting with the one at opening.
    controller_->popupSettingChanged();
}

std::shared_ptr<FVBaseTableViewCell> FVDefaultsPopupTableDelegate::listCell(ui::TableView& table,
                                                                            const std::string& identifier) {
    // The cast gives null both for an empty reuse queue and for a cell of another class.
    auto cell = std::dynamic_pointer_cast<FVBaseTableViewCell>(table.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
        cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    return cell;
}
