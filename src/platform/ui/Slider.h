#pragma once
// A horizontal slider (GtkScale) from a minimum to a maximum value. A change by the user
// sends ControlEventValueChanged while the knob moves, and letting go of the knob sends
// ControlEventTouchUpInside | ControlEventTouchUpOutside once (a release, wherever the
// pointer is); changing the value from code sends nothing. A press inside thumbRectForBounds (which subclasses may widen) grabs the knob even
// where GTK's own knob is not, so a larger thumb rectangle is easier to hit.
#include "platform/ui/Control.h"

namespace ui {

class Slider : public Control {
public:
    static constexpr double kThumbSize = 23.0;

    explicit Slider(const Rect& frame = {});
    ~Slider() override;

    double value() const;
    // Clamped to the range.
    virtual void setValue(double value, bool animated = false);
    double minimumValue() const { return min_; }
    void setMinimumValue(double value);
    double maximumValue() const { return max_; }
    void setMaximumValue(double value);

    // The track in bounds of this size: the full width, centred vertically.
    virtual Rect trackRectForBounds(const Rect& bounds) const;
    // Where the knob stands for a value: a square of kThumbSize along the track.
    virtual Rect thumbRectForBounds(const Rect& bounds, const Rect& track, double value) const;

    // What the user does (the widget calls it; tests may too): moves the knob as a drag would.
    void userSetValue(double value);
    // What letting go of the knob does (the widget calls it at the end of a drag; tests may too).
    void userRelease();

    Size sizeThatFits(const Size& size) const override;
    GtkWidget* scaleWidget() const { return contentWidget(); }

private:
    void applyRange();
    double valueAtX(double x) const;
    static void onValueChanged(GtkWidget* range, Slider* self);

    double min_ = 0.0;
    double max_ = 1.0;
    bool settingFromCode_ = false;
    bool grabbing_ = false;
    bool pressed_ = false;
};

}  // namespace ui
