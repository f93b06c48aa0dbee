#pragma once
// The Controls tab: rotation lock, sleep, the page-turn effect and its duration, what pinch,
// vertical swipe and clicks on either side of the page do, and the hold time.
#include <string>

#include "FVDefaultsTabController.h"
#include "platform/ui/Slider.h"

class FVBookControlsController : public FVDefaultsTabController {
public:
    // A duration slider at its minimum (page turn) or maximum (hold) within this is "off".
    static constexpr double kTolerance = 0.00001;
    static constexpr double kDimmedAlpha = 0.5;

    explicit FVBookControlsController(FVDefaultsController* controller) : FVDefaultsTabController(controller) {}

    static std::string stringForPageEffect(const std::string& effect);
    static std::string pageEffectForString(const std::string& text);
    static std::string stringForGestureAdjustsFontSize(bool adjusts);
    static bool gestureAdjustsFontSizeForString(const std::string& text);
    static std::string stringForGestureAdjustsBrightness(bool adjusts);
    static bool gestureAdjustsBrightnessForString(const std::string& text);
    static std::string stringForTouchDirection(std::int64_t direction);
    static std::int64_t touchDirectionForString(const std::string& text);

    void lockBookRotationAction(bool on);
    void disableSleepAction(bool on);
    void transitionDurationAction(ui::Slider& slider);
    void heldTapDurationAction(ui::Slider& slider);

    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 4; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
};
