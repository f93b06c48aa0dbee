#pragma once
// The modal horizontal flip: the leaving screen turns about its vertical middle axis, in
// perspective, until it is edge-on, and the coming screen turns on from behind it, as if it
// were the back of the same card. Drawn with GSK's 3D transforms: the screen that is a modal
// view turns as a widget (its allocation gets the 3D transform, so it stays live), the screen
// below it turns as a picture of its widget. Where the window's renderer cannot draw depth
// (GTK's cairo renderer), the turning screen narrows flat about its middle instead.
// Internal to the view controllers.
#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace ui {

class FlipTransition {
public:
    static constexpr double kDuration = 0.6;

    // Plays the flip inside `area` of modal's superview. Presenting (appearing), `below` leaves
    // and `modal` comes; dismissing, `modal` leaves and `below` comes. Afterwards modal is back
    // where it was with its normal look (or, when dismissed, out of the view tree), and done runs.
    // The leaving screen is drawn from its widget, so it stays in the tree until the end.
    static void play(const std::shared_ptr<View>& modal, const std::shared_ptr<View>& below, const Rect& area,
                     bool appearing, std::function<void(bool)> done, double duration = kDuration);

    // The turn (radians about the vertical axis) of the leaving and the coming screen at
    // progress k (0..1) of a flip; the one that does not show answers nothing.
    struct Faces {
        bool leavingShows;
        double angle;
    };
    static Faces facesAt(double k, bool appearing);
};

}  // namespace ui
