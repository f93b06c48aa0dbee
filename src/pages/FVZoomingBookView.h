#pragma once
// A page view that zooms itself through a zoomable picture of its page (PDF pages, comic and
// other picture pages): the page view interface's zoom members, answered by that picture. The
// picture keeps the zoom's whole state (scale, range, the page a zoom's end asks for, the scale
// it ended at); the view holding it makes it and decides when it shows.
#include <memory>

#include "FVBookView.h"

class FVZoomableImageView;

class FVZoomingBookView : public FVBookView {
public:
    using FVBookView::FVBookView;

    void setZoomScale(double scale, bool animated = false) override;
    double zoomScale() const override;
    double restingZoomScale() const override;
    void setMinimumZoomScale(double scale) override;
    double minimumZoomScale() const override;
    void setMaximumZoomScale(double scale) override;
    double maximumZoomScale() const override;
    // What the zoom's end hands on, read from the picture.
    int moveToPage() const override;
    void setMoveToPage(int move) override;
    double lastZoomScale() const override;
    void setZoomTapTarget(std::function<void(ui::Point)> action) override;

    FVZoomableImageView& imageView() const { return *imageView_; }

protected:
    // Told after a new minimum or maximum: a view whose picture is always shown applies the
    // range to it at once.
    virtual void zoomRangeChanged() {}

    std::shared_ptr<FVZoomableImageView> imageView_;
};
