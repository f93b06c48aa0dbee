#pragma once
// A settings row: a label at the left and a control beside it. In large-control mode the
// control is hidden and the label shows with a disclosure indicator; a tap on the row
// (toggleLargeControl) slides the control in beside the label (a slider with its value at the
// right), and it stays until the row is tapped again, another row's control opens or the cell
// is reused.
#include <memory>
#include <string>

#include "FVActivityIndicatorTableViewCell.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Label.h"

class FVLabeledViewTableViewCell : public FVActivityIndicatorTableViewCell {
public:
    static constexpr double kHideDelay = 4.0;
    static constexpr double kAnimationDuration = 0.2;
    static constexpr double kSlideDistance = 50.0;
    static constexpr double kValueWidth = 64.0;

    explicit FVLabeledViewTableViewCell(std::string reuseIdentifier);
    ~FVLabeledViewTableViewCell() override;

    ui::Label& label() { return *label_; }
    // An open slider's value, beside it at the right.
    const ui::Label& valueLabel() const { return *valueLabel_; }
    const std::shared_ptr<ui::View>& view() const { return view_; }
    // Replaces the control; its value changes restart a running hide timer.
    void setView(std::shared_ptr<ui::View> view);
    bool viewIsLargeControl() const { return large_; }
    void setViewIsLargeControl(bool large);

    // Shows the control in place of the label or hides it again.
    void toggleLargeControl();
    bool isLargeControlVisible() const { return controlShown_; }
    void setLargeControlVisible(bool visible, bool animated);
    void setLargeControlTimerRunning(bool running);
    bool isLargeControlTimerRunning() const { return timer_ && timer_->isValid(); }
    const std::shared_ptr<core::Timer>& largeControlTimer() const { return timer_; }
    void resetLargeControlTimerIfRunning();
    void hideLargeControlTimer();

    void positionView();
    void setSelected(bool selected, bool animated) override;
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void largeControlAnimationDidFinish();
    // Shows an open slider's value as a percentage beside it.
    void updateValueLabel();

    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Label> valueLabel_;
    std::shared_ptr<ui::View> viewContainer_;
    std::shared_ptr<ui::View> view_;
    std::shared_ptr<core::Timer> timer_;
    bool large_ = false;
    bool controlShown_ = false;
};
