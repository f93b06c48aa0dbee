/*
 * Sets a colour or a repeating image pattern as the cairo source; the context keeps its own
 * reference after the pattern is released.
 */
#include "platform/gfx/Paint.h"

#include <cairo.h>

namespace gfx {

void Paint::setSource(cairo_t* cr) const {
    if (!isPattern()) {
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
        return;
    }
    cairo_pattern_t* p = cairo_pattern_create_for_surface(pattern.surface());
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

}  // namespace gfx
