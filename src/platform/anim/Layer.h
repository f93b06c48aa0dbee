#pragma once
// A drawn rectangle: contents image, background colour, opacity, a 3D transform about its
// anchor point, z order among its siblings, and sublayers. A tree of layers is drawn by the
// view that hosts its root (the view's snapshot calls snapshot()), through GSK.
//
// A change of opacity, position, size, contents, transform or zPosition animates from what is
// on screen to the new value (contents cross-fade) for Transaction::animationDuration(), unless
// the current transaction disables actions or the tree has no host (nothing is shown then).
// Transforms move through their decomposed translation, scale and rotation, so a layer turning
// about an axis keeps its size on the way. The model values change at once; presentation*()
// tell what is on screen.
//
// zPosition orders siblings and is also depth: a layer stands that far along z in its
// superlayer, which shows once the superlayer's sublayerTransform has a perspective term.
//
// Geometry questions (hitTest, the point conversions) answer for the model values, through
// every 3D transform and perspective term as the tree is drawn.
//
// Explicit animations (Animation.h) added with addAnimation run also in a tree with no host
// (a timer steps them then) and show over the model values while they run. A layer that draws
// itself overrides drawInContext; setNeedsDisplay has it draw before it is next shown, or at
// once with displayIfNeeded. Main thread only.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/anim/Animation.h"
#include "platform/anim/Transform3D.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Geometry.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;
typedef struct _cairo cairo_t;

namespace anim {

// How the contents image is placed in the bounds: stretched (Resize), scaled to fit or to fill
// keeping its shape, or at its own size against an edge or corner.
enum class ContentsGravity {
    Resize,
    ResizeAspect,
    ResizeAspectFill,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

class FrameTicker;

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make() { return std::shared_ptr<Layer>(new Layer()); }
    virtual ~Layer();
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
    void setContents(const gfx::Image& image);
    ContentsGravity contentsGravity() const { return gravity_; }
    void setContentsGravity(ContentsGravity gravity);
    // Pixels per point of the contents (and of what drawInContext draws); 1 by default.
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);
    const std::optional<gfx::Color>& backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<gfx::Color> color);
    bool masksToBounds() const { return masks_; }
    void setMasksToBounds(bool masks);
    const Transform3D& transform() const { return transform_; }
    void setTransform(const Transform3D& transform);
    // Applied to the sublayers, about this layer's anchor point (a perspective term goes here).
    const Transform3D& sublayerTransform() const { return sublayerTransform_; }
    void setSublayerTransform(const Transform3D& transform);
    // Higher values are drawn above lower ones; siblings with equal values keep their order.
    // Also the distance along z (towards the viewer) at which the layer stands.
    double zPosition() const { return z_; }
    void setZPosition(double z);

    // The deepest visible layer of this tree under a point of the superlayer's coordinates:
    // sublayers front-most first in drawing order, then this layer. A layer is hit anywhere in
    // its bounds, whether it draws there or not, and a sublayer can be hit outside its
    // superlayer's bounds. Hidden layers and their sublayers are never hit. Null: no hit.
    Layer* hitTest(const ui::Point& pointInSuperlayer);
    // A point of this layer's bounds in another layer's bounds coordinates (and back), through
    // the transforms between them. A null layer stands for the coordinates of the root's
    // host. Layers of different trees meet in the coordinates of their hosts.
    ui::Point convertPointToLayer(const ui::Point& p, const Layer* layer) const;
    ui::Point convertPointFromLayer(const ui::Point& p, const Layer* layer) const;
    // The point of this layer's bounds that shows at p of the superlayer, or nothing when the
    // layer stands edge-on or behind the viewer there.
    std::optional<ui::Point> pointFromSuperlayer(const ui::Point& p) const;

    // Layout of sublayers. setNeedsLayout marks the layer; layoutSublayers runs for marked
    // layers at layoutIfNeeded, on the next turn of the main loop, or before the tree is next
    // drawn, whichever comes first. A size change lays out at once.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this layer and then its sublayers, those that are marked.
    void layoutIfNeeded();
    // Subclasses place their sublayers here.
    virtual void layoutSublayers() {}

    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayerAtIndex(const std::shared_ptr<Layer>& layer, std::size_t index);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    // The name by which key paths reach the layer ("sublayers.<name>").
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // The first sublayer with that name, or null.
    std::shared_ptr<Layer> sublayerNamed(const std::string& name) const;

    // The widget that draws this tree (set on the root by the hosting view); changes redraw it.
    void setHost(GtkWidget* widget);
    GtkWidget* host() const;

    // Appends the tree to a snapshot in the superlayer's (for the root: the host's) coordinates.
    // Where the host's renderer cannot draw depth, what stands in depth is drawn flat here.
    void snapshot(GtkSnapshot* snapshot) const;
    // The same, told whether to draw depth flat.
    void snapshot(GtkSnapshot* snapshot, bool flattenDepth) const;

    // What is on screen now.
    double presentationOpacity() const;
    ui::Rect presentationFrame() const;
    Transform3D presentationTransform() const;
    double presentationZPosition() const { return pZ_; }
    // True while an implicit or explicit animation of this layer runs (an explicit one kept
    // after its end does not count).
    bool isAnimating() const;
    // Jumps every implicit animation of this layer to its end and removes its explicit ones.
    void removeAllAnimations();

    // Explicit animations. A copy of the animation is added; an animation already under the
    // key is removed first. Answers the added copy: the one the stop handler hears about.
    std::shared_ptr<const Animation> addAnimation(const Animation& animation, const std::string& key);
    void removeAnimationForKey(const std::string& key);
    std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    // The number at a key path (see Animation.h): the model value, and what is on screen.
    // Nothing when the path names no layer or no number.
    std::optional<double> valueForKeyPath(const std::string& keyPath) const;
    std::optional<double> presentationValueForKeyPath(const std::string& keyPath) const;

    // Drawing of its own: the layer's bounds are drawn anew by drawInContext (into an image that
    // becomes the contents) before the layer is next shown, or by displayIfNeeded at once.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    void displayIfNeeded();
    void display();

protected:
    Layer() = default;
    // Draws the layer in bounds coordinates (points); the context is cleared to transparent.
    virtual void drawInContext(cairo_t* cr);

private:
    enum Property { PropOpacity, PropPosition, PropSize, PropContents, PropZ, PropTransform, PropCount };
    // The numbers that explicit animations reach.
    enum Scalar { Opacity, PositionX, PositionY, Width, Height, RotationX, RotationY, RotationZ, ScalarCount };
    struct Attached;
    static std::optional<Scalar> scalarNamed(const std::string& path);
    std::pair<const Layer*, std::optional<Scalar>> resolve(const std::string& keyPath) const;
    double modelScalar(Scalar s) const;
    double presentationScalar(Scalar s) const;
    void applyExplicit();
    void tickExplicit(const std::shared_ptr<Attached>& a, double t);
    void finishExplicit(const std::shared_ptr<Attached>& a);
    void detachExplicit(std::size_t index, bool report);
    void drawContents();
    // inDepth: an ancestor's transform leaves the plane (GSK then draws each node through a
    // transform of its own).
    // flatten: depth is drawn here, on the CPU, by snapshotFlat.
    void snapshotTree(GtkSnapshot* snapshot, bool inDepth, bool flatten) const;
    friend struct FlatPainter;  // draws depth flat
    bool animates() const;
    void animate(Property p, std::array<double, 2> from, std::array<double, 2> to);
    void setPresentation(Property p, std::array<double, 2> v);
    void animateTransform(const Transform3D& from, const Transform3D& to);
    void redraw() const;
    void scheduleLayout();

    ui::Size size_;
    ui::Point position_;
    ui::Point anchor_{0.5, 0.5};
    double opacity_ = 1.0;
    bool hidden_ = false;
    gfx::Image contents_;
    std::optional<gfx::Color> background_;
    bool masks_ = false;
    ContentsGravity gravity_ = ContentsGravity::Resize;
    double contentsScale_ = 1.0;
    Transform3D transform_;
    Transform3D sublayerTransform_;
    std::string name_;
    bool needsDisplay_ = false;
    bool needsLayout_ = false;
    double z_ = 0.0;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    GtkWidget* host_ = nullptr;  // not referenced: the hosting view clears it before it goes

    // Presentation.
    double pOpacity_ = 1.0;
    double pZ_ = 0.0;
    Transform3D pTransform_;
    ui::Point pPosition_;
    ui::Size pSize_;
    gfx::Image fadingFrom_;  // the old contents while cross-fading
    double fade_ = 1.0;      // cross-fade progress
    std::array<std::shared_ptr<FrameTicker>, PropCount> tickers_;

    // Explicit animations added to this layer, in order, and the numbers they set on screen.
    std::vector<std::pair<std::string, std::shared_ptr<Attached>>> animations_;
    std::vector<std::pair<std::weak_ptr<Layer>, Scalar>> applied_;
    std::array<std::optional<double>, ScalarCount> shown_;  // set by animations of any layer
};

}  // namespace anim
