#pragma once
// An RGBA colour with components from 0 to 1 (not premultiplied).
#include <string>

namespace gfx {

struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    static constexpr Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
    static constexpr Color white(double w = 1.0, double a = 1.0) { return {w, w, w, a}; }
    static constexpr Color black() { return {0.0, 0.0, 0.0, 1.0}; }
    static constexpr Color clear() { return {0.0, 0.0, 0.0, 0.0}; }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool isClear() const { return alpha <= 0.0; }
    // "rgba(r,g,b,a)" for style sheets, written without the locale.
    std::string css() const;

    bool operator==(const Color&) const = default;
};

}  // namespace gfx
