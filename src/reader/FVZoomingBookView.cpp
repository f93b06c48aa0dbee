/*
 * Passes zoom scale, zoom limits and the page move straight to imageView_, which holds the values;
 * nothing is cached here, so every getter shows the image view's present state.
 */
#include "FVZoomingBookView.h"

#include "FVZoomableImageView.h"

void FVZoomingBookView::setZoomScale(double scale, bool animated) { imageView_->setZoomScale(scale, animated); }
double FVZoomingBookView::zoomScale() const { return imageView_->zoomScale(); }

// The new limit is stored before zoomRangeChanged() runs, so that call already finds it.
void FVZoomingBookView::setMinimumZoomScale(double scale) {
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
