#pragma once
// A bar filled from the left by the progress, ending in a soft edge.
#include "platform/ui/View.h"

class FVProgressBarView : public ui::View {
public:
    explicit FVProgressBarView(const ui::Rect& frame = {});

    double progress() const { return progress_; }
    // Kept between 0 and 1.
    void setProgress(double progress);
    const gfx::Color& progressColor() const { return progressColor_; }
    void setProgressColor(const gfx::Color& c) { progressColor_ = c; setNeedsDisplay(); }
    double gradientWidth() const { return gradientWidth_; }
    void setGradientWidth(double w) { gradientWidth_ = w; setNeedsDisplay(); }

    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

private:
    double progress_ = 0.0;
    gfx::Color progressColor_ = gfx::Color::white(1.0 / 3.0);
    double gradientWidth_ = 0.0;
};
