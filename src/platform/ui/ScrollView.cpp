/*
 * Keeps a content offset and a zoom factor in step for drags, wheel, pinches, calls from code and
 * timed animations. The input lambdas turn GTK signals into calls that work out a new zoom or
 * offset; applyZoom then writes the zoom, and moveTo writes the offset and tells the delegate.
 * Where both change, applyZoom runs first, so the delegate hears of the new offset with the
 * matching zoom already in place.
 */
#include "platform/ui/ScrollView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/anim/FrameTicker.h"
#include "platform/anim/TimingFunction.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {
// A lambda turned into a function pointer, given to GLib (commas inside it would split a macro).
template <class F>
GCallback toCallback(F fn) {
    // The unary plus at the call sites makes F a function pointer. The cast checks nothing, so
    // each lambda's parameters must match its signal's signature.
    return reinterpret_cast<GCallback>(fn);
}
// A press becomes a drag once the pointer moved this far, so a click does not nudge the content.
constexpr double kDragThreshold = 4.0;
// Ctrl+scroll: the zoom factor of one wheel notch, and the pause that ends the zoom.
constexpr double kWheelZoomStep = 1.1;
constexpr guint kWheelZoomEndMs = 300;
constexpr double kWheelScrollStep = 40.0;

double mix(double a, double b, double k) { return a + (b - a) * k; }
}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    installInput();
}

ScrollView::~ScrollView() {
    stopAnimation();
    // The timeout holds a raw pointer to this view, so it must not outlive it.
    if (scrollZoomEnd_) g_source_remove(scrollZoomEnd_);
}

void ScrollView::setContentSize(const Size& size) { contentSize_ = size; }

Size ScrollView::contentSize() const { return const_cast<ScrollView*>(this)->contentSizeAt(zoom_); }

View* ScrollView::zoomingView() { return delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr; }

Size ScrollView::contentSizeAt(double zoom) {
    if (View* v = zoomingView()) {
        const Size s = v->bounds().size;
        return {s.width * zoom, s.height * zoom};
    }
    return contentSize_;
}

Point ScrollView::clampedOffset(const Point& offset, double zoom) const {
    const Size content = const_cast<ScrollView*>(this)->contentSizeAt(zoom);
    const Size b = bounds().size;
    // Content 1000 wide in a view 300 wide allows offsets 0 to 700. Content narrower than the view
    // allows only 0: the inner max keeps the upper bound from falling below the lower, which
    // std::clamp does not permit.
    return {std::clamp(offset.x, 0.0, std::max(0.0, content.width - b.width)),
            std::clamp(offset.y, 0.0, std::max(0.0, content.height - b.height))};
}

void ScrollView::applyZoom(double zoom) {
    zoom_ = zoom;
    View* v = zoomingView();
    if (!v) return;
    const Size s = v->bounds().size;
    // Scaled about its centre, then placed so its top-left corner stays at the content's origin.
    v->setTransform(AffineTransform::makeScale(zoom, zoom));
    // For a 200 x 100 view at zoom 2 the centre is (200, 100), so the scaled view covers 0 to 400
    // by 0 to 200.
    v->setCenter({s.width * zoom / 2, s.height * zoom / 2});
    contentSize_ = {s.width * zoom, s.height * zoom};
}

// Does not clamp, as a drag may go past an edge, and tells the delegate even when the offset is
// unchanged.
void ScrollView::moveTo(const Point& offset) {
    setBounds({offset, bounds().size});
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(const Point& offset, bool animated) {
    stopAnimation();
    if (animated) {
        animateTo({zoom_, offset}, false);
        return;
    }
    moveTo(offset);
}

void ScrollView::setZoomScale(double scale, bool animated) {
    if (!zoomingView()) return;
    // std::clamp has no defined result when the minimum is above the maximum; in this form the
    // maximum then wins.
    scale = std::min(std::max(scale, minZoom_), maxZoom_);
    const Size b = bounds().size;
    const Point o = contentOffset();
    // The middle in unscaled content coordinates. In a view 300 wide at offset 100 and zoom 1 it
    // is 250; at scale 2 the offset becomes 250 * 2 - 150 = 350, before clamping.
    const Point middle{(o.x + b.width / 2) / zoom_, (o.y + b.height / 2) / zoom_};
    const Point offset = clampedOffset({middle.x * scale - b.width / 2, middle.y * scale - b.height / 2}, scale);
    stopAnimation();
    if (animated) {
        animateTo({scale, offset}, true);
        return;
    }
    applyZoom(scale);
    moveTo(offset);
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    if (!zoomingView() || rect.width() <= 0 || rect.height() <= 0) return;
    const Size b = bounds().size;
    // The smaller ratio lets the whole rect fit: 100 x 100 in a 300 x 200 view gives min(3, 2) =
    // 2.
    double scale = std::min(b.width / rect.width(), b.height / rect.height());
    scale = std::min(std::max(scale, minZoom_), maxZoom_);
    const Point offset =
        clampedOffset({rect.midX() * scale - b.width / 2, rect.midY() * scale - b.height / 2}, scale);
    stopAnimation();
    if (animated) {
        animateTo({scale, offset}, true);
        return;
    }
    applyZoom(scale);
    moveTo(offset);
}

void ScrollView::stopAnimation() {
    animatingZoom_.reset();
    // ticker_ is emptied before cancel runs, so isAnimating is already false during it, and the
    // local t keeps the ticker alive until it returns.
    if (auto t = std::move(ticker_)) t->cancel();
}

void ScrollView::animateTo(const Target& target, bool endsZoom) {
    const Target from{zoom_, contentOffset()};
    if (from.zoom == target.zoom && from.offset == target.offset) return;
    animatingZoom_ = from.zoom != target.zoom ? std::optional<double>(target.zoom) : std::nullopt;
    // A weak pointer lets the view go while the ticker runs. The view must be owned by a
    // shared_ptr, or the lock fails and neither callback does anything.
    std::weak_ptr<View> weak = weak_from_this();
    const anim::TimingFunction timing = anim::TimingFunction::easeInEaseOut();
    auto self = [weak]() -> ScrollView* {
        auto v = weak.lock();
        return static_cast<ScrollView*>(v.get());
    };
    ticker_ = anim::FrameTicker::start(
        widget(), kAnimationDuration,
        [self, from, target, timing](double t) {
            ScrollView* s = self();
            if (!s) return;
            const double k = timing.evaluate(t);
            if (from.zoom != target.zoom) s->applyZoom(mix(from.zoom, target.zoom, k));
            s->moveTo({mix(from.offset.x, target.offset.x, k), mix(from.offset.y, target.offset.y, k)});
        },
        [self, weak, target, endsZoom] {
            ScrollView* s = self();
            if (!s) return;
            // Holds the view until this lambda returns, as the delegate calls below may drop its
            // last other owner.
            auto keep = weak.lock();
            // Cleared before the delegate is called, so it sees a finished animation, and one that
            // it starts is not wiped out.
            s->ticker_.reset();
            s->animatingZoom_.reset();
            if (s->zoomingView()) s->applyZoom(target.zoom);
            s->moveTo(target.offset);
            if (endsZoom && s->delegate_) s->delegate_->scrollViewDidEndZooming(*s, s->zoomingView(), s->zoom_);
        });
}

void ScrollView::setScrollEnabled(bool enabled) {
    if (scrollEnabled_ == enabled) return;
    scrollEnabled_ = enabled;
    if (!enabled && tracking_) {
        dragStarted_ = false;
        userEndDragging();
    }
}

// --- what the user does -------------------------------------------------------------------

void ScrollView::userBeginDragging() {
    stopAnimation();
    tracking_ = true;
}

void ScrollView::userDragBy(double dx, double dy) {
    if (!scrollEnabled_) return;
    if (!tracking_) userBeginDragging();
    const Point o = contentOffset();
    auto axis = [&](double now, double delta, double lo, double hi) {
        if (!bounces_) return std::clamp(now - delta, lo, hi);
        // Past an edge the content follows the pointer at half speed: work where the pointer
        // would have taken it, then halve the part beyond the edge.
        const double inside = std::clamp(now, lo, hi);
        // Undoes the halving to find the pointer. At now = -10 with the edge at 0 and delta 10,
        // pointer is -30 and the result -15; from now = 4 with the same delta, pointer is -6 and
        // the result -3.
        const double pointer = inside + 2 * (now - inside) - delta;
        const double edge = std::clamp(pointer, lo, hi);
        return edge + (pointer - edge) / 2;
    };
    const Size content = contentSizeAt(zoom_);
    const Size b = bounds().size;
    moveTo({axis(o.x, dx, 0.0, std::max(0.0, content.width - b.width)),
            axis(o.y, dy, 0.0, std::max(0.0, content.height - b.height))});
}

void ScrollView::userEndDragging() {
    if (!tracking_) return;
    tracking_ = false;
    // The delegate may release the view, which is still used below.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->scrollViewDidEndDragging(*this, false);
    // Spring back inside the content, unless the delegate already moved on.
    if (ticker_) return;
    const Point back = clampedOffset(contentOffset(), zoom_);
    if (!(back == contentOffset())) animateTo({zoom_, back}, false);
}

void ScrollView::userZoom(double factorSinceStart, const Point& point) {
    // Both limits start at 1, so zooming is off until the range is widened.
    if (!zoomingView() || maxZoom_ <= minZoom_ || !std::isfinite(factorSinceStart)) return;
    // A zoom about a point nobody knows is one about the middle (a NaN would carry into the
    // offset and put the content out of sight for good).
    const Point center = std::isfinite(point.x) && std::isfinite(point.y)
                             ? point
                             : Point{bounds().width() / 2, bounds().height() / 2};
    // The first call opens the zoom and fixes its start. Factors count from there and do not
    // compound: from zoom 2, factors 1.1 and then 1.2 give 2.2 and 2.4.
    if (!userZooming_) {
        stopAnimation();
        userZooming_ = true;
        pinchStartZoom_ = zoom_;
    }
    const double scale = std::min(std::max(pinchStartZoom_ * factorSinceStart, minZoom_), maxZoom_);
    const Point o = contentOffset();
    // The content point under `center` stays under it.
    const Point at{(o.x + center.x) / zoom_, (o.y + center.y) / zoom_};
    // With offset 100, zoom 1 and center.x 50, the content point is 150; at scale 2 the offset is
    // 150 * 2 - 50 = 250. Near an edge the clamp wins and the point shifts.
    const Point offset = clampedOffset({at.x * scale - center.x, at.y * scale - center.y}, scale);
    applyZoom(scale);
    moveTo(offset);
}

void ScrollView::userEndZooming() {
    // A gesture can end without having zoomed; the delegate is then not told.
    if (!userZooming_) return;
    userZooming_ = false;
    if (delegate_) delegate_->scrollViewDidEndZooming(*this, zoomingView(), zoom_);
}

// --- desktop input ---------------------------------------------------------------------------

void ScrollView::installInput() {
    GtkWidget* w = widget();
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    g_signal_connect(drag, "drag-begin", toCallback(+[](GtkGestureDrag*, double, double, ScrollView* self) {
                         self->dragStarted_ = false;
                         self->lastDragX_ = 0;
                         self->lastDragY_ = 0;
                     }),
                     this);
    g_signal_connect(drag, "drag-update", toCallback(+[](GtkGestureDrag*, double x, double y, ScrollView* self) {
                         core::guardCallback([&] {
                             if (!self->scrollEnabled_) return;
                             if (!self->dragStarted_) {
                                 if (std::hypot(x, y) < kDragThreshold) return;
                                 self->dragStarted_ = true;
                                 self->userBeginDragging();
                             }
                             // The signal counts from the press, while userDragBy wants steps: x
                             // of 5 and then 8 passes 5 and 3. The first step includes the
                             // threshold distance, so the content catches up with the pointer.
                             self->userDragBy(x - self->lastDragX_, y - self->lastDragY_);
                             self->lastDragX_ = x;
                             self->lastDragY_ = y;
                         });
                     }),
                     this);
    g_signal_connect(drag, "drag-end", toCallback(+[](GtkGestureDrag*, double, double, ScrollView* self) {
                         if (!self->dragStarted_) return;
                         self->dragStarted_ = false;
                         core::guardCallback([&] { self->userEndDragging(); });
                     }),
                     this);
    gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(drag));

    // Zooming comes before the subviews' own handling (a gesture view inside also listens
    // to pinches), but only while there is something to zoom.
    GtkGesture* pinch = gtk_gesture_zoom_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(pinch), GTK_PHASE_CAPTURE);
    g_signal_connect(pinch, "scale-changed", toCallback(+[](GtkGestureZoom* g, double scale, ScrollView* self) {
                         double x = 0, y = 0;
                         gtk_gesture_get_bounding_box_center(GTK_GESTURE(g), &x, &y);
                         core::guardCallback([&] { self->userZoom(scale, {x, y}); });
                     }),
                     this);
    g_signal_connect(pinch, "end", toCallback(+[](GtkGesture*, GdkEventSequence*, ScrollView* self) {
                         core::guardCallback([&] { self->userEndZooming(); });
                     }),
                     this);
    gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(pinch));

    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    // In the capture phase this view sees a scroll before the widgets inside it, which get it only
    // when the handler returns FALSE.
    gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
    g_signal_connect(scroll, "scroll", toCallback(+[](GtkEventControllerScroll* c, double dx, double dy, ScrollView* self) -> gboolean {
                         const GdkModifierType mods = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(c));
                         gboolean handled = FALSE;
                         core::guardCallback([&] {
                             if (mods & GDK_CONTROL_MASK) {
                                 if (!self->zoomingView() || self->maxZoom_ <= self->minZoom_) return;
                                 const Point at = eventPointIn(self->widget(), gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(c)))
                                                      .value_or(Point{self->bounds().width() / 2, self->bounds().height() / 2});
                                 // Turns one notch into a factor since the zoom began. From start
                                 // 1, a second notch has base 1.1 and asks for 1.21. As zoom_ is
                                 // clamped, notches past a limit do not pile up, and the first one
                                 // back takes effect.
                                 const double base = self->userZooming_ ? self->zoom_ / self->pinchStartZoom_ : 1.0;
                                 self->userZoom(base * std::pow(kWheelZoomStep, -dy), at);
                                 // Each notch restarts the pause, so a run of notches ends as one
                                 // zoom.
                                 if (self->scrollZoomEnd_) g_source_remove(self->scrollZoomEnd_);
                                 self->scrollZoomEnd_ = g_timeout_add(kWheelZoomEndMs, +[](gpointer data) -> gboolean {
                                     auto* s = static_cast<ScrollView*>(data);
                                     // The source is gone once this returns, so its id must not be
                                     // left for g_source_remove.
                                     s->scrollZoomEnd_ = 0;
                                     core::guardCallback([&] { s->userEndZooming(); });
                                     return G_SOURCE_REMOVE;
                                 }, self);
                                 handled = TRUE;
                                 return;
                             }
                             if (!self->scrollEnabled_) return;
                             const Point o = self->contentOffset();
                             const Point to = self->clampedOffset(
                                 {o.x + dx * kWheelScrollStep, o.y + dy * kWheelScrollStep}, self->zoom_);
                             // At an edge the event stays unhandled, so other widgets can take it.
                             if (to == o) return;
                             self->stopAnimation();
                             self->moveTo(to);
                             handled = TRUE;
                         });
                         return handled;
                     }),
                     this);
    gtk_widget_add_controller(w, scroll);
}

}  // namespace ui
