/*
 * Recognises common picture files by their first bytes, and redraws images scaled or rotated
 * through cairo. Both drawing functions work alike: they compute the target size in whole pixels,
 * paint the source through a transform onto a new ARGB surface, and wrap that as a new image. A
 * null or empty input image comes back as it is.
 */
#include "FVImageAdditions.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace FVImageAdditions {

bool isPlainPictureData(const std::vector<std::uint8_t>& bytes) {
    auto startsWith = [&](std::initializer_list<std::uint8_t> magic) {
        // The size test must come first, as std::equal reads as many bytes as the signature has.
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    return startsWith({0xFF, 0xD8, 0xFF}) || startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) ||
           startsWith({'G', 'I', 'F', '8'});
}

gfx::Image imageScaledToWidth(const gfx::Image& image, double width, double height) {
    if (!image || image.width() <= 0 || image.height() <= 0) return image;
    double aspect = static_cast<double>(image.width()) / image.height();
    double w = aspect > 1.0 ? width : height * aspect;
    double h = aspect > 1.0 ? width / aspect : height;
    // A very flat picture would round to no pixels: 4000 x 1 at width 720 gives a height of 0.18,
    // raised to 1.
    int pw = std::max(1, static_cast<int>(std::lround(w)));
    int ph = std::max(1, static_cast<int>(std::lround(h)));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, static_cast<double>(pw) / image.width(), static_cast<double>(ph) / image.height());
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    gfx::Image scaled = gfx::Image::fromSurface(target);
    cairo_surface_destroy(target);
    return scaled;
}

gfx::Image imageScaledDownToMaximum(const gfx::Image& image, double maximum) {
    if (!image || (image.width() <= maximum && image.height() <= maximum)) return image;
    return imageScaledToWidth(image, maximum, maximum);
}

}  // namespace FVImageAdditions

namespace FVImageAdditions {

gfx::Image imageRotatedByRadians(const gfx::Image& image, double radians) {
    if (!image || image.width() <= 0 || image.height() <= 0) return image;
    const double w = image.width(), h = image.height();
    // Absolute values keep the box positive in all quadrants; 100 x 50 turned by 90 degrees needs
    // 50 x 100.
    const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    // Rounded to kill the floating-point dust of right angles (90 degrees: 1e-16 of cos).
    const int pw = std::max(1, static_cast<int>(std::lround(w * c + h * s)));
    const int ph = std::max(1, static_cast<int>(std::lround(w * s + h * c)));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(target);
    // Puts the origin at the target's centre before rotating; the source is then offset by half
    // its own size, so it turns about its middle.
    cairo_translate(cr, pw / 2.0, ph / 2.0);
    cairo_rotate(cr, radians);
    cairo_set_source_surface(cr, image.surface(), -w / 2.0, -h / 2.0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    gfx::Image rotated = gfx::Image::fromSurface(target);
    cairo_surface_destroy(target);
    return rotated;
}

}  // namespace FVImageAdditions
