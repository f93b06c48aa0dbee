#pragma once
// The veil over a composer while it posts: a half-dark view over the whole screen with a
// spinner, faded in and out in 0.2 s; the spinner stops once the veil has gone. Both of the
// program's posting composers use it. Main thread only.
#include <memory>

#include "platform/ui/Geometry.h"

namespace ui {
class ActivityIndicatorView;
class View;
}  // namespace ui

class FVPostingOverlay {
public:
    static constexpr double kFadeDuration = 0.2;

    struct Parts {
        std::shared_ptr<ui::View> overlay;
        std::shared_ptr<ui::ActivityIndicatorView> spinner;
    };
    // A hidden overlay over the screen's bounds, added to it, with the spinner at the point.
    static Parts addTo(ui::View& screen, const ui::Point& spinnerCenter);
    // The spinner turns and the overlay fades in.
    static void show(ui::View& overlay, ui::ActivityIndicatorView& spinner);
    // The overlay fades out; then it is hidden and the spinner stops (unless they went).
    static void hide(const std::shared_ptr<ui::View>& overlay, const std::shared_ptr<ui::ActivityIndicatorView>& spinner);
};
