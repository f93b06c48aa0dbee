#pragma once
// The rim and the shine of the magnifier, over its picture: round for the loupe, a rounded
// rectangle for the bar (told apart by the magnifier's corner radius).
#include "platform/ui/View.h"

class FVContentSelectionMagnifyingFrameView : public ui::View {
public:
    explicit FVContentSelectionMagnifyingFrameView(const ui::Rect& frame = {});
    void drawRect(cairo_t* cr, const ui::Rect& rect) override;
};
