/*
 * Gives the back of the page its gradient stops, symmetric on a dark page and ending in shadow on
 * a light one. The base class asks for them whenever it draws, so changing the flag needs no more
 * than a redraw request.
 */
#include "FVBookScreenFlippedShadeLayer.h"

std::shared_ptr<FVBookScreenFlippedShadeLayer> FVBookScreenFlippedShadeLayer::make() {
    return std::shared_ptr<FVBookScreenFlippedShadeLayer>(new FVBookScreenFlippedShadeLayer());
}

void FVBookScreenFlippedShadeLayer::setDarkBackground(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    setNeedsDisplay();
}

std::vector<FVBookScreenShadeLayer::Stop> FVBookScreenFlippedShadeLayer::colorStops() const {
    if (dark_)
        return {{gfx::Color::white(1.0, 0.2), 0.0},
                {gfx::Color::clear(), 0.5},
                {gfx::Color::clear(), 0.75},
                {gfx::Color::white(1.0, 0.2), 1.0}};
    return {{gfx::Color::white(1.0, 0.2), 0.0}, {gfx::Color::clear(), 0.5}, {gfx::Color::black().withAlpha(0.6), 1.0}};
}
