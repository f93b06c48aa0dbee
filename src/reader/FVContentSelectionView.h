#pragma once
// Word selection with a finger over laid-out items. A touch held still for half a second
// selects the item under it and shows a round loupe above the finger; the handles at both
// ends of a selection stretch it while the loupe shows the word the dragged handle holds. The selection is
// drawn by a highlight view over this view; the edit menu offers Copy and Select All.
// Items and their frames come from the content layout. Main thread only.
#include <memory>

#include "FVContentLayout.h"
#include "FVContentSelectionViewDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

class FVContentSelectionHighlightView;
class FVContentSelectionMagnifyingView;

class FVContentSelectionView : public ui::View, public ui::Responder, public ui::TouchResponder {
public:
    static constexpr double kHoldDuration = 0.5;
    static constexpr double kMagnifierAnimationDuration = 0.1;
    static constexpr ui::Size kLoupeSize{120, 120};
    // How far above what it magnifies the loupe's centre stands.
    static constexpr double kLoupeRise = 80.0;

    enum SelectMode { ModeNone = 0, ModeHold = 1, ModeFirstHandle = 2, ModeLastHandle = 3 };

    static std::shared_ptr<FVContentSelectionView> make(const ui::Rect& frame = {});
    explicit FVContentSelectionView(const ui::Rect& frame = {});
    ~FVContentSelectionView() override;

    // Neither is retained.
    FVContentLayout* contentLayout() const { return layout_; }
    void setContentLayout(FVContentLayout* layout);
    FVContentSelectionViewDelegate* delegate() const { return delegate_; }
    void setDelegate(FVContentSelectionViewDelegate* delegate) { delegate_ = delegate; }

    // Location the first item, length last - first + 1; {FVBookNotFound, 0} without a selection.
    core::Range selectedItemRange() const;
    // A range of non-zero length starting inside the items selects up to its end, cut at the
    // last item; any other range clears the selection.
    void setSelectedItemRange(core::Range range);
    ui::Rect selectedItemRangeRect() const;
    double magnification() const;
    void setMagnification(double magnification);

    // The edit menu's commands.
    bool canPerformAction(ui::EditAction action, const void* sender) const override;
    void copy() override;
    void selectAll() override;
    void displayMenu();

    // Touches (the pointer's come through pointerFeed).
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;
    void touchesCancelled(const std::vector<ui::Touch>& touches) override;
    ui::PointerTouchFeed& pointerFeed() { return *feed_; }

    void layoutSubviews() override;

    // The parts, for the text view and for tests.
    FVContentSelectionHighlightView& highlightView() const { return *highlightView_; }
    FVContentSelectionHighlightView& magnifyHighlightView() const { return *magnifyHighlightView_; }
    FVContentSelectionMagnifyingView& magnifyView() const { return *magnifyView_; }
    int selectMode() const { return selectMode_; }
    bool isHoldPending() const { return touchDownTimer_ && touchDownTimer_->isValid(); }

    // The magnifier's upright transform for the delegate's orientation, and the shrunk one it
    // grows from and shrinks back to.
    ui::AffineTransform magnifyViewIdentityTransform() const;
    ui::AffineTransform minimizedMagnifyViewTransform() const;

protected:
    ui::View& responderView() override { return *this; }

private:
    void prepare();
    void selectTouchDownItem();
    void selectItemAtPoint(ui::Point p);
    void endSelectMode();
    void leftTheScreen();
    void cancelTimer();
    void updateSelectionFrames(bool showHandles);
    void placeMagnifier(ui::Point centre);
    unsigned count() const;

    FVContentLayout* layout_ = nullptr;
    FVContentSelectionViewDelegate* delegate_ = nullptr;
    std::shared_ptr<FVContentSelectionHighlightView> highlightView_;
    std::shared_ptr<FVContentSelectionMagnifyingView> magnifyView_;
    std::shared_ptr<FVContentSelectionHighlightView> magnifyHighlightView_;
    std::unique_ptr<ui::PointerTouchFeed> feed_;
    int selectMode_ = ModeNone;
    std::shared_ptr<core::Timer> touchDownTimer_;
    ui::Point touchDownPoint_;
    int firstItemIdx_;
    int lastItemIdx_;
};
