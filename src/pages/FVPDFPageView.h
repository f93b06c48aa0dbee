#pragma once
// One page of a PDF book drawn into an image at the view's size (and the screen's scale).
// Main thread.
#include <limits>

#include "platform/ui/ImageView.h"

class FVPDFBookView;

class FVPDFPageView : public ui::ImageView {
public:
    FVPDFPageView(const ui::Rect& frame, FVPDFBookView* view);

    // 1-based; 0 for none. Any first setPage() draws.
    unsigned page() const { return page_; }
    // Draws when the number changes.
    void setPage(unsigned page);
    // Draws the page again at the view's size now (a page of 0 clears the image).
    void redraw();
    // The bounds size the image was drawn for.
    ui::Size drawnSize() const { return drawnSize_; }

private:
    FVPDFBookView* view_;  // the owner
    unsigned page_ = std::numeric_limits<unsigned>::max();
    ui::Size drawnSize_;
};
