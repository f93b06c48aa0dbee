#pragma once
// The first frame a window draws: work that can wait until the window is on screen (a pass
// over the shared folder at start, say) asks whether it has come, or waits for it.
#include <functional>

namespace ui {

class Window;

// True once the window has drawn a frame.
bool hasDrawnFirstFrame(const Window& window);
// Runs fn from the main loop once the window has drawn a frame: soon when it already has;
// never when the window is not realized or goes before it draws (callers keep a time-out).
void afterFirstFrame(const Window& window, std::function<void()> fn);

}  // namespace ui
