#pragma once
// A form that can present some kind of challenge for the modal credential source.
#include <memory>

#include "platform/ui/ViewController.h"

class FVAuthenticationChallenge;
class FVAuthenticationCredential;
class FVModalAuthenticationCredentialSource;

class FVModalAuthenticationCredentialSourceController {
public:
    virtual ~FVModalAuthenticationCredentialSourceController() = default;
    // Fills the form and answers itself when it can present this kind of challenge, else null.
    virtual FVModalAuthenticationCredentialSourceController* authenticateChallenge(
        const std::shared_ptr<FVAuthenticationChallenge>& challenge, FVModalAuthenticationCredentialSource& source,
        const std::shared_ptr<FVAuthenticationCredential>& proposedCredential, bool remember) = 0;
    virtual void prepareForReuse() = 0;
    // The screen that shows the form.
    virtual ui::ViewController& viewController() = 0;
};
