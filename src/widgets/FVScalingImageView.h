#pragma once
// Shows one image in an image layer: at its own size, centred, when it is smaller than the view
// both ways; otherwise scaled down to fit, keeping its aspect, centred on the other axis.
// A new image replaces the old at once unless asked to cross-fade.
#include <memory>

#include "platform/anim/Layer.h"
#include "platform/gfx/Image.h"
#include "platform/ui/View.h"

class FVScalingImageView : public ui::View {
public:
    explicit FVScalingImageView(const ui::Rect& frame = {}, const gfx::Image& image = {});
    explicit FVScalingImageView(const gfx::Image& image);
    ~FVScalingImageView() override;

    const gfx::Image& image() const { return image_; }
    void setImage(const gfx::Image& image) { setImage(image, false); }
    void setImage(const gfx::Image& image, bool animated);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

    void layoutSubviews() override;
    // Places the image layer for the current image and bounds.
    void updateContentFrame();
    // Where the image goes in bounds of the given size.
    static ui::Rect contentFrame(const ui::Size& image, const ui::Size& bounds);
    const anim::Layer& imageLayer() const { return *layer_; }

protected:
    void snapshotContent(GtkSnapshot* snapshot, const ui::Rect& bounds) override;

private:
    gfx::Image image_;
    bool highlighted_ = false;
    std::shared_ptr<anim::Layer> layer_;
};
