#pragma once
// A 2D affine transform as the view system applies it about a view's centre:
// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
#include <cmath>

#include "platform/ui/Geometry.h"

namespace ui {

struct AffineTransform {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeRotation(double radians) {
        const double s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0.0, 0.0};
    }
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
    static AffineTransform makeTranslation(double x, double y) { return {1.0, 0.0, 0.0, 1.0, x, y}; }

    bool isIdentity() const { return *this == AffineTransform{}; }
    // this applied first, then other.
    AffineTransform concat(const AffineTransform& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c,
                c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Component-wise blend; exact for scales and translations, which is what the
    // view transitions animate.
    static AffineTransform interpolate(const AffineTransform& f, const AffineTransform& t, double k) {
        auto mix = [k](double x, double y) { return x + (y - x) * k; };
        return {mix(f.a, t.a), mix(f.b, t.b), mix(f.c, t.c), mix(f.d, t.d), mix(f.tx, t.tx), mix(f.ty, t.ty)};
    }

    bool operator==(const AffineTransform&) const = default;
};

}  // namespace ui
