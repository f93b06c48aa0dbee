#pragma once
// The "screen" of the desktop program is its main window: its bounds are the key
// window's bounds, or the window's opening size before there is one.
#include "platform/ui/Geometry.h"

namespace ui {

class Screen {
public:
    static Rect mainBounds();
};

}  // namespace ui
