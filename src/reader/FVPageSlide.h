#pragma once
// The finger drag and the slide between two page views that show one page per screen: the
// page view follows the finger while its neighbour comes in beside it, and a slide moves
// both by one width inside an ease-in-out animation. Main thread.
#include <functional>

#include "platform/ui/View.h"

namespace FVPageSlide {

// Places page at bounds moved by dx and neighbour one width to its right (dx below 0) or
// left (dx above 0); neighbour stays where it is for dx 0.
void offset(ui::View& page, ui::View& neighbour, const ui::Rect& bounds, double dx);

// Slides page in from one width to the left (direction below 1) or to the right, while
// neighbour (showing the old page at bounds) leaves on the other side; done runs when the
// animation of duration seconds ends.
void slide(ui::View& page, ui::View& neighbour, const ui::Rect& bounds, int direction, double duration,
           std::function<void()> done);

}  // namespace FVPageSlide
