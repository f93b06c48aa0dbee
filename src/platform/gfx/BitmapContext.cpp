/*
 * Draws into a cairo image surface that the cairo context alone keeps alive, and hands the pixels
 * out as an Image. Drawing calls go straight to that context, so transform, blend mode and saved
 * states live in cairo. image() copies the surface, while takeImage() gives it away and puts a
 * tiny one in its place.
 */
#include "BitmapContext.h"

#include <cairo.h>

#include <algorithm>

namespace gfx {

BitmapContext::BitmapContext(int width, int height) : width_(std::max(1, width)), height_(std::max(1, height)) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cr_ = cairo_create(surface);
    // The context holds its own reference, so destroying it later frees the surface too.
    cairo_surface_destroy(surface);
}

BitmapContext::~BitmapContext() { cairo_destroy(cr_); }

void BitmapContext::saveGState() { cairo_save(cr_); }
void BitmapContext::restoreGState() { cairo_restore(cr_); }
void BitmapContext::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void BitmapContext::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }

void BitmapContext::setBlendMode(BlendMode mode) {
    cairo_set_operator(cr_, mode == BlendMode::Difference ? CAIRO_OPERATOR_DIFFERENCE : CAIRO_OPERATOR_OVER);
}

void BitmapContext::fillRect(const ui::Rect& rect, const Color& color) {
    cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha);
    cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_fill(cr_);
}

void BitmapContext::strokeRect(const ui::Rect& rect, const Color& color, double lineWidth) {
    cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha);
    // The width is measured under the current transform: after scale(2, 2) a line of 1 covers 2
    // pixels.
    cairo_set_line_width(cr_, lineWidth);
    cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_stroke(cr_);
}

Image BitmapContext::image() const {
    cairo_surface_t* target = cairo_get_target(cr_);
    cairo_surface_flush(target);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_t* cr = cairo_create(copy);
    // SOURCE replaces the target's pixels, alpha included, instead of blending onto them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, target, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    Image image = Image::fromSurface(copy);
    cairo_surface_destroy(copy);
    return image;
}

Image BitmapContext::takeImage() {
    cairo_surface_t* target = cairo_get_target(cr_);
    cairo_surface_flush(target);
    // The image takes its reference before the context goes, otherwise the surface would be freed
    // with it. width() and height() keep reporting the old size.
    Image image = Image::fromSurface(target);
    cairo_destroy(cr_);
    // Later calls land on a single pixel nobody sees.
    cairo_surface_t* nowhere = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr_ = cairo_create(nowhere);
    cairo_surface_destroy(nowhere);
    return image;
}

}  // namespace gfx
