#pragma once
// Pictures for the tests: hostile ones for decoding, and looking at pixels of the pictures
// the tests save (window snapshots, drawn views).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

namespace testsupport {

struct Pixel {
    int red = 0, green = 0, blue = 0, alpha = 0;  // 0-255, not premultiplied
};

// The pixel at (x, y); a transparent black one outside the picture.
Pixel pixelAt(const gfx::Image& image, int x, int y);
// The pixel at (x, y) inside the picture as stored (premultiplied), as 0xRRGGBB.
std::uint32_t rgbAt(const gfx::Image& image, int x, int y);
// Every channel within tolerance of (red, green, blue), and opaque.
bool looksLike(const Pixel& pixel, int red, int green, int blue, int tolerance = 10);
std::string describe(const Pixel& pixel);
// Whether the pixel is the pink (255,105,180) that GTK's cairo renderer draws in place of what
// it cannot draw (a transform out of the plane), give or take 30 a channel.
bool isPlaceholderPink(const Pixel& pixel);
// The share of pixels (every second one each way) in which two pictures of the same size differ
// by more than a little; 1 for pictures of different sizes.
double differingShare(const gfx::Image& a, const gfx::Image& b);

// What is wrong with the tab bar along the bottom of a window picture: empty when the bottom
// rows have the bar's dark colour and, among count tabs laid out as the bar lays them out
// (equal widths, centred), exactly the one at selectedIndex is lit.
std::string tabBarProblems(const gfx::Image& window, std::size_t count, std::size_t selectedIndex);

// A valid 1-bit grey PNG of any claimed size whose pixels are all white, or all black: small whatever it claims, which
// is what a hostile picture looks like.
std::vector<std::uint8_t> monochromePNG(std::uint32_t width, std::uint32_t height, bool white);

// An opaque picture of one colour (channels 0-1).
gfx::Image solidImage(int width, int height, double red, double green, double blue);
// An opaque picture red on its left half and blue on its right, to see that a scaled picture kept its parts in place.
gfx::Image redBlueHalves(int width, int height);

}  // namespace testsupport
