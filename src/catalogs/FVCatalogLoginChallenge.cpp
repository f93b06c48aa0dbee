#include "FVCatalogLoginChallenge.h"

#include "FVURLAuthenticationChallenge.h"

namespace FVCatalogLoginChallenge {

std::shared_ptr<FVURLAuthenticationChallenge> challengeFor(
    const std::shared_ptr<net::URLAuthenticationChallenge>& challenge, const std::string& title, bool alwaysTitle) {
    // The prompt answers this stand-in, which passes a login on and turns "no login" into
    // a cancel of the connection's challenge.
    auto relay = std::make_shared<net::URLAuthenticationChallenge>(
        challenge->protectionSpace(), challenge->previousFailureCount(), challenge->failureResponse(),
        // Held until answered: a challenge dropped unanswered would go on without a login.
        [original = challenge](net::URLAuthenticationChallenge::Answer answer, const net::URLCredential* credential) {
            if (answer == net::URLAuthenticationChallenge::Answer::UseCredential && credential)
                original->useCredential(*credential);
            else
                original->cancel();
        });
    auto prompt = std::make_shared<FVURLAuthenticationChallenge>(relay);
    if (alwaysTitle || prompt->title().empty()) prompt->setTitle(title);
    return prompt;
}

}  // namespace FVCatalogLoginChallenge
