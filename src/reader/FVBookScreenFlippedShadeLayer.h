#pragma once
// The shading of the page's back: lit at one end and falling into shadow at the other; on a
// dark page both ends catch a little light.
#include "FVBookScreenShadeLayer.h"

class FVBookScreenFlippedShadeLayer : public FVBookScreenShadeLayer {
public:
    static std::shared_ptr<FVBookScreenFlippedShadeLayer> make();
    std::vector<Stop> colorStops() const override;

    bool darkBackground() const { return dark_; }
    // Redrawn when next shown.
    void setDarkBackground(bool dark);

protected:
    FVBookScreenFlippedShadeLayer() = default;

private:
    bool dark_ = false;
};
