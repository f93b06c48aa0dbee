/*
 * Shows a scaled picture of another view with one chosen point of it in the middle. snapshotView
 * fills a container with the picture, the container carries the scale as its transform, and
 * centerMagnification moves the container so that the chosen point stays in place. The setters act
 * on the container directly, so make(), which runs prepare(), has to come before them.
 */
#include "FVContentSelectionMagnifyingView.h"

#include <cmath>

#include "FVContentSelectionMagnifyingFrameView.h"
#include "platform/ui/CornerRadius.h"
#include "platform/ui/ImageView.h"

std::shared_ptr<FVContentSelectionMagnifyingView> FVContentSelectionMagnifyingView::make(const ui::Rect& frame) {
    auto view = std::make_shared<FVContentSelectionMagnifyingView>(frame);
    view->prepare();
    return view;
}

FVContentSelectionMagnifyingView::FVContentSelectionMagnifyingView(const ui::Rect& frame) : ui::View(frame) {
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    setBackgroundColor(gfx::Color::white());
}

void FVContentSelectionMagnifyingView::prepare() {
    container_ = std::make_shared<ui::View>();
    addSubview(container_);
    snapshotImageView_ = std::make_shared<ui::ImageView>();
    container_->addSubview(snapshotImageView_);
    frameView_ = std::make_shared<FVContentSelectionMagnifyingFrameView>(bounds());
    frameView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    addSubview(frameView_);
    // The default scale is applied by hand here, because setMagnification returns early for an
    // unchanged value.
    container_->setTransform(ui::AffineTransform::makeScale(magnification_, magnification_));
    setNeedsLayout();
}

void FVContentSelectionMagnifyingView::setMagnification(double magnification) {
    if (magnification == magnification_) return;
    magnification_ = magnification;
    container_->setTransform(ui::AffineTransform::makeScale(magnification, magnification));
    centerMagnification();
}

void FVContentSelectionMagnifyingView::setMagnificationCenter(ui::Point center) {
    magnificationCenter_ = center;
    centerMagnification();
}

void FVContentSelectionMagnifyingView::setMagnifyStyle(int style) {
    if (style == style_) return;
    style_ = style;
    setNeedsLayout();
}

const gfx::Image& FVContentSelectionMagnifyingView::viewSnapshot() const { return snapshotImageView_->image(); }

void FVContentSelectionMagnifyingView::snapshotView(ui::View* view) {
    if (view) {
        const ui::Size size = view->bounds().size;
        // The container takes the view's own size, so its other subviews can use the content's
        // coordinates and still line up with the picture.
        container_->setBounds({0, 0, size.width, size.height});
        snapshotImageView_->setFrame(container_->bounds());
        snapshotImageView_->setImage(view->snapshotImage());
    } else {
        container_->setBounds({});
        snapshotImageView_->setFrame({});
        snapshotImageView_->setImage({});
    }
    centerMagnification();
}

void FVContentSelectionMagnifyingView::centerMagnification() {
    const ui::Size b = bounds().size;
    const ui::Size s = container_->bounds().size;
    const double m = magnification_;
    const ui::Point c = magnificationCenter_;
    // The container scales about its centre. With bounds 120 wide, c.x = 100, m = 1.25 and a
    // picture 400 wide, the centre is 60 - 125 + 250 = 185, the left edge -65, and the chosen
    // point -65 + 125 = 60, the middle.
    container_->setCenter({std::floor(b.width * 0.5) - c.x * m + s.width * m * 0.5,
                           std::floor(b.height * 0.5) - c.y * m + s.height * m * 0.5});
}

void FVContentSelectionMagnifyingView::layoutSubviews() {
    // Half the width gives a circle for square bounds: 120 by 120 gets a radius of 60.
    ui::setCornerRadius(*this, style_ == 0 ? bounds().width() / 2 : kBarCornerRadius);
    frameView_->setFrame(bounds());
    frameView_->setNeedsDisplay();
    centerMagnification();
}
