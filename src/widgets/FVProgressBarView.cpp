/*
 * Paints the filled part of a bar over a translucent white background. The setters store a value
 * and ask for a redraw, and drawRect works out the geometry afresh from the bounds each time.
 */
#include "FVProgressBarView.h"

#include <cairo.h>

#include <algorithm>

FVProgressBarView::FVProgressBarView(const ui::Rect& frame) : View(frame) {
    setBackgroundColor(gfx::Color::white(2.0 / 3.0));
}

void FVProgressBarView::setProgress(double progress) {
    progress_ = std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
}

void FVProgressBarView::drawRect(cairo_t* cr, const ui::Rect&) {
    if (progress_ <= 0.0) return;
    const ui::Size s = bounds().size;
    const double filled = s.width * progress_;
    const gfx::Color& c = progressColor_;
    // A full bar drops the soft edge, so its colour reaches the right end at full strength.
    if (gradientWidth_ <= 0.0 || progress_ >= 1.0) {
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    } else {
        // The fade is never longer than the filled part, which keeps the middle stop between 0 and
        // 1. With 100 filled and a gradient of 20 the stop is at 0.8; with a gradient of 150 it is
        // at 0 and the whole fill fades.
        const double fade = std::min(gradientWidth_, filled);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, filled, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, c.red, c.green, c.blue, c.alpha);
        cairo_pattern_add_color_stop_rgba(p, (filled - fade) / filled, c.red, c.green, c.blue, c.alpha);
        cairo_pattern_add_color_stop_rgba(p, 1, c.red, c.green, c.blue, 0);
        cairo_set_source(cr, p);
        // The context holds its own reference to the pattern, so ours can go before the fill.
        cairo_pattern_destroy(p);
    }
    cairo_rectangle(cr, 0, 0, filled, s.height);
    cairo_fill(cr);
}
