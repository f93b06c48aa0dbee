/*
 * Builds the swatch as a child over a grey background; the constructor lays it out once, so it has
 * a frame immediately.
 */
#include "FVColorSwatchView.h"

#include <algorithm>

FVColorSwatchView::FVColorSwatchView(const ui::Rect& frame) : View(frame) {
    setBackgroundColor(gfx::Color::white(0.5));
    swatch_ = std::make_shared<ui::View>();
    addSubview(swatch_);
    layoutSubviews();
}

void FVColorSwatchView::layoutSubviews() {
    const ui::Size s = bounds().size;
    swatch_->setFrame({1, 1, std::max(0.0, s.width - 1), std::max(0.0, s.height - 1)});
}
