#pragma once
// Screen additions. The desktop has no on-screen keyboard and no status bar, so their heights
// are 0 and layouts place their views as if the keyboard were closed.
#include "platform/ui/Geometry.h"

namespace FVScreenAdditions {

double keyboardHeightForOrientation(int orientation);
double statusBarHeight();
// A frame of the screen's size just outside the visible screen: below it for portrait
// orientations (1, 2), right of it for 4, left of it for the others.
ui::Rect frameBelowVisibleForOrientation(int orientation);

}  // namespace FVScreenAdditions
