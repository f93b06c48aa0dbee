#pragma once
// Draws the laid-out words of its text view; only the part that shows in the scroll view is
// drawn, so a long passage costs no more than a screenful.
#include "platform/ui/View.h"

class FVTextView;

class FVTextDrawingView : public ui::View {
public:
    explicit FVTextDrawingView(FVTextView& textView, const ui::Rect& frame = {});
    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

protected:
    void snapshotContent(GtkSnapshot* snapshot, const ui::Rect& bounds) override;

private:
    FVTextView& textView_;
};
