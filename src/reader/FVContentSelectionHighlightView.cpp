/*
 * Turns the frames of a selection's first and last items into up to three rectangles and two
 * handles, all subviews. The setters only store a value and mark the layout stale through changed;
 * updateLayout does the geometry later, from layoutSubviews or when getRect1Frame needs it at
 * once. Hit testing and encompassingRect work from the stored item frames and so do not wait for a
 * layout. The parts are created in prepare, so a view has to come from make before its layout is
 * read or copied.
 */
#include "FVContentSelectionHighlightView.h"

#include <algorithm>
#include <cmath>

#include "FVContentSelectionHighlightDragHandleView.h"

std::shared_ptr<FVContentSelectionHighlightView> FVContentSelectionHighlightView::make(const ui::Rect& frame) {
    auto view = std::make_shared<FVContentSelectionHighlightView>(frame);
    view->prepare();
    return view;
}

FVContentSelectionHighlightView::FVContentSelectionHighlightView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(std::nullopt);
    // The selection view under it follows the finger.
    setUserInteractionEnabled(false);
}

void FVContentSelectionHighlightView::prepare() {
    // The rectangles are added before the handles, so the handles lie on top of them.
    for (auto* rect : {&rect1_, &rect2_, &rect3_}) {
        *rect = std::make_shared<ui::View>();
        addSubview(*rect);
    }
    firstHandle_ = std::make_shared<FVContentSelectionHighlightDragHandleView>();
    firstHandle_->setFirstHandle(true);
    lastHandle_ = std::make_shared<FVContentSelectionHighlightDragHandleView>();
    addSubview(firstHandle_);
    addSubview(lastHandle_);
    // Applies the stored colour to the parts just created, so it has to follow their creation.
    setHighlightColor(highlightColor_);
    firstHandle_->setHidden(true);
    lastHandle_->setHidden(true);
}

void FVContentSelectionHighlightView::changed() {
    // updateLayout returns early while this flag is set, so a layout request alone would change
    // nothing.
    layoutOK_ = false;
    setNeedsLayout();
}

void FVContentSelectionHighlightView::setContentFrame(const ui::Rect& frame) {
    if (frame == contentFrame_) return;
    contentFrame_ = frame;
    changed();
}

void FVContentSelectionHighlightView::setFirstItemFrame(const ui::Rect& frame) {
    if (frame == firstItemFrame_) return;
    firstItemFrame_ = frame;
    changed();
}

void FVContentSelectionHighlightView::setLastItemFrame(const ui::Rect& frame) {
    if (frame == lastItemFrame_) return;
    lastItemFrame_ = frame;
    changed();
}

void FVContentSelectionHighlightView::setLeftToRight(bool leftToRight) {
    if (leftToRight == leftToRight_) return;
    leftToRight_ = leftToRight;
    changed();
}

void FVContentSelectionHighlightView::setHighlightColor(const gfx::Color& color) {
    highlightColor_ = color;
    gfx::Color fill = color;
    // The rectangles take kRectAlpha whatever alpha was passed in, while the handles get the
    // colour unchanged. The null checks allow a call before prepare has made the parts.
    fill.alpha = kRectAlpha;
    for (auto* rect : {&rect1_, &rect2_, &rect3_})
        if (*rect) (*rect)->setBackgroundColor(fill);
    if (firstHandle_) firstHandle_->setHandleColor(color);
    if (lastHandle_) lastHandle_->setHandleColor(color);
}

void FVContentSelectionHighlightView::setShowDragHandles(bool show) {
    if (show == dragHandles_) return;
    dragHandles_ = show;
    changed();
}

ui::Rect FVContentSelectionHighlightView::encompassingRect() const {
    const ui::Rect& f = firstItemFrame_;
    const ui::Rect& l = lastItemFrame_;
    if (f.isEmpty() || l.isEmpty()) return {};
    // Equal tops mean one line, and the result spans just the two items. Otherwise it takes the
    // full content width, even where the first and last lines are only partly selected: content
    // from x 20 to 320 with lines from y 40 to 120 gives {20, 40, 300, 80}.
    if (f.minY() == l.minY()) {
        const double x = std::min(f.minX(), l.minX());
        return {x, f.minY(), std::max(f.maxX(), l.maxX()) - x, l.maxY() - f.minY()};
    }
    const ui::Rect content = contentFrame_.isEmpty() ? bounds() : contentFrame_;
    return {content.minX(), f.minY(), content.width(), l.maxY() - f.minY()};
}

double FVContentSelectionHighlightView::distanceFromPointToPoint(ui::Point a, ui::Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

int FVContentSelectionHighlightView::dragHandleForPoint(ui::Point point) const {
    const ui::Rect& f = firstItemFrame_;
    const ui::Rect& l = lastItemFrame_;
    if (!dragHandles_ || f.isEmpty() || l.isEmpty()) return 0;
    // Each grip point is the middle of the handle's dot, 5 above the first item or 5 below the
    // last, at the outer edge for the reading direction.
    const ui::Point firstGrip{leftToRight_ ? f.minX() : f.maxX(), f.minY() - 5};
    const ui::Point lastGrip{leftToRight_ ? l.maxX() : l.minX(), l.maxY() + 5};
    // The first handle wins when both are in reach. For a single item {100, 40, 10, 20} the grips
    // are (100, 35) and (110, 65), and the point (105, 50) is about 15.8 from each, so the answer
    // is 1.
    if (distanceFromPointToPoint(point, firstGrip) <= kGripDistance) return 1;
    if (distanceFromPointToPoint(point, lastGrip) <= kGripDistance) return 2;
    return 0;
}

ui::Size FVContentSelectionHighlightView::offsetForDragHandle(int handle) const {
    if (!dragHandles_) return {0, 0};
    // Half the item's height plus 5 leads from its middle to the middle of the dot: an item 20
    // high gives -15 here and 15 for the last handle.
    if (handle == 1) return {0, -0.5 * firstItemFrame_.height() - 5};
    if (handle == 2) return {0, 0.5 * lastItemFrame_.height() + 5};
    return {0, 0};
}

void FVContentSelectionHighlightView::updateLayout() {
    if (layoutOK_ || !rect1_) return;
    const ui::Rect content = contentFrame_.isEmpty() ? bounds() : contentFrame_;
    const ui::Rect& f = firstItemFrame_;
    const ui::Rect& l = lastItemFrame_;
    ui::Rect r1, r2, r3;
    // On one line a single rectangle covers both items in either order, and the other two stay
    // empty and are hidden.
    if (f.minY() == l.minY()) {
        const double x = std::min(f.minX(), l.minX());
        r1 = {x, f.minY(), std::max(f.maxX(), l.maxX()) - x, f.height()};
    } else {
        // Worked example, left to right, content x from 20 to 320, first item {100, 40, 60, 20},
        // last item {50, 100, 40, 20}: r1 is {100, 40, 220, 20}, r2 is {20, 60, 300, 40} and r3 is
        // {20, 100, 70, 20}.
        r1 = leftToRight_ ? ui::Rect{f.minX(), f.minY(), content.maxX() - f.minX(), f.height()}
                          : ui::Rect{content.minX(), f.minY(), f.maxX() - content.minX(), f.height()};
        // The middle rectangle appears only if the gap could hold a line as high as the lower of
        // the two items. A smaller gap is line spacing, which r3 takes in by starting at the
        // bottom of r1: with the last item at y 64 instead, r3 is {20, 60, 70, 24}.
        if (l.minY() - f.maxY() >= std::min(f.height(), l.height()))
            r2 = {content.minX(), r1.maxY(), content.width(), l.minY() - r1.maxY()};
        const double top = r2.isEmpty() ? r1.maxY() : r2.maxY();
        r3 = leftToRight_ ? ui::Rect{content.minX(), top, l.maxX() - content.minX(), l.maxY() - top}
                          : ui::Rect{l.minX(), top, content.maxX() - l.minX(), l.maxY() - top};
    }
    rect1_->setFrame(r1);
    rect2_->setFrame(r2);
    rect3_->setFrame(r3);
    rect1_->setHidden(r1.isEmpty());
    rect2_->setHidden(r2.isEmpty());
    rect3_->setHidden(r3.isEmpty());

    const bool handles = dragHandles_ && !f.isEmpty() && !l.isEmpty();
    firstHandle_->setHidden(!handles);
    lastHandle_->setHidden(!handles);
    if (handles) {
        // The handle is centred on the item's edge and reaches 10 beyond it for the dot. In the
        // example above the first handle is {95, 30, 10, 30} and the last {85, 100, 10, 30}.
        const ui::Rect firstFrame{leftToRight_ ? std::floor(f.minX() - 5) : f.maxX() - 5, f.minY() - 10, kHandleWidth,
                                  f.height() + 10};
        const ui::Rect lastFrame{leftToRight_ ? std::floor(l.maxX() - 5) : l.minX() - 5, l.minY(), kHandleWidth,
                                 l.height() + 10};
        // The picture depends on the size and not the place, so a handle that only moves is not
        // redrawn. The sizes have to be compared before setFrame replaces the old ones.
        if (!(firstHandle_->frame().size == firstFrame.size)) firstHandle_->setNeedsDisplay();
        if (!(lastHandle_->frame().size == lastFrame.size)) lastHandle_->setNeedsDisplay();
        firstHandle_->setFrame(firstFrame);
        lastHandle_->setFrame(lastFrame);
    }
    layoutOK_ = true;
}

void FVContentSelectionHighlightView::layoutSubviews() { updateLayout(); }

void FVContentSelectionHighlightView::getRect1Frame(ui::Rect& rect1, ui::Rect& rect2, ui::Rect& rect3,
                                                    ui::Rect& firstHandle, bool& firstHandleHidden,
                                                    ui::Rect& lastHandle, bool& lastHandleHidden) {
    // Brings a stale layout up to date first, so the caller does not get frames from before the
    // last change.
    updateLayout();
    rect1 = rect1_->isHidden() ? ui::Rect{} : rect1_->frame();
    rect2 = rect2_->isHidden() ? ui::Rect{} : rect2_->frame();
    rect3 = rect3_->isHidden() ? ui::Rect{} : rect3_->frame();
    // Handle frames are reported even when hidden and may then be old, so the caller has to look
    // at the flags. A hidden rectangle is reported as empty instead.
    firstHandle = firstHandle_->frame();
    firstHandleHidden = firstHandle_->isHidden();
    lastHandle = lastHandle_->frame();
    lastHandleHidden = lastHandle_->isHidden();
}

void FVContentSelectionHighlightView::duplicateSelection(FVContentSelectionHighlightView& source) {
    // The fields are copied too, so that hit testing and encompassingRect answer as the source
    // does. The highlight colour is not copied. A later setter call that changes a value makes
    // this view lay itself out from these fields again.
    dragHandles_ = source.dragHandles_;
    firstItemFrame_ = source.firstItemFrame_;
    lastItemFrame_ = source.lastItemFrame_;
    contentFrame_ = source.contentFrame_;
    leftToRight_ = source.leftToRight_;
    ui::Rect r1, r2, r3, fh, lh;
    bool fhHidden = true, lhHidden = true;
    source.getRect1Frame(r1, r2, r3, fh, fhHidden, lh, lhHidden);
    rect1_->setFrame(r1);
    rect2_->setFrame(r2);
    rect3_->setFrame(r3);
    rect1_->setHidden(r1.isEmpty());
    rect2_->setHidden(r2.isEmpty());
    rect3_->setHidden(r3.isEmpty());
    if (!(firstHandle_->frame().size == fh.size)) firstHandle_->setNeedsDisplay();
    if (!(lastHandle_->frame().size == lh.size)) lastHandle_->setNeedsDisplay();
    firstHandle_->setFrame(fh);
    lastHandle_->setFrame(lh);
    firstHandle_->setHidden(fhHidden);
    lastHandle_->setHidden(lhHidden);
    // The copy follows its source, not its own layout.
    layoutOK_ = true;
}
