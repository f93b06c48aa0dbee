#pragma once
// A rectangle with rounded corners filled with a colour; the view itself is clear.
#include "platform/ui/View.h"

class FVRoundedRectView : public ui::View {
public:
    explicit FVRoundedRectView(const ui::Rect& frame = {});

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; setNeedsDisplay(); }
    // The fill colour (the view's own background stays clear).
    const gfx::Color& fillColor() const { return fill_; }
    void setFillColor(const gfx::Color& c) { fill_ = c; setNeedsDisplay(); }

    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

private:
    double cornerRadius_ = 3.0;
    gfx::Color fill_ = gfx::Color::white();
};
