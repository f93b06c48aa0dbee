/*
 * Fills the whole bounds with a two-stop cairo gradient, scaling the unit points by the view's
 * current size at each draw.
 */
#include "FVLinearGradientView.h"

#include <cairo.h>

void FVLinearGradientView::drawRect(cairo_t* cr, const ui::Rect&) {
    const ui::Rect b = bounds();
    cairo_pattern_t* p = cairo_pattern_create_linear(startPoint_.x * b.width(), startPoint_.y * b.height(),
                                                     endPoint_.x * b.width(), endPoint_.y * b.height());
    cairo_pattern_add_color_stop_rgba(p, 0, start_.red, start_.green, start_.blue, start_.alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, end_.red, end_.green, end_.blue, end_.alpha);
    cairo_set_source(cr, p);
    // The context holds its own reference after cairo_set_source, so ours can go before the fill.
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
    cairo_fill(cr);
}
