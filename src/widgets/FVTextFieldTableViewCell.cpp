/*
 * Keeps one text field inside a table cell and hands it the keyboard focus on selection. The
 * field's frame is worked out afresh from the cell's bounds at each layout.
 */
#include "FVTextFieldTableViewCell.h"

#include <algorithm>
#include <cmath>

FVTextFieldTableViewCell::FVTextFieldTableViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      textField_(std::make_shared<ui::TextField>()) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView().addSubview(textField_);
}

// A 44-point cell gives y = floor(9.5) = 9 and a height of 44 - 18 = 26; a cell lower than 25
// points gives y = 0 and a field as tall as itself.
ui::Rect FVTextFieldTableViewCell::textFieldFrame() const {
    const ui::Size s = bounds().size;
    const double y = std::max(0.0, std::floor((s.height - 25) / 2));
    return {10, y, s.width - 30, s.height - 2 * y};
}

void FVTextFieldTableViewCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    if (selected) textField_->becomeFirstResponder();
}

void FVTextFieldTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    textField_->setFrame(textFieldFrame());
}

std::shared_ptr<FVTextFieldTableViewCell> FVTextFieldTableViewCell::reusableCell(ui::TableView& table,
                                                                                 const std::string& identifier) {
    // Null from the queue and a queued cell of another class both leave the cast as null, so
    // either leads to a new cell.
    auto cell =
        std::dynamic_pointer_cast<FVTextFieldTableViewCell>(table.dequeueReusableCellWithIdentifier(identifier));
    return cell ? cell : std::make_shared<FVTextFieldTableViewCell>(identifier);
}
