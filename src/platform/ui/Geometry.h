/*
 * Plain value types for view layout, compared field by field with exact doubles. A Rect may carry
 * a negative size: its min and max edges and contains() put the edges in order, while width(),
 * height() and the inset methods work on the raw values.
 */
#pragma once
// Points, sizes, rectangles and edge insets in view coordinates (y grows downwards,
// units are pixels of the window).
#include <algorithm>

namespace ui {

struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // With a negative width the origin is the right-hand edge: x 10 and width -4 give minX 6 and
    // maxX 10.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2.0; }
    double midY() const { return origin.y + size.height / 2.0; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width <= 0.0 || size.height <= 0.0; }
    // The low edges belong to the rectangle and the high ones do not, so a point on the border
    // between two adjoining rectangles falls in just one. An x of 0 with width 10 takes in 0 but
    // not 10.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // The result is not clamped: a width of 10 inset by 6 becomes -2, which isEmpty() reports.
    // Negative amounts enlarge the rectangle.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }

    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0.0;
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;

    Rect inset(const Rect& r) const {
        return {r.origin.x + left, r.origin.y + top, r.size.width - left - right, r.size.height - top - bottom};
    }
    bool operator==(const EdgeInsets&) const = default;
};

}  // namespace ui
