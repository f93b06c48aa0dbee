#pragma once
// Who asks the user for a credential on the authentication manager's behalf (the modal
// prompt). The answer comes back later through the manager's setCredential.
#include <memory>

class FVAuthenticationManager;
class FVAuthenticationChallenge;
class FVAuthenticationCredential;

class FVAuthenticationCredentialSource {
public:
    virtual ~FVAuthenticationCredentialSource() = default;
    virtual void authenticationManagerRequestsCredentialForChallenge(
        FVAuthenticationManager& manager, const std::shared_ptr<FVAuthenticationChallenge>& challenge,
        const std::shared_ptr<FVAuthenticationCredential>& proposedCredential, bool remember) = 0;
    // Stop asking for this challenge.
    virtual void authenticationManagerCancelsChallenge(FVAuthenticationManager& manager,
                                                       const std::shared_ptr<FVAuthenticationChallenge>& challenge) = 0;
};
