/*
 * Keeps a single button as the content view's child and recomputes its frame on each layout pass,
 * so it follows the cell's width.
 */
#include "FVButtonTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Bundle.h"

FVButtonTableViewCell::FVButtonTableViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      button_(std::make_shared<ui::Button>()) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView().addSubview(button_);
}

ui::Rect FVButtonTableViewCell::buttonFrame() const {
    const ui::Size s = bounds().size;
    // A 320-point cell gives a 300-point button at x 10; a 600-point cell gives 510 at x 45. The
    // lower bound keeps the width positive in very narrow cells.
    const double width = std::max(10.0, s.width - (s.width >= 500 ? 90 : 20));
    // Centred, so the margins on both sides are even.
    return {std::max(0.0, std::floor((s.width - width) / 2)), 0, width, std::max(10.0, s.height - 1)};
}

void FVButtonTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    button_->setFrame(buttonFrame());
}

void FVButtonTableViewCell::setRedButtonStyle() {
    button_->setTitleStyle(gfx::Color::white(), true, 16, gfx::Color::black(), {1, 1});
    // If the image isn't in the bundle, the title style still applies and the background stays as
    // it was.
    if (auto path = core::Bundle::main().pathForResource("red-button-groupcell", "png"))
        button_->setBackgroundImageFile(*path, 10, 0);
}
