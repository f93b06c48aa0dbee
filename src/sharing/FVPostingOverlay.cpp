/*
 * Provides the dimming cover with a spinner that a screen shows while it is posting. addTo builds
 * both parts hidden and hands them to the caller, which passes them back to show and hide.
 */
#include "FVPostingOverlay.h"

#include "platform/gfx/Color.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/View.h"

FVPostingOverlay::Parts FVPostingOverlay::addTo(ui::View& screen, const ui::Point& spinnerCenter) {
    Parts parts;
    parts.overlay = std::make_shared<ui::View>(screen.bounds());
    parts.overlay->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0.5));
    parts.overlay->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    parts.overlay->setHidden(true);
    parts.spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // The size is settled first, since the centre is set for the spinner's final size.
    parts.spinner->sizeToFit();
    parts.spinner->setCenter(spinnerCenter);
    // Only the side margins flex, so the spinner stays centred across but keeps its height on the
    // screen.
    parts.spinner->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin);
    parts.overlay->addSubview(parts.spinner);
    screen.addSubview(parts.overlay);
    return parts;
}

void FVPostingOverlay::show(ui::View& overlay, ui::ActivityIndicatorView& spinner) {
    spinner.startAnimating();
    // Made transparent before it is unhidden, so the cover fades in without a flash.
    overlay.setAlpha(0);
    overlay.setHidden(false);
    ui::View::animate(kFadeDuration, [&overlay] { overlay.setAlpha(1); });
}

void FVPostingOverlay::hide(const std::shared_ptr<ui::View>& overlay,
                            const std::shared_ptr<ui::ActivityIndicatorView>& spinner) {
    // The screen may be released during the fade; weak pointers let the steps skip parts that are
    // gone.
    std::weak_ptr<ui::View> weakOverlay = overlay;
    std::weak_ptr<ui::ActivityIndicatorView> weakSpinner = spinner;
    ui::View::animate(kFadeDuration, [weakOverlay] {
        if (auto o = weakOverlay.lock()) o->setAlpha(0);
    }, [weakOverlay, weakSpinner](bool) {
        // Stopping and hiding wait for the end of the fade, so the spinner turns until the cover
        // has vanished.
        if (auto s = weakSpinner.lock()) s->stopAnimating();
        if (auto o = weakOverlay.lock()) o->setHidden(true);
    });
}
