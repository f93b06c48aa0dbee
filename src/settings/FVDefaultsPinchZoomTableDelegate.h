#pragma once
// The choice list of what pinch and spread do: nothing, or change the font size.
#include "FVBookControlsController.h"
#include "FVDefaultsGestureTableDelegate.h"

class FVDefaultsPinchZoomTableDelegate : public FVDefaultsGestureTableDelegate {
public:
    explicit FVDefaultsPinchZoomTableDelegate(FVDefaultsTabController* controller)
        : FVDefaultsGestureTableDelegate(controller, "gestureAdjustsSize",
                                         &FVBookControlsController::stringForGestureAdjustsFontSize,
                                         &FVBookControlsController::gestureAdjustsFontSizeForString) {}
};
