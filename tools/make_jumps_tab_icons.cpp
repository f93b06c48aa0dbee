// Draws the three tab icons of the reader's jumps panel into the bundle: contents (indented
// lines), bookmarks (a ribbon) and annotations (a note with a marked line), dark glyphs on a
// clear ground as the tab bar takes them.
// Run by hand when the artwork changes:
//   g++ -std=c++20 tools/make_jumps_tab_icons.cpp $(pkg-config --cflags --libs cairo) -o /tmp/tabicons
//   /tmp/tabicons resources
#include <cairo.h>

#include <cstdio>
#include <functional>
#include <string>

#include "CairoShapes.h"

namespace {

constexpr int kSize = 30;

// The colour the glyphs are drawn in.
constexpr double kInk[4] = {0.1, 0.1, 0.1, 1.0};

void write(const std::string& folder, const char* name, const std::function<void(cairo_t*)>& draw) {
    writeIcon(folder, name, kSize, kInk, draw);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "resources";
    write(folder, "jumps-contents-tab.png", [](cairo_t* cr) {
        const double indents[] = {4, 9, 9, 4, 9};
        for (int i = 0; i < 5; ++i) {
            cairo_rectangle(cr, indents[i], 4 + i * 5, 2.5, 2.5);
            cairo_rectangle(cr, indents[i] + 5, 4 + i * 5, 21 - indents[i], 2.5);
        }
        cairo_fill(cr);
    });
    write(folder, "jumps-bookmarks-tab.png", [](cairo_t* cr) {
        cairo_move_to(cr, 8, 2);
        cairo_line_to(cr, 22, 2);
        cairo_line_to(cr, 22, 28);
        cairo_line_to(cr, 15, 21);
        cairo_line_to(cr, 8, 28);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    write(folder, "jumps-annotations-tab.png", [](cairo_t* cr) {
        cairo_set_line_width(cr, 2.5);
        cairo_rectangle(cr, 5, 3, 20, 24);
        cairo_stroke(cr);
        cairo_rectangle(cr, 9, 8, 12, 2.5);
        cairo_rectangle(cr, 9, 18, 12, 2.5);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.45);
        cairo_rectangle(cr, 8, 12, 14, 5);
        cairo_fill(cr);
    });
    return 0;
}
