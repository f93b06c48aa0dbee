#pragma once
// The shadow that the turning page casts beyond its edge onto the page below.
#include "FVBookScreenShadeLayer.h"

class FVBookScreenShadowLayer : public FVBookScreenShadeLayer {
public:
    static std::shared_ptr<FVBookScreenShadowLayer> make();
    std::vector<Stop> colorStops() const override;

protected:
    FVBookScreenShadowLayer() = default;
};
