/*
 * Keeps an image and the layer that shows it in step. Both a new image and a relayout end in
 * updateContentFrame, which asks contentFrame for the place and moves the layer there. The
 * transaction scope opened around that call decides whether the change is animated. Drawing only
 * passes the snapshot on to the layer.
 */
#include "FVScalingImageView.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/anim/Transaction.h"

FVScalingImageView::FVScalingImageView(const ui::Rect& frame, const gfx::Image& image)
    : ui::View(frame), layer_(anim::Layer::make()) {
    setUserInteractionEnabled(false);
    layer_->setHost(widget());
    setImage(image, false);
}

FVScalingImageView::FVScalingImageView(const gfx::Image& image)
    : FVScalingImageView(ui::Rect{0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())},
                         image) {}

// Takes back the widget given to the layer in the constructor; the layer is shared and must not
// keep a host that is going away.
FVScalingImageView::~FVScalingImageView() { layer_->setHost(nullptr); }

void FVScalingImageView::setImage(const gfx::Image& image, bool animated) {
    image_ = image;
    // Opened before the contents and the frame change, so that both follow the same choice; true
    // turns animation off.
    anim::Transaction::Scope transaction(!animated);
    layer_->setContents(image);
    updateContentFrame();
}

ui::Rect FVScalingImageView::contentFrame(const ui::Size& img, const ui::Size& b) {
    if (img.width <= 0 || img.height <= 0) return {};
    if (img.width <= b.width && img.height <= b.height)
        return {std::floor((b.width - img.width) / 2), std::floor((b.height - img.height) / 2), img.width, img.height};
    // An image relatively wider than the bounds is limited by width: 400 by 200 in 200 by 200
    // gives {0, 50, 200, 100}. The height test comes first to keep a zero height out of the
    // division.
    if (b.height <= 0 || img.width / img.height > b.width / b.height) {
        const double h = b.width * img.height / img.width;
        return {0, std::floor((b.height - h) / 2), b.width, h};
    }
    // Otherwise the height limits: 200 by 400 in 200 by 200 gives {50, 0, 100, 200}.
    const double w = b.height * img.width / img.height;
    return {std::floor((b.width - w) / 2), 0, w, b.height};
}

void FVScalingImageView::updateContentFrame() {
    // A relayout follows the view at once; only an animated image change moves the layer softly.
    const ui::Rect r =
        contentFrame({static_cast<double>(image_.width()), static_cast<double>(image_.height())}, bounds().size);
    // Without an image the layer shrinks to an empty frame.
    layer_->setFrame(image_ ? r : ui::Rect{});
}

void FVScalingImageView::layoutSubviews() {
    anim::Transaction::Scope transaction(true);
    updateContentFrame();
}

void FVScalingImageView::snapshotContent(GtkSnapshot* snapshot, const ui::Rect& bounds) {
    gtk_snapshot_save(snapshot);
    // Shifts by the negative origin, so that the layer, placed from 0,0, lines up with bounds that
    // start elsewhere.
    graphene_point_t shift = GRAPHENE_POINT_INIT(static_cast<float>(-bounds.x()), static_cast<float>(-bounds.y()));
    gtk_snapshot_translate(snapshot, &shift);
    layer_->snapshot(snapshot);
    gtk_snapshot_restore(snapshot);
}
