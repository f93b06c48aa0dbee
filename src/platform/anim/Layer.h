#pragma once
// A drawn rectangle: contents image, background colour, opacity, a 3D transform about its
// anchor point, z order among its siblings, and sublayers. A tree of layers is drawn by the
// view that hosts its root (the view's snapshot calls snapshot()), through GSK.
//
// A change of opacity, position, size or contents animates from what is on screen to the new
// value (contents cross-fade) for Transaction::animationDuration(), unless the current
// transaction disables actions or the tree has no host (nothing is shown then). The model
// values change at once; presentation*() tell what is on screen. Main thread only.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/anim/Transform3D.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Geometry.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;

namespace anim {

class FrameTicker;

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make() { return std::shared_ptr<Layer>(new Layer()); }
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The frame in the superlayer's coordinates (the bounding box of the untransformed layer).
    ui::Rect frame() const;
    void setFrame(const ui::Rect& frame);
    ui::Size size() const { return size_; }
    void setSize(const ui::Size& size);
    // Where the anchor point stands in the superlayer.
    ui::Point position() const { return position_; }
    void setPosition(const ui::Point& position);
    // In unit coordinates of the layer; (0.5, 0.5) by default. Transforms turn about it.
    ui::Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(const ui::Point& anchor);

    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const gfx::Image& contents() const { return contents_; }
    // Drawn stretched over the bounds.
    void setContents(const gfx::Image& image);
    const std::optional<gfx::Color>& backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<gfx::Color> color);
    bool masksToBounds() const { return masks_; }
    void setMasksToBounds(bool masks);
    const Transform3D& transform() const { return transform_; }
    void setTransform(const Transform3D& transform);
    // Higher values are drawn above lower ones; siblings with equal values keep their order.
    double zPosition() const { return z_; }
    void setZPosition(double z);

    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayerAtIndex(const std::shared_ptr<Layer>& layer, std::size_t index);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }

    // The widget that draws this tree (set on the root by the hosting view); changes redraw it.
    void setHost(GtkWidget* widget);
    GtkWidget* host() const;

    // Appends the tree to a snapshot in the superlayer's (for the root: the host's) coordinates.
    void snapshot(GtkSnapshot* snapshot) const;

    // What is on screen now.
    double presentationOpacity() const { return pOpacity_; }
    ui::Rect presentationFrame() const;
    bool isAnimating() const;
    // Jumps every running animation of this layer to its end.
    void removeAllAnimations();

private:
    enum Property { PropOpacity, PropPosition, PropSize, PropContents, PropCount };
    Layer() = default;
    bool animates() const;
    void animate(Property p, std::array<double, 2> from, std::array<double, 2> to);
    void setPresentation(Property p, std::array<double, 2> v);
    void redraw() const;

    ui::Size size_;
    ui::Point position_;
    ui::Point anchor_{0.5, 0.5};
    double opacity_ = 1.0;
    bool hidden_ = false;
    gfx::Image contents_;
    std::optional<gfx::Color> background_;
    bool masks_ = false;
    Transform3D transform_;
    double z_ = 0.0;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    GtkWidget* host_ = nullptr;  // not referenced: the hosting view clears it before it goes

    // Presentation.
    double pOpacity_ = 1.0;
    ui::Point pPosition_;
    ui::Size pSize_;
    gfx::Image fadingFrom_;  // the old contents while cross-fading
    double fade_ = 1.0;      // cross-fade progress
    std::array<std::shared_ptr<FrameTicker>, PropCount> tickers_;
};

}  // namespace anim
