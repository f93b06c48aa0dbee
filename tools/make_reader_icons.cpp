// Draws the toolbar icons of the reader and the browser into the bundle: light glyphs with a dark rim, so they
// read on the dark bars and on the white rows of the action list alike.
// Run by hand when the artwork changes:
//   g++ -std=c++20 tools/make_reader_icons.cpp $(pkg-config --cflags --libs pangocairo) -o /tmp/icons
//   /tmp/icons resources
#include <cairo.h>
#include <pango/pangocairo.h>

#include "CairoShapes.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Glyph coordinates are written straight onto this 28-unit grid, centre 14, with no scaling step,
// so changing the size alone would crop or shift the artwork instead of resizing it.
constexpr int kSize = 28;

// Centres the visible ink on cx and puts the baseline at baselineY. It draws with the context's
// current source and operator, so a call inside cut() erases the letter instead of painting it.
void text(cairo_t* cr, const char* s, double points, double cx, double baselineY) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    std::string font = "DejaVu Sans Bold " + std::to_string(points);
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, s, -1);
    PangoRectangle ink;
    // Ink extents count from the layout's left edge, so ink.x is the gap before the letter. With
    // ink.x 1, width 12 and cx 11, the layout starts at 4 and the ink covers 5 to 17, centred on
    // 11.
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    // Pango reports the baseline in its own fixed-point units. show_layout places the top of the
    // layout at the current point, hence the move up by this many whole pixels.
    const int baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
    cairo_move_to(cr, cx - ink.x - ink.width / 2.0, baselineY - baseline);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// Holes are cut out of the glyph with the clear operator.
void cut(cairo_t* cr, const std::function<void()>& shape) {
    // Clearing reaches only what is already drawn, so the body must be painted before its holes.
    // The restore brings back the normal operator, but cairo does not save the path, so the shape
    // has to fill or stroke whatever it builds.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    shape();
    cairo_restore(cr);
}

void magnifier(cairo_t* cr, double cx, double cy, double r) {
    cairo_set_line_width(cr, 3);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Starts the handle just outside the ring on the 45-degree diagonal (0.72 is slightly above
    // cos 45°). For r = 7, d is 7.04, about 10 from the centre; the round cap of radius 2 reaches
    // back into the ring, whose outer edge is at 8.5, so no gap shows.
    const double d = r * 0.72 + 2;
    cairo_move_to(cr, cx + d, cy + d);
    cairo_line_to(cr, cx + d + 6, cy + d + 6);
    cairo_stroke(cr);
}

void padlock(cairo_t* cr, bool open) {
    roundedRect(cr, 6, 13, 16, 12, 2);
    cairo_fill(cr);
    cut(cr, [&] {
        cairo_arc(cr, 14, 18, 2, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_rectangle(cr, 13.2, 18, 1.6, 4);
        cairo_fill(cr);
    });
    cairo_set_line_width(cr, 3);
    // Angles grow clockwise on the screen, so an arc from pi to 2 pi is the upper half circle.
    // Closed, both legs end on the body at y 13; open, the bow moves right, its left leg stays in
    // the body and its right leg stops in the air at y 10.
    if (open) {
        cairo_move_to(cr, 17.5, 13);
        cairo_line_to(cr, 17.5, 8);
        cairo_arc(cr, 22, 8, 4.5, M_PI, 2 * M_PI);
        cairo_line_to(cr, 26.5, 10);
    } else {
        cairo_move_to(cr, 9.5, 13);
        cairo_line_to(cr, 9.5, 9);
        cairo_arc(cr, 14, 9, 4.5, M_PI, 2 * M_PI);
        cairo_line_to(cr, 18.5, 13);
    }
    cairo_stroke(cr);
}

// Output file name and drawing routine of each icon. Every routine gets a fresh context on an
// alpha-only mask, so line widths do not carry over between icons, and only opacity counts: a
// colour set here would be lost.
const std::pair<const char*, std::function<void(cairo_t*)>> kIcons[] = {
    {"delete-icon.png",
     [](cairo_t* cr) {
         roundedRect(cr, 5, 6, 18, 3, 1);
         cairo_fill(cr);
         cairo_rectangle(cr, 11, 3, 6, 3);
         cairo_fill(cr);
         cairo_move_to(cr, 7, 10);
         cairo_line_to(cr, 21, 10);
         cairo_line_to(cr, 19.5, 25);
         cairo_line_to(cr, 8.5, 25);
         cairo_close_path(cr);
         cairo_fill(cr);
         cut(cr, [&] {
             for (double x : {11.0, 14.0, 17.0}) {
                 cairo_rectangle(cr, x - 0.8, 12.5, 1.6, 10);
                 cairo_fill(cr);
             }
         });
     }},
    {"gear-icon.png",
     [](cairo_t* cr) {
         // Each tooth spans radius 6 to 12 and the disc of radius 8.5 covers its inner part,
         // leaving 3.5 showing. Save and restore inside the loop keep the 45-degree turns from
         // adding up.
         const int teeth = 8;
         for (int i = 0; i < teeth; ++i) {
             cairo_save(cr);
             cairo_translate(cr, 14, 14);
             cairo_rotate(cr, i * 2 * M_PI / teeth);
             cairo_rectangle(cr, -2.5, -12, 5, 6);
             cairo_fill(cr);
             cairo_restore(cr);
         }
         cairo_arc(cr, 14, 14, 8.5, 0, 2 * M_PI);
         cairo_fill(cr);
         cut(cr, [&] {
             cairo_arc(cr, 14, 14, 3.5, 0, 2 * M_PI);
             cairo_fill(cr);
         });
     }},
    {"theme-invert-icon.png",
     [](cairo_t* cr) {
         cairo_set_line_width(cr, 2.5);
         cairo_arc(cr, 14, 14, 10, 0, 2 * M_PI);
         cairo_stroke(cr);
         // From pi/2 to 1.5 pi runs from the bottom through the left to the top; closing the path
         // along the vertical diameter fills the left half.
         cairo_arc(cr, 14, 14, 10, M_PI / 2, 1.5 * M_PI);
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
    {"bookmarks-icon.png",
     [](cairo_t* cr) {
         cairo_move_to(cr, 8, 3);
         cairo_line_to(cr, 20, 3);
         cairo_line_to(cr, 20, 25);
         cairo_line_to(cr, 14, 19);
         cairo_line_to(cr, 8, 25);
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
    {"find-icon.png", [](cairo_t* cr) { magnifier(cr, 11.5, 11.5, 7); }},
    {"find-next-icon.png",
     [](cairo_t* cr) {
         magnifier(cr, 9, 12, 5.5);
         cairo_move_to(cr, 20, 2.5);
         cairo_line_to(cr, 26.5, 6.5);
         cairo_line_to(cr, 20, 10.5);
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
    {"lock-icon.png", [](cairo_t* cr) { padlock(cr, false); }},
    {"unlock-icon.png", [](cairo_t* cr) { padlock(cr, true); }},
    {"back-icon.png",
     [](cairo_t* cr) {
         cairo_move_to(cr, 19, 4);
         cairo_line_to(cr, 7, 14);
         cairo_line_to(cr, 19, 24);
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
    {"forward-icon.png",
     [](cairo_t* cr) {
         cairo_move_to(cr, 9, 4);
         cairo_line_to(cr, 21, 14);
         cairo_line_to(cr, 9, 24);
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
    {"download-icon.png",
     [](cairo_t* cr) {
         cairo_rectangle(cr, 11, 3, 6, 10);
         cairo_fill(cr);
         cairo_move_to(cr, 6, 12);
         cairo_line_to(cr, 22, 12);
         cairo_line_to(cr, 14, 20);
         cairo_close_path(cr);
         cairo_fill(cr);
         cairo_set_line_width(cr, 3);
         cairo_move_to(cr, 4.5, 18);
         cairo_line_to(cr, 4.5, 24.5);
         cairo_line_to(cr, 23.5, 24.5);
         cairo_line_to(cr, 23.5, 18);
         cairo_stroke(cr);
     }},
    {"dictionary-icon.png",
     [](cairo_t* cr) {
         roundedRect(cr, 5, 3, 18, 22, 2);
         cairo_fill(cr);
         // Both the strip and the letter are erased from the cover. The strip runs to x 23, the
         // cover's right edge, so it opens to the side like page edges.
         cut(cr, [&] {
             cairo_rectangle(cr, 7.5, 21, 15.5, 1.5);
             cairo_fill(cr);
             text(cr, "A", 10, 15, 17);
         });
     }},
    {"edit-icon.png",
     [](cairo_t* cr) {
         // The pencil is drawn upright around the origin, then turned 45 degrees clockwise, which
         // brings its tip from (0, 12) to the lower left, near (5.5, 22.5). The space between y 5
         // and 6.5 separates shaft and point.
         cairo_save(cr);
         cairo_translate(cr, 14, 14);
         cairo_rotate(cr, M_PI / 4);
         cairo_rectangle(cr, -3, -12, 6, 17);
         cairo_fill(cr);
         cairo_move_to(cr, -3, 6.5);
         cairo_line_to(cr, 3, 6.5);
         cairo_line_to(cr, 0, 12);
         cairo_close_path(cr);
         cairo_fill(cr);
         cairo_restore(cr);
         // The restore above dropped the rotation, so the band across the shaft has to set up the
         // same transform again.
         cut(cr, [&] {
             cairo_save(cr);
             cairo_translate(cr, 14, 14);
             cairo_rotate(cr, M_PI / 4);
             cairo_rectangle(cr, -3.5, -8, 7, 1.2);
             cairo_fill(cr);
             cairo_restore(cr);
         });
     }},
    {"fontsize-up-icon.png",
     [](cairo_t* cr) {
         text(cr, "A", 15, 11, 25);
         cairo_move_to(cr, 19, 10);
         cairo_line_to(cr, 23, 3);
         cairo_line_to(cr, 27, 10);
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
    {"fontsize-down-icon.png",
     [](cairo_t* cr) {
         text(cr, "A", 10, 10, 25);
         cairo_move_to(cr, 19, 18);
         cairo_line_to(cr, 27, 18);
         cairo_line_to(cr, 23, 25);
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
    {"share-icon.png",
     [](cairo_t* cr) {
         cairo_set_line_width(cr, 3);
         cairo_move_to(cr, 10, 11.5);
         // The box outline is left open between x 10 and 18 so that the arrow's shaft, 12.5 to
         // 15.5, passes through with clear space on both sides.
         cairo_line_to(cr, 5.5, 11.5);
         cairo_line_to(cr, 5.5, 24.5);
         cairo_line_to(cr, 22.5, 24.5);
         cairo_line_to(cr, 22.5, 11.5);
         cairo_line_to(cr, 18, 11.5);
         cairo_stroke(cr);
         cairo_rectangle(cr, 12.5, 8, 3, 11);
         cairo_fill(cr);
         cairo_move_to(cr, 8, 9);
         cairo_line_to(cr, 14, 2.5);
         cairo_line_to(cr, 20, 9);
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
    {"more-icon.png",
     [](cairo_t* cr) {
         for (double x : {6.0, 14.0, 22.0}) {
             cairo_arc(cr, x, 14, 3, 0, 2 * M_PI);
             cairo_fill(cr);
         }
     }},
};

// Returns false when the image could not be written; both surfaces are freed either way.
bool drawIcon(const std::string& path, const std::function<void(cairo_t*)>& glyph) {
    // The glyph as a coverage mask first, so fills, strokes and cut-outs combine freely.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    cairo_t* m = cairo_create(mask);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    glyph(m);
    cairo_destroy(m);

    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_rgba(cr, 0.12, 0.14, 0.18, 0.75);
    // Stamping the mask at the eight neighbouring offsets grows a one-pixel dark rim. It also
    // grows into cut-outs, so a slot as narrow as the 1.6 units in the delete icon shows dark
    // instead of transparent.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy) cairo_mask_surface(cr, mask, dx, dy);
    // The light glyph must come last, unshifted, because the dark stamps cover most of its area
    // too.
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.98);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out);
    cairo_surface_destroy(mask);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    // Stops at the first icon that cannot be written and exits with 1, leaving the earlier ones in
    // place. The folder has to exist already, as cairo does not create it.
    for (const auto& [name, glyph] : kIcons) {
        if (!drawIcon(std::string(argv[1]) + "/" + name, glyph)) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}
