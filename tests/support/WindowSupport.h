#pragma once
// Waiting for a window on the virtual display.
#include "platform/ui/Window.h"

typedef struct _GtkWidget GtkWidget;

namespace testsupport {

// Waits until the window is shown on the display, at the size the display gave it, and its
// view has been given a width: from then on a new size asked for (a resize) is kept.
bool waitUntilShown(ui::Window& window, double timeout = 10.0);

// Asks for a new size of the shown window, as a person dragging its edge would, and waits
// until the X server's own window has that size. The server, not the program, says whether
// the resize happened: a check that then looks at the program sees whether it followed.
bool resizeOnTheServer(ui::Window& window, int width, int height, double timeout = 10.0);

// Waits until everything the X server has to tell the window (its map, size and exposure) has
// been taken up and a frame has been drawn after it: from then on a frame comes only when
// something in the window asks for one.
bool waitUntilSettled(ui::Window& window, double timeout = 10.0);

// Waits until the window of widget has drawn n more frames, asking for them. A frame drawn
// after something was asked for is the positive event a check of "nothing happened" waits for.
bool waitForFrames(GtkWidget* widget, int n, double timeout = 10.0);

}  // namespace testsupport
