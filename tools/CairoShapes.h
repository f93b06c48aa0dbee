#pragma once
// Shapes the image-drawing tools share.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

// A rectangle with each corner an arc of radius r, as a new sub-path.
inline void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

// Draws a size x size icon in the colour given (red, green, blue, alpha) and writes it as
// folder/name.
inline void writeIcon(const std::string& folder, const char* name, int size, const double (&colour)[4],
                      const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, colour[0], colour[1], colour[2], colour[3]);
    draw(cr);
    cairo_destroy(cr);
    const std::string path = folder + "/" + name;
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    cairo_surface_destroy(surface);
}
