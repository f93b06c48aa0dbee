#pragma once
// A picture laid on a plane that stands in depth, drawn on the CPU into a flat picture: for a
// renderer that cannot draw transforms leaving the plane (GTK's cairo renderer draws them as
// placeholders).
#include <array>
#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

namespace anim {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

class PerspectivePicture {
public:
    // The map of a picture's pixel coordinates (u, v) to flat ones: the row vector (u, v, 1)
    // times the 3 x 3 matrix gives (x, y, w), and the point shows at (x / w, y / w).
    using Homography = std::array<double, 9>;

    // Draws `source` (an ARGB32 image surface) through the map into a new ARGB32 surface that
    // covers `area` of the flat pixels, multiplied by opacity; the caller owns the answer. The
    // picture's edges are soft, the rest of the area transparent. Null when the map is
    // degenerate or the area empty. Large areas are drawn in bands on several threads.
    static cairo_surface_t* draw(cairo_surface_t* source, const Homography& toFlat, const PixelRect& area,
                                 double opacity);

    // The smallest rectangle of whole flat pixels that holds the picture's four corners, or an
    // empty one when a corner lies behind the viewer (the picture then fills no bounded area
    // and `limit` is answered).
    static PixelRect bounds(int width, int height, const Homography& toFlat, const PixelRect& limit);

    // How many pictures draw() has made in this process.
    static std::uint64_t picturesMade();
};

}  // namespace anim
