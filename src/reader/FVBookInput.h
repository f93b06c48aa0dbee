#pragma once
// The reading screen's input: keys, the wheel and touchpad swipes, the gesture surface's taps,
// holds and slides, page turns with their curl or slide, the font-size preview and the zoom of
// pages that zoom themselves, and the bookmark corner.
// Owned by FVBookController, which it reaches through the reference it was made with; only the
// controller and its other rooms use it, so its state lies open to them. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookController.h"

class FVBookInput {
public:
    explicit FVBookInput(FVBookController& reader) : c_(reader) {}
    FVBookInput(const FVBookInput&) = delete;
    FVBookInput& operator=(const FVBookInput&) = delete;

    bool handleKey(ui::Key key);
    bool gestureViewDidScroll(FVGestureView&, const ui::ScrollInput::Event& event);
    void jumpToBookEdge(bool end);
    void shiftScreen(int direction, bool hide);
    void animateScreenShiftForward(bool forward);
    void setSliding(int sliding);
    bool gestureViewDidSlideFromPoint(FVGestureView& view, ui::Point from, ui::Point to);
    void gestureViewDidEndSlideAtPoint(FVGestureView& view, ui::Point point);
    void gestureViewDidTapAndHold(FVGestureView& view, bool held, ui::Point point);
    bool gestureViewDidHoldAtPoint(FVGestureView&, ui::Point point);
    void gestureViewDidCancelHoldAtPoint(FVGestureView&, ui::Point point);
    void gestureViewDidDoubleTapAtPoint(FVGestureView& view, ui::Point point);
    bool gestureViewDidSpreadDistance(FVGestureView&, double distance);
    void gestureViewDidEndSpread(FVGestureView&);
    bool zoom(double distance);
    void saveResizeAction();
    void cancelResizeAction();
    void resizeCompleteAction(FVBookView& page);
    void resizeComplete();
    std::vector<std::shared_ptr<FVBookmark>> visibleBookmarks() const;
    void displayScreenBookmark(bool show);
    void toggleScreenBookmark();
    void listenForKeys();

    void endSlideAnimation(bool finished, int direction);
    // The end of a slide or turn started on the page view given: only that view is offset back
    // and turned.
    void endSlideAnimation(bool finished, int direction, const std::weak_ptr<FVBookView>& startedWith);
    // A point of a finger slide as the slide rules read it: mirrored in right-to-left books.
    ui::Point slidePoint(const FVGestureView& view, ui::Point point) const;
    // A turn asked for by a key or the wheel; false when input must wait.
    bool turnByInput(int direction);
    // A zoomed PDF or comic page turns by every input; the page reached opens at the zoom.
    bool zoomedPageTakesTurns() const;
    void leaveZoomKeepingScale();
    bool turnZoomedPage(int direction);
    void zoomedPageTapped(ui::Point point);
    // What a held press found on the page: a link is followed, a note, a picture or a
    // passage opens its panel.
    void touchedBookViewObjectType(int type, ui::Point point, const std::any& token);
    // "heldTapDuration" as the gesture surface's minimum hold.
    void applyHeldTapDuration();
    // The zoom surface's scale, and the toolbar that asks to keep a previewed size.
    double resizeZoomScale() const;
    void setResizeZoomScale(double scale, bool animated);
    // The font-size preview shows the page laid out at the size it offers once the zoom rests,
    // so that its lines break where the saved size will break them.
    void schedulePreviewLayout();
    void layOutPreview();
    // Lays the page out at the saved font size again after a preview that changed it.
    void endPreviewLayout();
    void showResizeToolbar(bool fontScale);
    void hideResizeToolbar(std::function<void()> done);

    // The reading screen this room belongs to.
    FVBookController& c_;
    double zoomScale_ = 0.0;
    std::vector<std::shared_ptr<FVBookmark>> removedBookmarks_;
    std::shared_ptr<core::Timer> reenableTimer_;
    // The Slide effect's release: the page view's offset moving to its target.
    std::shared_ptr<anim::FrameTicker> slideTicker_;
    double slideReleaseDuration_ = 0.0;
    std::shared_ptr<ui::View> resizeView_;
    // Save or Cancel was chosen: the preview is going, and a second press does nothing.
    bool resizeEnding_ = false;
    std::shared_ptr<core::Timer> previewLayoutTimer_;
    // The preview's zoom over the saved font size at which its picture was taken, and whether
    // the page itself was laid out at another size for it.
    double previewBase_ = 1.0;
    bool previewLaidOut_ = false;
    int sliding_ = 0;
    bool turning_ = false;       // a curl or slide runs: input waits
    bool screenOffset_ = false;  // a finger moved the page aside: the turn's end puts it back
    // The running touchpad swipe: its distance so far, and whether it has turned its page.
    double swipeX_ = 0.0, swipeY_ = 0.0;
    bool swipeTurned_ = false;
    bool swipeActive_ = false;
    std::shared_ptr<void> keyToken_;
};
