/*
 * Draws a double outline and a pale shine over the view's bounds, in a round or a
 * rounded-rectangle form. The form follows the superview's corner radius, read on each draw. Both
 * forms end by leaving the shine's ellipse as the current path, which the last lines fill.
 */
#include "FVContentSelectionMagnifyingFrameView.h"

#include <cairo.h>

#include <cmath>

#include "FVContentSelectionDrawing.h"
#include "platform/ui/CornerRadius.h"

using FVContentSelectionDrawing::ellipse;

namespace {


// From the left middle, four arcs through the corners.
void roundedRect(cairo_t* cr, const ui::Rect& r, double radius) {
    // Keeps the radius between 0 and half the shorter side, so the corners cannot overlap: 15 in a
    // 40 by 20 rectangle becomes 10. The inner outline passes r - 1.5, which is negative for
    // square corners and becomes 0 here.
    radius = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
    cairo_new_path(cr);
    cairo_move_to(cr, r.minX(), r.midY());
    // cairo_arc joins each arc to the current point with a straight line, which draws the sides.
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 1.5 * M_PI);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, 1.5 * M_PI, 2 * M_PI);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, 0.5 * M_PI);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, 0.5 * M_PI, M_PI);
    cairo_close_path(cr);
}

}  // namespace

FVContentSelectionMagnifyingFrameView::FVContentSelectionMagnifyingFrameView(const ui::Rect& frame)
    : ui::View(frame) {
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
}

void FVContentSelectionMagnifyingFrameView::drawRect(cairo_t* cr, const ui::Rect&) {
    auto parent = superview();
    const double r = parent ? ui::cornerRadius(*parent) : 0.0;
    const ui::Rect b = bounds();
    const double w = b.width(), h = b.height();
    // A radius of half the width means a circle; the tolerance absorbs floating-point error.
    const bool round = std::fabs(r - w / 2) <= 0.001;
    cairo_set_source_rgba(cr, 0.33, 0.33, 0.33, 1.0);
    if (round) {
        cairo_set_line_width(cr, 1.0);
        // The inset of half the line width keeps the outer stroke inside the bounds.
        ellipse(cr, b.insetBy(0.5, 0.5));
        cairo_stroke(cr);
        cairo_set_line_width(cr, 2.0);
        ellipse(cr, b.insetBy(4, 4));
        cairo_stroke(cr);
        // The ellipse is twice the view's size, centred across it, with its top a quarter of the
        // way down: a 120 by 120 view gives {-60, 30, 240, 240}.
        ellipse(cr, {b.minX() + std::floor(-w / 2), b.minY() + std::floor(h / 4), 2 * w, 2 * h});
    } else {
        cairo_set_line_width(cr, 1.0);
        roundedRect(cr, b.insetBy(0.5, 0.5), r);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 1.5);
        roundedRect(cr, b.insetBy(3.5, 3.5), r - 1.5);
        cairo_stroke(cr);
        ellipse(cr, {b.minX() + std::floor(-w), b.minY() + std::floor(h / 4), 3 * w, 3 * h});
    }
    // The shine: white at a fifth over the lower part.
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.2);
    cairo_fill(cr);
}
