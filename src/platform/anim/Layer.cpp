#include "platform/anim/Layer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "platform/anim/FrameTicker.h"
#include "platform/anim/PerspectivePicture.h"
#include "platform/anim/TimingFunction.h"
#include "platform/anim/Transaction.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Renderer.h"

namespace anim {

// An explicit animation added to a layer.
struct Layer::Attached {
    std::shared_ptr<Animation> animation;  // the copy that was added
    std::shared_ptr<FrameTicker> ticker;
    double duration = 0.0;  // seconds of the whole animation
    double progress = 0.0;  // 0..1
    bool finished = false;  // ran to its end or was removed: its stop has been reported
};

namespace {

double effectiveDuration(const Animation& a, double outer) {
    if (a.duration() > 0) return a.duration();
    return outer > 0 ? outer : Transaction::kDefaultDuration;
}

// A stop that did not come from the animation's end is reported on a later turn of the main
// loop, so whoever removed the animation has finished what it was doing first.
void reportStopLater(const std::shared_ptr<Animation>& animation) {
    if (!animation->stopHandler()) return;
    core::runOnMainThread([animation] { animation->stopHandler()(*animation, false); });
}

}  // namespace

Layer::~Layer() {
    for (auto& t : tickers_)
        if (t) t->cancel();
    for (auto& [key, a] : animations_) {
        if (a->ticker) a->ticker->cancel();
        if (!a->finished) reportStopLater(a->animation);
    }
    for (auto& [weak, s] : applied_)
        if (auto l = weak.lock()) l->shown_[s].reset();
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

ui::Rect Layer::frame() const {
    return {position_.x - anchor_.x * size_.width, position_.y - anchor_.y * size_.height, size_.width, size_.height};
}

ui::Rect Layer::presentationFrame() const {
    const double w = presentationScalar(Width), h = presentationScalar(Height);
    return {presentationScalar(PositionX) - anchor_.x * w, presentationScalar(PositionY) - anchor_.y * h, w, h};
}

double Layer::presentationOpacity() const { return presentationScalar(Opacity); }

Transform3D Layer::presentationTransform() const {
    if (!shown_[RotationX] && !shown_[RotationY] && !shown_[RotationZ]) return pTransform_;
    // An animated rotation stands in for the whole transform while it shows.
    Transform3D t;
    if (shown_[RotationX]) t = t.concat(Transform3D::makeRotation(*shown_[RotationX], 1, 0, 0));
    if (shown_[RotationY]) t = t.concat(Transform3D::makeRotation(*shown_[RotationY], 0, 1, 0));
    if (shown_[RotationZ]) t = t.concat(Transform3D::makeRotation(*shown_[RotationZ], 0, 0, 1));
    return t;
}

void Layer::setFrame(const ui::Rect& frame) {
    setSize(frame.size);
    setPosition({frame.x() + anchor_.x * frame.width(), frame.y() + anchor_.y * frame.height()});
}

void Layer::setSize(const ui::Size& size) {
    if (size == size_) return;
    size_ = size;
    animate(PropSize, {pSize_.width, pSize_.height}, {size.width, size.height});
    needsLayout_ = false;
    layoutSublayers();
}

void Layer::setPosition(const ui::Point& position) {
    if (position == position_) return;
    position_ = position;
    animate(PropPosition, {pPosition_.x, pPosition_.y}, {position.x, position.y});
}

void Layer::setAnchorPoint(const ui::Point& anchor) {
    anchor_ = anchor;
    redraw();
}

void Layer::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    animate(PropOpacity, {pOpacity_, 0}, {opacity, 0});
}

void Layer::setHidden(bool hidden) {
    hidden_ = hidden;
    redraw();
}

void Layer::setContents(const gfx::Image& image) {
    if (image.sameAs(contents_)) return;
    // What shows now fades out: the old contents, or the blend in progress taken as the old one.
    const gfx::Image old = fade_ >= 0.5 || !fadingFrom_ ? contents_ : fadingFrom_;
    contents_ = image;
    if (animates()) {
        fadingFrom_ = old;
        animate(PropContents, {0, 0}, {1, 0});
    } else {
        if (tickers_[PropContents]) tickers_[PropContents]->cancel();
        tickers_[PropContents].reset();
        fadingFrom_ = {};
        fade_ = 1.0;
        redraw();
    }
}

void Layer::setContentsGravity(ContentsGravity gravity) {
    gravity_ = gravity;
    redraw();
}

void Layer::setContentsScale(double scale) {
    if (scale > 0) contentsScale_ = scale;
    redraw();
}

void Layer::setBackgroundColor(std::optional<gfx::Color> color) {
    background_ = color;
    redraw();
}

void Layer::setMasksToBounds(bool masks) {
    masks_ = masks;
    redraw();
}

void Layer::setTransform(const Transform3D& transform) {
    if (transform == transform_) return;
    transform_ = transform;
    animateTransform(presentationTransform(), transform);
}

void Layer::setSublayerTransform(const Transform3D& transform) {
    sublayerTransform_ = transform;
    redraw();
}

void Layer::setZPosition(double z) {
    if (z == z_) return;
    z_ = z;
    animate(PropZ, {pZ_, 0}, {z, 0});
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayerAtIndex(layer, sublayers_.size()); }

void Layer::insertSublayerAtIndex(const std::shared_ptr<Layer>& layerRef, std::size_t index) {
    const std::shared_ptr<Layer> layer = layerRef;
    if (!layer || layer.get() == this) return;
    for (const Layer* p = this; p; p = p->superlayer_)
        if (p == layer.get()) return;  // no cycles
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = this;
    redraw();
}

void Layer::removeFromSuperlayer() {
    Layer* sup = superlayer_;
    if (!sup) return;
    auto keep = shared_from_this();
    auto it = std::find(sup->sublayers_.begin(), sup->sublayers_.end(), keep);
    if (it != sup->sublayers_.end()) sup->sublayers_.erase(it);
    superlayer_ = nullptr;
    sup->redraw();
}

std::shared_ptr<Layer> Layer::sublayerNamed(const std::string& name) const {
    for (const auto& l : sublayers_)
        if (l->name_ == name) return l;
    return nullptr;
}

void Layer::setHost(GtkWidget* widget) {
    host_ = widget;
    redraw();
}

GtkWidget* Layer::host() const {
    const Layer* root = this;
    while (root->superlayer_) root = root->superlayer_;
    return root->host_;
}

void Layer::redraw() const {
    if (GtkWidget* w = host()) gtk_widget_queue_draw(w);
}

bool Layer::animates() const {
    return host() && !Transaction::disableActions() && Transaction::animationDuration() > 0;
}

bool Layer::isAnimating() const {
    return std::any_of(tickers_.begin(), tickers_.end(), [](const auto& t) { return t && t->isRunning(); }) ||
           std::any_of(animations_.begin(), animations_.end(), [](const auto& a) { return !a.second->finished; });
}

void Layer::removeAllAnimations() {
    for (auto& t : tickers_)
        if (auto keep = t) keep->finishNow();
    while (!animations_.empty()) detachExplicit(animations_.size() - 1, true);
}

// --- geometry ------------------------------------------------------------------------------

namespace {

// A 4 x 4 map of row vectors in double precision, for the questions about points.
struct Map {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Map of(const Transform3D& t) {
        Map r;
        for (std::size_t i = 0; i < 16; ++i) r.m[i] = t.m[i];
        return r;
    }
    static Map translation(double x, double y, double z = 0.0) {
        Map r;
        r.m[12] = x, r.m[13] = y, r.m[14] = z;
        return r;
    }
    // This first, then o.
    Map then(const Map& o) const {
        Map r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double v = 0;
                for (int k = 0; k < 4; ++k) v += m[i * 4 + k] * o.m[k * 4 + j];
                r.m[i * 4 + j] = v;
            }
        return r;
    }
    // Where the point (x, y) of the plane z = 0 shows.
    ui::Point project(const ui::Point& p) const {
        const double x = p.x * m[0] + p.y * m[4] + m[12];
        const double y = p.x * m[1] + p.y * m[5] + m[13];
        const double w = p.x * m[3] + p.y * m[7] + m[15];
        return w != 0 ? ui::Point{x / w, y / w} : ui::Point{x, y};
    }
    // The point of the plane z = 0 that shows at q: nothing when the plane stands edge-on or
    // the point is behind the viewer.
    std::optional<ui::Point> unproject(const ui::Point& q) const {
        // x (m0 - qx m3) + y (m4 - qx m7) = qx m15 - m12, and the same for y.
        const double a = m[0] - q.x * m[3], b = m[4] - q.x * m[7], e = q.x * m[15] - m[12];
        const double c = m[1] - q.y * m[3], d = m[5] - q.y * m[7], f = q.y * m[15] - m[13];
        const double det = a * d - b * c;
        // Single-precision transforms: a turn of a right angle leaves a determinant of rounding.
        const double size = a * a + b * b + c * c + d * d;
        if (!(std::abs(det) > size * 1e-6)) return std::nullopt;
        const ui::Point p{(e * d - b * f) / det, (a * f - e * c) / det};
        if (p.x * m[3] + p.y * m[7] + m[15] <= 0) return std::nullopt;
        return p;
    }
};

// Which values a map is taken from: the model's, which the geometry questions answer for, or
// what shows now, which is what is drawn.
enum class Values { Model, Shown };

// Bounds coordinates of the layer to those of its superlayer (or, for a root, its host), as
// snapshotTree draws it.
Map toSuperlayer(const Layer& l, Values values = Values::Model) {
    const bool shown = values == Values::Shown;
    const ui::Rect f = shown ? l.presentationFrame() : l.frame();
    const ui::Point a{l.anchorPoint().x * f.width(), l.anchorPoint().y * f.height()};
    const ui::Point position = shown ? ui::Point{f.x() + a.x, f.y() + a.y} : l.position();
    const Transform3D t = shown ? l.presentationTransform() : l.transform();
    Map map = Map::translation(-a.x, -a.y);
    if (!t.isIdentity()) map = map.then(Map::of(t));
    map = map.then(Map::translation(position.x, position.y, shown ? l.presentationZPosition() : l.zPosition()));
    if (const Layer* sup = l.superlayer(); sup && !sup->sublayerTransform().isIdentity()) {
        const ui::Size ss = shown ? sup->presentationFrame().size : sup->size();
        const ui::Point sa{sup->anchorPoint().x * ss.width, sup->anchorPoint().y * ss.height};
        map = map.then(Map::translation(-sa.x, -sa.y))
                  .then(Map::of(sup->sublayerTransform()))
                  .then(Map::translation(sa.x, sa.y));
    }
    return map;
}

// A layer's bounds (a null layer: the host's coordinates) to its host's.
Map toHost(const Layer* l, Values values = Values::Model) {
    Map map;
    for (; l; l = l->superlayer()) map = map.then(toSuperlayer(*l, values));
    return map;
}

std::vector<Layer*> inDrawingOrder(const std::vector<std::shared_ptr<Layer>>& sublayers) {
    std::vector<Layer*> order;
    order.reserve(sublayers.size());
    for (const auto& l : sublayers) order.push_back(l.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const Layer* a, const Layer* b) { return a->zPosition() < b->zPosition(); });
    return order;
}

Layer* hitThrough(Layer& layer, const Map& superlayerToPoint, const ui::Point& p) {
    if (layer.isHidden()) return nullptr;
    const Map map = toSuperlayer(layer).then(superlayerToPoint);
    const auto order = inDrawingOrder(layer.sublayers());
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Layer* hit = hitThrough(**it, map, p)) return hit;
    const auto local = map.unproject(p);
    if (local && local->x >= 0 && local->y >= 0 && local->x < layer.size().width && local->y < layer.size().height)
        return &layer;
    return nullptr;
}

}  // namespace

Layer* Layer::hitTest(const ui::Point& pointInSuperlayer) { return hitThrough(*this, Map{}, pointInSuperlayer); }

std::optional<ui::Point> Layer::pointFromSuperlayer(const ui::Point& p) const {
    return toSuperlayer(*this).unproject(p);
}

ui::Point Layer::convertPointToLayer(const ui::Point& p, const Layer* layer) const {
    if (layer == this) return p;
    const ui::Point inHost = toHost(this).project(p);
    if (!layer) return inHost;
    // Seen edge-on or from behind, no point of the other layer shows there.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return toHost(layer).unproject(inHost).value_or(ui::Point{nan, nan});
}

ui::Point Layer::convertPointFromLayer(const ui::Point& p, const Layer* layer) const {
    if (layer) return layer->convertPointToLayer(p, this);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return toHost(this).unproject(p).value_or(ui::Point{nan, nan});
}

// --- layout ------------------------------------------------------------------------------------

void Layer::setNeedsLayout() {
    if (needsLayout_) return;
    needsLayout_ = true;
    scheduleLayout();
    redraw();
}

void Layer::scheduleLayout() {
    std::weak_ptr<Layer> weak = weak_from_this();
    if (weak.expired()) return;  // not owned by a shared pointer: laid out when asked or drawn
    core::runOnMainThread([weak] {
        if (auto self = weak.lock()) self->layoutIfNeeded();
    });
}

void Layer::layoutIfNeeded() {
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSublayers();
    }
    // A sublayer may leave the tree while its siblings lay out.
    const auto sublayers = sublayers_;
    for (const auto& l : sublayers) l->layoutIfNeeded();
}

// --- explicit animations -------------------------------------------------------------------

std::optional<Layer::Scalar> Layer::scalarNamed(const std::string& path) {
    static const std::pair<const char*, Scalar> names[] = {
        {"opacity", Opacity},
        {"position.x", PositionX},
        {"position.y", PositionY},
        {"bounds.size.width", Width},
        {"bounds.size.height", Height},
        {"transform.rotation.x", RotationX},
        {"transform.rotation.y", RotationY},
        {"transform.rotation.z", RotationZ},
        {"transform.rotation", RotationZ},
    };
    for (const auto& [n, s] : names)
        if (path == n) return s;
    return std::nullopt;
}

std::pair<const Layer*, std::optional<Layer::Scalar>> Layer::resolve(const std::string& keyPath) const {
    static constexpr std::string_view kStep = "sublayers.";
    const Layer* layer = this;
    std::string_view rest = keyPath;
    while (rest.substr(0, kStep.size()) == kStep) {
        rest.remove_prefix(kStep.size());
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos) return {nullptr, std::nullopt};
        auto sub = layer->sublayerNamed(std::string(rest.substr(0, dot)));
        if (!sub) return {nullptr, std::nullopt};
        layer = sub.get();
        rest.remove_prefix(dot + 1);
    }
    return {layer, scalarNamed(std::string(rest))};
}

double Layer::modelScalar(Scalar s) const {
    const auto& m = transform_.m;
    switch (s) {
        case Opacity:
            return opacity_;
        case PositionX:
            return position_.x;
        case PositionY:
            return position_.y;
        case Width:
            return size_.width;
        case Height:
            return size_.height;
        // The angle of a rotation about that axis (row vectors: the sine sits off the diagonal).
        case RotationX:
            return std::atan2(m[6], m[5]);
        case RotationY:
            return std::atan2(-m[2], m[0]);
        case RotationZ:
            return std::atan2(m[1], m[0]);
        case ScalarCount:
            break;
    }
    return 0.0;
}

double Layer::presentationScalar(Scalar s) const {
    if (shown_[s]) return *shown_[s];
    switch (s) {
        case Opacity:
            return pOpacity_;
        case PositionX:
            return pPosition_.x;
        case PositionY:
            return pPosition_.y;
        case Width:
            return pSize_.width;
        case Height:
            return pSize_.height;
        case RotationX:
            return std::atan2(pTransform_.m[6], pTransform_.m[5]);
        case RotationY:
            return std::atan2(-pTransform_.m[2], pTransform_.m[0]);
        case RotationZ:
            return std::atan2(pTransform_.m[1], pTransform_.m[0]);
        default:
            return modelScalar(s);
    }
}

std::optional<double> Layer::valueForKeyPath(const std::string& keyPath) const {
    auto [layer, s] = resolve(keyPath);
    if (!layer || !s) return std::nullopt;
    return layer->modelScalar(*s);
}

std::optional<double> Layer::presentationValueForKeyPath(const std::string& keyPath) const {
    auto [layer, s] = resolve(keyPath);
    if (!layer || !s) return std::nullopt;
    return layer->presentationScalar(*s);
}

std::shared_ptr<const Animation> Layer::addAnimation(const Animation& animation, const std::string& key) {
    removeAnimationForKey(key);
    auto a = std::make_shared<Attached>();
    a->animation = animation.copy();
    a->duration = effectiveDuration(*a->animation, 0.0);
    animations_.emplace_back(key, a);
    applyExplicit();
    const std::weak_ptr<Layer> weak = weak_from_this();
    const std::weak_ptr<Attached> weakA = a;
    a->ticker = FrameTicker::start(
        host(), a->duration,
        [weak, weakA](double t) {
            auto self = weak.lock();
            auto att = weakA.lock();
            if (self && att) self->tickExplicit(att, t);
        },
        [weak, weakA] {
            auto self = weak.lock();
            auto att = weakA.lock();
            if (self && att) self->finishExplicit(att);
        });
    return a->animation;
}

void Layer::removeAnimationForKey(const std::string& key) {
    for (std::size_t i = 0; i < animations_.size(); ++i)
        if (animations_[i].first == key) {
            detachExplicit(i, true);
            return;
        }
}

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
    for (const auto& [k, a] : animations_)
        if (k == key) return a->animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, a] : animations_) keys.push_back(k);
    return keys;
}

void Layer::tickExplicit(const std::shared_ptr<Attached>& a, double t) {
    if (a->finished) return;
    a->progress = std::clamp(t, 0.0, 1.0);
    applyExplicit();
}

void Layer::finishExplicit(const std::shared_ptr<Attached>& a) {
    if (a->finished) return;
    a->progress = 1.0;
    a->finished = true;
    a->ticker.reset();
    if (a->animation->isRemovedOnCompletion()) {
        auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e.second == a; });
        if (it != animations_.end()) animations_.erase(it);
    }
    applyExplicit();
    const auto animation = a->animation;
    if (animation->stopHandler()) animation->stopHandler()(*animation, true);
}

void Layer::detachExplicit(std::size_t index, bool report) {
    const auto a = animations_[index].second;
    animations_.erase(animations_.begin() + static_cast<std::ptrdiff_t>(index));
    if (a->ticker) a->ticker->cancel();
    a->ticker.reset();
    const bool wasRunning = !a->finished;
    a->finished = true;
    applyExplicit();
    if (report && wasRunning) reportStopLater(a->animation);
}

void Layer::applyExplicit() {
    for (auto& [weak, s] : applied_)
        if (auto l = weak.lock()) l->shown_[s].reset();
    applied_.clear();
    // Later animations of a number win over earlier ones.
    std::function<void(const Animation&, double, double, bool)> apply = [&](const Animation& anim, double time,
                                                                            double outer, bool top) {
        const double d = effectiveDuration(anim, outer);
        if (!top && time > d + 1e-9 && anim.fillMode() != FillMode::Forwards) return;
        const double eased = anim.timingFunction().evaluate(std::clamp(time / d, 0.0, 1.0));
        if (const auto* group = dynamic_cast<const AnimationGroup*>(&anim)) {
            for (const auto& child : group->animations())
                if (child) apply(*child, eased * d, d, false);
        } else if (const auto* prop = dynamic_cast<const PropertyAnimation*>(&anim)) {
            auto [target, s] = resolve(prop->keyPath());
            if (!target || !s) return;
            auto* layer = const_cast<Layer*>(target);
            layer->shown_[*s] = prop->valueAt(eased);
            applied_.emplace_back(layer->weak_from_this(), *s);
        }
    };
    for (const auto& [key, a] : animations_) {
        if (a->finished && a->animation->fillMode() != FillMode::Forwards) continue;
        apply(*a->animation, a->progress * a->duration, a->duration, true);
    }
    redraw();
}

// --- drawing of its own ----------------------------------------------------------------------

void Layer::drawInContext(cairo_t*) {}

void Layer::setNeedsDisplay() {
    needsDisplay_ = true;
    redraw();
}

void Layer::displayIfNeeded() {
    if (needsDisplay_) display();
}

void Layer::display() {
    drawContents();
    redraw();
}

void Layer::drawContents() {
    needsDisplay_ = false;
    const int w = static_cast<int>(std::ceil(size_.width * contentsScale_));
    const int h = static_cast<int>(std::ceil(size_.height * contentsScale_));
    gfx::Image drawn;
    if (w > 0 && h > 0) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, contentsScale_, contentsScale_);
        drawInContext(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        drawn = gfx::Image::fromSurface(surface);
        cairo_surface_destroy(surface);
    }
    // What was drawn becomes the contents at once, never cross-faded.
    if (tickers_[PropContents]) tickers_[PropContents]->cancel();
    tickers_[PropContents].reset();
    contents_ = drawn;
    fadingFrom_ = {};
    fade_ = 1.0;
}

void Layer::setPresentation(Property p, std::array<double, 2> v) {
    switch (p) {
        case PropOpacity:
            pOpacity_ = v[0];
            break;
        case PropPosition:
            pPosition_ = {v[0], v[1]};
            break;
        case PropSize:
            pSize_ = {v[0], v[1]};
            break;
        case PropContents:
            fade_ = v[0];
            if (fade_ >= 1.0) fadingFrom_ = {};
            break;
        case PropZ:
            pZ_ = v[0];
            break;
        case PropTransform:
        case PropCount:
            break;
    }
    redraw();
}

void Layer::animate(Property p, std::array<double, 2> from, std::array<double, 2> to) {
    if (tickers_[p]) tickers_[p]->cancel();
    tickers_[p].reset();
    if (!animates()) {
        setPresentation(p, to);
        return;
    }
    std::weak_ptr<Layer> weak = weak_from_this();
    if (weak.expired()) {
        setPresentation(p, to);
        return;
    }
    const TimingFunction timing = TimingFunction::easeInEaseOut();
    setPresentation(p, from);
    tickers_[p] = FrameTicker::start(
        host(), Transaction::animationDuration(),
        [weak, p, from, to, timing](double t) {
            if (auto self = weak.lock()) {
                const double k = timing.evaluate(t);
                self->setPresentation(p, {from[0] + (to[0] - from[0]) * k, from[1] + (to[1] - from[1]) * k});
            }
        },
        [weak, p, to] {
            if (auto self = weak.lock()) {
                self->setPresentation(p, to);
                self->tickers_[p].reset();
            }
        });
}

void Layer::animateTransform(const Transform3D& from, const Transform3D& to) {
    auto& ticker = tickers_[PropTransform];
    if (ticker) ticker->cancel();
    ticker.reset();
    std::weak_ptr<Layer> weak = weak_from_this();
    if (!animates() || weak.expired() || from == to) {
        pTransform_ = to;
        redraw();
        return;
    }
    const TimingFunction timing = TimingFunction::easeInEaseOut();
    pTransform_ = from;
    redraw();
    ticker = FrameTicker::start(
        host(), Transaction::animationDuration(),
        [weak, from, to, timing](double t) {
            if (auto self = weak.lock()) {
                // By parts, so a turn keeps its size on the way.
                self->pTransform_ = Transform3D::interpolate(from, to, timing.evaluate(t));
                self->redraw();
            }
        },
        [weak, to] {
            if (auto self = weak.lock()) {
                self->pTransform_ = to;
                self->tickers_[PropTransform].reset();
                self->redraw();
            }
        });
}

namespace {

// Where an image of the given size in points goes in bounds of size w x h.
graphene_rect_t contentsRect(ContentsGravity g, double iw, double ih, double w, double h) {
    auto rect = [](double x, double y, double rw, double rh) {
        return GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y), static_cast<float>(rw),
                                  static_cast<float>(rh));
    };
    if (g == ContentsGravity::Resize || iw <= 0 || ih <= 0) return rect(0, 0, w, h);
    if (g == ContentsGravity::ResizeAspect || g == ContentsGravity::ResizeAspectFill) {
        const double sx = w / iw, sy = h / ih;
        const double k = g == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        return rect((w - iw * k) / 2, (h - ih * k) / 2, iw * k, ih * k);
    }
    double x = (w - iw) / 2, y = (h - ih) / 2;
    switch (g) {
        case ContentsGravity::Top:
            y = 0;
            break;
        case ContentsGravity::Bottom:
            y = h - ih;
            break;
        case ContentsGravity::Left:
            x = 0;
            break;
        case ContentsGravity::Right:
            x = w - iw;
            break;
        case ContentsGravity::TopLeft:
            x = 0, y = 0;
            break;
        case ContentsGravity::TopRight:
            x = w - iw, y = 0;
            break;
        case ContentsGravity::BottomLeft:
            x = 0, y = h - ih;
            break;
        case ContentsGravity::BottomRight:
            x = w - iw, y = h - ih;
            break;
        default:
            break;
    }
    return rect(x, y, iw, ih);
}

// A plain colour as a one-pixel texture. Under a 3D transform GSK's GL renderer draws a colour
// node into an offscreen buffer the size of the area first, while a texture it maps directly;
// stretched, one pixel gives the same even colour at a fraction of the cost.
GdkTexture* colorTexture(const gfx::Color& c) {
    auto byte = [](double v) { return static_cast<guchar>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    const guchar rgba[4] = {byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha)};
    const guint32 key = (guint32{rgba[0]} << 24) | (guint32{rgba[1]} << 16) | (guint32{rgba[2]} << 8) | rgba[3];
    static std::vector<std::pair<guint32, GdkTexture*>> cache;  // main thread only; a few page colours
    for (const auto& [k, t] : cache)
        if (k == key) return t;
    GBytes* bytes = g_bytes_new(rgba, sizeof rgba);
    GdkTexture* texture = gdk_memory_texture_new(1, 1, GDK_MEMORY_R8G8B8A8, bytes, 4);
    g_bytes_unref(bytes);
    if (cache.size() >= 16) {
        g_object_unref(cache.front().second);
        cache.erase(cache.begin());
    }
    cache.emplace_back(key, texture);
    return texture;
}

// Under a 3D transform GTK gathers the nodes that follow each other into one container, which
// the GL renderer draws offscreen before it transforms it. A texture alone under its transform
// is mapped directly, so each one gets a snapshot state of its own there.
void appendTexture(GtkSnapshot* s, GdkTexture* texture, const graphene_rect_t& rect, bool alone) {
    if (alone) gtk_snapshot_save(s);
    gtk_snapshot_append_texture(s, texture, &rect);
    if (alone) gtk_snapshot_restore(s);
}

}  // namespace

// --- depth drawn flat ---------------------------------------------------------------------

namespace {

using Quad = std::array<ui::Point, 4>;

// The corners of a w x h rectangle where they show, or nothing when one lies behind the viewer.
std::optional<Quad> shownQuad(const Map& map, double w, double h) {
    Quad q;
    const ui::Point corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i) {
        const auto& m = map.m;
        const double pw = corners[i].x * m[3] + corners[i].y * m[7] + m[15];
        if (!(pw > 1e-9)) return std::nullopt;
        q[i] = map.project(corners[i]);
    }
    return q;
}

void quadPath(cairo_t* cr, const Quad& q) {
    cairo_move_to(cr, q[0].x, q[0].y);
    for (int i = 1; i < 4; ++i) cairo_line_to(cr, q[i].x, q[i].y);
    cairo_close_path(cr);
}

}  // namespace

// Draws a tree that stands in depth into one cairo node, each layer's picture laid through its
// map on the CPU: for GTK's cairo renderer, which draws transforms that leave the plane as
// placeholders. Painter's order, as GSK's own renderers draw it; a group's opacity is given
// to each of its layers.
struct FlatPainter {
    struct Item {
        const Layer* layer;
        Map toFlat;
        double opacity;
        std::vector<Quad> clips;
        std::optional<Quad> quad;  // where the bounds show; nothing when a corner is behind the viewer
    };
    std::vector<Item> items;
    double scale = 1.0;                      // device pixels a point
    double left = -4096, top = -4096, right = 4096, bottom = 4096;  // what can show, in points

    // flatToHost: the snapshot's coordinates where the flat drawing goes, to the host's.
    FlatPainter(GtkWidget* host, const Map& flatToHost) {
        if (!host) return;
        scale = std::max(1, gtk_widget_get_scale_factor(host));
        const double w = gtk_widget_get_width(host), h = gtk_widget_get_height(host);
        if (w <= 0 || h <= 0) return;  // not laid out: drawn offscreen, wherever it reaches
        left = top = 1e300, right = bottom = -1e300;
        for (const ui::Point& c : {ui::Point{0, 0}, ui::Point{w, 0}, ui::Point{w, h}, ui::Point{0, h}}) {
            const auto p = flatToHost.unproject(c);
            if (!p) {
                left = top = -4096, right = bottom = 4096;
                return;
            }
            left = std::min(left, p->x), right = std::max(right, p->x);
            top = std::min(top, p->y), bottom = std::max(bottom, p->y);
        }
    }

    void collect(const Layer& l, const Map& toFlat, double opacity, std::vector<Quad> clips) {
        if (l.hidden_) return;
        if (l.needsDisplay_) const_cast<Layer&>(l).drawContents();
        opacity *= std::clamp(l.presentationOpacity(), 0.0, 1.0);
        if (opacity <= 0.0) return;
        const ui::Rect f = l.presentationFrame();
        const auto quad = shownQuad(toFlat, f.width(), f.height());
        items.push_back({&l, toFlat, opacity, clips, quad});
        if (l.masks_) {
            if (!quad) return;
            clips.push_back(*quad);
        }
        for (const Layer* sub : inDrawingOrder(l.sublayers_))
            collect(*sub, toSuperlayer(*sub, Values::Shown).then(toFlat), opacity, clips);
    }

    void paint(GtkSnapshot* s) const {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Item& it : items) {
            if (!it.quad) {
                x0 = left, y0 = top, x1 = right, y1 = bottom;
                break;
            }
            for (const ui::Point& p : *it.quad)
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        x0 = std::max(std::floor(x0) - 1, left), y0 = std::max(std::floor(y0) - 1, top);
        x1 = std::min(std::ceil(x1) + 1, right), y1 = std::min(std::ceil(y1) + 1, bottom);
        if (x1 <= x0 || y1 <= y0) return;
        const graphene_rect_t area = GRAPHENE_RECT_INIT(static_cast<float>(x0), static_cast<float>(y0),
                                                        static_cast<float>(x1 - x0), static_cast<float>(y1 - y0));
        cairo_t* cr = gtk_snapshot_append_cairo(s, &area);
        const PixelRect limit{static_cast<int>(std::floor(x0 * scale)), static_cast<int>(std::floor(y0 * scale)),
                              static_cast<int>(std::ceil((x1 - x0) * scale)),
                              static_cast<int>(std::ceil((y1 - y0) * scale))};
        const bool clipped = std::any_of(items.begin(), items.end(), [](const Item& it) { return !it.clips.empty(); });
        if (clipped) {
            for (const Item& it : items) draw(cr, it, limit);
        } else {
            // The layers in one picture, in one pass over it: neither a picture of the window's
            // size for each of them nor the samples of what an opaque page hides.
            std::vector<PerspectivePicture::Plane> planes;
            for (const Item& it : items) addPlanes(planes, it);
            const PixelRect area = limit;
            if (cairo_surface_t* drawn = PerspectivePicture::drawStack(planes, area)) {
                cairo_surface_set_device_scale(drawn, scale, scale);
                cairo_set_source_surface(cr, drawn, area.x / scale, area.y / scale);
                cairo_paint(cr);
                cairo_surface_destroy(drawn);
            }
        }
        cairo_destroy(cr);
    }

    void draw(cairo_t* cr, const Item& it, const PixelRect& limit) const {
        const Layer& l = *it.layer;
        const ui::Rect f = l.presentationFrame();
        if (f.width() <= 0 || f.height() <= 0) return;
        cairo_save(cr);
        for (const Quad& q : it.clips) {
            quadPath(cr, q);
            cairo_clip(cr);
        }
        const bool covered =
            l.gravity_ == ContentsGravity::Resize && l.fade_ >= 1.0 && l.contents_ && l.contents_.isOpaque();
        if (l.background_ && !l.background_->isClear() && !covered) {
            if (it.quad) {
                const gfx::Color& c = *l.background_;
                cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * it.opacity);
                quadPath(cr, *it.quad);
                cairo_fill(cr);
            }
        }
        if (l.fade_ < 1.0 && (l.fadingFrom_ || l.contents_)) {
            const double k = std::clamp(l.fade_, 0.0, 1.0);
            if (l.fadingFrom_) picture(cr, l, l.fadingFrom_, it.toFlat, it.opacity * (1.0 - k), limit);
            if (l.contents_) picture(cr, l, l.contents_, it.toFlat, it.opacity * k, limit);
        } else if (l.contents_) {
            picture(cr, l, l.contents_, it.toFlat, it.opacity, limit);
        }
        cairo_restore(cr);
    }

    // What draw() draws of an item, as planes of a stack.
    void addPlanes(std::vector<PerspectivePicture::Plane>& planes, const Item& it) const {
        const Layer& l = *it.layer;
        const ui::Rect f = l.presentationFrame();
        if (f.width() <= 0 || f.height() <= 0) return;
        const bool covered =
            l.gravity_ == ContentsGravity::Resize && l.fade_ >= 1.0 && l.contents_ && l.contents_.isOpaque();
        if (l.background_ && !l.background_->isClear() && !covered && it.quad) {
            // The bounds in pixels of scale's size, through the same map as a picture.
            PerspectivePicture::Plane plane;
            const gfx::Color& c = *l.background_;
            plane.red = c.red, plane.green = c.green, plane.blue = c.blue, plane.alpha = c.alpha;
            plane.width = f.width() * scale, plane.height = f.height() * scale;
            plane.toFlat = homography(it.toFlat, 1.0 / scale, 1.0 / scale, 0.0, 0.0);
            plane.opacity = it.opacity;
            planes.push_back(plane);
        }
        auto add = [&](const gfx::Image& image, double opacity) {
            const int iw = image.width(), ih = image.height();
            if (iw <= 0 || ih <= 0 || opacity <= 0.0) return;
            const graphene_rect_t r =
                contentsRect(l.gravity_, iw / l.contentsScale_, ih / l.contentsScale_, f.width(), f.height());
            PerspectivePicture::Plane plane;
            plane.source = image.surface();
            plane.toFlat = homography(it.toFlat, r.size.width / iw, r.size.height / ih, r.origin.x, r.origin.y);
            plane.opacity = opacity;
            planes.push_back(plane);
        };
        if (l.fade_ < 1.0 && (l.fadingFrom_ || l.contents_)) {
            const double k = std::clamp(l.fade_, 0.0, 1.0);
            if (l.fadingFrom_) add(l.fadingFrom_, it.opacity * (1.0 - k));
            if (l.contents_) add(l.contents_, it.opacity * k);
        } else if (l.contents_) {
            add(l.contents_, it.opacity);
        }
    }

    // The map of a picture's pixel (u, v), standing at (x, y) + (u * kx, v * ky) of the bounds,
    // on to flat points, and the scale to flat pixels.
    PerspectivePicture::Homography homography(const Map& toFlat, double kx, double ky, double x, double y) const {
        const auto& m = toFlat.m;
        const double row0[3] = {m[0], m[1], m[3]}, row1[3] = {m[4], m[5], m[7]}, row2[3] = {m[12], m[13], m[15]};
        PerspectivePicture::Homography h;
        for (int c = 0; c < 3; ++c) {
            h[c] = kx * row0[c];
            h[3 + c] = ky * row1[c];
            h[6 + c] = x * row0[c] + y * row1[c] + row2[c];
        }
        for (int row = 0; row < 3; ++row) h[row * 3] *= scale, h[row * 3 + 1] *= scale;
        return h;
    }

    void picture(cairo_t* cr, const Layer& l, const gfx::Image& image, const Map& toFlat, double opacity,
                 const PixelRect& limit) const {
        const int iw = image.width(), ih = image.height();
        if (iw <= 0 || ih <= 0 || opacity <= 0.0) return;
        const ui::Rect f = l.presentationFrame();
        const graphene_rect_t r =
            contentsRect(l.gravity_, iw / l.contentsScale_, ih / l.contentsScale_, f.width(), f.height());
        const PerspectivePicture::Homography h =
            homography(toFlat, r.size.width / iw, r.size.height / ih, r.origin.x, r.origin.y);
        const PixelRect area = PerspectivePicture::bounds(iw, ih, h, limit);
        if (area.isEmpty()) return;
        cairo_surface_t* drawn = PerspectivePicture::draw(image.surface(), h, area, opacity);
        if (!drawn) return;
        cairo_surface_set_device_scale(drawn, scale, scale);
        cairo_set_source_surface(cr, drawn, area.x / scale, area.y / scale);
        cairo_paint(cr);
        cairo_surface_destroy(drawn);
    }
};

void Layer::snapshot(GtkSnapshot* s) const { snapshot(s, !ui::rendererDrawsDepth(host())); }

void Layer::snapshot(GtkSnapshot* s, bool flattenDepth) const {
    // Layout that is still pending happens before the tree is shown.
    const_cast<Layer*>(this)->layoutIfNeeded();
    snapshotTree(s, false, flattenDepth);
}

void Layer::snapshotTree(GtkSnapshot* s, bool inDepth, bool flatten) const {
    if (hidden_) return;
    // A layer that is to draw itself draws now, before it is shown.
    if (needsDisplay_) const_cast<Layer*>(this)->drawContents();
    const ui::Rect f = presentationFrame();
    const double opacity = presentationOpacity();
    if (opacity <= 0.0) return;
    const Transform3D transform = presentationTransform();
    if (flatten && !transform.isAffine2D()) {
        // The layer turns out of the plane: it and its tree are drawn flat, in the superlayer's
        // coordinates, where the snapshot stands now.
        FlatPainter painter(host(), toHost(superlayer_, Values::Shown));
        painter.collect(*this, toSuperlayer(*this, Values::Shown), 1.0, {});
        painter.paint(s);
        return;
    }
    gtk_snapshot_save(s);
    // Depth only shows under a perspective above; without one, z would only cost GSK a 3D path.
    if (inDepth && pZ_ != 0.0) {
        const graphene_point3d_t depth = GRAPHENE_POINT3D_INIT(0, 0, static_cast<float>(pZ_));
        gtk_snapshot_translate_3d(s, &depth);
    }
    graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(f.x()), static_cast<float>(f.y()));
    gtk_snapshot_translate(s, &origin);
    auto aboutAnchor = [&](const Transform3D& t) {
        const float ax = static_cast<float>(anchor_.x * f.width()), ay = static_cast<float>(anchor_.y * f.height());
        graphene_point_t a = GRAPHENE_POINT_INIT(ax, ay), back = GRAPHENE_POINT_INIT(-ax, -ay);
        gtk_snapshot_translate(s, &a);
        GskTransform* g = t.appendTo(nullptr);
        gtk_snapshot_transform(s, g);  // takes a reference of its own
        gsk_transform_unref(g);
        gtk_snapshot_translate(s, &back);
    };
    if (!transform.isIdentity()) aboutAnchor(transform);
    inDepth = inDepth || !transform.isAffine2D();
    const bool fadeOut = opacity < 1.0;
    if (fadeOut) gtk_snapshot_push_opacity(s, std::clamp(opacity, 0.0, 1.0));
    const graphene_rect_t area =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(f.width()), static_cast<float>(f.height()));
    if (masks_) gtk_snapshot_push_clip(s, &area);
    // An opaque image stretched over the bounds hides the background colour: not drawn then.
    const bool covered = gravity_ == ContentsGravity::Resize && fade_ >= 1.0 && contents_ && contents_.isOpaque();
    if (background_ && !background_->isClear() && f.width() > 0 && f.height() > 0 && !covered) {
        if (inDepth) {
            appendTexture(s, colorTexture(*background_), area, true);
        } else {
            const GdkRGBA c = {static_cast<float>(background_->red), static_cast<float>(background_->green),
                               static_cast<float>(background_->blue), static_cast<float>(background_->alpha)};
            gtk_snapshot_append_color(s, &c, &area);
        }
    }
    if (f.width() > 0 && f.height() > 0) {
        auto place = [&](const gfx::Image& image) {
            return contentsRect(gravity_, image.width() / contentsScale_, image.height() / contentsScale_, f.width(),
                                f.height());
        };
        if (fade_ < 1.0 && (fadingFrom_ || contents_) && flatten) {
            // The cairo renderer blends a cross-fade node in two groups as large as the clip it finds, the whole
            // damaged part of the window (a list whose covers all fade in at once spends tens of ms a frame in
            // them), and GTK drops a clip that holds the node whole. Blended here in one group of the pictures'
            // own size instead: the old one at 1 - fade, the new one at fade added to it.
            const double k = std::clamp(fade_, 0.0, 1.0);
            graphene_rect_t both = fadingFrom_ ? place(fadingFrom_) : place(contents_);
            if (fadingFrom_ && contents_) {
                const graphene_rect_t to = place(contents_);
                graphene_rect_union(&both, &to, &both);
            }
            cairo_t* cr = gtk_snapshot_append_cairo(s, &both);
            cairo_rectangle(cr, both.origin.x, both.origin.y, both.size.width, both.size.height);
            cairo_clip(cr);
            cairo_push_group(cr);
            auto paint = [&](const gfx::Image& image, double alpha) {
                const graphene_rect_t r = place(image);
                image.paint(cr, r.origin.x, r.origin.y, r.size.width, r.size.height, alpha);
            };
            if (fadingFrom_) paint(fadingFrom_, 1.0 - k);
            cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
            if (contents_) paint(contents_, k);
            cairo_pop_group_to_source(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            cairo_paint(cr);
            cairo_destroy(cr);
        } else if (fade_ < 1.0 && (fadingFrom_ || contents_)) {
            gtk_snapshot_push_cross_fade(s, std::clamp(fade_, 0.0, 1.0));
            auto append = [&](const gfx::Image& image) {
                const graphene_rect_t r = place(image);
                image.appendToSnapshot(s, r.origin.x, r.origin.y, r.size.width, r.size.height, false);
            };
            if (fadingFrom_) append(fadingFrom_);
            gtk_snapshot_pop(s);
            if (contents_) append(contents_);
            gtk_snapshot_pop(s);
        } else if (contents_ && flatten) {
            const graphene_rect_t r = place(contents_);
            contents_.appendToSnapshot(s, r.origin.x, r.origin.y, r.size.width, r.size.height, true);
        } else if (contents_) {
            appendTexture(s, contents_.texture(), place(contents_), inDepth);
        }
    }
    if (!sublayers_.empty()) {
        const auto order = inDrawingOrder(sublayers_);
        if (flatten && !sublayerTransform_.isAffine2D()) {
            // The sublayers stand in depth: drawn flat, in this layer's bounds coordinates.
            FlatPainter painter(host(), toHost(this, Values::Shown));
            for (const Layer* l : order) painter.collect(*l, toSuperlayer(*l, Values::Shown), 1.0, {});
            painter.paint(s);
        } else {
            if (!sublayerTransform_.isIdentity()) aboutAnchor(sublayerTransform_);
            const bool deeper = inDepth || !sublayerTransform_.isAffine2D();
            for (const Layer* l : order) l->snapshotTree(s, deeper, flatten);
        }
    }
    if (masks_) gtk_snapshot_pop(s);
    if (fadeOut) gtk_snapshot_pop(s);
    gtk_snapshot_restore(s);
}

}  // namespace anim
