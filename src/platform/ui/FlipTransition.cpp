#include "platform/ui/FlipTransition.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/anim/FrameTicker.h"
#include "platform/anim/TimingFunction.h"
#include "platform/anim/Transform3D.h"
#include "platform/ui/Renderer.h"

namespace ui {

namespace {

// The view that stands in the modal view's place while it flips: it holds the modal view and
// draws the other screen's picture.
class FlipHost : public View {
public:
    FlipHost(const Rect& frame, std::shared_ptr<View> modal, GtkWidget* below, bool appearing)
        : View(frame), modal_(std::move(modal)), appearing_(appearing) {
        setBackgroundColor(gfx::Color::black());
        belowWidget_ = GTK_WIDGET(g_object_ref(below));
        picture_ = gtk_widget_paintable_new(below);
    }
    ~FlipHost() override {
        g_object_unref(picture_);
        g_object_unref(belowWidget_);
    }

    void setProgress(double k) {
        progress_ = k;
        const auto faces = FlipTransition::facesAt(k, appearing_);
        const bool modalShows = faces.leavingShows != appearing_;
        modal_->setAlpha(modalShows ? 1.0 : 0.0);
        gtk_widget_queue_allocate(widget());
        gtk_widget_queue_draw(widget());
    }

protected:
    // The turn of a screen by angle about its vertical middle. Where the window's renderer cannot
    // draw depth (the cairo renderer draws a placeholder for it) the screen is turned flat: it
    // narrows to |cos(angle)| of its width about the same middle, without perspective.
    GskTransform* turn(double angle, double width, double height) const {
        if (!rendererDrawsDepth(widget())) {
            // Never quite zero: a transform that cannot be inverted leaves the widget unpickable
            // and GTK warns about it; a thousandth of the width draws as nothing anyway.
            const float narrowing = static_cast<float>(std::max(std::abs(std::cos(angle)), 1e-3));
            const graphene_point_t toMiddle = GRAPHENE_POINT_INIT(static_cast<float>(width / 2), 0.f);
            const graphene_point_t back = GRAPHENE_POINT_INIT(static_cast<float>(-width / 2), 0.f);
            GskTransform* t = gsk_transform_translate(nullptr, &toMiddle);
            t = gsk_transform_scale(t, narrowing, 1.f);
            return gsk_transform_translate(t, &back);
        }
        const double distance = 2.0 * std::max(width, height);
        const anim::Transform3D t = anim::Transform3D::makeTranslation(-width / 2, -height / 2)
                                        .concat(anim::Transform3D::makeRotation(angle, 0, 1, 0))
                                        .concat(anim::Transform3D::makePerspective(distance))
                                        .concat(anim::Transform3D::makeTranslation(width / 2, height / 2));
        return t.appendTo(nullptr);
    }

    void allocateSubviews(int width, int height) override {
        View::allocateSubviews(width, height);
        // The modal view turns as a widget.
        const auto faces = FlipTransition::facesAt(progress_, appearing_);
        if (faces.leavingShows == appearing_) return;
        // The widget takes the transform.
        gtk_widget_allocate(modal_->widget(), width, height, -1, turn(faces.angle, width, height));
    }

    void snapshotContent(GtkSnapshot* snapshot, const Rect& bounds) override {
        const auto faces = FlipTransition::facesAt(progress_, appearing_);
        if (faces.leavingShows != appearing_) return;  // the modal view shows: no picture
        graphene_rect_t b;
        if (!gtk_widget_compute_bounds(belowWidget_, widget(), &b)) return;
        gtk_snapshot_save(snapshot);
        // The snapshot only reads the transform.
        GskTransform* t = turn(faces.angle, bounds.width(), bounds.height());
        gtk_snapshot_transform(snapshot, t);
        gsk_transform_unref(t);
        gtk_snapshot_translate(snapshot, &b.origin);
        gdk_paintable_snapshot(picture_, snapshot, b.size.width, b.size.height);
        gtk_snapshot_restore(snapshot);
    }

private:
    std::shared_ptr<View> modal_;
    bool appearing_;
    double progress_ = 0.0;
    GtkWidget* belowWidget_ = nullptr;
    GdkPaintable* picture_ = nullptr;
};

}  // namespace

FlipTransition::Faces FlipTransition::facesAt(double k, bool appearing) {
    // Presenting turns right to left, dismissing back again.
    const double direction = appearing ? 1.0 : -1.0;
    if (k < 0.5) return {true, direction * M_PI * k};
    return {false, direction * (M_PI * k - M_PI)};
}

void FlipTransition::play(const std::shared_ptr<View>& modal, const std::shared_ptr<View>& below, const Rect& area,
                          bool appearing, std::function<void(bool)> done, double duration) {
    auto parent = modal->superview();
    if (!parent || !below) {
        done(true);
        return;
    }
    std::size_t index = 0;
    while (index < parent->subviews().size() && parent->subviews()[index] != modal) ++index;
    auto host = std::make_shared<FlipHost>(area, modal, below->widget(), appearing);
    host->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    parent->insertSubviewAtIndex(host, index);
    modal->setFrame({0, 0, area.width(), area.height()});
    host->addSubview(modal);
    host->setProgress(0.0);

    const anim::TimingFunction timing = anim::TimingFunction::easeInEaseOut();
    std::weak_ptr<View> weakHost = host;
    auto finish = [weakHost, modal, parent, area, appearing, done] {
        auto h = weakHost.lock();
        if (h) {
            std::size_t at = 0;
            while (at < parent->subviews().size() && parent->subviews()[at] != h) ++at;
            modal->removeFromSuperview();
            modal->setAlpha(1.0);
            modal->setFrame(area);
            if (appearing) parent->insertSubviewAtIndex(modal, at);
            h->removeFromSuperview();
        }
        done(true);
    };
    anim::FrameTicker::start(
        host->widget(), duration,
        [weakHost, timing](double t) {
            if (auto h = weakHost.lock()) static_cast<FlipHost*>(h.get())->setProgress(timing.evaluate(t));
        },
        finish);
}

}  // namespace ui
