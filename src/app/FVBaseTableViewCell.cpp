/*
 * Sets the label fonts once, at construction.
 */
#include "FVBaseTableViewCell.h"

FVBaseTableViewCell::FVBaseTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    ui::TableViewCell::textLabel()->setBold(true);
    ui::TableViewCell::textLabel()->setFontSize(16);
    // The detail label can be null, so its font is set only when there is one.
    if (ui::Label* detail = ui::TableViewCell::detailTextLabel()) {
        detail->setBold(false);
        detail->setFontSize(14);
    }
}
