/*
 * Holds the sample colour in a child view, leaving the view's own background for the grey.
 */
#pragma once
// A colour sample with a one-point grey frame.
#include <memory>
#include <optional>

#include "platform/ui/View.h"

class FVColorSwatchView : public ui::View {
public:
    explicit FVColorSwatchView(const ui::Rect& frame = {});

    // Read straight from the child, so there is no second copy to keep in step.
    std::optional<gfx::Color> color() const { return swatch_->backgroundColor(); }
    void setColor(std::optional<gfx::Color> c) { swatch_->setBackgroundColor(c); }
    const std::shared_ptr<ui::View>& swatch() const { return swatch_; }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::View> swatch_;
};
