// Images: decoding, encoding and the pixels in between; colours as style-sheet text.
#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>
#include <sys/resource.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "CommaLocale.h"
#include "PictureSupport.h"
#include "TestSupport.h"
#include "platform/core/Strings.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

namespace {

// An opaque image of the given colour with a white 1x1 dot at (1, 2).
gfx::Image paintedImage(int w, int h, double r, double g, double b) {
    // The dot needs an image at least 2 wide and 3 high, otherwise it falls outside the surface.
    // Its x and y differ, so a decoder that swapped rows and columns would move it and the pixel
    // checks at (1, 2) would fail.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 1, 2, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The local surface reference is dropped before the image is returned, so the image has to
    // hold the pixels on its own account. The callers read them afterwards.
    gfx::Image image = gfx::Image::fromSurface(s);
    cairo_surface_destroy(s);
    return image;
}

// Reads one pixel as a native-endian 0xAARRGGBB word with premultiplied colour, which is how cairo
// stores ARGB32. The image must not be null and the coordinates are not checked, so callers test
// the image first.
std::uint32_t pixel(const gfx::Image& image, int x, int y) {
    cairo_surface_t* s = image.surface();
    // Cairo requires a flush before the pixel memory is read directly, because drawing may still
    // be pending.
    cairo_surface_flush(s);
    // Rows are a stride apart, which need not equal the visible width. With a stride of 28 bytes,
    // pixel (1, 2) starts at 2 * 28 + 4 * 1 = 60.
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    std::uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    return p;
}

TEST(GfxImage, PngRoundTripKeepsSizeAndPixels) {
    const gfx::Image original = paintedImage(7, 5, 1.0, 0.0, 0.0);
    const auto png = original.pngData();
    // Stops the test before the signature is compared if the encoder returned too few bytes. The
    // hex escape below ends at the P, which is no hex digit.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG", 4));

    const gfx::Image decoded = gfx::Image::fromData(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(7, decoded.width());
    EXPECT_EQ(5, decoded.height());
    // Full alpha and full red. The dot at (1, 2) then shows that rows and columns survived, which
    // a plain red image could not.
    EXPECT_EQ(0xFFFF0000u, pixel(decoded, 0, 0));
    EXPECT_EQ(0xFFFFFFFFu, pixel(decoded, 1, 2));

    // The same picture goes through a file as well, so writePNG and fromFile are held to the
    // result of the in-memory path.
    testsupport::TempDir dir;
    ASSERT_TRUE(original.writePNG(dir.file("a.png")));
    const gfx::Image fromFile = gfx::Image::fromFile(dir.file("a.png"));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(0xFFFFFFFFu, pixel(fromFile, 1, 2));
}

TEST(GfxImage, JpegKeepsTheColoursAndFollowsTheQuality) {
    // Large flat areas with a gradient, so that quality shows in the size.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 64, 48);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.0, 0.2, 0.9);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.9, 0.6, 0.1);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    const gfx::Image original = gfx::Image::fromSurface(s);
    cairo_surface_destroy(s);

    const auto jpeg = original.jpegData(0.75);
    ASSERT_GT(jpeg.size(), 4u);
    // FF D8 is the marker that opens each JPEG stream.
    EXPECT_EQ(0xFF, jpeg[0]);
    EXPECT_EQ(0xD8, jpeg[1]);
    const gfx::Image decoded = gfx::Image::fromData(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(64, decoded.width());
    EXPECT_EQ(48, decoded.height());
    // Lossy, but close: each channel within a few steps at a corner.
    const std::uint32_t a = pixel(original, 2, 2), b = pixel(decoded, 2, 2);
    // The shifts pick blue, green and red in turn. Alpha is left out of the comparison, since JPEG
    // does not store it.
    for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((a >> shift) & 0xFF), static_cast<int>((b >> shift) & 0xFF), 12);
    // Only the order of the two sizes is checked, as exact sizes depend on the JPEG encoder. A
    // quality argument that was ignored would give equal sizes and fail.
    EXPECT_LT(original.jpegData(0.1).size(), original.jpegData(1.0).size());
    EXPECT_TRUE(gfx::Image().jpegData(0.75).empty());

    // JPEG has no transparency: transparent parts become white, not black.
    const gfx::Image clear = gfx::Image::fromData(gfx::Image::blank(8, 8).jpegData(0.75));
    // The low byte is blue. Transparent black copied without a background would leave it near 0,
    // while white leaves it near 255.
    ASSERT_TRUE(clear);
    EXPECT_GT(pixel(clear, 4, 4) & 0xFF, 0xF0u);
}

// Each kind of failure, whether unreadable content, a missing file or no bytes at all, ends in the
// same null image. A null image can still be asked for its size and its PNG data, giving 0 and an
// empty result.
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

// The peak resident size of the whole process, which Linux gives in kilobytes. It is a high-water
// mark and does not fall when memory is freed.
long peakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(GfxImage, PicturesAreMeasuredBeforeTheyAreDecoded) {
    testsupport::TempDir dir;
    // Sides above 4096 are scaled by the longer one: 600 x 12000 becomes 600 * 4096 / 12000 =
    // 204.8, rounded to 205, by 4096. A claim of 10001 x 10000 is 100,010,000 pixels and is
    // refused outright instead of being scaled down.
    struct Case {
        const char* what;
        std::uint32_t width, height;
        int decodedWidth, decodedHeight;  // 0: no image
    } cases[] = {
        {"within bounds", 3000, 200, 3000, 200},
        {"wide: scaled to fit the side", 8192, 1024, 4096, 512},
        {"tall: scaled to fit the side", 600, 12000, 205, 4096},
        {"over the pixel claim", 10001, 10000, 0, 0},
        {"a small file claiming 20000 x 20000", 20000, 20000, 0, 0},
    };
    // Taken before the first decode. As the mark only rises, the later difference is the growth
    // beyond whatever the process had already reached.
    const long peakBefore = peakResidentKB();
    for (const auto& c : cases) {
        const auto png = testsupport::monochromePNG(c.width, c.height, true);
        testsupport::writeFile(dir.file("p.png"), std::string(png.begin(), png.end()));
        // Both images are built before the first pass of this loop and live until it ends, so the
        // memory measured includes the two decoded copies together.
        for (const gfx::Image& image : {gfx::Image::fromData(png), gfx::Image::fromFile(dir.file("p.png"))}) {
            if (c.decodedWidth == 0) {
                EXPECT_FALSE(image) << c.what;
                // A refused picture has no surface, so the size and pixel checks below must be
                // skipped.
                continue;
            }
            ASSERT_TRUE(image) << c.what;
            EXPECT_EQ(c.decodedWidth, image.width()) << c.what;
            EXPECT_EQ(c.decodedHeight, image.height()) << c.what;
            // Decoded, not just sized: the white rows came through the scaling.
            EXPECT_EQ(0xFFFFFFFFu, pixel(image, image.width() / 2, image.height() / 2)) << c.what;
        }
    }
    // The 20000 x 20000 claim alone would have cost 1.6 GB of pixels; the largest allowed decode here stays well
    // below 200 MB.
    EXPECT_LT(peakResidentKB() - peakBefore, 400 * 1024);
}

TEST(GfxImage, PicturesDecodeStraightAtTheSizeTheyAreShownAt) {
    // The longer side is brought down to the maximum and the other follows: 500 x 1000 at 125
    // gives 500 * 125 / 1000 = 62.5, rounded to 63. A picture already within the maximum is not
    // enlarged.
    struct Case {
        std::uint32_t width, height;
        int maximum, decodedWidth, decodedHeight;
        bool scaled;
    } cases[] = {
        {1440, 960, 720, 720, 480, true},
        {500, 1000, 125, 63, 125, true},
        {100, 80, 125, 100, 80, false},
        {20000, 20000, 720, 0, 0, false},  // refused, not scaled
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so the check passes only if fromData
        // writes the flag, for refused pictures too.
        bool scaled = !c.scaled;
        const gfx::Image image =
            gfx::Image::fromData(testsupport::monochromePNG(c.width, c.height, false), c.maximum, &scaled);
        EXPECT_EQ(c.scaled, scaled) << c.width << "x" << c.height;
        // A refused picture is null and reports 0 x 0, so the same comparisons serve it.
        EXPECT_EQ(c.decodedWidth, image.width()) << c.width << "x" << c.height;
        EXPECT_EQ(c.decodedHeight, image.height()) << c.width << "x" << c.height;
        // The last pixel of the last row is read, which a decode that ended early would not have
        // filled with opaque black. A null image has no pixels to read.
        if (image) EXPECT_EQ(0xFF000000u, pixel(image, image.width() - 1, image.height() - 1));
    }
}

TEST(GfxImage, LargePhotographsDecodeAtTheSmallestFractionThatHoldsTheNeededSide) {
    testsupport::TempDir dir;
    // The longer side decides. For 4000 x 400 a quarter leaves 1000, which still covers 720, while
    // an eighth would leave 500. For 6000 x 100 an eighth leaves 750, and 100 / 8 = 12.5 rounds up
    // to 13. For 1000 x 300 even a half leaves only 500, so the picture is decoded whole.
    struct Case {
        const char* what;
        int width, height;
        bool jpeg;
        int neededSide, decodedWidth, decodedHeight;
    } cases[] = {
        {"a quarter holds 720", 4000, 400, true, 720, 1000, 100},
        {"tall: a half holds 720", 400, 2000, true, 720, 200, 1000},
        {"an eighth, sides rounded up", 6000, 100, true, 720, 750, 13},
        {"over the platform's side, an eighth fits it", 8000, 200, true, 720, 1000, 25},
        {"a half would be too small", 1000, 300, true, 720, 1000, 300},
        {"no larger than needed", 600, 400, true, 720, 600, 400},
        {"nothing needed: whole", 3000, 300, true, 0, 3000, 300},
        {"other formats decode whole", 2000, 300, false, 720, 2000, 300},
    };
    for (const auto& c : cases) {
        const gfx::Image original = testsupport::redBlueHalves(c.width, c.height);
        const auto bytes = c.jpeg ? original.jpegData(0.9) : original.pngDataFast();
        const std::string path = dir.file(c.jpeg ? "p.jpg" : "p.png");
        testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
        // The needed side is a lower bound for the longer side, unlike the maximum given to
        // fromData above: the result may be larger, such as 1000 for a need of 720.
        const gfx::Image image = gfx::Image::fromFile(path, c.neededSide);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(c.decodedWidth, image.width()) << c.what;
        EXPECT_EQ(c.decodedHeight, image.height()) << c.what;
        // The whole picture came through, halves in place.
        const int y = image.height() / 2;
        // A quarter and three quarters of the width lie in the middle of each half, away from the
        // seam where JPEG and scaling mix the colours. In a 1000-wide result these are columns 250
        // and 750.
        EXPECT_TRUE(testsupport::looksLike(testsupport::pixelAt(image, image.width() / 4, y), 255, 0, 0, 24)) << c.what;
        EXPECT_TRUE(testsupport::looksLike(testsupport::pixelAt(image, image.width() * 3 / 4, y), 0, 0, 255, 24))
            << c.what;
    }
}

TEST(GfxImage, FastPNGKeepsPixelsAndDropsAlphaOnlyWhenOpaque) {
    const gfx::Image opaque = paintedImage(9, 6, 0.0, 0.5, 1.0);
    const auto fast = opaque.pngDataFast();
    ASSERT_GT(fast.size(), 26u);
    // Byte 25 is the colour type in the PNG header: 8 bytes of signature, 4 of chunk length, 4 of
    // chunk name, 4 each for width and height, and 1 of bit depth come before it. The value 2 is
    // RGB and 6 is RGB with alpha.
    EXPECT_EQ(2, fast[25]) << "an opaque picture is stored as RGB";
    const gfx::Image back = gfx::Image::fromData(fast);
    ASSERT_TRUE(back);
    EXPECT_EQ(9, back.width());
    // Compared with the source pixel instead of a constant, because cairo does the rounding of the
    // 0.5 green.
    EXPECT_EQ(pixel(opaque, 0, 0), pixel(back, 0, 0));
    EXPECT_EQ(0xFFFFFFFFu, pixel(back, 1, 2));

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 3);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    const gfx::Image translucent = gfx::Image::fromSurface(s);
    cairo_surface_destroy(s);
    const auto alpha = translucent.pngDataFast();
    ASSERT_GT(alpha.size(), 26u);
    EXPECT_EQ(6, alpha[25]) << "translucent pixels keep their alpha";
    const gfx::Image alphaBack = gfx::Image::fromData(alpha);
    ASSERT_TRUE(alphaBack);
    EXPECT_NEAR(0x80, pixel(alphaBack, 1, 1) >> 24, 1);
    // Red was painted at full strength but is stored multiplied by its alpha, so about 0x80 is
    // expected here and not 0xFF.
    EXPECT_NEAR(0x80, (pixel(alphaBack, 1, 1) >> 16) & 0xFF, 1);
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
    // The PNG holds full blue at half alpha, and decoding has to multiply it again. Without that
    // step the blue byte checked below would be 0xFF instead of about 0x80.
    const gfx::Image back = gfx::Image::fromData(image.pngData());
    ASSERT_TRUE(back);
    const std::uint32_t p = pixel(back, 1, 1);
    EXPECT_NEAR(0x80, p >> 24, 1);
    EXPECT_NEAR(0x80, p & 0xFF, 1);
}

TEST(GfxImage, OpaqueOnlyWhenEveryPixelIs) {
    // Neither a null image nor a blank one counts as opaque. The blank one has pixels, but they
    // are transparent.
    EXPECT_FALSE(gfx::Image().isOpaque());
    EXPECT_FALSE(gfx::Image::blank(3, 3).isOpaque());
    auto paint = [](double lastAlpha) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5, 4);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
        cairo_paint(cr);
        // The default operator would blend the translucent white over the opaque background and
        // leave the alpha at full. SOURCE replaces the pixel together with its alpha.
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
    // An alpha of 0.98 is stored as about 250 of 255, so a check that rounds generously, or stops
    // before the last pixel, would wrongly say opaque.
    EXPECT_FALSE(paint(0.98).isOpaque());
}

TEST(GfxColor, CssTextIgnoresTheLocale) {
    // A comma locale must not turn 0.5 into "0,5"; try one if the system has it.
    testsupport::CommaLocale comma;
    // With a point-decimal locale the checks below would pass whatever css() does, so the test
    // insists on the comma.
    ASSERT_TRUE(comma.active()) << "no comma-decimal locale could be made";
    // Channels are scaled to 255 and rounded, 0.5 * 255 = 127.5 giving 128, while alpha stays a
    // fraction with three decimals.
    EXPECT_EQ("rgba(255,128,0,0.500)", gfx::Color::rgba(1.0, 0.5, 0.0, 0.5).css());
    EXPECT_EQ("rgba(0,0,0,0.000)", gfx::Color::clear().css());
}

}  // namespace

namespace {

// Escapes each byte, printable or not, as a percent sign and two hex digits: 0x89 becomes %89. The
// doubled percent sign in the format yields the literal one.
std::string percentEncoded(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += core::format("%%%02X", b);
    return out;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // GLib allocates the text and the caller must release it with g_free, after the copy into the
    // string.
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    std::string out = text;
    g_free(text);
    return out;
}

}  // namespace

TEST(GfxImage, DataURLsDecodeWithinTheSameBounds) {
    const auto small = testsupport::monochromePNG(3, 2, true);
    const auto wide = testsupport::monochromePNG(8192, 1024, true);
    // The picture claims 900 million pixels, yet its file is small enough to fit in a URL. Refusal
    // therefore has to rest on the size claimed and not on the length of the data.
    const auto huge = testsupport::monochromePNG(30000, 30000, true);
    struct Case {
        const char* what;
        std::string url;
        int width, height;  // 0: no image
    } cases[] = {
        {"base64", "data:image/png;base64," + base64(small), 3, 2},
        {"upper-case scheme", "DATA:image/png;base64," + base64(small), 3, 2},
        {"percent-encoded", "data:image/png," + percentEncoded(small), 3, 2},
        {"no media type", "data:;base64," + base64(small), 3, 2},
        {"large picture is scaled to fit", "data:image/png;base64," + base64(wide), 4096, 512},
        {"claim of 30000 x 30000", "data:image/png;base64," + base64(huge), 0, 0},
        {"text, not a picture", "data:text/plain,hello", 0, 0},
        {"broken base64", "data:image/png;base64,!!!!", 0, 0},
        {"no comma", "data:image/png;base64", 0, 0},
        {"empty payload", "data:image/png;base64,", 0, 0},
        {"another scheme", "http://127.0.0.1/x.png", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const auto& c : cases) {
        // Malformed URLs, foreign schemes and undecodable payloads all come back as a null image,
        // so a caller has one condition to test.
        const gfx::Image image = gfx::Image::fromDataURL(c.url);
        if (c.width == 0) {
            EXPECT_FALSE(image) << c.what;
            continue;
        }
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(c.width, image.width()) << c.what;
        EXPECT_EQ(c.height, image.height()) << c.what;
    }
}
