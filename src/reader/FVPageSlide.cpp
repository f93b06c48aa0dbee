/*
 * Places two page views side by side, either at a finger's offset or through an animated slide of
 * one width.
 */
#include "FVPageSlide.h"

namespace FVPageSlide {

void offset(ui::View& page, ui::View& neighbour, const ui::Rect& bounds, double dx) {
    page.setFrame(bounds.offsetBy(dx, 0));
    // With a width of 320 and dx -100, page starts at -100 and neighbour at 220, so their edges
    // meet.
    if (dx < 0)
        neighbour.setFrame(bounds.offsetBy(dx + bounds.width(), 0));
    else if (dx > 0)
        neighbour.setFrame(bounds.offsetBy(dx - bounds.width(), 0));
}

void slide(ui::View& page, ui::View& neighbour, const ui::Rect& bounds, int direction, double duration,
           std::function<void()> done) {
    const double w = bounds.width();
    const double from = direction < 1 ? -w : w;
    // The starting frames must be set before the animation, which moves both views from where they
    // stand.
    neighbour.setFrame(bounds);
    neighbour.setHidden(false);
    page.setFrame(bounds.offsetBy(from, 0));
    // Both views are captured by reference and must outlive the animation block.
    ui::View::animate(
        duration, ui::AnimationCurve::EaseInOut,
        [&page, &neighbour, bounds, from] {
            page.setFrame(bounds);
            neighbour.setFrame(bounds.offsetBy(-from, 0));
        },
        [done = std::move(done)](bool) {
            if (done) done();
        });
}

}  // namespace FVPageSlide
