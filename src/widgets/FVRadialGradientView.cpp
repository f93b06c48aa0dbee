/*
 * Paints the whole bounds with one radial pattern centred on the view, rebuilt at each draw from
 * the two stored colours.
 */
#include "FVRadialGradientView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

void FVRadialGradientView::drawRect(cairo_t* cr, const ui::Rect&) {
    const ui::Rect b = bounds();
    // Half the diagonal, so the last stop falls exactly on the corners. An empty view stops here,
    // before the division by R.
    const double R = std::hypot(b.width(), b.height()) / 2;
    if (R <= 0) return;
    // The solid part reaches a third of the shorter half side, given as a fraction of R: for 300
    // by 400, R is 250 and 50 / 250 gives 0.2.
    const double solid = std::min(b.width(), b.height()) / 2 / 3 / R;
    cairo_pattern_t* p = cairo_pattern_create_radial(b.midX(), b.midY(), 0, b.midX(), b.midY(), R);
    cairo_pattern_add_color_stop_rgba(p, 0, inner_.red, inner_.green, inner_.blue, inner_.alpha);
    cairo_pattern_add_color_stop_rgba(p, solid, inner_.red, inner_.green, inner_.blue, inner_.alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, outer_.red, outer_.green, outer_.blue, outer_.alpha);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
    cairo_fill(cr);
}
