/*
 * Keeps the shadow solid black over the first 85 percent of its length and fades it out after
 * that.
 */
#include "FVBookScreenShadowLayer.h"

std::shared_ptr<FVBookScreenShadowLayer> FVBookScreenShadowLayer::make() {
    return std::shared_ptr<FVBookScreenShadowLayer>(new FVBookScreenShadowLayer());
}

std::vector<FVBookScreenShadeLayer::Stop> FVBookScreenShadowLayer::colorStops() const {
    return {{gfx::Color::black(), 0.0}, {gfx::Color::black(), 0.85}, {gfx::Color::clear(), 1.0}};
}
