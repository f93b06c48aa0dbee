/*
 * Keeps one page as the view's image: a changed page number leads to a redraw, in which the owning
 * book view paints into a bitmap sized from the bounds.
 */
#include "FVPDFPageView.h"

#include <gtk/gtk.h>

#include <cmath>

#include "FVPDFBookView.h"
#include "platform/gfx/BitmapContext.h"

FVPDFPageView::FVPDFPageView(const ui::Rect& frame, FVPDFBookView* view) : ui::ImageView(frame), view_(view) {}

void FVPDFPageView::setPage(unsigned page) {
    if (page == page_) return;
    page_ = page;
    redraw();
}

void FVPDFPageView::redraw() {
    const ui::Size size = bounds().size;
    drawnSize_ = size;
    if (page_ == 0 || size.width < 1 || size.height < 1 || !view_) {
        setImage({});
        return;
    }
    // Sharp on a high-density screen: drawn at the screen's pixels.
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget()));
    // Rounding up keeps a fractional last row or column: a width of 100.5 at scale 1 gets 101
    // pixels.
    gfx::BitmapContext context(static_cast<int>(std::ceil(size.width * scale)),
                               static_cast<int>(std::ceil(size.height * scale)));
    context.scale(scale, scale);
    view_->drawPage(context, page_, ui::Rect(0, 0, size.width, size.height));
    setImage(context.takeImage());
}
