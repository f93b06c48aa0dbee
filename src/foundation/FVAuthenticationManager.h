#pragma once
// The one queue of authentication challenges: it shows one challenge at a time to the
// credential source, proposes a credential to pre-fill (the last answer for the same
// resource, else the remembered one), and applies the answer. A challenge that must be
// shown at once (interactivity 2) goes over the current one, which waits at the head
// of the queue and is shown again afterwards. Every challenge that leaves the queue is
// answered, so no request waits for good. Main thread only.
#include <deque>
#include <memory>

#include "FVAuthenticationChallenge.h"
#include "FVAuthenticationCredential.h"
#include "FVAuthenticationCredentialSource.h"

class FVAuthenticationManager : public std::enable_shared_from_this<FVAuthenticationManager> {
public:
    static constexpr const char* InvalidArgumentException = "NSInvalidArgumentException";

    static FVAuthenticationManager& sharedManager();
    FVAuthenticationManager() = default;

    // Retained. Without a source every challenge is answered at once with no credential.
    void setCredentialSource(std::shared_ptr<FVAuthenticationCredentialSource> source) { source_ = std::move(source); }
    const std::shared_ptr<FVAuthenticationCredentialSource>& credentialSource() const { return source_; }

    void authenticateChallenge(const std::shared_ptr<FVAuthenticationChallenge>& challenge);
    // The source's answer for the current challenge; throws InvalidArgumentException for
    // any other challenge. A nil or incomplete credential cancels, and answers the waiting
    // challenges for the same resource with no credential too (the user declined it).
    void setCredential(const std::shared_ptr<FVAuthenticationCredential>& credential,
                       const std::shared_ptr<FVAuthenticationChallenge>& challenge, bool remember);
    // The owner reached the resource with the answer.
    void challengeAuthenticated(const std::shared_ptr<FVAuthenticationChallenge>& challenge);
    // Withdraws a challenge (null does nothing); waiting challenges for the same
    // resource are removed too and answered with no credential.
    void cancelChallenge(const std::shared_ptr<FVAuthenticationChallenge>& challenge);
    void forgetLastCredential();
    void authenticateNextChallenge();

    const std::shared_ptr<FVAuthenticationChallenge>& currentChallenge() const { return current_; }
    // A challenge is open and not yet answered (its prompt is up, or waits to come up), or
    // more wait their turn.
    bool isAsking() const { return (current_ && !currentAnswered_) || !queue_.empty(); }
    const std::deque<std::shared_ptr<FVAuthenticationChallenge>>& challengeQueue() const { return queue_; }

private:
    void declineWaitingChallengesOfResource(const std::shared_ptr<FVAuthenticationChallenge>& challenge);

    std::shared_ptr<FVAuthenticationCredentialSource> source_;
    std::shared_ptr<FVAuthenticationChallenge> current_;
    bool currentAnswered_ = false;  // answered; the next one comes on the next turn of the loop
    std::deque<std::shared_ptr<FVAuthenticationChallenge>> queue_;
    std::shared_ptr<FVAuthenticationChallenge> lastChallenge_;
    std::shared_ptr<FVAuthenticationCredential> lastCredential_;
    bool lastRemember_ = false;
};
