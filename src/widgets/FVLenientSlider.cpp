/*
 * Snaps a dragged value and passes it on only when the snapped result differs from lastValue_. The
 * constructor hooks valueChanged to the control's own event; that method moves the base slider,
 * updates lastValue_ and then runs the invocations stored by addTarget. A value set from code
 * moves lastValue_ too, so the next drag is compared with it.
 */
#include "FVLenientSlider.h"

#include <algorithm>
#include <cmath>

FVLenientSlider::FVLenientSlider(const ui::Rect& frame) : ui::Slider(frame) {
    lastValue_ = value();
    addAction([this] { valueChanged(); }, ui::ControlEventValueChanged);
}

void FVLenientSlider::addTarget(const void* target, Action action, unsigned events) {
    if (!action) return;
    if (events & ui::ControlEventValueChanged) invocations_.push_back({target, action});
    if (const unsigned rest = events & ~unsigned(ui::ControlEventValueChanged))
        addAction([this, action] { action(*this); }, rest);
}

void FVLenientSlider::removeTarget(const void* target, unsigned events) {
    if (events & ui::ControlEventValueChanged) {
        auto it = std::find_if(invocations_.begin(), invocations_.end(),
                               [&](const Invocation& i) { return i.target == target; });
        if (it != invocations_.end()) invocations_.erase(it);
    }
    if (events & ~unsigned(ui::ControlEventValueChanged)) {
        // The control keeps no targets: drop its actions, keeping our own snapping.
        removeAllActions();
        addAction([this] { valueChanged(); }, ui::ControlEventValueChanged);
    }
}

void FVLenientSlider::setValue(double value, bool animated) {
    ui::Slider::setValue(value, animated);
    lastValue_ = this->value();
}

void FVLenientSlider::valueChanged() {
    if (ticks_ <= 0) return;
    const double lo = minimumValue();
    const double step = (maximumValue() - lo) / (ticks_ + 1);
    // An empty range has no steps to snap to.
    if (step == 0 || !std::isfinite(step)) return;
    // With a range of 0 to 1 and 3 ticks the step is 0.25, so 0.6 snaps to 0.5.
    const double snapped = lo + std::round((value() - lo) / step) * step;
    // The base call skips our override, which would set lastValue_ first and make the comparison
    // below see no change.
    ui::Slider::setValue(snapped);
    if (snapped == lastValue_) return;
    lastValue_ = snapped;
    const auto calls = invocations_;  // an action may add or remove actions
    for (const auto& i : calls) i.action(*this);
}

ui::Rect FVLenientSlider::thumbRectForBounds(const ui::Rect& bounds, const ui::Rect& track, double value) const {
    const ui::Rect r = ui::Slider::thumbRectForBounds(bounds, track, value);
    const double span = maximumValue() - minimumValue();
    const double fraction = span != 0 ? std::clamp((value - minimumValue()) / span, 0.0, 1.0) : 0.0;
    double pad = kThumbPad;
    if (slideToEdges_) pad = std::max(0.0, std::min(pad, std::min(r.x(), track.maxX() - r.maxX())));
    // At the minimum the sideways padding goes wholly to the right, at the maximum wholly to the
    // left; halfway, a pad of 34 puts 17 on each side.
    return {r.x() - pad * fraction, r.y() - kThumbPad / 2, r.width() + pad, r.height() + kThumbPad};
}
