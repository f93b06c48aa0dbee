#pragma once
// A drawing context over a new ARGB32 bitmap: graphics state, fills, strokes, the current
// transform and the blend mode, in view coordinates (origin top left, y down). image()
// hands out the pixels drawn so far. Any thread (cairo image surfaces are thread-safe
// when each stays on one thread).
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Geometry.h"

typedef struct _cairo cairo_t;

namespace gfx {

enum class BlendMode { Normal, Difference };

class BitmapContext {
public:
    // Pixels are width x height, at least 1 x 1; all clear at first.
    BitmapContext(int width, int height);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // For drawing that the calls below do not cover (a PDF page); state changes made
    // through it stay in effect.
    cairo_t* cairo() const { return cr_; }

    void saveGState();
    void restoreGState();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void setBlendMode(BlendMode mode);
    void fillRect(const ui::Rect& rect, const Color& color);
    // The outline of rect, the line centred on its edges.
    void strokeRect(const ui::Rect& rect, const Color& color, double lineWidth);

    // The pixels as they are now (a copy: later drawing does not change it).
    Image image() const;
    // The pixels themselves, without a copy, when the drawing is done: the context draws
    // nowhere afterwards.
    Image takeImage();

private:
    int width_;
    int height_;
    cairo_t* cr_ = nullptr;
};

}  // namespace gfx
