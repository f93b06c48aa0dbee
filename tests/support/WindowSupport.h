#pragma once
// Waiting for a window on the virtual display.
#include "platform/ui/Window.h"

namespace testsupport {

// Waits until the window is mapped and its view has been given a width.
bool waitUntilShown(ui::Window& window, double timeout = 5.0);

}  // namespace testsupport
