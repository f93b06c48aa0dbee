#pragma once
// A radial gradient: solid inner colour near the centre, fading to the outer colour at the corners.
#include "platform/ui/View.h"

class FVRadialGradientView : public ui::View {
public:
    explicit FVRadialGradientView(const ui::Rect& frame = {}) : View(frame) {}

    const gfx::Color& innerColor() const { return inner_; }
    void setInnerColor(const gfx::Color& c) { inner_ = c; setNeedsDisplay(); }
    const gfx::Color& outerColor() const { return outer_; }
    void setOuterColor(const gfx::Color& c) { outer_ = c; setNeedsDisplay(); }

    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

private:
    gfx::Color inner_ = gfx::Color::white();
    gfx::Color outer_ = gfx::Color::black();
};
