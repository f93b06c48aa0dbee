#pragma once
// Drawing shared by the selection's handles and the magnifier's rim.
#include <cairo.h>

#include <cmath>

#include "platform/ui/Geometry.h"

namespace FVContentSelectionDrawing {

// A new path: the ellipse in the rectangle.
inline void ellipse(cairo_t* cr, const ui::Rect& r) {
    if (r.isEmpty()) return;
    cairo_save(cr);
    cairo_translate(cr, r.midX(), r.midY());
    cairo_scale(cr, r.width() / 2, r.height() / 2);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

}  // namespace FVContentSelectionDrawing
