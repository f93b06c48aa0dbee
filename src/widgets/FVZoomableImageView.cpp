/*
 * Shows one picture that can be zoomed, dragged, double tapped and clicked. The scroll view holds
 * and zooms the gesture view, which holds the picture. A double tap on a zoomed picture or a drag
 * past an edge records lastZoomScale_ and moveToPage_ and then starts zoomOut; the end of a zoom
 * arrives in scrollViewDidEndZooming, which may run the zoom-complete action. Single clicks come
 * from a separate GTK gesture and wait on a timer, so that a double click can cancel them.
 */
#include "FVZoomableImageView.h"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>

#include "FVViewAdditions.h"
#include "platform/ui/Touch.h"

namespace {
constexpr double kOneEpsilon = 0.00001;
}

FVZoomableImageView::FVZoomableImageView(const ui::Rect& frame) : ui::View(frame) {
    scrollView_ = FVViewAdditions::viewWithParentView<ui::ScrollView>(this);
    scrollView_->setDelegate(this);
    contentView_ = FVViewAdditions::viewWithParentView<FVGestureView>(scrollView_.get());
    contentView_->setDelegate(this);
    imageView_ = FVViewAdditions::viewWithParentView<ui::ImageView>(contentView_.get());
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    updateZoomRange();
    installClicks();
}

FVZoomableImageView::~FVZoomableImageView() {
    if (singleTapTimer_) singleTapTimer_->invalidate();
    // The two views are held by shared pointers and could outlive this object, so they must let go
    // of it as their delegate.
    scrollView_->setDelegate(nullptr);
    contentView_->setDelegate(nullptr);
}

void FVZoomableImageView::setSingleTapAction(std::function<void(FVZoomableImageView&, ui::Point)> action) {
    singleTap_ = std::move(action);
    // Clearing the action also cancels a click still waiting; replacing it lets that click go to
    // the new action.
    if (!singleTap_ && singleTapTimer_) singleTapTimer_->invalidate();
}

void FVZoomableImageView::installClicks() {
    // Heard beside the scroll view's drag and the picture's double tap, taking nothing from
    // them: a drag stops the click (its release counts no press), a second press makes it a
    // double click.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick*, int presses, double x, double y, FVZoomableImageView* self) {
                         if (presses > 1) core::guardCallback([&] { self->clicked(presses, {x, y}); });
                     }),
                     this);
    g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick*, int presses, double x, double y, FVZoomableImageView* self) {
                         if (presses == 1) core::guardCallback([&] { self->clicked(presses, {x, y}); });
                     }),
                     this);
    gtk_widget_add_controller(widget(), GTK_EVENT_CONTROLLER(click));
}

// The release of a single click starts the timer; a second press within the interval comes in with
// presses = 2, stops the timer and starts none. The timer holds a weak pointer, since the view may
// be gone when it fires, and looks up the action at that moment.
void FVZoomableImageView::clicked(int presses, ui::Point at) {
    if (singleTapTimer_) singleTapTimer_->invalidate();
    singleTapTimer_.reset();
    if (presses != 1 || !singleTap_) return;
    std::weak_ptr<ui::View> weak = weak_from_this();
    singleTapTimer_ = core::Timer::scheduled(ui::PointerTouchFeed::doubleTapInterval(*this), false, [weak, at](core::Timer&) {
        auto self = std::static_pointer_cast<FVZoomableImageView>(weak.lock());
        if (self && self->singleTap_) self->singleTap_(*self, at);
    });
}

void FVZoomableImageView::setImage(const gfx::Image& image) {
    imageView_->setImage(image);
    updateZoomRange();
}

double FVZoomableImageView::topMargin() const { return imageView_->frame().y(); }

double FVZoomableImageView::bottomMargin() const {
    const ui::Rect f = imageView_->frame();
    return contentView_->bounds().height() - f.height() - f.y();
}

void FVZoomableImageView::setTopMargin(double margin) { setMargins(margin, bottomMargin()); }
void FVZoomableImageView::setBottomMargin(double margin) { setMargins(topMargin(), margin); }

// In a content view 800 points high, margins of 40 and 60 leave the picture 700 points, from which
// bottomMargin reads back 800 - 700 - 40 = 60. The zoom range follows, because the fit depends on
// the picture's frame.
void FVZoomableImageView::setMargins(double top, double bottom) {
    const ui::Size c = contentView_->bounds().size;
    imageView_->setFrame({0, top, c.width, std::max(0.0, c.height - top - bottom)});
    updateZoomRange();
}

void FVZoomableImageView::updateZoomRange() {
    const gfx::Image& img = imageView_->image();
    if (!img) {
        scrollView_->setMinimumZoomScale(1.0);
        scrollView_->setMaximumZoomScale(1.0);
        return;
    }
    const double iw = img.width(), ih = img.height();
    const ui::Size b = imageView_->bounds().size;
    double fit = 1.0;
    // fit is the scale that brings an oversized picture into the view. For 2000 x 1000 pixels in
    // 500 x 500 points the ratio 2 exceeds 1, so fit = 500 / 2000 = 0.25 and the default maximum
    // of 2 becomes 2 / 0.25 = 8. A view of zero size gives fit 0, and the test below avoids
    // dividing by it.
    if (iw > b.width || ih > b.height) fit = iw / ih > b.width / b.height ? b.width / iw : b.height / ih;
    scrollView_->setMinimumZoomScale(minimumZoomScale);
    scrollView_->setMaximumZoomScale(fit > 0 ? maximumZoomScale / fit : maximumZoomScale);
}

void FVZoomableImageView::setZoomScale(double scale, bool animated) {
    scale = std::min(std::max(scale, scrollView_->minimumZoomScale()), scrollView_->maximumZoomScale());
    if (!animated) {
        scrollView_->setZoomScale(scale, false);
        return;
    }
    // The area that shows at that scale, in the content view's own (unzoomed) points.
    const ui::Size c = contentView_->bounds().size;
    scrollView_->zoomToRect({0, 0, c.width / scale, c.height / scale}, true);
}

void FVZoomableImageView::zoomOut() {
    const ui::Size b = scrollView_->bounds().size;
    scrollView_->zoomToRect({0, 0, b.width, b.height}, true);
}

void FVZoomableImageView::gestureViewDidDoubleTapAtPoint(FVGestureView&, ui::Point p) {
    const double zoom = scrollView_->zoomScale();
    const double width = bounds().width(), height = bounds().height();
    if (zoom > 1.0 + kOneEpsilon) {
        // Recorded before zoomOut changes it. In a view 900 points wide, x = 200 gives -1, 450
        // gives 0 and 700 gives 1.
        lastZoomScale_ = zoom;
        moveToPage_ = p.x < width / 3 ? -1 : p.x > width * 2 / 3 ? 1 : 0;
        zoomOut();
        return;
    }
    const double most = scrollView_->maximumZoomScale();
    // At a maximum of 8, a width of 900 asks for 112.5 points centred on the tap; near the left or
    // top edge the area starts at 0 instead.
    const double w = width / most, h = height / most;
    scrollView_->zoomToRect({std::max(0.0, p.x - w / 2), std::max(0.0, p.y - h / 2), w, h}, true);
}

void FVZoomableImageView::scrollViewDidScroll(ui::ScrollView& s) {
    // Scrolling that is not a drag suggests no page. With a width of 1000 and content of 2000, t =
    // 70: x below -70 gives -1, x above 1070 gives 1, and dragging back between them resets to 0.
    if (!s.isTracking()) return;
    const double t = kEdgeShare * bounds().width();
    const double x = s.contentOffset().x;
    if (x < -t)
        pageMove_ = -1;
    else if (s.contentSize().width - x < bounds().width() - t)
        pageMove_ = 1;
    else
        pageMove_ = 0;
}

void FVZoomableImageView::scrollViewDidEndDragging(ui::ScrollView& s, bool) {
    const int move = pageMove_;
    pageMove_ = 0;
    if (move == 0) return;
    moveToPage_ = move;
    lastZoomScale_ = s.zoomScale();
    zoomOut();
}

void FVZoomableImageView::scrollViewDidEndZooming(ui::ScrollView& s, ui::View*, double scale) {
    std::weak_ptr<ui::View> weak = weak_from_this();
    if (zoomEnd_) zoomEnd_(*this);
    const ui::Rect f = s.frame();
    ui::View::animate(
        kOriginAnimationDuration, [&] { scrollView_->setFrame({0, 0, f.width(), f.height()}); },
        [weak, scale](bool) {
            // The view may have been destroyed while the frame animation ran.
            auto self = std::static_pointer_cast<FVZoomableImageView>(weak.lock());
            if (!self) return;
            // Only a zoom that came to rest at about 1 ends the zoom: a zoom in that began
            // meanwhile from 1 (the next page opening zoomed) is no zoom-out.
            const double zoom = self->scrollView_->zoomScale();
            if (isAboutOne(scale) && isAboutOne(zoom)) {
                // A rest at 1.03 counts as 1, so the leftover is animated away.
                self->setZoomScale(1.0, true);
                if (self->zoomComplete_) self->zoomComplete_(*self);
            }
        });
}
