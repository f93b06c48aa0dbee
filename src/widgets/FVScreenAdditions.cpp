/*
 * Answers layout questions about the screen with fixed zero heights and an off-screen frame
 * computed from the main bounds.
 */
#include "FVScreenAdditions.h"

#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace FVScreenAdditions {

double keyboardHeightForOrientation(int) { return 0.0; }
double statusBarHeight() { return 0.0; }

// The size is the same for every orientation and only the origin moves. On a 1000 by 700 screen it
// is (0, 700) for portrait, (1000, 0) for landscape right and (-1000, 0) otherwise.
ui::Rect frameBelowVisibleForOrientation(int orientation) {
    const ui::Size s = ui::Screen::mainBounds().size;
    if (orientation == ui::DeviceOrientationPortrait || orientation == ui::DeviceOrientationPortraitUpsideDown)
        return {0, s.height, s.width, s.height};
    if (orientation == ui::DeviceOrientationLandscapeRight) return {s.width, 0, s.width, s.height};
    return {-s.width, 0, s.width, s.height};
}

}  // namespace FVScreenAdditions
