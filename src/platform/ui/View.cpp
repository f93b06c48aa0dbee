/*
 * Keeps a tree of views in step with a tree of GTK widgets, and sizes, places and paints those
 * widgets itself. Centre, size, transform and alpha exist twice: the model value a setter stores,
 * and the presentation value (the p members) that is shown. modelChanged() offers a change to the
 * running animation or else copies it over at once. Geometry then queues an allocation, in which
 * allocateSubviews() runs pending layout and places the children from their presentation values.
 * The order of subviews_ must match the order of the widgets, with the content widget first.
 */
#include "platform/ui/View.h"

#include "platform/gfx/Paint.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/anim/Transform3D.h"
#include "platform/ui/CornerRadius.h"
#include "platform/ui/FrameContainer.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// One axis of the autoresizing rule: the flexible parts (leading margin, length,
// trailing margin) share the change in proportion to their current sizes, or
// equally when they are all zero.
void resizeAxis(double& pos, double& len, double oldParent, double newParent, bool flexLead, bool flexLen,
                bool flexTrail) {
    const double delta = newParent - oldParent;
    const int count = int(flexLead) + int(flexLen) + int(flexTrail);
    if (delta == 0.0 || count == 0) return;
    // The trailing margin is not stored: it is what the parent has left over. With a parent
    // growing from 100 to 190, a position of 10, a length of 60 and so a trailing margin of 30,
    // flexible length and trailing margin share 90 as 60 and 30, and the length becomes 120.
    const double lead = pos, trail = oldParent - pos - len;
    const double total = (flexLead ? lead : 0) + (flexLen ? len : 0) + (flexTrail ? trail : 0);
    auto share = [&](double part) { return total != 0.0 ? delta * part / total : delta / count; };
    if (flexLead) pos += share(lead);
    if (flexLen) len += share(len);
}

}  // namespace

View::View(const Rect& frame) {
    widget_ = FrameContainer::create(this);
    // Takes a strong reference of its own, so the widget survives being taken out of one parent
    // and put into another.
    g_object_ref_sink(widget_);
    center_ = frame.center();
    bounds_ = {0, 0, frame.size.width, frame.size.height};
    // Shown values start equal to the model, so a new view does not animate in from zero.
    pCenter_ = center_;
    pSize_ = bounds_.size;
}

View::~View() {
    detail::forgetCornerRadius(this);
    // Subviews may be owned elsewhere and live on, so they lose their parent widget and link here,
    // before this widget goes.
    detachAllSubviews();
    if (content_) {
        gtk_widget_unparent(content_);
        g_object_unref(content_);
    }
    // GTK may still hold the widget after the last unref here, so its way back to this object is
    // cut first.
    FrameContainer::clearOwner(widget_);
    if (GtkWidget* parent = gtk_widget_get_parent(widget_)) {
        // A window manages its own child, so a widget directly inside one is not unparented here.
        if (!GTK_IS_WINDOW(parent)) gtk_widget_unparent(widget_);
    }
    g_object_unref(widget_);
}

View* View::fromWidget(GtkWidget* widget) { return FrameContainer::owner(widget); }

void View::detachAllSubviews() {
    for (auto& sub : subviews_) {
        sub->superview_.reset();
        gtk_widget_unparent(sub->widget_);
    }
    subviews_.clear();
}

// --- geometry ----------------------------------------------------------------

static Rect boundingFrame(Point center, Size size, const AffineTransform& t) {
    // The transform works around the centre, so corners are taken relative to it and the centre is
    // added at the end. A view of 100 by 40 centred at (50, 50) and turned by 90 degrees has
    // corners at ±20 and ±50, which gives the frame (30, 0, 40, 100).
    if (t.isIdentity()) return {center.x - size.width / 2, center.y - size.height / 2, size.width, size.height};
    const double hw = size.width / 2, hh = size.height / 2;
    const Point corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const Point& c : corners) {
        const Point p = t.apply(c);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {center.x + minX, center.y + minY, maxX - minX, maxY - minY};
}

Rect View::frame() const { return boundingFrame(center_, bounds_.size, transform_); }

Rect View::presentationFrame() const { return boundingFrame(pCenter_, pSize_, pTransform_); }

void View::setFrame(const Rect& frame) {
    // Writes the centre and the size and leaves the bounds origin and the transform alone, so
    // frame() returns the same rectangle only while the transform is the identity.
    setCenter(frame.center());
    setBounds({bounds_.origin, frame.size});
}

void View::setBounds(const Rect& bounds) {
    const Size oldSize = bounds_.size;
    const bool originChanged = !(bounds.origin == bounds_.origin);
    // Stored before the calls below: modelChanged() reads the new size from here, and
    // resizeSubviews() compares it with the old one.
    bounds_ = bounds;
    if (!(oldSize == bounds.size)) {
        modelChanged(PropSize);
        if (autoresizesSubviews_) resizeSubviews(oldSize);
        needsLayout_ = true;
        queueAllocate();
    } else if (originChanged) {
        // The origin is not an animated property. It only shifts where subviews are placed, so a
        // new allocation is enough.
        queueAllocate();
    }
}

void View::setBoundsSizeFromAllocation(const Size& size) {
    if (size == bounds_.size) return;
    const Size oldSize = bounds_.size;
    bounds_.size = size;
    // GTK has already settled this size, so it is shown at once: a running size animation is
    // stopped before it can write over it, and nothing is offered to a new one.
    ViewAnimation::cancel(*this, PropSize);
    pSize_ = size;
    if (autoresizesSubviews_) resizeSubviews(oldSize);
    needsLayout_ = true;
}

void View::setCenter(const Point& center) {
    if (center == center_) return;
    center_ = center;
    modelChanged(PropCenter);
}

void View::setTransform(const AffineTransform& t) {
    if (t == transform_) return;
    transform_ = t;
    modelChanged(PropTransform);
}

void View::setAlpha(double alpha) {
    if (alpha == alpha_) return;
    alpha_ = alpha;
    modelChanged(PropAlpha);
}

View::Values View::modelValues(Property p) const {
    // The order of the numbers is shared with presentationValues() and setPresentation(); all
    // three have to change together.
    switch (p) {
        case PropAlpha: return {alpha_};
        case PropCenter: return {center_.x, center_.y};
        case PropSize: return {bounds_.size.width, bounds_.size.height};
        case PropTransform: return {transform_.a, transform_.b, transform_.c, transform_.d, transform_.tx, transform_.ty};
        case PropCount: break;
    }
    return {};
}

View::Values View::presentationValues(Property p) const {
    switch (p) {
        case PropAlpha: return {pAlpha_};
        case PropCenter: return {pCenter_.x, pCenter_.y};
        case PropSize: return {pSize_.width, pSize_.height};
        case PropTransform:
            return {pTransform_.a, pTransform_.b, pTransform_.c, pTransform_.d, pTransform_.tx, pTransform_.ty};
        case PropCount: break;
    }
    return {};
}

void View::modelChanged(Property p) {
    // The start is what is shown now, not the old model value. If a fade from 0 to 1 is at 0.4
    // when alpha is set back to 0, the change runs from 0.4 to 0 without a jump. The setter must
    // have stored the new value already.
    const Values from = presentationValues(p), to = modelValues(p);
    if (ViewAnimation::record(*this, p, from, to)) return;
    // An animation still running on this property would otherwise overwrite the value set below.
    ViewAnimation::cancel(*this, p);
    setPresentation(p, to);
}

void View::setPresentation(Property p, const Values& v) {
    switch (p) {
        case PropAlpha:
            pAlpha_ = v[0];
            applyOpacity();
            // Opacity moves nothing, so alpha returns before the allocation that the geometry
            // properties queue.
            return;
        case PropCenter: pCenter_ = {v[0], v[1]}; break;
        case PropSize: pSize_ = {v[0], v[1]}; break;
        case PropTransform: pTransform_ = {v[0], v[1], v[2], v[3], v[4], v[5]}; break;
        case PropCount: return;
    }
    queueAllocate();
}

void View::applyOpacity() {
    const double alpha = std::clamp(pAlpha_, 0.0, 1.0);
    // Strictly between 0 and 1, a view that can blend its own drawing does so and its widget stays
    // at opacity 1; in the other cases GTK applies the alpha. The alpha is therefore applied in
    // one place, never in both.
    ownAlpha_ = alpha > 0.0 && alpha < 1.0 && drawsOwnAlpha();
    gtk_widget_set_opacity(widget_, ownAlpha_ ? 1.0 : alpha);
    // The widget's opacity stays 1 from one step of a fade to the next: only a redraw shows the step.
    if (ownAlpha_) gtk_widget_queue_draw(widget_);
}

// The factor for the view's own drawing code: 1 whenever GTK already applies the opacity.
double View::ownDrawingAlpha() const { return ownAlpha_ ? std::clamp(pAlpha_, 0.0, 1.0) : 1.0; }

Rect View::autoresizedFrame(const Rect& frame, unsigned mask, const Size& oldSize, const Size& newSize) {
    Rect r = frame;
    resizeAxis(r.origin.x, r.size.width, oldSize.width, newSize.width, mask & AutoresizingFlexibleLeftMargin,
               mask & AutoresizingFlexibleWidth, mask & AutoresizingFlexibleRightMargin);
    resizeAxis(r.origin.y, r.size.height, oldSize.height, newSize.height, mask & AutoresizingFlexibleTopMargin,
               mask & AutoresizingFlexibleHeight, mask & AutoresizingFlexibleBottomMargin);
    return r;
}

void View::resizeSubviews(const Size& oldSize) {
    // A copy, so the loop stays valid if a subview reacts to its new size by changing the list.
    const auto subs = subviews_;
    for (auto& sub : subs) {
        if (sub->autoresizingMask_ == AutoresizingNone) continue;
        // setFrame() leads to modelChanged(), so these changes can join the animation that resizes
        // the superview.
        sub->setFrame(autoresizedFrame(sub->frame(), sub->autoresizingMask_, oldSize, bounds_.size));
    }
}

void View::queueAllocate() {
    auto sup = superview();
    // Inside a layout pass the changed views are placed by that pass; mark them so the
    // pass asks GTK to place their widgets again even at an unchanged size.
    if (FrameContainer::isAllocating()) {
        allocPending_ = true;
        // The superview is marked too, because its pass is the one that sets this view's position
        // and transform.
        if (sup) sup->allocPending_ = true;
        return;
    }
    gtk_widget_queue_allocate(widget_);
    // This view's place is given by its superview's allocation, so queueing the view alone would
    // not move it.
    if (sup) gtk_widget_queue_allocate(sup->widget_);
}

// --- appearance ------------------------------------------------------------------

void View::setHidden(bool hidden) {
    hidden_ = hidden;
    gtk_widget_set_visible(widget_, !hidden);
}

void View::setBackgroundColor(std::optional<gfx::Color> color) {
    backgroundColor_ = color;
    gtk_widget_queue_draw(widget_);
    // A background can change whether the view is able to draw its own alpha, so a partly
    // transparent view decides again.
    if (pAlpha_ < 1.0) applyOpacity();
}

void View::setClipsToBounds(bool clips) {
    clipsToBounds_ = clips;
    gtk_widget_set_overflow(widget_, clips ? GTK_OVERFLOW_HIDDEN : GTK_OVERFLOW_VISIBLE);
}

void View::setUserInteractionEnabled(bool enabled) {
    userInteractionEnabled_ = enabled;
    gtk_widget_set_can_target(widget_, enabled);
}

View* View::viewWithTag(int tag) {
    // The view itself comes first, then its subviews in depth, back to front; with duplicate tags
    // the first one met wins.
    if (tag_ == tag) return this;
    for (auto& sub : subviews_)
        if (View* found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

// --- hierarchy ---------------------------------------------------------------------

void View::addSubview(const std::shared_ptr<View>& view) {
    if (!view) return;
    std::size_t index = subviews_.size();
    // The index counts places after the view has left the list: re-adding one of 3 subviews puts
    // it at 2, the end of the remaining two.
    if (view->superview().get() == this) --index;
    insertSubviewAtIndex(view, index);
}

void View::insertSubviewAtIndex(const std::shared_ptr<View>& viewRef, std::size_t index) {
    // A copy: the reference may point into subviews_, which changes below.
    const std::shared_ptr<View> view = viewRef;
    // A view put into itself or into one of its descendants would close a loop in both trees, so
    // the call does nothing.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    if (view->superview().get() == this) {
        // A move within the same superview only reorders. The widget keeps its parent, and the
        // insertion further down shifts it among its siblings.
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
    } else {
        view->removeFromSuperview();
    }
    index = std::min(index, subviews_.size());
    // Whatever comes later stays below a view that keeps on top (an alert).
    if (!view->staysOnTop_)
        for (std::size_t i = 0; i < index; ++i)
            if (subviews_[i]->staysOnTop_) {
                // Takes the place of the lowest such view: adding b at 2 to [a, alert] gives [a,
                // b, alert].
                index = i;
                break;
            }
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = weak_from_this();
    // A subview added in its superview's constructor got no link back, since nothing owned
    // the superview yet (weak_from_this is empty there). Both views here are owned by now, so
    // their subviews get their links; subviews added to an owned view are linked at once.
    const auto linkSubviews = [](const std::shared_ptr<View>& owner) {
        for (const auto& sub : owner->subviews_)
            if (sub->superview_.expired()) sub->superview_ = owner;
    };
    linkSubviews(view);
    if (const auto self = weak_from_this().lock()) linkSubviews(self);
    // The widget goes before that of the following subview, or last when there is none, so GTK's
    // sibling order repeats the list. Drawing follows that order.
    GtkWidget* next = index + 1 < subviews_.size() ? subviews_[index + 1]->widget_ : nullptr;
    gtk_widget_insert_before(view->widget_, widget_, next);
    queueAllocate();
    // A view with children no longer draws its own alpha: GTK blends it with them.
    if (ownAlpha_) applyOpacity();
}

static std::size_t indexOf(const std::vector<std::shared_ptr<View>>& list, const View* v) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == v) return i;
    return list.size();
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    if (view && view->superview().get() == this) {
        // Index of the sibling once the view is out of the list.
        auto rest = subviews_;
        // Moving a below c in [a, b, c]: without a the sibling is at 1, which gives [b, a, c]. Its
        // old index 2 would have put a above c. An unknown sibling yields the list's size, so the
        // view goes to the front.
        rest.erase(std::find(rest.begin(), rest.end(), view));
        insertSubviewAtIndex(view, indexOf(rest, sibling));
        return;
    }
    insertSubviewAtIndex(view, indexOf(subviews_, sibling));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto rest = subviews_;
    if (view && view->superview().get() == this) rest.erase(std::find(rest.begin(), rest.end(), view));
    const std::size_t i = indexOf(rest, sibling);
    // One past the sibling, counted without the view itself; an unknown sibling again means the
    // front.
    insertSubviewAtIndex(view, i < rest.size() ? i + 1 : rest.size());
}

void View::bringSubviewToFront(const View* view) {
    const std::size_t i = indexOf(subviews_, view);
    // The size is one too many once the view is taken out, and insertSubviewAtIndex() cuts it back
    // to the end.
    if (i < subviews_.size()) insertSubviewAtIndex(subviews_[i], subviews_.size());
}

void View::sendSubviewToBack(const View* view) {
    const std::size_t i = indexOf(subviews_, view);
    if (i < subviews_.size()) insertSubviewAtIndex(subviews_[i], 0);
}

void View::removeFromSuperview() {
    auto sup = superview();
    if (!sup) return;
    // The superview's list may hold the last reference; without this one, the erase below would
    // destroy the view in the middle of its own method.
    auto keep = shared_from_this();
    auto it = std::find(sup->subviews_.begin(), sup->subviews_.end(), keep);
    if (it != sup->subviews_.end()) sup->subviews_.erase(it);
    superview_.reset();
    gtk_widget_unparent(widget_);
    sup->queueAllocate();
}

bool View::isDescendantOfView(const View* view) const {
    if (!view) return false;
    for (const View* v = this; v;) {
        // The walk starts at the view itself, so a view counts as its own descendant.
        // insertSubviewAtIndex() relies on this walk to refuse ancestors.
        if (v == view) return true;
        auto sup = v->superview_.lock();
        v = sup.get();
    }
    return false;
}

Window* View::window() const {
    const View* top = this;
    while (auto sup = top->superview_.lock()) top = sup.get();
    // Null when the topmost view is not a window, that is, while the tree is not shown in one.
    return dynamic_cast<Window*>(const_cast<View*>(top));
}

// --- sizing and layout ----------------------------------------------------------------

Size View::sizeThatFits(const Size&) const { return bounds_.size; }

void View::sizeToFit() {
    const Rect f = frame();
    // The origin is kept, so the centre moves: without a transform, a view at (10, 10) that
    // shrinks from 100 by 20 to 60 by 20 has its centre go from (60, 20) to (40, 20).
    setFrame({f.origin, sizeThatFits(f.size)});
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    queueAllocate();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so a setNeedsLayout() made during layout is kept for another
        // pass. The view goes before its subviews, whose sizes it may set.
        needsLayout_ = false;
        layoutSubviews();
    }
    const auto subs = subviews_;
    for (auto& sub : subs) sub->layoutIfNeeded();
}

void View::prepareForSnapshot() {
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
    }
    const auto subs = subviews_;
    for (auto& sub : subs) sub->prepareForSnapshot();
}

gfx::Image View::snapshotImage() {
    prepareForSnapshot();
    return renderedImage();
}

gfx::Image View::shownImage() {
    layoutIfNeeded();
    return renderedImage();
}

gfx::Image View::renderedImage() {
    const int width = static_cast<int>(std::lround(bounds_.width()));
    const int height = static_cast<int>(std::lround(bounds_.height()));
    // Rendering needs a mapped widget and the renderer of its window. Without them the result is
    // an empty image, unlike the transparent one of full size returned when nothing was drawn.
    if (width <= 0 || height <= 0 || !gtk_widget_get_mapped(widget_)) return {};
    GtkNative* native = gtk_widget_get_native(widget_);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (!renderer) return {};
    GdkPaintable* paintable = gtk_widget_paintable_new(widget_);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    // This call uses up the snapshot, so only the node is left to release.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return gfx::Image::blank(width, height);  // nothing drawn: transparent
    // A viewport in points renders at scale 1 whatever the monitor's scale.
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    if (!texture) return {};
    gfx::Image image = gfx::Image::fromTexture(texture);
    g_object_unref(texture);
    return image;
}

void View::allocateSubviews(int width, int height) {
    allocPending_ = false;
    // Layout runs before the subviews are read, so the frames it sets are used in this same pass.
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
    }
    if (content_ && gtk_widget_should_layout(content_)) {
        // Measured both ways before it is placed, as GTK expects: a text entry takes its
        // font's ascent and descent from the vertical measure and without it drew its text
        // above the middle of its field.
        gtk_widget_measure(content_, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, nullptr, nullptr, nullptr);
        gtk_widget_measure(content_, GTK_ORIENTATION_VERTICAL, width, nullptr, nullptr, nullptr, nullptr);
        gtk_widget_allocate(content_, width, height, -1, nullptr);
    }
    const auto subs = subviews_;
    for (auto& sub : subs) {
        if (!gtk_widget_should_layout(sub->widget_)) continue;
        // GTK allocates whole pixels, so the size is rounded and a negative one becomes 0; the
        // position keeps its fraction in the transform.
        const int w = std::max(0, static_cast<int>(std::lround(sub->pSize_.width)));
        const int h = std::max(0, static_cast<int>(std::lround(sub->pSize_.height)));
        graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(sub->pCenter_.x - bounds_.origin.x),
                                                  static_cast<float>(sub->pCenter_.y - bounds_.origin.y));
        // Move to the centre, apply the view's transform, then step back by half the size, so
        // turning and scaling happen around the centre. With centre (60, 40), bounds origin (0,
        // 10) and size 40 by 20, the corner lands at (60 - 20, 30 - 10) = (40, 20). Each step
        // consumes the transform it is given, and the allocation consumes the last one.
        GskTransform* t = gsk_transform_translate(nullptr, &at);
        if (!sub->pTransform_.isIdentity()) {
            const AffineTransform& a = sub->pTransform_;
            t = anim::appendAffine2D(t, a.a, a.b, a.c, a.d, a.tx, a.ty);
        }
        graphene_point_t half = GRAPHENE_POINT_INIT(-w / 2.0f, -h / 2.0f);
        t = gsk_transform_translate(t, &half);
        if (sub->allocPending_) {
            // At an unchanged size GTK would skip the subview's own allocation, and changes made
            // inside it during this pass would not be placed.
            sub->allocPending_ = false;
            gtk_widget_queue_allocate(sub->widget_);
        }
        // GTK expects a measure before an allocation; the result is ignored, since the
        // presentation size decides.
        gtk_widget_measure(sub->widget_, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, nullptr, nullptr, nullptr);
        gtk_widget_allocate(sub->widget_, w, h, -1, t);
    }
}

// --- drawing ----------------------------------------------------------------------------

void View::setContentWidget(GtkWidget* content) {
    if (content_) {
        gtk_widget_unparent(content_);
        g_object_unref(content_);
        content_ = nullptr;
    }
    if (!content) return;
    // A reference beside the parent's, released when the content is replaced or the view is
    // destroyed.
    content_ = GTK_WIDGET(g_object_ref_sink(content));
    gtk_widget_insert_after(content_, widget_, nullptr);  // first child: below the subviews
    queueAllocate();
    // The content is a child widget, and with one the view may no longer be able to blend its
    // alpha alone.
    if (ownAlpha_) applyOpacity();
}

// Reached when no subclass draws instead. The flag then lets snapshotContent() return early, so
// later frames skip the Cairo surface.
void View::drawRect(cairo_t*, const Rect&) { drawRectIsDefault_ = true; }

void View::setNeedsDisplay() { gtk_widget_queue_draw(widget_); }

void View::snapshotContent(GtkSnapshot* snapshot, const Rect& bounds) {
    if (drawRectIsDefault_) return;
    graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(bounds.size.width),
                                              static_cast<float>(bounds.size.height));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &area);
    // Puts the bounds origin at the widget's top left, so drawRect() works in bounds coordinates:
    // with an origin of (0, 50), a point at y 50 is drawn at the top edge.
    cairo_translate(cr, -bounds.origin.x, -bounds.origin.y);
    drawRect(cr, bounds);
    cairo_destroy(cr);
}

void View::setBackgroundPattern(const gfx::Image& pattern) {
    backgroundPattern_ = pattern;
    gtk_widget_queue_draw(widget_);
    if (pAlpha_ < 1.0) applyOpacity();
}

void View::snapshot(GtkSnapshot* snapshot, int width, int height) {
    ++snapshotCount_;
    // The clip is pushed before anything is painted and popped after the children, under the same
    // condition, so it covers the background, the drawing and the subviews alike. An unmatched
    // push would break the snapshot.
    const double radius = cornerRadius(*this);
    const bool rounded = radius > 0.0 && width > 0 && height > 0;
    if (rounded) {
        GskRoundedRect clip;
        graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        gsk_rounded_rect_init_from_rect(&clip, &area, static_cast<float>(radius));
        gtk_snapshot_push_rounded_clip(snapshot, &clip);
    }
    if (backgroundColor_ && !backgroundColor_->isClear()) {
        const gfx::Color& c = *backgroundColor_;
        GdkRGBA rgba = {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                        static_cast<float>(c.alpha)};
        graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        gtk_snapshot_append_color(snapshot, &rgba, &area);
    }
    // Painted over the background colour, which shows through where the pattern is transparent.
    if (backgroundPattern_ && width > 0 && height > 0) {
        graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &area);
        gfx::Paint::withPattern(backgroundPattern_).setSource(cr);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    // Uses the size being drawn, not bounds_.size, which may already hold the final size of an
    // animation still under way.
    snapshotContent(snapshot, {bounds_.origin, {static_cast<double>(width), static_cast<double>(height)}});
    // Sibling order is back to front: the content widget first, then the subviews, so these cover
    // the view's own drawing.
    for (GtkWidget* child = gtk_widget_get_first_child(widget_); child; child = gtk_widget_get_next_sibling(child))
        gtk_widget_snapshot_child(widget_, child, snapshot);
    if (rounded) gtk_snapshot_pop(snapshot);
}

void View::animate(double duration, AnimationCurve curve, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
    ViewAnimation::animate(duration, curve, changes, std::move(completion));
}

}  // namespace ui
