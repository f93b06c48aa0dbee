#include "FVTextDrawingView.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "FVTextView.h"

FVTextDrawingView::FVTextDrawingView(FVTextView& textView, const ui::Rect& frame)
    : ui::View(frame), textView_(textView) {}

void FVTextDrawingView::drawRect(cairo_t* cr, const ui::Rect& rect) { textView_.drawTextInRect(cr, rect); }

void FVTextDrawingView::snapshotContent(GtkSnapshot* snapshot, const ui::Rect& bounds) {
    // A passage may be far taller than any picture the renderer makes: only the part that
    // shows in the scroll view is drawn.
    const ui::Rect visible = textView_.visibleContentRect();
    const double top = std::max(bounds.minY(), visible.minY());
    const double bottom = std::min(bounds.maxY(), visible.maxY());
    if (bottom <= top) return;
    graphene_rect_t area = GRAPHENE_RECT_INIT(0, static_cast<float>(top - bounds.minY()),
                                              static_cast<float>(bounds.width()), static_cast<float>(bottom - top));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &area);
    cairo_translate(cr, -bounds.origin.x, -bounds.origin.y);
    drawRect(cr, {bounds.minX(), top, bounds.width(), bottom - top});
    cairo_destroy(cr);
}
