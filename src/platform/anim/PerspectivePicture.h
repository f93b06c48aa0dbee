#pragma once
// A picture laid on a plane that stands in depth, drawn on the CPU into a flat picture: for a
// renderer that cannot draw transforms leaving the plane (GTK's cairo renderer draws them as
// placeholders).
#include <array>
#include <cstdint>
#include <vector>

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

    // One layer of a stack: a picture (an ARGB32 image surface; its pixels are its size) or,
    // without one, a plain colour over width x height pixels, laid through its map.
    struct Plane {
        cairo_surface_t* source = nullptr;
        double red = 0, green = 0, blue = 0, alpha = 0;  // the colour, when there is no picture
        double width = 0, height = 0;                     // the colour's size
        Homography toFlat{};
        double opacity = 1.0;
    };
    // Draws the planes, the first lowest and each over those before it, into one new ARGB32
    // surface that covers `area`, in a single pass: a pixel that an opaque plane covers never
    // samples the planes beneath it. A picture's edges are soft as draw()'s are, a colour covers
    // the share of each edge pixel that it covers; null when the area is empty. Counts as one
    // picture made.
    static cairo_surface_t* drawStack(const std::vector<Plane>& planes, const PixelRect& area);

    // The smallest rectangle of whole flat pixels that holds the picture's four corners, or an
    // empty one when a corner lies behind the viewer (the picture then fills no bounded area
    // and `limit` is answered).
    static PixelRect bounds(int width, int height, const Homography& toFlat, const PixelRect& limit);

    // How many pictures draw() has made in this process.
    static std::uint64_t picturesMade();
};

}  // namespace anim
