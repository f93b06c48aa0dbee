#pragma once
// The credential source the authentication manager asks whenever a challenge needs a
// user name and a secret: a small form that slides up from below over whatever the
// main window shows (an overlay above every screen, a presented reader included), so
// any screen can be interrupted by a login without knowing about it. While it is up
// the keyboard focus is in the form; it returns where it was when the form goes.
// Main thread only.
#include <memory>
#include <vector>

#include "FVAuthenticationCredentialSource.h"
#include "FVModalAuthenticationCredentialSourceController.h"
#include "platform/ui/View.h"

class FVAuthenticationManager;
class FVModalAuthenticationCredentialSourceBasicController;

class FVModalAuthenticationCredentialSource : public FVAuthenticationCredentialSource,
                                              public std::enable_shared_from_this<FVModalAuthenticationCredentialSource> {
public:
    // The login sent for a challenge that must not ask (interactivity 1).
    static constexpr const char* PlaceholderUser = "--dpruyk-dcqpeboxnzldirj-wyxu";
    static constexpr const char* PlaceholderPassword = "--quill-blank-passkey";
    static constexpr int ControllerViewTag = 101;
    static constexpr double SlideDuration = 0.3;

    FVModalAuthenticationCredentialSource();
    ~FVModalAuthenticationCredentialSource() override;

    const std::vector<std::shared_ptr<FVModalAuthenticationCredentialSourceController>>& controllers() const {
        return controllers_;
    }

    void authenticationManagerRequestsCredentialForChallenge(
        FVAuthenticationManager& manager, const std::shared_ptr<FVAuthenticationChallenge>& challenge,
        const std::shared_ptr<FVAuthenticationCredential>& proposedCredential, bool remember) override;
    void authenticationManagerCancelsChallenge(FVAuthenticationManager& manager,
                                               const std::shared_ptr<FVAuthenticationChallenge>& challenge) override;

    // The form's answer for the open challenge.
    void authenticateWithCredential(const std::shared_ptr<FVAuthenticationCredential>& credential, bool remember);
    void challengeCompleted();
    void resetControllers();

    // The overlay that stands for the prompt's window, and its state (tests read them).
    const std::shared_ptr<ui::View>& window() const { return window_; }
    // Up (or sliding up): a challenge is open.
    bool isAsking() const { return challenge_ != nullptr; }
    // In the main window at all (asking or sliding down).
    bool isShown() const;
    const std::shared_ptr<FVAuthenticationChallenge>& challenge() const { return challenge_; }
    FVModalAuthenticationCredentialSourceController* viewController() const { return viewController_; }
    FVModalAuthenticationCredentialSourceBasicController& basicController() const;

private:
    void presentWhenNoAlertIsShown(const std::shared_ptr<FVAuthenticationChallenge>& challenge,
                                   const std::shared_ptr<FVAuthenticationCredential>& proposedCredential,
                                   bool remember);
    void hideWindowAnimationDidFinish(unsigned generation);
    void restoreFocus();

    std::shared_ptr<ui::View> window_;
    std::shared_ptr<void> dialogToken_;  // the form is a dialog of the window it is shown in
    std::vector<std::shared_ptr<FVModalAuthenticationCredentialSourceController>> controllers_;
    FVModalAuthenticationCredentialSourceController* viewController_ = nullptr;
    std::shared_ptr<FVAuthenticationManager> mgrRetained_;  // null for a manager not owned by a shared_ptr
    FVAuthenticationManager* mgr_ = nullptr;
    std::shared_ptr<FVAuthenticationChallenge> challenge_;
    unsigned generation_ = 0;  // counts slides up: a slide down ends in hiding only if none came since
    void* previousFocus_ = nullptr;  // a GWeakRef to the widget that had the focus
};
