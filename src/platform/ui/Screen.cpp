/*
 * Reads the main bounds from the key window afresh each call.
 */
#include "platform/ui/Screen.h"

#include "platform/ui/Window.h"

namespace ui {

Rect Screen::mainBounds() {
    if (Window* w = Window::keyWindow()) return w->bounds();
    return {{0, 0}, Window::kDefaultSize};
}

}  // namespace ui
