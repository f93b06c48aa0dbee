// Draws the images of the Facebook sign-in dialog and button into the bundle: the title bar's
// icon, the close button's cross, and the sign-in and sign-out buttons, each also pressed.
// Run by hand when the artwork changes:
//   g++ -std=c++20 tools/make_facebook_images.cpp $(pkg-config --cflags --libs pangocairo) -o /tmp/fbimages
//   /tmp/fbimages resources
#include <cairo.h>
#include <pango/pangocairo.h>

#include "CairoShapes.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// The blue of the dialog's title bar, and a darker one for pressed buttons and rims.
constexpr double kBlue[] = {0.42578125, 0.515625, 0.703125};
constexpr double kDeepBlue[] = {0.23, 0.35, 0.6};
constexpr double kPressedBlue[] = {0.18, 0.28, 0.5};

// Text centred on (cx, cy) by its ink.
void text(cairo_t* cr, const char* s, double points, double cx, double cy) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    const std::string font = "DejaVu Sans Bold " + std::to_string(points);
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, s, -1);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    cairo_move_to(cr, cx - ink.x - ink.width / 2.0, cy - ink.y - ink.height / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

bool write(const std::string& path, int width, int height, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// A white "f" on a blue square: the mark of the service, small enough for the title bar.
void mark(cairo_t* cr, double x, double y, double size, const double* fill) {
    roundedRect(cr, x, y, size, size, size * 0.18);
    cairo_set_source_rgb(cr, fill[0], fill[1], fill[2]);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    text(cr, "f", size * 0.62, x + size * 0.55, y + size * 0.55);
}

// A rounded button with the mark at its left and a label.
void button(cairo_t* cr, int width, int height, const char* label, bool pressed) {
    const double* fill = pressed ? kPressedBlue : kBlue;
    roundedRect(cr, 0.5, 0.5, width - 1, height - 1, 4);
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(shade, 0, fill[0] + 0.08, fill[1] + 0.08, fill[2] + 0.08);
    cairo_pattern_add_color_stop_rgb(shade, 1, fill[0], fill[1], fill[2]);
    cairo_set_source(cr, shade);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(shade);
    cairo_set_source_rgb(cr, kDeepBlue[0], kDeepBlue[1], kDeepBlue[2]);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const double markSize = height - 10;
    mark(cr, 5, 5, markSize, kDeepBlue);
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, label, 9, (markSize + 10 + width) / 2.0, height / 2.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/FBConnect.bundle/images/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct Picture {
        const char* name;
        int width, height;
        std::function<void(cairo_t*)> draw;
    };
    const Picture pictures[] = {
        {"fbicon", 16, 16, [](cairo_t* cr) { mark(cr, 0.5, 0.5, 15, kDeepBlue); }},
        // A light cross in a ring, in the close title's colour, for the blue title bar.
        {"close", 22, 22,
         [](cairo_t* cr) {
             cairo_set_source_rgb(cr, 167 / 255.0, 184 / 255.0, 216 / 255.0);
             cairo_set_line_width(cr, 1.5);
             cairo_arc(cr, 11, 11, 9, 0, 2 * M_PI);
             cairo_stroke(cr);
             cairo_set_line_width(cr, 2.5);
             cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
             cairo_move_to(cr, 7.5, 7.5);
             cairo_line_to(cr, 14.5, 14.5);
             cairo_move_to(cr, 14.5, 7.5);
             cairo_line_to(cr, 7.5, 14.5);
             cairo_stroke(cr);
         }},
        {"login", 120, 28, [](cairo_t* cr) { button(cr, 120, 28, "Connect", false); }},
        {"login_down", 120, 28, [](cairo_t* cr) { button(cr, 120, 28, "Connect", true); }},
        {"login2", 200, 28, [](cairo_t* cr) { button(cr, 200, 28, "Connect with Facebook", false); }},
        {"login2_down", 200, 28, [](cairo_t* cr) { button(cr, 200, 28, "Connect with Facebook", true); }},
        {"logout", 100, 28, [](cairo_t* cr) { button(cr, 100, 28, "Log out", false); }},
        {"logout_down", 100, 28, [](cairo_t* cr) { button(cr, 100, 28, "Log out", true); }},
    };
    for (const auto& p : pictures) {
        if (!write(folder + p.name + ".png", p.width, p.height, p.draw)) {
            std::fprintf(stderr, "cannot write %s\n", p.name);
            return 1;
        }
    }
    return 0;
}
