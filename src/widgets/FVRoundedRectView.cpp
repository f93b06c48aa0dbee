/*
 * Fills a path of four corner arcs with one colour, using the current bounds and the stored radius
 * at each draw.
 */
#include "FVRoundedRectView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

FVRoundedRectView::FVRoundedRectView(const ui::Rect& frame) : View(frame) {}

void FVRoundedRectView::drawRect(cairo_t* cr, const ui::Rect&) {
    const ui::Rect b = bounds();
    // Limited to half the shorter side so that the arcs don't overlap: a radius of 30 in a 100 by
    // 20 view becomes 10, which makes the ends half circles.
    const double r = std::clamp(cornerRadius_, 0.0, std::min(b.width(), b.height()) / 2);
    const double x0 = b.minX(), y0 = b.minY(), x1 = b.maxX(), y1 = b.maxY();
    cairo_new_path(cr);
    // Angles grow clockwise here as y points down. Cairo joins each arc to the previous one with a
    // line, so the corners must be added in this order for the straight sides to appear.
    cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 1.5 * M_PI);
    cairo_arc(cr, x1 - r, y0 + r, r, 1.5 * M_PI, 2 * M_PI);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, 0.5 * M_PI);
    cairo_arc(cr, x0 + r, y1 - r, r, 0.5 * M_PI, M_PI);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, fill_.red, fill_.green, fill_.blue, fill_.alpha);
    cairo_fill(cr);
}
