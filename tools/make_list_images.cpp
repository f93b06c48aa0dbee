// Draws the images of the book lists: the thumbnail placeholders (a book; a nested catalog) and the three row badges
// (entry page, download, failure). Each badge is a filled disc with a white ring, so it
// reads on white rows and on the blue of a selected row alike.
// Run by hand when the artwork changes:
//   g++ -std=c++20 tools/make_list_images.cpp $(pkg-config --cflags --libs cairo) -o /tmp/make_list_images
//   /tmp/make_list_images resources
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// A square of the soft grey that both placeholders stand on.
cairo_t* greySquare(int side) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_surface_destroy(surface);  // the context holds it
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.94);
    cairo_paint(cr);
    return cr;
}

// Writes the picture and frees it.
void finish(cairo_t* cr, const std::string& path) {
    cairo_surface_t* surface = cairo_surface_reference(cairo_get_target(cr));
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// A closed book seen from the front, on a soft grey square: neutral, and plain enough to
// read from 45 to 125 points.
void drawPlaceholder(const std::string& path, int side) {
    cairo_t* cr = greySquare(side);
    const double u = side / 125.0;
    // Pages peeking out at the right and bottom.
    cairo_rectangle(cr, 36 * u, 20 * u, 60 * u, 88 * u);
    cairo_set_source_rgb(cr, 0.99, 0.99, 0.97);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.62, 0.63, 0.66);
    cairo_set_line_width(cr, 1.5 * u);
    cairo_stroke(cr);
    // The cover.
    cairo_rectangle(cr, 30 * u, 15 * u, 60 * u, 88 * u);
    cairo_set_source_rgb(cr, 0.55, 0.59, 0.66);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.40, 0.43, 0.50);
    cairo_stroke(cr);
    // The spine's shadow and two title bars.
    cairo_rectangle(cr, 30 * u, 15 * u, 8 * u, 88 * u);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_rectangle(cr, 46 * u, 36 * u, 34 * u, 6 * u);
    cairo_fill(cr);
    cairo_rectangle(cr, 50 * u, 48 * u, 26 * u, 4 * u);
    cairo_fill(cr);
    finish(cr, path);
}

// A stack of three cards fanned out on the same grey square: a catalog that holds more.
void drawCatalogPlaceholder(const std::string& path, int side) {
    cairo_t* cr = greySquare(side);
    const double u = side / 125.0;
    const double shades[3][3] = {{0.70, 0.73, 0.78}, {0.62, 0.66, 0.72}, {0.55, 0.59, 0.66}};
    for (int i = 0; i < 3; ++i) {
        cairo_save(cr);
        cairo_translate(cr, 62.5 * u, 66 * u);
        cairo_rotate(cr, (i - 1) * 0.16);
        cairo_rectangle(cr, -27 * u, -40 * u, 54 * u, 76 * u);
        cairo_set_source_rgb(cr, shades[i][0], shades[i][1], shades[i][2]);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.40, 0.43, 0.50);
        cairo_set_line_width(cr, 1.5 * u);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    // Lines of a listing on the front card.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    for (int line = 0; line < 4; ++line) {
        cairo_rectangle(cr, 44 * u, (42 + line * 13) * u, 37 * u, 5 * u);
        cairo_fill(cr);
    }
    finish(cr, path);
}

enum class Mark { Chevron, Down, Bang };

void drawBadge(const std::string& path, int side, double r, double g, double b, Mark mark) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_surface_destroy(surface);  // the context holds it
    const double c = side / 2.0, u = side / 29.0;
    cairo_arc(cr, c, c, 13 * u, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_arc(cr, c, c, 11 * u, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2.6 * u);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    switch (mark) {
    case Mark::Chevron:
        cairo_move_to(cr, c - 2.5 * u, c - 5.5 * u);
        cairo_line_to(cr, c + 3 * u, c);
        cairo_line_to(cr, c - 2.5 * u, c + 5.5 * u);
        cairo_stroke(cr);
        break;
    case Mark::Down:
        cairo_move_to(cr, c, c - 6 * u);
        cairo_line_to(cr, c, c + 5 * u);
        cairo_stroke(cr);
        cairo_move_to(cr, c - 5 * u, c);
        cairo_line_to(cr, c, c + 5.5 * u);
        cairo_line_to(cr, c + 5 * u, c);
        cairo_stroke(cr);
        break;
    case Mark::Bang:
        cairo_move_to(cr, c, c - 6 * u);
        cairo_line_to(cr, c, c + 1.5 * u);
        cairo_stroke(cr);
        cairo_arc(cr, c, c + 5.5 * u, 1.6 * u, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    }
    finish(cr, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    drawPlaceholder(dir + "/placeholder-thumb.png", 125);
    drawCatalogPlaceholder(dir + "/placeholder-catalog.png", 125);
    drawBadge(dir + "/detail-accessory.png", 29, 0.16, 0.44, 0.85, Mark::Chevron);
    drawBadge(dir + "/down-accessory.png", 29, 0.20, 0.60, 0.30, Mark::Down);
    drawBadge(dir + "/error-accessory.png", 29, 0.82, 0.16, 0.14, Mark::Bang);
    return 0;
}
