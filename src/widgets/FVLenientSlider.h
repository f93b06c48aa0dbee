#pragma once
// A slider that is easy to grab and snaps to ticks. Its value-changed actions are kept by the
// slider itself and run once each time the snapped value changes, not at every pixel of a drag.
// With ticks n the step is (maximum - minimum) / (n + 1); with 0 ticks nothing is snapped or
// reported, so callers give ticks (the program uses 20).
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Slider.h"

class FVLenientSlider : public ui::Slider {
public:
    // The thumb rectangle grows by this much each way (half above, half below, and sideways).
    static constexpr double kThumbPad = 34.0;
    using Action = std::function<void(FVLenientSlider&)>;

    explicit FVLenientSlider(const ui::Rect& frame = {});

    int ticks() const { return ticks_; }
    void setTicks(int ticks) { ticks_ = ticks; }
    // Limits the sideways growth to the room beside the thumb, so it can reach the track's ends.
    bool slideToEdges() const { return slideToEdges_; }
    void setSlideToEdges(bool slide) { slideToEdges_ = slide; }

    // Value-changed actions are kept here (target: whom the action belongs to, for removal);
    // actions for other events go to the control as usual.
    void addTarget(const void* target, Action action, unsigned events);
    // Removes the first kept value-changed action of the target; other events: every action.
    void removeTarget(const void* target, unsigned events);

    // Also becomes the last snapped value, without running any action.
    void setValue(double value, bool animated = false) override;
    // Snaps the value to the nearest tick and runs the kept actions when it changed.
    void valueChanged();

    ui::Rect thumbRectForBounds(const ui::Rect& bounds, const ui::Rect& track, double value) const override;

private:
    struct Invocation {
        const void* target;
        Action action;
    };
    int ticks_ = 0;
    bool slideToEdges_ = false;
    double lastValue_ = 0.0;
    std::vector<Invocation> invocations_;
};
