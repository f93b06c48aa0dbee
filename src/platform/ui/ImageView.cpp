/*
 * Draws one image inside a view, placed by the view's content mode. The setters store the image or
 * the mode and ask for a redraw. When the view is snapshotted, snapshotContent has imageRect turn
 * image size, mode and bounds into a rectangle, then paints there: through cairo when the view's
 * own alpha has to be applied to the picture, otherwise by appending the image to the snapshot.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Renderer.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(const gfx::Image& image)
    : ImageView(Rect{0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())}) {
    image_ = image;
}

void ImageView::setImage(const gfx::Image& image) {
    image_ = image;
    setNeedsDisplay();
}

void ImageView::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

Size ImageView::sizeThatFits(const Size&) const {
    return {static_cast<double>(image_.width()), static_cast<double>(image_.height())};
}

// Works from sizes alone, so it needs no widget or image. The rectangle is relative to the bounds'
// top left corner, and its origin goes negative where the image overflows.
Rect ImageView::imageRect(ContentMode mode, const Size& img, const Size& b) {
    const double w = img.width, h = img.height;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return {0, 0, b.width, b.height};
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // An empty image has no aspect ratio; the divisions below would be by zero.
            if (w <= 0 || h <= 0) return {0, 0, 0, 0};
            const double sx = b.width / w, sy = b.height / h;
            const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            // A 200x100 image in 100x100 bounds has sx 0.5 and sy 1: fit takes 0.5 and gives
            // 100x50 at (0, 25), fill takes 1 and gives 200x100 at (-50, 0).
            return {(b.width - w * s) / 2, (b.height - h * s) / 2, w * s, h * s};
        }
        default: break;
    }
    // Unscaled: placed by the mode's edges, centred on the other axis.
    double x = (b.width - w) / 2, y = (b.height - h) / 2;
    switch (mode) {
        case ContentMode::Top: y = 0; break;
        case ContentMode::Bottom: y = b.height - h; break;
        case ContentMode::Left: x = 0; break;
        case ContentMode::Right: x = b.width - w; break;
        case ContentMode::TopLeft: x = 0, y = 0; break;
        case ContentMode::TopRight: x = b.width - w, y = 0; break;
        case ContentMode::BottomLeft: x = 0, y = b.height - h; break;
        case ContentMode::BottomRight: x = b.width - w, y = b.height - h; break;
        default: break;
    }
    return {x, y, w, h};
}

void ImageView::snapshotContent(GtkSnapshot* snapshot, const Rect& bounds) {
    if (!image_) return;
    const Rect r = imageRect(contentMode_, {double(image_.width()), double(image_.height())}, bounds.size);
    // Like any view, an image larger than the view spills over unless clipsToBounds is set.
    const double alpha = ownDrawingAlpha();
    if (alpha < 1.0) {
        // The cairo area is the image's rectangle, not the bounds, so the part that spills over is
        // painted too.
        const graphene_rect_t area = GRAPHENE_RECT_INIT(static_cast<float>(r.x()), static_cast<float>(r.y()),
                                                        static_cast<float>(r.width()), static_cast<float>(r.height()));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &area);
        image_.paint(cr, r.x(), r.y(), r.width(), r.height(), alpha);
        cairo_destroy(cr);
        return;
    }
    image_.appendToSnapshot(snapshot, r.x(), r.y(), r.width(), r.height(), !rendererDrawsDepth(widget()));
}

bool ImageView::drawsOwnAlpha() const {
    // Anything else drawn in the view overlaps the picture, and fading each by itself would let
    // one show through the other.
    return !gtk_widget_get_first_child(widget()) && !(backgroundColor() && !backgroundColor()->isClear()) &&
           !backgroundPattern() && !rendererDrawsDepth(widget());
}

}  // namespace ui
