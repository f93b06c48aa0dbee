/*
 * Turns touches into a range of selected items and shows that range in two highlight views, one
 * over the content and one inside the magnifier. A touch either grabs a drag handle at once or
 * starts a hold timer; from then on selectItemAtPoint maps the finger to an item through the
 * content layout, updates the first and last index and moves the magnifier. Lifting the finger
 * goes through endSelectMode, which brings the handles back and tells the delegate. The selection
 * mode decides what a touch means, and the two indices are either both FVBookNotFound or in
 * ascending order.
 */
#include "FVContentSelectionView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "FVBookTargetPosition.h"
#include "FVContentSelectionHighlightView.h"
#include "FVContentSelectionMagnifyingView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Window.h"

// The highlight views and the magnifier exist only after prepare(), and most methods use them
// without a check, so a view has to be made here and not with the constructor alone.
std::shared_ptr<FVContentSelectionView> FVContentSelectionView::make(const ui::Rect& frame) {
    auto view = std::make_shared<FVContentSelectionView>(frame);
    view->prepare();
    return view;
}

FVContentSelectionView::FVContentSelectionView(const ui::Rect& frame)
    : ui::View(frame), firstItemIdx_(FVBookNotFound), lastItemIdx_(FVBookNotFound) {
    setBackgroundColor(std::nullopt);
    feed_ = std::make_unique<ui::PointerTouchFeed>(*this, *this);
    // Whatever takes the selection off the screen (its panel closing) ends its gesture and
    // takes the loupe, which stands in the window, away at once.
    g_signal_connect(widget(), "unmap", G_CALLBACK(+[](GtkWidget*, FVContentSelectionView* self) {
                         core::guardCallback([&] { self->leftTheScreen(); });
                     }),
                     this);
}

FVContentSelectionView::~FVContentSelectionView() {
    // The unmap handler holds a bare pointer to this object, so it is cut off before the members
    // go and the widget is torn down.
    g_signal_handlers_disconnect_by_data(widget(), this);
    cancelTimer();
    // The magnifier stands in the window, not in this view: it must not stay behind.
    if (magnifyView_) magnifyView_->removeFromSuperview();
}

void FVContentSelectionView::prepare() {
    magnifyView_ = FVContentSelectionMagnifyingView::make();
    magnifyView_->setHidden(true);
    highlightView_ = FVContentSelectionHighlightView::make(bounds());
    highlightView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    addSubview(highlightView_);
    magnifyHighlightView_ = FVContentSelectionHighlightView::make(bounds());
    // This second highlight lies in the magnifier's scaled container, above the picture, so the
    // selection is drawn enlarged by the same transform. The picture itself can therefore stay the
    // same while the selection changes.
    magnifyView_->magnifyingContainer()->addSubview(magnifyHighlightView_);
    firstItemIdx_ = lastItemIdx_ = FVBookNotFound;
}

void FVContentSelectionView::setContentLayout(FVContentLayout* layout) {
    layout_ = layout;
    setNeedsLayout();
}

unsigned FVContentSelectionView::count() const { return layout_ ? layout_->itemCount() : 0; }

core::Range FVContentSelectionView::selectedItemRange() const {
    if (firstItemIdx_ == FVBookNotFound || lastItemIdx_ == FVBookNotFound) return {FVBookNotFound, 0};
    // Both ends are included: first 3 and last 5 give location 3 and length 3.
    return {static_cast<std::size_t>(firstItemIdx_), static_cast<std::size_t>(lastItemIdx_ - firstItemIdx_ + 1)};
}

// Setting a range from code also reports the end of a selection to the delegate, with no begin
// before it, and does so for a cleared selection too. The handles are shown straight away, since
// no finger is down on the selection.
void FVContentSelectionView::setSelectedItemRange(core::Range range) {
    const unsigned n = count();
    if (range.length > 0 && range.location < n) {
        firstItemIdx_ = static_cast<int>(range.location);
        // The end is cut at the last item before it is added up, so no length overflows.
        const std::size_t room = n - range.location;
        // With 10 items, location 8 and length 5 the room is 2, so the last index is 8 + 2 - 1 =
        // 9.
        lastItemIdx_ = static_cast<int>(range.location + std::min(range.length, room) - 1);
    } else {
        firstItemIdx_ = lastItemIdx_ = FVBookNotFound;
    }
    updateSelectionFrames(true);
    if (delegate_) delegate_->contentSelectionViewDidEndSelection(*this);
}

ui::Rect FVContentSelectionView::selectedItemRangeRect() const { return highlightView_->encompassingRect(); }

double FVContentSelectionView::magnification() const { return magnifyView_->magnification(); }

void FVContentSelectionView::setMagnification(double magnification) { magnifyView_->setMagnification(magnification); }

// Asks the layout for the frames even when nothing is selected, so a layout has to accept
// FVBookNotFound as an index. The magnifier's highlight copies from the main one and must come
// last, or it would show the previous selection.
void FVContentSelectionView::updateSelectionFrames(bool showHandles) {
    highlightView_->setFirstItemFrame(layout_ ? layout_->frameForItemAtIndex(firstItemIdx_) : ui::Rect{});
    highlightView_->setLastItemFrame(layout_ ? layout_->frameForItemAtIndex(lastItemIdx_) : ui::Rect{});
    highlightView_->setShowDragHandles(showHandles);
    magnifyHighlightView_->duplicateSelection(*highlightView_);
}

bool FVContentSelectionView::canPerformAction(ui::EditAction action, const void*) const {
    const unsigned n = count();
    switch (action) {
        case ui::EditAction::SelectAll:
            // Select All is withheld once the selection already runs from the first item to the
            // last.
            return n > 0 && !(firstItemIdx_ == 0 && lastItemIdx_ == static_cast<int>(n) - 1);
        case ui::EditAction::Copy:
            return firstItemIdx_ != FVBookNotFound && layout_ && layout_->canCopyItems();
    }
    return false;
}

void FVContentSelectionView::copy() {
    if (layout_) layout_->copyItemsInRange(selectedItemRange(), ui::Pasteboard::generalPasteboard());
}

void FVContentSelectionView::selectAll() {
    const unsigned n = count();
    if (n == 0) return;
    setSelectedItemRange({0, n});
}

void FVContentSelectionView::displayMenu() {
    if (!canPerformAction(ui::EditAction::SelectAll, nullptr) && !canPerformAction(ui::EditAction::Copy, nullptr))
        return;
    becomeFirstResponder();
    ui::Rect target = highlightView_->encompassingRect();
    // Without a selection there is no rectangle to point at, so the menu points at the content as
    // a whole.
    if (target.isEmpty() && layout_) target = layout_->contentFrame();
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setTargetRect(target, *this);
    menu.setMenuVisible(true, true);
}

// Hides the magnifier without the shrinking animation of endSelectMode. With the mode back at
// ModeNone, a touch that ends afterwards finds no gesture to finish, and the delegate hears
// nothing from either.
void FVContentSelectionView::leftTheScreen() {
    cancelTimer();
    selectMode_ = ModeNone;
    if (magnifyView_) magnifyView_->setHidden(true);
}

void FVContentSelectionView::cancelTimer() {
    if (touchDownTimer_) touchDownTimer_->invalidate();
    touchDownTimer_.reset();
}

// --- touches -----------------------------------------------------------------------------

void FVContentSelectionView::touchesBegan(const std::vector<ui::Touch>& touches) {
    cancelTimer();
    ui::MenuController::sharedMenuController().setMenuVisible(false, true);
    if (touches.empty()) return;
    const ui::Point p = touches.front().location;
    // A new touch during a running gesture only ends that gesture; it neither grabs a handle nor
    // starts a hold.
    if (selectMode_ != ModeNone) {
        endSelectMode();
        return;
    }
    // Zero means that no handle is under the finger, 1 is the handle of the first item, and other
    // values stand for the last. A handle needs no hold: the drag starts with the touch. The mode
    // has to be set before selectItemAtPoint, which does nothing in ModeNone.
    if (const int handle = highlightView_->dragHandleForPoint(p)) {
        selectMode_ = handle == 1 ? ModeFirstHandle : ModeLastHandle;
        selectItemAtPoint(p);
        if (delegate_) delegate_->contentSelectionViewDidBeginSelection(*this);
        return;
    }
    touchDownPoint_ = p;
    // The timer keeps only a weak pointer, so a pending hold does not keep the view alive and does
    // nothing once it is gone.
    std::weak_ptr<ui::View> weak = weak_from_this();
    touchDownTimer_ = core::Timer::scheduled(kHoldDuration, false, [weak](core::Timer&) {
        if (auto self = weak.lock()) static_cast<FVContentSelectionView*>(self.get())->selectTouchDownItem();
    });
}

// Runs when the hold time is up with the finger still in place. Dropping the timer makes
// isHoldPending false; the selection then uses the point stored at touch down, and later moves
// carry on in ModeHold.
void FVContentSelectionView::selectTouchDownItem() {
    touchDownTimer_.reset();
    selectMode_ = ModeHold;
    selectItemAtPoint(touchDownPoint_);
    if (delegate_) delegate_->contentSelectionViewDidBeginSelection(*this);
}

void FVContentSelectionView::touchesMoved(const std::vector<ui::Touch>& touches) {
    // A finger that moves before the hold is up is scrolling, not selecting.
    cancelTimer();
    // Before a hold has begun the mode is still ModeNone and this call returns at once, so the
    // moves of a scrolling finger select nothing.
    if (!touches.empty()) selectItemAtPoint(touches.front().location);
}

void FVContentSelectionView::touchesEnded(const std::vector<ui::Touch>&) {
    cancelTimer();
    endSelectMode();
}

// A broken grab (or a panel closing under the finger) ends the gesture as a lifted finger does,
// so the loupe never stays up.
void FVContentSelectionView::touchesCancelled(const std::vector<ui::Touch>& touches) { touchesEnded(touches); }

void FVContentSelectionView::endSelectMode() {
    if (selectMode_ == ModeNone) return;
    // The mode is cleared before the animation starts and the delegate is called, so the
    // completion below can tell a new gesture from this one, and a second call reports no second
    // end.
    selectMode_ = ModeNone;
    highlightView_->setShowDragHandles(true);
    magnifyHighlightView_->duplicateSelection(*highlightView_);
    if (!magnifyView_->isHidden()) {
        auto magnifier = magnifyView_;
        const ui::AffineTransform shrunk = minimizedMagnifyViewTransform();
        std::weak_ptr<ui::View> weak = weak_from_this();
        // The magnifier is captured by shared pointer and this view weakly: the animation can
        // finish after the view has gone, and the magnifier is then still hidden.
        ui::View::animate(kMagnifierAnimationDuration, [magnifier, shrunk] { magnifier->setTransform(shrunk); },
                          [magnifier, weak](bool) {
                              auto self = weak.lock();
                              // Grown again by a new gesture meanwhile: it stays.
                              if (self && static_cast<FVContentSelectionView*>(self.get())->selectMode_ != ModeNone)
                                  return;
                              magnifier->setHidden(true);
                          });
    }
    if (delegate_) delegate_->contentSelectionViewDidEndSelection(*this);
}

// --- selecting ---------------------------------------------------------------------------

void FVContentSelectionView::selectItemAtPoint(ui::Point p) {
    if (selectMode_ == ModeNone || !layout_) return;
    // The picture is taken at the first selection that needs it and then reused, so moving the
    // finger does not draw the content again.
    if (!magnifyView_->viewSnapshot()) magnifyView_->snapshotView(layout_->contentView());
    // What the loupe magnifies: the point under the finger while a hold selects, the word a
    // handle holds while it is dragged (whole and in the middle, not the handle's edge of it).
    ui::Point centre = p;
    ui::Size d;
    if (selectMode_ == ModeHold) {
        const int index = layout_->indexOfItemAtPoint(p, false);
        // Both ends are compared, so a hold also collapses a longer selection: with items 3 to 5
        // selected and the finger on 3, the last index differs and the selection becomes item 3
        // alone. A point that gives FVBookNotFound clears it.
        if (index != firstItemIdx_ || index != lastItemIdx_) {
            firstItemIdx_ = lastItemIdx_ = index;
            updateSelectionFrames(false);
        }
        highlightView_->setShowDragHandles(false);
        magnifyHighlightView_->duplicateSelection(*highlightView_);
    } else if (selectMode_ == ModeFirstHandle) {
        d = highlightView_->offsetForDragHandle(1);
        const ui::Rect last = layout_->frameForItemAtIndex(lastItemIdx_);
        // Taking off the handle's offset turns the finger's place into a place in the text. The
        // probe is kept no lower than the middle of the last item: with that middle at 200, a
        // finger at 260 and an offset of 10, it uses 200 instead of 250.
        const ui::Point probe{p.x - d.width, std::min(p.y - d.height, last.midY())};
        int index = layout_->indexOfItemAtPoint(probe, true);
        if (index != FVBookNotFound) {
            // The first item may meet the last but not pass it: with the last at 8, a found index
            // of 11 becomes 8. One item always stays selected while a handle is dragged.
            index = std::min(index, lastItemIdx_);
            if (index != firstItemIdx_) {
                firstItemIdx_ = index;
                updateSelectionFrames(highlightView_->showDragHandles());
            }
        }
        const ui::Rect held = layout_->frameForItemAtIndex(firstItemIdx_);
        centre = {held.midX(), held.midY()};
    } else {
        d = highlightView_->offsetForDragHandle(2);
        const ui::Rect first = layout_->frameForItemAtIndex(firstItemIdx_);
        // The mirror of the first handle: the probe is kept no higher than the middle of the first
        // item, and the index no smaller than the first.
        const ui::Point probe{p.x - d.width, std::max(p.y - d.height, first.midY())};
        int index = layout_->indexOfItemAtPoint(probe, true);
        if (index != FVBookNotFound) {
            index = std::max(index, firstItemIdx_);
            if (index != lastItemIdx_) {
                lastItemIdx_ = index;
                updateSelectionFrames(highlightView_->showDragHandles());
            }
        }
        const ui::Rect held = layout_->frameForItemAtIndex(lastItemIdx_);
        centre = {held.midX(), held.midY()};
    }
    // At a magnification of 1 or less the loupe would enlarge nothing, so selecting goes on
    // without it.
    if (magnification() > 1.0) placeMagnifier(centre);
}

void FVContentSelectionView::placeMagnifier(ui::Point centre) {
    ui::Window* win = window();
    if (!win) return;
    const ui::Point origin = ui::PopoverController::rectInWindow(*this, {}).origin;
    // The round loupe for holds and handles alike, above what it magnifies.
    magnifyView_->setMagnifyStyle(0);
    magnifyView_->setBounds({0, 0, kLoupeSize.width, kLoupeSize.height});
    // The centre is turned from this view's coordinates into the window's. With a rise of 80 and a
    // loupe 120 high, its lower edge stands 80 - 60 = 20 above the magnified point.
    magnifyView_->setCenter({origin.x + centre.x, origin.y + centre.y - kLoupeRise});
    // The same point now picks the spot in the picture, so the layout's content view has to share
    // this view's coordinates.
    magnifyView_->setMagnificationCenter(centre);
    magnifyView_->layoutIfNeeded();
    const ui::AffineTransform upright = magnifyViewIdentityTransform();
    if (magnifyView_->isHidden()) {
        // On top of the window each time it appears: views added since the last gesture (the
        // edit menu, another popover) must not cover it.
        if (magnifyView_->superview().get() != win)
            win->addSubview(magnifyView_);
        else
            win->bringSubviewToFront(magnifyView_.get());
        magnifyView_->setHidden(false);
        // Set before the animation, so that the loupe grows from its small form. A loupe already
        // on screen gets the upright transform directly and just follows the finger.
        magnifyView_->setTransform(minimizedMagnifyViewTransform());
        auto magnifier = magnifyView_;
        ui::View::animate(kMagnifierAnimationDuration, [magnifier, upright] { magnifier->setTransform(upright); });
    } else {
        magnifyView_->setTransform(upright);
    }
}

ui::AffineTransform FVContentSelectionView::magnifyViewIdentityTransform() const {
    switch (delegate_ ? delegate_->contentOrientation() : 1) {
        case 3: return ui::AffineTransform::makeRotation(M_PI / 2);
        case 4: return ui::AffineTransform::makeRotation(-M_PI / 2);
        case 2: return ui::AffineTransform::makeRotation(M_PI);
        default: return ui::AffineTransform::identity();
    }
}

// Depends on the magnifier's bounds, which placeMagnifier sets before asking. For a height of 120
// the shift is 60 + 10 = 70. The scale stays above zero, which keeps the transform invertible.
ui::AffineTransform FVContentSelectionView::minimizedMagnifyViewTransform() const {
    const double h = magnifyView_->bounds().height();
    return magnifyViewIdentityTransform()
        .concat(ui::AffineTransform::makeScale(0.01, 0.01))
        .concat(ui::AffineTransform::makeTranslation(0, std::floor(h * 0.5) + 10));
}

// The indices outlive a change of layout but the frames do not, so they are read again here. Both
// highlights get this view's bounds, the content frame and the reading direction, which keeps the
// magnified one in step with the main one. Whether the handles show is left as it is.
void FVContentSelectionView::layoutSubviews() {
    const ui::Rect content = layout_ ? layout_->contentFrame() : ui::Rect{};
    const bool ltr = layout_ ? layout_->leftToRight() : true;
    for (auto* h : {highlightView_.get(), magnifyHighlightView_.get()}) {
        h->setFrame(bounds());
        h->setContentFrame(content);
        h->setLeftToRight(ltr);
    }
    highlightView_->setFirstItemFrame(layout_ ? layout_->frameForItemAtIndex(firstItemIdx_) : ui::Rect{});
    highlightView_->setLastItemFrame(layout_ ? layout_->frameForItemAtIndex(lastItemIdx_) : ui::Rect{});
    magnifyHighlightView_->duplicateSelection(*highlightView_);
}
