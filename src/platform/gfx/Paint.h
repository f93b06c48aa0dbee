#pragma once
// What a surface is filled with: a plain colour, or an image repeated as a pattern (the
// textures that colour settings may name).
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

typedef struct _cairo cairo_t;

namespace gfx {

struct Paint {
    Color color;
    Image pattern;  // null for a plain colour

    static Paint withColor(const Color& c) { return {c, {}}; }
    static Paint withPattern(const Image& image) { return {Color::clear(), image}; }
    bool isPattern() const { return !pattern.isNull(); }

    // Makes this the cairo source (a repeating surface pattern for images).
    void setSource(cairo_t* cr) const;
};

}  // namespace gfx
