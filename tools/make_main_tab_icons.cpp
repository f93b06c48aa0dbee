// Draws the icons of the main window's four tabs into the bundle: Library (books on a shelf),
// Get Books (an arrow down into a tray), Now Reading (an open book) and Info (an "i" in a
// circle), light glyphs on a clear ground for the dark bar, the size of the settings
// tab icons.
// Run by hand when the artwork changes:
//   g++ -std=c++20 tools/make_main_tab_icons.cpp $(pkg-config --cflags --libs cairo) -o /tmp/maintabicons
//   /tmp/maintabicons resources
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "CairoShapes.h"

namespace {

constexpr int kSize = 30;

// The colour the glyphs are drawn in.
constexpr double kInk[4] = {0.92, 0.92, 0.92, 1.0};

void write(const std::string& folder, const char* name, const std::function<void(cairo_t*)>& draw) {
    writeIcon(folder, name, kSize, kInk, draw);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "resources";
    write(folder, "library-tab.png", [](cairo_t* cr) {
        // Three spines of different heights, the last one leaning, on a shelf.
        cairo_rectangle(cr, 3, 7, 5, 18);
        cairo_rectangle(cr, 9.5, 4, 6, 21);
        cairo_fill(cr);
        cairo_save(cr);
        cairo_translate(cr, 19, 25);
        cairo_rotate(cr, -0.3);
        cairo_rectangle(cr, 0, -18, 5, 18);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_rectangle(cr, 1, 26, 28, 2.5);
        cairo_fill(cr);
    });
    write(folder, "get-books-tab.png", [](cairo_t* cr) {
        // An arrow down into an open tray.
        cairo_rectangle(cr, 12.5, 2, 5, 11);
        cairo_fill(cr);
        cairo_move_to(cr, 6, 12);
        cairo_line_to(cr, 24, 12);
        cairo_line_to(cr, 15, 21);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, 2.5);
        cairo_move_to(cr, 3, 18);
        cairo_line_to(cr, 3, 26.5);
        cairo_line_to(cr, 27, 26.5);
        cairo_line_to(cr, 27, 18);
        cairo_stroke(cr);
    });
    write(folder, "now-reading-tab.png", [](cairo_t* cr) {
        // An open book seen from above: two pages meeting at the spine, lines of text on each.
        cairo_set_line_width(cr, 2.2);
        cairo_move_to(cr, 15, 8);
        cairo_curve_to(cr, 11, 5, 6, 5, 2, 6.5);
        cairo_line_to(cr, 2, 25);
        cairo_curve_to(cr, 6, 23.5, 11, 23.5, 15, 26);
        cairo_curve_to(cr, 19, 23.5, 24, 23.5, 28, 25);
        cairo_line_to(cr, 28, 6.5);
        cairo_curve_to(cr, 24, 5, 19, 5, 15, 8);
        cairo_close_path(cr);
        cairo_move_to(cr, 15, 8);
        cairo_line_to(cr, 15, 26);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 1.5);
        for (int i = 0; i < 3; ++i) {
            const double y = 11.5 + i * 4;
            cairo_move_to(cr, 5, y);
            cairo_line_to(cr, 12, y);
            cairo_move_to(cr, 18, y);
            cairo_line_to(cr, 25, y);
        }
        cairo_stroke(cr);
    });
    write(folder, "info-tab.png", [](cairo_t* cr) {
        cairo_set_line_width(cr, 2.5);
        cairo_arc(cr, 15, 15, 12.5, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_arc(cr, 15, 8.5, 2, 0, 2 * M_PI);
        cairo_fill(cr);
        roundedRect(cr, 13, 12.5, 4, 11, 1);
        cairo_fill(cr);
    });
    return 0;
}
