/*
 * Draws one selection grip from its bounds, a colour and the flag that says which end the dot is
 * on. Both setters ask for a redraw, and drawRect works out the whole picture anew each time. The
 * selection highlight view sizes and places the grip.
 */
#include "FVContentSelectionHighlightDragHandleView.h"

#include <cairo.h>

#include <cmath>

#include "FVContentSelectionDrawing.h"

using FVContentSelectionDrawing::ellipse;

namespace {
// The dot's diameter. The highlight view adds 10 to the item's height for it and makes the handle
// 10 wide, so those sizes must change together.
constexpr double kDot = 10.0;

void setColor(cairo_t* cr, const gfx::Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }
}  // namespace

FVContentSelectionHighlightDragHandleView::FVContentSelectionHighlightDragHandleView(const ui::Rect& frame)
    : ui::View(frame) {
    setBackgroundColor(std::nullopt);
    setClipsToBounds(false);
    setUserInteractionEnabled(false);
}

void FVContentSelectionHighlightDragHandleView::setHandleColor(const gfx::Color& color) {
    color_ = color;
    setNeedsDisplay();
}

void FVContentSelectionHighlightDragHandleView::setFirstHandle(bool first) {
    first_ = first;
    setNeedsDisplay();
}

void FVContentSelectionHighlightDragHandleView::drawRect(cairo_t* cr, const ui::Rect&) {
    const ui::Rect b = bounds();
    const double w = b.width(), h = b.height();
    // The line along the middle, from the dot to the other end.
    setColor(cr, color_);
    cairo_set_line_width(cr, 1.5);
    const double x = b.minX() + w / 2;
    // The line stops where the dot begins: in a view 30 high it runs from 10 to 30 for the first
    // handle and from 0 to 20 for the last.
    const double from = first_ ? b.minY() + kDot : b.minY();
    const double to = first_ ? b.maxY() : b.maxY() - kDot;
    cairo_move_to(cr, x, from);
    cairo_line_to(cr, x, to);
    cairo_stroke(cr);

    const ui::Rect dot{b.minX() + (w - kDot) / 2, first_ ? b.minY() : b.minY() + h - kDot, kDot, kDot};
    // A soft shadow under the dot, on the side away from the line.
    ellipse(cr, dot.insetBy(0.5, 0.5).offsetBy(0, first_ ? 1.5 : -1.5));
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    // The order matters, as each disc covers part of the one before: the white disc goes over the
    // shadow, and the coloured one, inset by 1, leaves a white ring.
    ellipse(cr, dot);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    ellipse(cr, dot.insetBy(1, 1));
    setColor(cr, color_);
    cairo_fill(cr);
}
