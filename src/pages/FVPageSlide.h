#pragma once
// The slide and the finger drag of page views that show one page picture at a time: the new
// page comes in from one side while the old one, shown in an offset view, leaves by the
// other; under a dragging finger the neighbour follows one width beside the page.
#include <functional>

#include "platform/ui/View.h"

namespace FVPageSlide {

// bounds moved sideways by a number of widths (negative: to the left).
ui::Rect shifted(const ui::Rect& bounds, double widths);

// Slides page in from the side the reading goes to (direction below 1: from the left)
// while outgoing, placed on bounds and shown, leaves by the other side, in an ease-in-out
// animation of duration seconds. finished comes once, on the main loop, after the slide.
void slide(ui::View& page, ui::View& outgoing, const ui::Rect& bounds, int direction, double duration,
           std::function<void()> finished);

// Places page at bounds moved by offset and neighbour one width beside it, on the side the
// finger uncovers (offset below 0: to the right).
void drag(ui::View& page, ui::View& neighbour, const ui::Rect& bounds, double offset);

}  // namespace FVPageSlide
