/*
 * Draws a ring of fading spokes and turns it with a repeating timer. The timer's existence is the
 * animating state: starting creates it, stopping drops it. Each tick moves step_ on and asks for a
 * redraw, and drawRect works out the fade from step_ alone.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect{0, 0, style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0,
                style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0}),
      style_(style) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    // The timer's callback captures this, so it has to be stopped before the view goes.
    if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating() {
    // A second start keeps the running timer; another one would step the spokes twice as fast.
    if (!timer_)
        timer_ = core::Timer::scheduled(1.0 / Spokes, true, [this](core::Timer&) {
            step_ = (step_ + 1) % Spokes;
            setNeedsDisplay();
        });
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // A spinning indicator stays visible whatever is set; a stopped one is hidden or shown at
    // once.
    setHidden(hides && !isAnimating());
}

Size ActivityIndicatorView::sizeThatFits(const Size&) const {
    const double side = style_ == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0;
    return {side, side};
}

void ActivityIndicatorView::drawRect(cairo_t* cr, const Rect&) {
    const Rect b = bounds();
    const double radius = std::min(b.size.width, b.size.height) / 2.0;
    if (radius <= 0) return;
    const double grey = style_ == ActivityIndicatorViewStyle::Gray ? 110.0 / 255.0 : 1.0;
    cairo_save(cr);
    cairo_translate(cr, b.origin.x + b.size.width / 2.0, b.origin.y + b.size.height / 2.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, std::max(1.5, radius * 0.2));
    for (int i = 0; i < Spokes; ++i) {
        // The leading spoke is whole; those behind it fade, to a quarter.
        const int behind = (step_ - i + Spokes) % Spokes;
        // With step_ 3, spoke 3 has behind 0 and alpha 1.0, spoke 2 has 1 and about 0.93, and
        // spoke 4 has 11 and 0.25.
        const double alpha = 1.0 - 0.75 * static_cast<double>(behind) / (Spokes - 1);
        // The quarter turn taken off puts spoke 0 at the top instead of at the right.
        const double angle = 2.0 * M_PI * i / Spokes - M_PI / 2.0;
        cairo_set_source_rgba(cr, grey, grey, grey, alpha);
        cairo_move_to(cr, std::cos(angle) * radius * 0.5, std::sin(angle) * radius * 0.5);
        cairo_line_to(cr, std::cos(angle) * radius * 0.9, std::sin(angle) * radius * 0.9);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace ui
