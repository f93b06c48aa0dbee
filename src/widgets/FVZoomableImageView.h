#pragma once
// One picture in a zooming scroll view over a gesture view. A double tap zooms in around the
// tapped point or, when zoomed in, zooms out and suggests a page move by the third of the view
// it hit; dragging the picture more than 7% of the width past an edge suggests the previous or
// next page and zooms out. When a zoom-out comes to rest at about zoom 1, the zoom-complete
// action runs; it reads moveToPage and lastZoomScale to decide whether to turn the page.
#include <functional>
#include <memory>

#include "FVGestureView.h"
#include "platform/core/MainLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

class FVZoomableImageView : public ui::View, public ui::ScrollViewDelegate, public FVGestureViewDelegate {
public:
    // How far past an edge (a share of the view's width) a drag must pull to suggest a page move.
    static constexpr double kEdgeShare = 0.07;
    static constexpr double kOriginAnimationDuration = 0.2;
    // A zoom that comes to rest this near 1 is no zoom.
    static bool isAboutOne(double scale) { return scale > 0.95 && scale < 1.05; }

    explicit FVZoomableImageView(const ui::Rect& frame = {});
    ~FVZoomableImageView() override;

    // Relative to the aspect-fit size: 1.0 and 2.0 by default.
    double minimumZoomScale = 1.0;
    double maximumZoomScale = 2.0;

    double lastZoomScale() const { return lastZoomScale_; }
    // -1 previous page, 1 next page, 0 none.
    int moveToPage() const { return moveToPage_; }
    void setMoveToPage(int move) { moveToPage_ = move; }
    void setZoomCompleteAction(std::function<void(FVZoomableImageView&)> action) { zoomComplete_ = std::move(action); }
    // Told at the end of every zoom (a pinch, a series of Ctrl+scroll steps), whatever its scale.
    void setZoomEndAction(std::function<void(FVZoomableImageView&)> action) { zoomEnd_ = std::move(action); }
    // A click that is no part of a double click nor of a drag, at its point in this view's own
    // coordinates; told once the double click's time has passed. Empty: clicks do nothing.
    void setSingleTapAction(std::function<void(FVZoomableImageView&, ui::Point)> action);

    const gfx::Image& image() const { return imageView_->image(); }
    void setImage(const gfx::Image& image);
    ui::ContentMode contentMode() const { return imageView_->contentMode(); }
    void setContentMode(ui::ContentMode mode) { imageView_->setContentMode(mode); }
    double zoomScale() const { return scrollView_->zoomScale(); }
    // Where a running zoom animation will leave the zoom.
    double restingZoomScale() const { return scrollView_->restingZoomScale(); }
    void setZoomScale(double scale) { setZoomScale(scale, false); }
    void setZoomScale(double scale, bool animated);
    ui::Size contentSize() const { return scrollView_->contentSize(); }
    void setContentSize(const ui::Size& size) { scrollView_->setContentSize(size); }
    double topMargin() const;
    void setTopMargin(double margin);
    double bottomMargin() const;
    void setBottomMargin(double margin);

    void updateZoomRange();

    ui::ScrollView& scrollView() { return *scrollView_; }
    FVGestureView& contentView() { return *contentView_; }
    ui::ImageView& imageView() { return *imageView_; }

    // Scroll view delegate.
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return contentView_.get(); }
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View* view, double scale) override;
    // Gesture view delegate: only the double tap.
    unsigned answeredGestureCalls() const override { return FVGestureViewDelegate::DidDoubleTapAtPoint; }
    void gestureViewDidDoubleTapAtPoint(FVGestureView&, ui::Point point) override;

private:
    void setMargins(double top, double bottom);
    void zoomOut();
    void installClicks();
    void clicked(int presses, ui::Point at);

    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<FVGestureView> contentView_;
    std::shared_ptr<ui::ImageView> imageView_;
    double lastZoomScale_ = 1.0;
    int moveToPage_ = 0;
    int pageMove_ = 0;
    std::function<void(FVZoomableImageView&)> zoomComplete_;
    std::function<void(FVZoomableImageView&)> zoomEnd_;
    std::function<void(FVZoomableImageView&, ui::Point)> singleTap_;
    std::shared_ptr<core::Timer> singleTapTimer_;
};
