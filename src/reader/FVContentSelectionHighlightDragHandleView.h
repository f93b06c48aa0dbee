#pragma once
// One of the two grips at the ends of a selection: a thin line with a dot at its top (the
// first handle) or at its bottom (the last handle).
#include "platform/gfx/Color.h"
#include "platform/ui/View.h"

class FVContentSelectionHighlightDragHandleView : public ui::View {
public:
    explicit FVContentSelectionHighlightDragHandleView(const ui::Rect& frame = {});

    const gfx::Color& handleColor() const { return color_; }
    void setHandleColor(const gfx::Color& color);
    bool firstHandle() const { return first_; }
    void setFirstHandle(bool first);

    void drawRect(cairo_t* cr, const ui::Rect& rect) override;

private:
    gfx::Color color_;
    bool first_ = false;
};
