#include "FVAuthenticationManager.h"

#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"

FVAuthenticationManager& FVAuthenticationManager::sharedManager() {
    static std::shared_ptr<FVAuthenticationManager> manager = std::make_shared<FVAuthenticationManager>();
    return *manager;
}

void FVAuthenticationManager::authenticateChallenge(const std::shared_ptr<FVAuthenticationChallenge>& challenge) {
    if (!challenge) return;
    if (!source_) {
        challenge->authenticateWithCredential(nullptr, false);
        return;
    }
    if (current_ && challenge->interactivity() != FVAuthenticationChallenge::InteractivityAlways) {
        queue_.push_back(challenge);
        return;
    }
    std::shared_ptr<FVAuthenticationCredential> proposed;
    bool remember = false;
    if (lastChallenge_ && challenge->isSameResource(*lastChallenge_)) {
        proposed = lastCredential_;
        remember = lastRemember_;
    } else {
        // The keyring answers before anything is shown.
        proposed = challenge->rememberedCredential();
        remember = proposed != nullptr;
        if (proposed && proposed->complete() && challenge->triesRememberedCredentialFirst()) {
            // Nothing is shown for it: a remembered password that opens the document is the
            // whole answer. One that fails brings the challenge back here, to be asked.
            auto keep = challenge;
            challenge->authenticateWithRememberedCredential(proposed);
            if (!current_) authenticateNextChallenge();
            return;
        }
    }
    // A challenge shown over the current one: the displaced one waits first in line and
    // is shown again once this one is done (unless it was answered already).
    if (current_ && !currentAnswered_) queue_.push_front(current_);
    current_ = challenge;
    currentAnswered_ = false;
    auto source = source_;
    source->authenticationManagerRequestsCredentialForChallenge(*this, challenge, proposed, remember);
}

void FVAuthenticationManager::setCredential(const std::shared_ptr<FVAuthenticationCredential>& credential,
                                            const std::shared_ptr<FVAuthenticationChallenge>& challenge, bool remember) {
    if (!challenge || challenge != current_ || currentAnswered_) {
        throw core::Exception(InvalidArgumentException,
                              "Expected response to challenge: " +
                                  (current_ ? current_->description() : std::string("(null)")) + " but got: " +
                                  (challenge ? challenge->description() : std::string("(null)")));
    }
    forgetLastCredential();
    currentAnswered_ = true;
    // The answer is applied now; the next challenge comes on the next turn of the loop,
    // and only if nothing else moved the queue on meanwhile.
    std::weak_ptr<FVAuthenticationManager> weak = weak_from_this();
    std::weak_ptr<FVAuthenticationChallenge> answered = challenge;
    core::Timer::scheduled(0, false, [weak, answered](core::Timer&) {
        auto self = weak.lock();
        if (self && self->current_ && self->current_ == answered.lock() && self->currentAnswered_)
            self->authenticateNextChallenge();
    });
    auto keep = challenge;
    if (credential && credential->complete()) {
        lastChallenge_ = challenge;
        lastCredential_ = credential;
        lastRemember_ = remember;
        challenge->authenticateWithCredential(credential, remember);
    } else {
        challenge->authenticateWithCredential(nullptr, false);
        challenge->performCancelAction();
        // The user declined this resource: its other requests are not asked again.
        declineWaitingChallengesOfResource(challenge);
    }
}

void FVAuthenticationManager::challengeAuthenticated(const std::shared_ptr<FVAuthenticationChallenge>& challenge) {
    if (challenge && lastChallenge_ && challenge->isSameResource(*lastChallenge_)) forgetLastCredential();
}

void FVAuthenticationManager::cancelChallenge(const std::shared_ptr<FVAuthenticationChallenge>& challenge) {
    if (!challenge) return;
    auto keep = challenge;
    if (lastChallenge_ && challenge->isSameResource(*lastChallenge_)) forgetLastCredential();
    if (challenge != current_) {
        declineWaitingChallengesOfResource(challenge);
        return;
    }
    if (currentAnswered_) return;  // answered already; the queue moves on by itself
    if (source_) {
        auto source = source_;
        source->authenticationManagerCancelsChallenge(*this, challenge);
    }
    authenticateNextChallenge();
}

void FVAuthenticationManager::declineWaitingChallengesOfResource(
    const std::shared_ptr<FVAuthenticationChallenge>& challenge) {
    std::deque<std::shared_ptr<FVAuthenticationChallenge>> removed;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if ((*it)->isSameResource(*challenge)) {
            removed.push_back(*it);
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    // The given one's owner knows; every other removed one is answered, so its request
    // does not wait for good. Their actions may call back in here.
    for (const auto& r : removed) {
        if (r == challenge) continue;
        r->authenticateWithCredential(nullptr, false);
        r->performCancelAction();
    }
}

void FVAuthenticationManager::forgetLastCredential() {
    lastChallenge_.reset();
    lastCredential_.reset();
    lastRemember_ = false;
}

void FVAuthenticationManager::authenticateNextChallenge() {
    current_.reset();
    currentAnswered_ = false;
    if (queue_.empty()) return;
    auto next = queue_.front();
    queue_.pop_front();
    authenticateChallenge(next);
}
