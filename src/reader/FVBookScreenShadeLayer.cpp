/*
 * Paints one linear gradient over the whole layer from the stops that the virtual colorStops
 * returns, so a subclass changes the colours without touching the drawing.
 */
#include "FVBookScreenShadeLayer.h"

#include <cairo.h>

std::shared_ptr<FVBookScreenShadeLayer> FVBookScreenShadeLayer::make() {
    return std::shared_ptr<FVBookScreenShadeLayer>(new FVBookScreenShadeLayer());
}

FVBookScreenShadeLayer::FVBookScreenShadeLayer() { setAnchorPoint({0, 0}); }

void FVBookScreenShadeLayer::setShadeStartPoint(const ui::Point& start, const ui::Point& end) {
    start_ = start;
    end_ = end;
    setNeedsDisplay();
}

std::vector<FVBookScreenShadeLayer::Stop> FVBookScreenShadeLayer::colorStops() const {
    return {{gfx::Color::black().withAlpha(0.6), 0.0},
            {gfx::Color::black().withAlpha(0.7), 0.4},
            {gfx::Color::black().withAlpha(0.0), 1.0}};
}

void FVBookScreenShadeLayer::drawInContext(cairo_t* cr) {
    const ui::Size s = size();
    // Unit points are scaled by the layer's size: the default (0, 0.5) to (1, 0.5) on a 200 by 100
    // layer runs from (0, 50) to (200, 50).
    cairo_pattern_t* gradient =
        cairo_pattern_create_linear(start_.x * s.width, start_.y * s.height, end_.x * s.width, end_.y * s.height);
    for (const Stop& stop : colorStops())
        cairo_pattern_add_color_stop_rgba(gradient, stop.location, stop.color.red, stop.color.green, stop.color.blue,
                                          stop.color.alpha);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    // The context holds its own reference to the source, so this drops ours.
    cairo_pattern_destroy(gradient);
}
