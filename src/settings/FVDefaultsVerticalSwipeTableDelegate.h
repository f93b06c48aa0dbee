#pragma once
// The choice list of what a vertical swipe does: nothing, or change the screen brightness.
#include "FVBookControlsController.h"
#include "FVDefaultsGestureTableDelegate.h"

class FVDefaultsVerticalSwipeTableDelegate : public FVDefaultsGestureTableDelegate {
public:
    explicit FVDefaultsVerticalSwipeTableDelegate(FVDefaultsTabController* controller)
        : FVDefaultsGestureTableDelegate(controller, "gestureAdjustsBrightness",
                                         &FVBookControlsController::stringForGestureAdjustsBrightness,
                                         &FVBookControlsController::gestureAdjustsBrightnessForString) {}
};
