#include "platform/anim/Layer.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/anim/FrameTicker.h"
#include "platform/anim/TimingFunction.h"
#include "platform/anim/Transaction.h"

namespace anim {

Layer::~Layer() {
    for (auto& t : tickers_)
        if (t) t->cancel();
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

ui::Rect Layer::frame() const {
    return {position_.x - anchor_.x * size_.width, position_.y - anchor_.y * size_.height, size_.width, size_.height};
}

ui::Rect Layer::presentationFrame() const {
    return {pPosition_.x - anchor_.x * pSize_.width, pPosition_.y - anchor_.y * pSize_.height, pSize_.width,
            pSize_.height};
}

void Layer::setFrame(const ui::Rect& frame) {
    setSize(frame.size);
    setPosition({frame.x() + anchor_.x * frame.width(), frame.y() + anchor_.y * frame.height()});
}

void Layer::setSize(const ui::Size& size) {
    if (size == size_) return;
    size_ = size;
    animate(PropSize, {pSize_.width, pSize_.height}, {size.width, size.height});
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

void Layer::setBackgroundColor(std::optional<gfx::Color> color) {
    background_ = color;
    redraw();
}

void Layer::setMasksToBounds(bool masks) {
    masks_ = masks;
    redraw();
}

void Layer::setTransform(const Transform3D& transform) {
    transform_ = transform;
    redraw();
}

void Layer::setZPosition(double z) {
    z_ = z;
    redraw();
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
    return std::any_of(tickers_.begin(), tickers_.end(), [](const auto& t) { return t && t->isRunning(); });
}

void Layer::removeAllAnimations() {
    for (auto& t : tickers_)
        if (auto keep = t) keep->finishNow();
}

void Layer::setPresentation(Property p, std::array<double, 2> v) {
    switch (p) {
        case PropOpacity: pOpacity_ = v[0]; break;
        case PropPosition: pPosition_ = {v[0], v[1]}; break;
        case PropSize: pSize_ = {v[0], v[1]}; break;
        case PropContents:
            fade_ = v[0];
            if (fade_ >= 1.0) fadingFrom_ = {};
            break;
        case PropCount: break;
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

void Layer::snapshot(GtkSnapshot* s) const {
    if (hidden_) return;
    const ui::Rect f = presentationFrame();
    gtk_snapshot_save(s);
    graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(f.x()), static_cast<float>(f.y()));
    gtk_snapshot_translate(s, &origin);
    if (!transform_.isIdentity()) {
        const float ax = static_cast<float>(anchor_.x * f.width()), ay = static_cast<float>(anchor_.y * f.height());
        graphene_point_t a = GRAPHENE_POINT_INIT(ax, ay), back = GRAPHENE_POINT_INIT(-ax, -ay);
        gtk_snapshot_translate(s, &a);
        gtk_snapshot_transform(s, transform_.appendTo(nullptr));
        gtk_snapshot_translate(s, &back);
    }
    const bool fadeOut = pOpacity_ < 1.0;
    if (fadeOut) gtk_snapshot_push_opacity(s, std::clamp(pOpacity_, 0.0, 1.0));
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(f.width()), static_cast<float>(f.height()));
    if (masks_) gtk_snapshot_push_clip(s, &area);
    if (background_ && !background_->isClear()) {
        const GdkRGBA c = {static_cast<float>(background_->red), static_cast<float>(background_->green),
                           static_cast<float>(background_->blue), static_cast<float>(background_->alpha)};
        gtk_snapshot_append_color(s, &c, &area);
    }
    if (f.width() > 0 && f.height() > 0) {
        if (fade_ < 1.0 && (fadingFrom_ || contents_)) {
            gtk_snapshot_push_cross_fade(s, std::clamp(fade_, 0.0, 1.0));
            if (fadingFrom_) gtk_snapshot_append_texture(s, fadingFrom_.texture(), &area);
            gtk_snapshot_pop(s);
            if (contents_) gtk_snapshot_append_texture(s, contents_.texture(), &area);
            gtk_snapshot_pop(s);
        } else if (contents_) {
            gtk_snapshot_append_texture(s, contents_.texture(), &area);
        }
    }
    std::vector<const Layer*> order;
    order.reserve(sublayers_.size());
    for (const auto& l : sublayers_) order.push_back(l.get());
    std::stable_sort(order.begin(), order.end(), [](const Layer* a, const Layer* b) { return a->z_ < b->z_; });
    for (const Layer* l : order) l->snapshot(s);
    if (masks_) gtk_snapshot_pop(s);
    if (fadeOut) gtk_snapshot_pop(s);
    gtk_snapshot_restore(s);
}

}  // namespace anim
