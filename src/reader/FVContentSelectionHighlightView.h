#pragma once
// Draws a selection of laid-out items: up to three translucent rectangles (the first line from
// the first item to the content's end edge, the full lines between, the last line up to the
// last item) and a drag handle at each end.
#include <memory>

#include "platform/gfx/Color.h"
#include "platform/ui/View.h"

class FVContentSelectionHighlightDragHandleView;

class FVContentSelectionHighlightView : public ui::View {
public:
    static constexpr gfx::Color kDefaultHighlightColor{0.26, 0.42, 0.95, 1.0};
    static constexpr double kRectAlpha = 0.2;
    static constexpr double kHandleWidth = 10.0;
    // How near a point must come to a handle's grip to take it.
    static constexpr double kGripDistance = 25.0;

    // Views are made through make (their parts are subviews).
    static std::shared_ptr<FVContentSelectionHighlightView> make(const ui::Rect& frame = {});
    explicit FVContentSelectionHighlightView(const ui::Rect& frame = {});

    const ui::Rect& contentFrame() const { return contentFrame_; }
    void setContentFrame(const ui::Rect& frame);
    const ui::Rect& firstItemFrame() const { return firstItemFrame_; }
    void setFirstItemFrame(const ui::Rect& frame);
    const ui::Rect& lastItemFrame() const { return lastItemFrame_; }
    void setLastItemFrame(const ui::Rect& frame);
    bool leftToRight() const { return leftToRight_; }
    void setLeftToRight(bool leftToRight);
    const gfx::Color& highlightColor() const { return highlightColor_; }
    void setHighlightColor(const gfx::Color& color);
    bool showDragHandles() const { return dragHandles_; }
    void setShowDragHandles(bool show);

    // The rectangle around the whole selection; empty without one.
    ui::Rect encompassingRect() const;
    // 0 none, 1 the first handle, 2 the last handle.
    int dragHandleForPoint(ui::Point point) const;
    // How far the finger on a handle stands from the middle of its item.
    ui::Size offsetForDragHandle(int handle) const;
    static double distanceFromPointToPoint(ui::Point a, ui::Point b);
    // Becomes a copy of the source's selection, laid out as the source is.
    void duplicateSelection(FVContentSelectionHighlightView& source);
    // Lays out, then reports the three rectangles and the two handles.
    void getRect1Frame(ui::Rect& rect1, ui::Rect& rect2, ui::Rect& rect3, ui::Rect& firstHandle,
                       bool& firstHandleHidden, ui::Rect& lastHandle, bool& lastHandleHidden);
    void updateLayout();
    bool isLayoutOK() const { return layoutOK_; }

    void layoutSubviews() override;

private:
    void prepare();
    void changed();

    ui::Rect contentFrame_;
    ui::Rect firstItemFrame_;
    ui::Rect lastItemFrame_;
    bool leftToRight_ = true;
    gfx::Color highlightColor_ = kDefaultHighlightColor;
    bool dragHandles_ = false;
    std::shared_ptr<ui::View> rect1_, rect2_, rect3_;
    std::shared_ptr<FVContentSelectionHighlightDragHandleView> firstHandle_, lastHandle_;
    bool layoutOK_ = false;
};
