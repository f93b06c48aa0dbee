#include "platform/anim/TimingFunction.h"

#include <cmath>

namespace anim {

namespace {
double bezier(double p1, double p2, double s) {
    const double u = 1.0 - s;
    return 3.0 * u * u * s * p1 + 3.0 * u * s * s * p2 + s * s * s;
}
double bezierSlope(double p1, double p2, double s) {
    const double u = 1.0 - s;
    return 3.0 * u * u * p1 + 6.0 * u * s * (p2 - p1) + 3.0 * s * s * (1.0 - p2);
}
}  // namespace

double TimingFunction::evaluate(double t) const {
    if (t <= 0.0) return 0.0;
    if (t >= 1.0) return 1.0;
    // Find the curve parameter whose x is t: Newton steps, then bisection when the
    // slope is too flat for Newton to be trusted.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double err = bezier(x1_, x2_, s) - t;
        if (std::fabs(err) < 1e-7) return bezier(y1_, y2_, s);
        const double slope = bezierSlope(x1_, x2_, s);
        if (std::fabs(slope) < 1e-6) break;
        s -= err / slope;
    }
    double lo = 0.0, hi = 1.0;
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezier(x1_, x2_, s);
        if (std::fabs(x - t) < 1e-7) break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2.0;
    }
    return bezier(y1_, y2_, s);
}

}  // namespace anim
