/*
 * Passes the zoom calls of a page view on to its picture; imageView_ starts out null, so the
 * subclass must set it before any of these run.
 */
#include "FVZoomingBookView.h"

#include "FVZoomableImageView.h"

void FVZoomingBookView::setZoomScale(double scale, bool animated) { imageView_->setZoomScale(scale, animated); }
double FVZoomingBookView::zoomScale() const { return imageView_->zoomScale(); }
double FVZoomingBookView::restingZoomScale() const { return imageView_->restingZoomScale(); }

void FVZoomingBookView::setMinimumZoomScale(double scale) {
    // Stored before the hook runs, since an override may apply the range at once and must find the
    // new bound.
    imageView_->minimumZoomScale = scale;
    zoomRangeChanged();
}
double FVZoomingBookView::minimumZoomScale() const { return imageView_->minimumZoomScale; }

void FVZoomingBookView::setMaximumZoomScale(double scale) {
    imageView_->maximumZoomScale = scale;
    zoomRangeChanged();
}
double FVZoomingBookView::maximumZoomScale() const { return imageView_->maximumZoomScale; }

int FVZoomingBookView::moveToPage() const { return imageView_->moveToPage(); }
void FVZoomingBookView::setMoveToPage(int move) { imageView_->setMoveToPage(move); }
double FVZoomingBookView::lastZoomScale() const { return imageView_->lastZoomScale(); }

void FVZoomingBookView::setZoomTapTarget(std::function<void(ui::Point)> action) {
    if (!action) {
        imageView_->setSingleTapAction(nullptr);
        return;
    }
    // The picture keeps this action and the view shares ownership of the picture, so a strong
    // capture would keep both alive.
    std::weak_ptr<ui::View> weak = weak_from_this();
    imageView_->setSingleTapAction([weak, action = std::move(action)](FVZoomableImageView& picture, ui::Point at) {
        auto self = weak.lock();
        if (!self) return;
        // The picture covers the view; a point of it is one of the view.
        const ui::Point origin = picture.frame().origin;
        // With the picture at (10, 20), a tap at (5, 5) is reported as (15, 25).
        action({at.x + origin.x, at.y + origin.y});
    });
}
