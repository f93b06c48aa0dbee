/*
 * Keeps one button in the cell's content view and sizes it from the cell's bounds at each layout
 * pass.
 */
#include "FVButtonTableViewCell.h"

#include <algorithm>

FVButtonTableViewCell::FVButtonTableViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      button_(std::make_shared<ui::Button>()) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView().addSubview(button_);
}

ui::Rect FVButtonTableViewCell::buttonFrame() const {
    const ui::Size s = bounds().size;
    // A width of 500 gives a 410 button, 499 gives 479; the floor of 10 stops tiny cells yielding
    // negative sizes.
    return {0, 0, std::max(10.0, s.width - (s.width >= 500 ? 90 : 20)), std::max(10.0, s.height - 1)};
}

void FVButtonTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    button_->setFrame(buttonFrame());
}
