/*
 * Judges pictures handed in by tests and makes small ones for them. Most checks go through
 * pixelAt, which turns a stored premultiplied pixel into plain channels so that colours can be
 * compared directly; rgbAt gives the stored value as it is. tabBarProblems builds on this: it
 * sorts the pixels of two rows into bar and lit tab, then compares the lit run with the place
 * worked out from the tab count. The pictures made here are either PNG bytes put together chunk by
 * chunk with zlib, or cairo surfaces wrapped as images.
 */
#include "PictureSupport.h"

#include <cairo.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/TabBar.h"

namespace testsupport {

namespace {

// The bar's colour (white 0.1) and the lit tab's (white at 0.14 over it), as they come out.
constexpr int kBarLevel = 26;
// 0.1 of 255 rounds to 26, and 26 + 0.14 * (255 - 26) gives 58.
constexpr int kLitLevel = 58;
// The box of tabs puts this much between them.
constexpr int kTabSpacing = 8;

}  // namespace

namespace {

// The caller must pass a picture with a surface and a point inside it. The flush makes cairo
// finish pending drawing before its memory is read, and copying the pixel as one native 32-bit
// word puts alpha in the top byte on any byte order.
std::uint32_t storedPixel(const gfx::Image& image, int x, int y) {
    cairo_surface_t* s = image.surface();
    cairo_surface_flush(s);
    std::uint32_t p = 0;
    std::memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + 4 * x, 4);
    return p;
}

}  // namespace

std::uint32_t rgbAt(const gfx::Image& image, int x, int y) { return storedPixel(image, x, y) & 0xFFFFFFu; }

Pixel pixelAt(const gfx::Image& image, int x, int y) {
    if (!image.surface() || x < 0 || y < 0 || x >= image.width() || y >= image.height()) return {};
    const std::uint32_t p = storedPixel(image, x, y);
    Pixel out;
    out.alpha = int(p >> 24);
    // Undoes the premultiplication, rounding to nearest: a stored 64 at alpha 128 gives (64 * 255
    // + 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by zero; the cap holds
    // a channel stored larger than its alpha to 255.
    auto channel = [&](int shift) {
        int v = int((p >> shift) & 0xff);
        return out.alpha == 0 ? 0 : std::min(255, (v * 255 + out.alpha / 2) / out.alpha);
    };
    out.red = channel(16);
    out.green = channel(8);
    out.blue = channel(0);
    return out;
}

bool looksLike(const Pixel& p, int red, int green, int blue, int tolerance) {
    return p.alpha == 255 && std::abs(p.red - red) <= tolerance && std::abs(p.green - green) <= tolerance &&
           std::abs(p.blue - blue) <= tolerance;
}

double differingShare(const gfx::Image& a, const gfx::Image& b) {
    // An empty picture counts as wholly different, even from another empty one.
    if (!a || !b || a.width() != b.width() || a.height() != b.height()) return 1.0;
    long differing = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            const auto p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            // Alpha is not compared; one colour channel more than 8 apart is enough.
            if (std::abs(p.red - q.red) > 8 || std::abs(p.green - q.green) > 8 || std::abs(p.blue - q.blue) > 8)
                ++differing;
        }
    // For even sides this divisor is the number of samples taken: 100 x 60 gives 50 * 30 = 1500.
    return static_cast<double>(differing) / ((a.width() / 2.0) * (a.height() / 2.0));
}

bool isPlaceholderPink(const Pixel& p) {
    return p.alpha > 0 && std::abs(p.red - 255) <= 30 && std::abs(p.green - 105) <= 30 && std::abs(p.blue - 180) <= 30;
}

std::string describe(const Pixel& p) {
    return "rgba(" + std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue) + "," +
           std::to_string(p.alpha) + ")";
}

// Returns the first problem met. Both rows must pass the same three tests in turn: enough bar
// colour, a single lit run, and that run in the right place.
std::string tabBarProblems(const gfx::Image& window, std::size_t count, std::size_t selectedIndex) {
    if (!window) return "no picture";
    const int width = window.width();
    const int barHeight = int(ui::TabBar::kHeight);
    // A count of 0 has to stop here, because count - 1 below is unsigned and would wrap.
    if (window.height() < barHeight || count == 0) return "picture too small for a tab bar";
    const int barTop = window.height() - barHeight;
    // Rows above the icons and below the titles, clear of the lit tab's rounded corners.
    for (int y : {barTop + 4, window.height() - 4}) {
        // Runs grow across small gaps: after {10, 31}, a lit pixel at x 60 is 19 past the end,
        // under 24, so the run becomes {10, 51}.
        std::vector<std::pair<int, int>> lit;  // runs of lit pixels: first x, length
        int bar = 0;
        for (int x = 0; x < width; ++x) {
            Pixel p = pixelAt(window, x, y);
            // The accepted levels, 20 to 32 for the bar and 50 to 66 for a lit tab, do not
            // overlap. Pixels of other colours count as neither.
            if (looksLike(p, kBarLevel, kBarLevel, kBarLevel, 6)) {
                ++bar;
            } else if (looksLike(p, kLitLevel, kLitLevel, kLitLevel, 8)) {
                // A tab's icon or title may cross the row: lit pixels a short way apart are one tab.
                if (!lit.empty() && x - (lit.back().first + lit.back().second) < 24)
                    lit.back().second = x - lit.back().first + 1;
                else
                    lit.push_back({x, 1});
            }
        }
        const std::string row = "row " + std::to_string(y) + ": ";
        if (bar < width / 2)
            return row + "no tab bar: only " + std::to_string(bar) + " of " + std::to_string(width) +
                   " pixels have its colour (the middle one is " + describe(pixelAt(window, width / 2, y)) + ")";
        // Runs under 8 pixels are specks that happen to have the lit level, not tabs.
        std::erase_if(lit, [](const auto& run) { return run.second < 8; });
        if (lit.size() != 1) return row + std::to_string(lit.size()) + " lit tabs instead of one";
        // Tabs of one width, kTabSpacing apart, centred: where the selected one must start.
        const int tab = lit[0].second;
        // The lit run's own width stands for every tab's width. In a window 800 wide, 3 tabs of
        // 100 take 316, so the first starts at 242 and the one at index 1 at 242 + 108 = 350.
        const int all = int(count) * tab + int(count - 1) * kTabSpacing;
        const int expected = (width - all) / 2 + int(selectedIndex) * (tab + kTabSpacing);
        if (std::abs(lit[0].first - expected) > 4)
            return row + "the lit tab starts at x " + std::to_string(lit[0].first) + ", tab " +
                   std::to_string(selectedIndex) + " of " + std::to_string(count) + " starts at " +
                   std::to_string(expected);
    }
    return {};
}

std::vector<std::uint8_t> monochromePNG(std::uint32_t width, std::uint32_t height, bool white) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<std::uint8_t>(x >> shift));
    };
    // A PNG chunk's length counts the body alone, while its CRC covers the type and the body;
    // hence the joined copy.
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& body) {
        be32(out, static_cast<std::uint32_t>(body.size()));
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        out.insert(out.end(), typed.begin(), typed.end());
        be32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    };
    std::vector<std::uint8_t> header;
    be32(header, width);
    be32(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, grey, deflate, no filter, no interlace
    chunk("IHDR", header);
    // One filter byte, then eight pixels to a byte, rounded up: a width of 10 takes 1 + 2 = 3
    // bytes.
    const std::size_t rowBytes = 1 + (width + 7) / 8;
    std::vector<std::uint8_t> raw(rowBytes * height, white ? 0xFF : 0x00);
    // The white fill also set the filter bytes to 0xFF, which is no valid filter type.
    for (std::size_t y = 0; y < height; ++y) raw[y * rowBytes] = 0;  // each row's filter type: none
    // Room for the worst case; compress2 then puts the true length into packedSize, and the buffer
    // is cut to it.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED);
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// Painting an opaque colour over the whole surface leaves alpha at 255, which looksLike insists
// on.
gfx::Image solidImage(int width, int height, double red, double green, double blue) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    gfx::Image image = gfx::Image::fromSurface(surface);
    cairo_surface_destroy(surface);
    return image;
}

// An even width puts the border between two columns. At width 5 it falls at 2.5, inside column 2,
// which cairo's antialiasing blends.
gfx::Image redBlueHalves(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, width / 2.0, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, width / 2.0, 0, width / 2.0, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    gfx::Image image = gfx::Image::fromSurface(surface);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace testsupport
