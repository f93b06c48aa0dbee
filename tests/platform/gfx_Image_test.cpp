// Images: decoding, encoding and the pixels in between; colours as style-sheet text.
#include <gtest/gtest.h>

#include <cairo.h>

#include <clocale>
#include <cstring>

#include "TestSupport.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

namespace {

// An opaque image of the given colour with a white 1x1 dot at (1, 2).
gfx::Image paintedImage(int w, int h, double r, double g, double b) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 1, 2, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    gfx::Image image = gfx::Image::fromSurface(s);
    cairo_surface_destroy(s);
    return image;
}

std::uint32_t pixel(const gfx::Image& image, int x, int y) {
    cairo_surface_t* s = image.surface();
    cairo_surface_flush(s);
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    std::uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    return p;
}

TEST(GfxImage, PngRoundTripKeepsSizeAndPixels) {
    const gfx::Image original = paintedImage(7, 5, 1.0, 0.0, 0.0);
    const auto png = original.pngData();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG", 4));

    const gfx::Image decoded = gfx::Image::fromData(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(7, decoded.width());
    EXPECT_EQ(5, decoded.height());
    EXPECT_EQ(0xFFFF0000u, pixel(decoded, 0, 0));
    EXPECT_EQ(0xFFFFFFFFu, pixel(decoded, 1, 2));

    testsupport::TempDir dir;
    ASSERT_TRUE(original.writePNG(dir.file("a.png")));
    const gfx::Image fromFile = gfx::Image::fromFile(dir.file("a.png"));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(0xFFFFFFFFu, pixel(fromFile, 1, 2));
}

TEST(GfxImage, BadInputGivesNullImage) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("bad.png"), "not a picture");
    EXPECT_FALSE(gfx::Image::fromFile(dir.file("bad.png")));
    EXPECT_FALSE(gfx::Image::fromFile(dir.file("missing.png")));
    EXPECT_FALSE(gfx::Image::fromData(nullptr, 0));
    const gfx::Image null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(0, null.width());
    EXPECT_TRUE(null.pngData().empty());
}

TEST(GfxImage, TranslucentPixelsKeepTheirAlpha) {
    // gdk-pixbuf keeps straight alpha; the image's surface is premultiplied.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    const gfx::Image image = gfx::Image::fromSurface(s);
    cairo_surface_destroy(s);
    const gfx::Image back = gfx::Image::fromData(image.pngData());
    ASSERT_TRUE(back);
    const std::uint32_t p = pixel(back, 1, 1);
    EXPECT_NEAR(0x80, p >> 24, 1);
    EXPECT_NEAR(0x80, p & 0xFF, 1);
}

TEST(GfxImage, OpaqueOnlyWhenEveryPixelIs) {
    EXPECT_FALSE(gfx::Image().isOpaque());
    EXPECT_FALSE(gfx::Image::blank(3, 3).isOpaque());
    auto paint = [](double lastAlpha) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5, 4);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 1, 1, 1, lastAlpha);
        cairo_rectangle(cr, 4, 3, 1, 1);  // the very last pixel
        cairo_fill(cr);
        cairo_destroy(cr);
        gfx::Image image = gfx::Image::fromSurface(s);
        cairo_surface_destroy(s);
        return image;
    };
    EXPECT_TRUE(paint(1.0).isOpaque());
    EXPECT_FALSE(paint(0.98).isOpaque());
}

TEST(GfxColor, CssTextIgnoresTheLocale) {
    // A comma locale must not turn 0.5 into "0,5"; try one if the system has it.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ("rgba(255,128,0,0.500)", gfx::Color::rgba(1.0, 0.5, 0.0, 0.5).css());
    EXPECT_EQ("rgba(0,0,0,0.000)", gfx::Color::clear().css());
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
