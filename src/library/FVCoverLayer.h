#pragma once
// One cover of the cover-flow row: the picture standing on the bottom edge of the layer's
// square box, a mirror image of it directly below, darkened by a black shade, and a turn about
// the vertical axis. Main thread only.
#include <memory>

#include "platform/anim/Layer.h"
#include "platform/gfx/Image.h"

class FVCoverLayer : public anim::Layer {
public:
    static std::shared_ptr<FVCoverLayer> make() { return std::shared_ptr<FVCoverLayer>(new FVCoverLayer()); }

    const gfx::Image& image() const { return image_; }
    // detail: the full cover is shown, or the book has none (no more loading for it).
    bool detail() const { return detail_; }
    void setImage(const gfx::Image& image, bool detail);
    // Degrees about the vertical axis.
    float angle() const { return angle_; }
    void setAngle(float angle);

    // Where the picture stands in the box.
    ui::Rect imageFrame() const { return imageLayer_->frame(); }
    anim::Layer& imageLayer() const { return *imageLayer_; }
    anim::Layer& reflectionLayer() const { return *reflectionLayer_; }
    anim::Layer& shadeLayer() const { return *shadeLayer_; }

protected:
    FVCoverLayer();
    void layoutSublayers() override;

private:
    gfx::Image image_;
    bool detail_ = false;
    float angle_ = 0.0f;
    std::shared_ptr<anim::Layer> imageLayer_;
    std::shared_ptr<anim::Layer> reflectionLayer_;
    std::shared_ptr<anim::Layer> shadeLayer_;
};
