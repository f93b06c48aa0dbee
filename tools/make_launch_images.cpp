// Draws the launch images of the bundle: a leaf over an open page and the name.
// Run by hand when the artwork changes:  make_launch_images <resources folder>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <string>

// Paints one launch image with cairo, from back to front, and writes it as a PNG. The background
// comes first, then the book, the leaf over it and the name below. Lengths in the drawing are
// multiples of a unit taken from the shorter side, so main gets the same picture at three sizes
// from this one function.
static void drawLaunchImage(const std::string& path, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);

    // Paper-coloured background with a soft vertical fade.
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.984, 0.973, 0.945);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.925, 0.905, 0.855);
    cairo_set_source(cr, bg);
    cairo_paint(cr);
    cairo_pattern_destroy(bg);

    // 1 for 320 x 480 and 2.4 for both 768 x 1024 and 1024 x 768, so turning the large image does
    // not change the size of the drawing.
    double unit = std::min(width, height) / 320.0;
    // The book sits a little above the middle, at 201.6 of 480, which leaves room for the name.
    double cx = width / 2.0, cy = height * 0.42;

    // An open book: two pages meeting at the spine.
    cairo_set_line_width(cr, 2.5 * unit);
    cairo_set_source_rgb(cr, 0.36, 0.30, 0.24);
    // The sign mirrors the x offsets, so one outline gives the left page and then the right.
    for (int side : {-1, 1}) {
        cairo_move_to(cr, cx, cy + 30 * unit);
        cairo_curve_to(cr, cx + side * 25 * unit, cy + 18 * unit, cx + side * 55 * unit, cy + 18 * unit,
                       cx + side * 75 * unit, cy + 26 * unit);
        cairo_line_to(cr, cx + side * 75 * unit, cy - 24 * unit);
        cairo_curve_to(cr, cx + side * 55 * unit, cy - 32 * unit, cx + side * 25 * unit, cy - 32 * unit, cx,
                       cy - 20 * unit);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 1, 1, 0.98);
        // The path is kept for the stroke that follows; a plain fill would clear it and leave the
        // page without an outline.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.36, 0.30, 0.24);
        cairo_stroke(cr);
    }
    // A leaf resting on the pages.
    cairo_save(cr);
    cairo_translate(cr, cx, cy - 38 * unit);
    // The angle is in radians and y points down, so the negative turn leans the tip to the left.
    cairo_rotate(cr, -0.5);
    cairo_move_to(cr, 0, 22 * unit);
    cairo_curve_to(cr, -20 * unit, 5 * unit, -14 * unit, -20 * unit, 0, -30 * unit);
    cairo_curve_to(cr, 14 * unit, -20 * unit, 20 * unit, 5 * unit, 0, 22 * unit);
    cairo_set_source_rgb(cr, 0.29, 0.55, 0.30);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.18, 0.38, 0.20);
    cairo_set_line_width(cr, 1.5 * unit);
    cairo_stroke(cr);
    cairo_move_to(cr, 0, 22 * unit);
    cairo_line_to(cr, 0, -24 * unit);
    cairo_stroke(cr);
    cairo_restore(cr);

    // The name.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Cast to a whole number, since to_string would write a double with six decimals: 30 for the
    // small image, 72 for the large ones.
    std::string font = "DejaVu Serif " + std::to_string(static_cast<int>(30 * unit));
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, "Folivo", -1);
    int tw, th;
    // The width is known only after the font and text are set; half of it is taken off cx to
    // centre the name.
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_move_to(cr, cx - tw / 2.0, cy + 50 * unit);
    cairo_set_source_rgb(cr, 0.25, 0.21, 0.17);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);

    cairo_surface_write_to_png(surface, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

int main(int argc, char** argv) {
    // The folder is required, so a call without one ends with status 2 before argv[1] is read.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    drawLaunchImage(dir + "/Default.png", 320, 480);
    drawLaunchImage(dir + "/Default-Portrait.png", 768, 1024);
    drawLaunchImage(dir + "/Default-Landscape.png", 1024, 768);
    return 0;
}
