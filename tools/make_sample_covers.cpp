// Draws the covers of the two sample books: the cover kept inside each book and the
// cover and thumbnail images of the bundle.
// Run by tools/make-sample-books:  make_sample_covers <output folder>
// Writes cover-welcome.png, cover-default.png (inside the books), welcome-cover.png,
// welcome-thumb.png, default-cover.jpg and default-thumb.png.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Centres one line of text on cx; y is the top of the layout, not the baseline. No width is set,
// so long text does not wrap and can run off the cover.
void text(cairo_t* cr, const std::string& s, const char* font, double size, double cx, double y, double r, double g,
          double b) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // The size is cut to a whole number: 11 * u is 22 on a 600-wide cover, but 17.6 becomes 17 on
    // a 480-wide one, so text does not scale quite exactly with the drawing.
    std::string fontName = std::string(font) + " " + std::to_string(static_cast<int>(size));
    PangoFontDescription* desc = pango_font_description_from_string(fontName.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, s.c_str(), -1);
    int tw, th;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_move_to(cr, cx - tw / 2.0, y);
    cairo_set_source_rgb(cr, r, g, b);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

// The leaf is built around the origin, from 30 units above it to 22 below, then moved to (x, y)
// and turned clockwise by angle in radians. Two mirrored curves form the outline, and the midrib
// stops 6 units short of the tip.
void leaf(cairo_t* cr, double x, double y, double unit, double angle) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, 0, 22 * unit);
    cairo_curve_to(cr, -20 * unit, 5 * unit, -14 * unit, -20 * unit, 0, -30 * unit);
    cairo_curve_to(cr, 14 * unit, -20 * unit, 20 * unit, 5 * unit, 0, 22 * unit);
    cairo_set_source_rgb(cr, 0.29, 0.55, 0.30);
    // Keeps the path after filling so the same outline can be stroked in the darker green.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.18, 0.38, 0.20);
    cairo_set_line_width(cr, 1.5 * unit);
    cairo_stroke(cr);
    cairo_move_to(cr, 0, 22 * unit);
    cairo_line_to(cr, 0, -24 * unit);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The guide: paper, a shelf of book spines, a leaf and the title.
cairo_surface_t* welcomeCover(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    // All positions, vertical ones included, are in units of 1/300 of the width; h only sizes the
    // surface and stretches the background. The layout therefore expects a 2:3 cover, 450 units
    // high.
    double u = w / 300.0;
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.98, 0.97, 0.93);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.90, 0.88, 0.80);
    cairo_set_source(cr, bg);
    cairo_paint(cr);
    cairo_pattern_destroy(bg);
    // A shelf of spines.
    const double colours[][3] = {{0.55, 0.23, 0.20}, {0.20, 0.35, 0.50}, {0.80, 0.62, 0.25},
                                 {0.30, 0.45, 0.30}, {0.45, 0.30, 0.45}, {0.25, 0.25, 0.30}};
    double x = 40 * u;
    // The remainders give uneven but repeatable spines: i = 1 is 23 wide and 83 high, i = 2 is 20
    // wide and 96 high. The nine end at x 250, within the shelf that runs from 30 to 270, so
    // adding spines or widening them needs that sum checked.
    for (int i = 0; i < 9; ++i) {
        const auto& c = colours[i % 6];
        double bw = (16 + (i * 7) % 10) * u;
        double bh = (70 + (i * 13) % 30) * u;
        // Measuring up from 250 makes spines of any height stand on the shelf.
        cairo_rectangle(cr, x, 250 * u - bh, bw, bh);
        cairo_set_source_rgb(cr, c[0], c[1], c[2]);
        cairo_fill(cr);
        x += bw + 3 * u;
    }
    cairo_rectangle(cr, 30 * u, 250 * u, 240 * u, 6 * u);
    cairo_set_source_rgb(cr, 0.40, 0.30, 0.22);
    cairo_fill(cr);
    leaf(cr, 225 * u, 140 * u, 1.6 * u, 0.6);
    text(cr, "Welcome to", "DejaVu Serif", 20 * u, w / 2.0, 290 * u, 0.30, 0.25, 0.20);
    text(cr, "Folivo", "DejaVu Serif Bold", 42 * u, w / 2.0, 318 * u, 0.20, 0.30, 0.20);
    text(cr, "A short guide for the desktop", "DejaVu Sans", 11 * u, w / 2.0, 400 * u, 0.35, 0.30, 0.25);
    cairo_destroy(cr);
    return s;
}

// The story: a lantern by a river lock at dusk.
cairo_surface_t* defaultCover(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    double u = w / 300.0;
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.10, 0.13, 0.28);
    // The colour changes quickly between 0.55 and 0.62, about 248 to 279 units down a 2:3 cover,
    // which makes the horizon. The gate beam at 255 to 269 lies across it.
    cairo_pattern_add_color_stop_rgb(sky, 0.55, 0.55, 0.35, 0.40);
    cairo_pattern_add_color_stop_rgb(sky, 0.62, 0.20, 0.25, 0.35);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.08, 0.10, 0.18);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    // Water lines.
    cairo_set_source_rgba(cr, 0.9, 0.8, 0.6, 0.35);
    cairo_set_line_width(cr, 1.5 * u);
    // Starts stay below 90 and ends at 180 or more, so each line has length whatever the
    // remainders; i = 1 runs from 67 to 233.
    for (int i = 0; i < 8; ++i) {
        double y = (290 + i * 14) * u;
        cairo_move_to(cr, (30 + (i * 37) % 60) * u, y);
        cairo_line_to(cr, (180 + (i * 53) % 90) * u, y);
        cairo_stroke(cr);
    }
    // The lock gate and the post.
    cairo_set_source_rgb(cr, 0.06, 0.06, 0.08);
    cairo_rectangle(cr, 0, 255 * u, 300 * u, 14 * u);
    cairo_fill(cr);
    cairo_rectangle(cr, 196 * u, 150 * u, 8 * u, 110 * u);
    cairo_fill(cr);
    // The lantern with its glow.
    double lx = 200 * u, ly = 140 * u;
    // The gradient reaches zero opacity at radius 70, the same as the circle filled below, so the
    // glow has no visible edge. It is painted after the post and before the lantern, to shine over
    // one and stay behind the other.
    cairo_pattern_t* glow = cairo_pattern_create_radial(lx, ly, 2 * u, lx, ly, 70 * u);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.85, 0.45, 0.9);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.85, 0.45, 0.0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, lx, ly, 70 * u, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    cairo_set_source_rgb(cr, 1.0, 0.9, 0.6);
    cairo_rectangle(cr, lx - 7 * u, ly - 10 * u, 14 * u, 20 * u);
    cairo_fill(cr);
    text(cr, "The Lantern", "DejaVu Serif Bold", 30 * u, w / 2.0, 40 * u, 0.98, 0.92, 0.80);
    text(cr, "at Weir End", "DejaVu Serif Bold", 30 * u, w / 2.0, 80 * u, 0.98, 0.92, 0.80);
    text(cr, "A story written for Folivo", "DejaVu Sans", 11 * u, w / 2.0, 420 * u, 0.90, 0.85, 0.75);
    cairo_destroy(cr);
    return s;
}

// Cairo's RGB24 pixels (native-endian 0xXXRRGGBB words) into a pixbuf of RGB bytes.
GdkPixbuf* toPixbuf(cairo_surface_t* s) {
    // Pending drawing must reach memory before the pixels are read directly. The surface has to be
    // an RGB24 image, and the caller owns the returned pixbuf.
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    guchar* out = gdk_pixbuf_get_pixels(p);
    int outStride = gdk_pixbuf_get_rowstride(p);
    for (int y = 0; y < h; ++y) {
        // Rows may be padded in either buffer, so each is stepped by its own stride rather than by
        // width times pixel size.
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            // Reading whole words makes the shifts independent of byte order: 0x00FF8040 gives
            // 255, 128, 64.
            uint32_t v = row[x];
            guchar* px = out + y * outStride + x * 3;
            px[0] = (v >> 16) & 0xff;
            px[1] = (v >> 8) & 0xff;
            px[2] = v & 0xff;
        }
    }
    return p;
}

bool save(GdkPixbuf* p, const std::string& path, const char* type) {
    GError* error = nullptr;
    // Options are passed as key and value strings ended by a null pointer. Any type other than
    // "jpeg" is saved as PNG.
    bool ok = std::string(type) == "jpeg" ? gdk_pixbuf_save(p, path.c_str(), "jpeg", &error, "quality", "88", nullptr)
                                          : gdk_pixbuf_save(p, path.c_str(), "png", &error, nullptr);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error ? error->message : "?");
        g_clear_error(&error);
    }
    return ok;
}

bool writeSet(cairo_surface_t* (*draw)(int, int), const std::string& dir, const std::string& name,
              const char* coverType) {
    // 600 x 900 inside the book; the library keeps covers within 720 and thumbnails within 125.
    cairo_surface_t* big = draw(600, 900);
    cairo_surface_t* cover = draw(480, 720);
    cairo_surface_t* thumb = draw(300, 450);
    GdkPixbuf* bigP = toPixbuf(big);
    GdkPixbuf* coverP = toPixbuf(cover);
    GdkPixbuf* thumbSource = toPixbuf(thumb);
    // Only the thumbnail is scaled down, from 300 x 450; 125 * 2 / 3 is 83.3, hence 83. The result
    // is a new pixbuf, so source and thumbnail are released separately.
    GdkPixbuf* thumbP = gdk_pixbuf_scale_simple(thumbSource, 83, 125, GDK_INTERP_HYPER);
    std::string ext = std::string(coverType) == "jpeg" ? "jpg" : "png";
    // A failed save skips the ones after it, but the release loops below still run.
    bool ok = save(bigP, dir + "/cover-" + name + ".png", "png") &&
              save(coverP, dir + "/" + name + "-cover." + ext, coverType) &&
              save(thumbP, dir + "/" + name + "-thumb.png", "png");
    for (GdkPixbuf* p : {bigP, coverP, thumbSource, thumbP}) g_object_unref(p);
    for (cairo_surface_t* s : {big, cover, thumb}) cairo_surface_destroy(s);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    // The second set is drawn only if the first was written in full. Its bundle cover is a JPEG,
    // while the cover for inside the book is PNG in both sets.
    bool ok = writeSet(welcomeCover, dir, "welcome", "png") && writeSet(defaultCover, dir, "default", "jpeg");
    return ok ? 0 : 1;
}
