#pragma once
// The engine behind View::animate: changes made inside an animation block are
// recorded per view property and played from their old look to the new model on a
// frame ticker. Internal to the view system.
#include <functional>

#include "platform/ui/View.h"

namespace ui {

class ViewAnimation {
public:
    static void animate(double duration, AnimationCurve curve, const std::function<void()>& changes,
                        std::function<void(bool)> completion);
    // Called by a view whose model changed; answers true when the change is animated
    // (the presentation then moves on its own).
    static bool record(View& view, int property, const View::Values& from, const View::Values& to);
    // Stops the running animation of a view's property (a change without animation).
    static void cancel(View& view, int property);
    // Runs fn on the main loop soon (through the callback guard).
    static void runSoon(std::function<void()> fn);
};

}  // namespace ui
