#pragma once
// The darkening of the turning page: one linear gradient across the layer, drawn with cairo
// and stretched with the layer. The shadow and the back-of-page shading draw the same way with
// colours of their own.
#include <memory>
#include <vector>

#include "platform/anim/Layer.h"
#include "platform/gfx/Color.h"

class FVBookScreenShadeLayer : public anim::Layer {
public:
    struct Stop {
        gfx::Color color;
        double location;
    };

    static std::shared_ptr<FVBookScreenShadeLayer> make();

    // Points in unit coordinates of the layer; the gradient runs from start to end.
    void setShadeStartPoint(const ui::Point& start, const ui::Point& end);
    ui::Point shadeStartPoint() const { return start_; }
    ui::Point shadeEndPoint() const { return end_; }

    virtual std::vector<Stop> colorStops() const;

protected:
    FVBookScreenShadeLayer();
    void drawInContext(cairo_t* cr) override;

private:
    ui::Point start_{0, 0.5};
    ui::Point end_{1, 0.5};
};
