/*
 * Carries one login request from a connection to whoever answers it. The three public answers
 * funnel into answer(), which passes the first one to the responder and ignores the rest; the
 * destructor steps in when none was given.
 */
#include "platform/net/URLAuthenticationChallenge.h"

#include "platform/core/MainLoop.h"

namespace net {

URLAuthenticationChallenge::URLAuthenticationChallenge(ProtectionSpace space, int previousFailureCount,
                                                       std::optional<URLResponse> failureResponse, Responder responder)
    : space_(std::move(space)),
      failureCount_(previousFailureCount),
      failureResponse_(std::move(failureResponse)),
      responder_(std::move(responder)) {}

URLAuthenticationChallenge::~URLAuthenticationChallenge() {
    // An exception must not leave a destructor, so one thrown by the responder goes to the main
    // loop's handler.
    if (!answered_ && responder_) {
        try {
            responder_(Answer::ContinueWithoutCredential, nullptr);
        } catch (...) {
            core::handleUncaughtException(std::current_exception());
        }
    }
}

void URLAuthenticationChallenge::useCredential(const URLCredential& credential) {
    answer(Answer::UseCredential, &credential);
}

void URLAuthenticationChallenge::continueWithoutCredential() { answer(Answer::ContinueWithoutCredential, nullptr); }

void URLAuthenticationChallenge::cancel() { answer(Answer::Cancel, nullptr); }

void URLAuthenticationChallenge::answer(Answer a, const URLCredential* credential) {
    if (answered_) return;
    // Marked before the responder runs, so a second answer made from inside it returns at once.
    answered_ = true;
    auto responder = std::move(responder_);
    responder_ = nullptr;
    if (responder) responder(a, credential);
}

}  // namespace net
