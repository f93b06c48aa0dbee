// The reading screen's input: what a click, a hold, a drag, a wheel step or a key means on
// the page, and the page turns they start.
#include <algorithm>
#include <cmath>
#include <utility>

#include "FVBookController.h"

#include "FVBookControls.h"
#include "FVBookInput.h"
#include "FVBookOpening.h"
#include "FVBookPanels.h"
#include "FVBookView.h"
#include "FVBookmark.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"

// --- turning pages ----------------------------------------------------------------------------

bool FVBookController::pageEffectIsTurn() const {
    // An unset effect counts as no turn, and so does "Slide". scheduleScreenImageCache() relies on
    // this answer: without a turn effect it lets the page rest 0.5 s before taking its picture.
    const std::string effect = FolivoDefaults::sharedDefaults().pageEffect().value_or("");
    return effect == "Curl" || effect == "Flip";
}

// Keys, gestures and page turns are passed on to input_, which holds the state they share, such as
// sliding_, turning_ and resizeView_. The controller's page loading code reads that state there as
// well.
bool FVBookController::handleKey(ui::Key key) { return input_->handleKey(key); }

bool FVBookController::gestureViewDidScroll(FVGestureView& view, const ui::ScrollInput::Event& event) {
    return input_->gestureViewDidScroll(view, event);
}

void FVBookController::jumpToBookEdge(bool end) { input_->jumpToBookEdge(end); }

void FVBookController::shiftScreen(int direction, bool hide) { input_->shiftScreen(direction, hide); }

// bookViewWillLoadReadPosition() starts the same animation directly on input_ for a load with a
// direction, unless the effect is "Slide" or bit 4 of sliding_ is set.
void FVBookController::animateScreenShiftForward(bool forward) { input_->animateScreenShiftForward(forward); }

// The value is a set of bits, not a count: bit 4 keeps a page load from starting its own effect.
// So 5 (4 + 1) holds the effect back, while 3 (2 + 1) does not.
void FVBookController::setSliding(int sliding) { input_->setSliding(sliding); }

bool FVBookController::gestureViewDidSlideFromPoint(FVGestureView& view, ui::Point from, ui::Point to) {
    return input_->gestureViewDidSlideFromPoint(view, from, to);
}

void FVBookController::gestureViewDidEndSlideAtPoint(FVGestureView& view, ui::Point point) {
    input_->gestureViewDidEndSlideAtPoint(view, point);
}

// --- the gesture surface ----------------------------------------------------------------------

void FVBookController::gestureViewDidTapAndHold(FVGestureView& view, bool held, ui::Point point) {
    // The gesture view reaches these methods because viewDidLoad() makes the controller its
    // delegate; the destructor takes the delegate away again, so that no late touch calls a
    // destroyed controller.
    input_->gestureViewDidTapAndHold(view, held, point);
}

bool FVBookController::gestureViewDidHoldAtPoint(FVGestureView& view, ui::Point point) {
    return input_->gestureViewDidHoldAtPoint(view, point);
}

void FVBookController::gestureViewDidCancelHoldAtPoint(FVGestureView& view, ui::Point point) {
    input_->gestureViewDidCancelHoldAtPoint(view, point);
}

void FVBookController::gestureViewDidDoubleTapAtPoint(FVGestureView& view, ui::Point point) {
    input_->gestureViewDidDoubleTapAtPoint(view, point);
}

// --- the font-size preview and zoom -----------------------------------------------------------

bool FVBookController::gestureViewDidSpreadDistance(FVGestureView& view, double distance) {
    return input_->gestureViewDidSpreadDistance(view, distance);
}

void FVBookController::gestureViewDidEndSpread(FVGestureView& view) { input_->gestureViewDidEndSpread(view); }

// reopenKeptZoom() calls this on input_ with a distance of 0, then sets the scale kept from the
// page before. While resizeView_ exists, containerSizeChanged() returns without recording the new
// size, so a later call still sees the change.
bool FVBookController::zoom(double distance) { return input_->zoom(distance); }

void FVBookController::saveResizeAction() { input_->saveResizeAction(); }

void FVBookController::cancelResizeAction() { input_->cancelResizeAction(); }

void FVBookController::resizeCompleteAction(FVBookView& page) { input_->resizeCompleteAction(page); }

void FVBookController::resizeComplete() { input_->resizeComplete(); }

// --- the bookmark corner ---------------------------------------------------------------------

std::vector<std::shared_ptr<FVBookmark>> FVBookController::visibleBookmarks() const {
    // setBook() reloads bookmarks_ and empties the removedBookmarks_ of input_, so neither carries
    // over from one book to the next.
    return input_->visibleBookmarks();
}

void FVBookController::displayScreenBookmark(bool show) { input_->displayScreenBookmark(show); }

void FVBookController::toggleScreenBookmark() { input_->toggleScreenBookmark(); }

// --- keys -----------------------------------------------------------------------------------------

void FVBookController::listenForKeys() { input_->listenForKeys(); }
