/*
 * Places two page views side by side, one width apart, either as an animation or directly under a
 * finger. It touches frames and visibility, while the pictures are the caller's business.
 */
#include "FVPageSlide.h"

namespace FVPageSlide {

ui::Rect shifted(const ui::Rect& bounds, double widths) {
    ui::Rect r = bounds;
    r.origin.x += widths * bounds.size.width;
    return r;
}

void slide(ui::View& page, ui::View& outgoing, const ui::Rect& bounds, int direction, double duration,
           std::function<void()> finished) {
    const bool backward = direction < 1;
    outgoing.setFrame(bounds);
    outgoing.setHidden(false);
    page.setFrame(shifted(bounds, backward ? -1 : 1));
    ui::View::animate(
        duration, ui::AnimationCurve::EaseInOut,
        [&page, &outgoing, bounds, backward] {
            outgoing.setFrame(shifted(bounds, backward ? 1 : -1));
            page.setFrame(bounds);
        },
        [finished = std::move(finished)](bool) {
            if (finished) finished();
        });
}

void drag(ui::View& page, ui::View& neighbour, const ui::Rect& bounds, double offset) {
    ui::Rect at = bounds;
    at.origin.x += offset;
    page.setFrame(at);
    // Measured from the page's moved frame, so the edges meet: 400 wide with offset -50 puts page
    // at -50 and neighbour at 350.
    neighbour.setFrame(shifted(at, offset < 0 ? 1 : -1));
    neighbour.setHidden(false);
}

}  // namespace FVPageSlide
