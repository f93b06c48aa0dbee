#pragma once
// Image additions: aspect-keeping scaling and rotation on cairo only, so they run on worker threads.
#include "platform/gfx/Image.h"

namespace FVImageAdditions {

// Whether picture bytes are a JPEG, PNG or GIF file, which every part of the program shows as they
// are; any other picture (an SVG drawing, a TIFF, ...) is stored drawn to a PNG instead.
bool isPlainPictureData(const std::vector<std::uint8_t>& bytes);

// Keeps the aspect ratio: a wide image gets the given width, any other the given height.
gfx::Image imageScaledToWidth(const gfx::Image& image, double width, double height);
// The image itself when both sides are within the maximum, else scaled to fit it.
gfx::Image imageScaledDownToMaximum(const gfx::Image& image, double maximum);
// A new image of the picture turned by the angle (clockwise on screen for positive angles),
// large enough to hold all of it.
gfx::Image imageRotatedByRadians(const gfx::Image& image, double radians);

}  // namespace FVImageAdditions
