#include "FVModalAuthenticationCredentialSource.h"

#include <gtk/gtk.h>

#include "FVAuthenticationManager.h"
#include "FVBasicAuthenticationCredential.h"
#include "FVModalAuthenticationCredentialSourceBasicController.h"
#include "FVScreenAdditions.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

FVModalAuthenticationCredentialSource::FVModalAuthenticationCredentialSource() {
    controllers_.push_back(std::make_shared<FVModalAuthenticationCredentialSourceBasicController>());
    window_ = std::make_shared<ui::View>(ui::Screen::mainBounds());
    window_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    window_->setHidden(true);
    auto* ref = g_new0(GWeakRef, 1);
    g_weak_ref_init(ref, nullptr);
    previousFocus_ = ref;
}

FVModalAuthenticationCredentialSource::~FVModalAuthenticationCredentialSource() {
    window_->removeFromSuperview();
    auto* ref = static_cast<GWeakRef*>(previousFocus_);
    g_weak_ref_clear(ref);
    g_free(ref);
}

FVModalAuthenticationCredentialSourceBasicController& FVModalAuthenticationCredentialSource::basicController() const {
    return static_cast<FVModalAuthenticationCredentialSourceBasicController&>(*controllers_.front());
}

bool FVModalAuthenticationCredentialSource::isShown() const {
    return !window_->isHidden() && window_->superview() != nullptr;
}

namespace {
// How often a form that waits for an alert to go looks again.
constexpr double kAlertPollInterval = 0.1;
}  // namespace

void FVModalAuthenticationCredentialSource::authenticationManagerRequestsCredentialForChallenge(
    FVAuthenticationManager& manager, const std::shared_ptr<FVAuthenticationChallenge>& challenge,
    const std::shared_ptr<FVAuthenticationCredential>& proposedCredential, bool remember) {
    mgr_ = &manager;
    mgrRetained_ = manager.weak_from_this().lock();
    challenge_ = challenge;

    if (challenge->interactivity() == FVAuthenticationChallenge::InteractivityNever) {
        // Sent once: a server that refuses the placeholder would otherwise be sent it
        // again and again, each refusal raising a new challenge that must not ask.
        if (challenge->hasFailed()) {
            authenticateWithCredential(nullptr, false);
            return;
        }
        authenticateWithCredential(
            std::make_shared<FVBasicAuthenticationCredential>(std::string(PlaceholderUser), std::string(PlaceholderPassword)),
            false);
        return;
    }

    presentWhenNoAlertIsShown(challenge, proposedCredential, remember);
}

void FVModalAuthenticationCredentialSource::presentWhenNoAlertIsShown(
    const std::shared_ptr<FVAuthenticationChallenge>& challenge,
    const std::shared_ptr<FVAuthenticationCredential>& proposedCredential, bool remember) {
    if (challenge != challenge_) return;  // answered or withdrawn while it waited
    // Never under an alert (the start-up tip, another message): the form waits until none
    // is shown. The challenge stays open meanwhile, so nothing else is asked before it.
    if (!ui::AlertView::visibleAlerts().empty()) {
        std::weak_ptr<FVModalAuthenticationCredentialSource> weak = weak_from_this();
        core::Timer::scheduled(kAlertPollInterval, false,
                               [weak, challenge, proposedCredential, remember](core::Timer&) {
                                   if (auto self = weak.lock())
                                       self->presentWhenNoAlertIsShown(challenge, proposedCredential, remember);
                               });
        return;
    }

    ui::Window* host = ui::Window::keyWindow();
    resetControllers();
    for (const auto& c : controllers_) {
        if (auto* presenting = c->authenticateChallenge(challenge, *this, proposedCredential, remember)) {
            viewController_ = presenting;
            break;
        }
    }
    if (!viewController_ || !host) {
        // Nothing can show this challenge (or there is no window to show it in): it is
        // answered with no credential, which the manager treats as a cancellation.
        if (!host) core::log("Authentication: no window to ask in; the login request is cancelled.");
        authenticateWithCredential(nullptr, false);
        return;
    }

    const ui::Rect screen = ui::Screen::mainBounds();
    const ui::Rect below = FVScreenAdditions::frameBelowVisibleForOrientation(ui::DeviceOrientationPortrait);
    const bool wasShown = isShown();
    if (!wasShown) {
        // The keyboard focus comes back here when the prompt goes.
        g_weak_ref_set(static_cast<GWeakRef*>(previousFocus_), gtk_root_get_focus(GTK_ROOT(host->gtkWindow())));
    }
    const auto& formView = viewController_->viewController().view();
    formView->setTag(ControllerViewTag);
    formView->setFrame({{0, 0}, screen.size});
    formView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    window_->addSubview(formView);
    // Above every screen, a presented reader included; alerts shown later come above it.
    host->addSubview(window_);
    // A sign-in form floats over the screens: it has the keyboard, and Escape is its Cancel.
    std::weak_ptr<FVModalAuthenticationCredentialSource> weakSource = weak_from_this();
    dialogToken_ = host->addDialog(window_, [weakSource] {
        if (auto self = weakSource.lock()) self->authenticateWithCredential(nullptr, false);
    });
    ++generation_;
    if (!wasShown) window_->setFrame(below);
    window_->setHidden(false);
    // Focus again now that the fields are in the window.
    auto& basic = basicController();
    if (viewController_ == &basic) {
        if (!basic.userField()->isHidden())
            basic.userField()->becomeFirstResponder();
        else
            basic.passField()->becomeFirstResponder();
    }
    // A navigation form goes to the screen's bounds, any other to the application frame;
    // the desktop has no status bar, so both are the window's bounds.
    ui::View::animate(SlideDuration, [this, screen] { window_->setFrame(screen); });
}

void FVModalAuthenticationCredentialSource::authenticationManagerCancelsChallenge(
    FVAuthenticationManager&, const std::shared_ptr<FVAuthenticationChallenge>&) {
    challengeCompleted();
}

void FVModalAuthenticationCredentialSource::authenticateWithCredential(
    const std::shared_ptr<FVAuthenticationCredential>& credential, bool remember) {
    if (!mgr_ || !challenge_) return;
    auto keepManager = mgrRetained_;
    auto challenge = challenge_;
    auto* manager = mgr_;
    challengeCompleted();
    manager->setCredential(credential, challenge, remember);
}

void FVModalAuthenticationCredentialSource::challengeCompleted() {
    mgr_ = nullptr;
    mgrRetained_.reset();
    challenge_.reset();
    if (!isShown()) {
        resetControllers();
        return;
    }
    const unsigned generation = generation_;
    std::weak_ptr<FVModalAuthenticationCredentialSource> weak = weak_from_this();
    const ui::Rect below = FVScreenAdditions::frameBelowVisibleForOrientation(ui::DeviceOrientationPortrait);
    ui::View::animate(SlideDuration, [this, below] { window_->setFrame(below); },
                      [weak, generation](bool) {
                          if (auto self = weak.lock()) self->hideWindowAnimationDidFinish(generation);
                      });
}

void FVModalAuthenticationCredentialSource::hideWindowAnimationDidFinish(unsigned generation) {
    // A challenge that came while the form slid down brought it back up: it stays.
    if (generation != generation_ || challenge_) return;
    window_->setHidden(true);
    window_->removeFromSuperview();
    resetControllers();
    restoreFocus();
}

void FVModalAuthenticationCredentialSource::restoreFocus() {
    auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(static_cast<GWeakRef*>(previousFocus_)));
    g_weak_ref_set(static_cast<GWeakRef*>(previousFocus_), nullptr);
    if (!widget) return;
    if (gtk_widget_get_root(widget) && gtk_widget_get_mapped(widget)) gtk_widget_grab_focus(widget);
    g_object_unref(widget);
}

void FVModalAuthenticationCredentialSource::resetControllers() {
    viewController_ = nullptr;
    if (ui::View* form = window_->viewWithTag(ControllerViewTag); form && form != window_.get()) form->removeFromSuperview();
    for (const auto& c : controllers_) c->prepareForReuse();
}
