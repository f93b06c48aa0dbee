#pragma once
// Waiting for a window on the virtual display.
#include "platform/ui/Window.h"

namespace testsupport {

// Waits until the window is shown on the display, at the size the display gave it, and its
// view has been given a width: from then on a new size asked for (a resize) is kept.
bool waitUntilShown(ui::Window& window, double timeout = 5.0);

}  // namespace testsupport
