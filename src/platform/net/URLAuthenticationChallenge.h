#pragma once
// A server's request for a login, raised by a connection. The connection waits (its
// idle time-out paused) until one of the three answers is given; later answers are
// ignored. A challenge dropped without an answer continues without a credential, so a
// forgotten challenge never leaves its request hanging. Main thread only.
#include <functional>
#include <optional>

#include "platform/net/ProtectionSpace.h"
#include "platform/net/URLCredential.h"
#include "platform/net/URLResponse.h"

namespace net {

class URLAuthenticationChallenge {
public:
    enum class Answer { UseCredential, ContinueWithoutCredential, Cancel };
    using Responder = std::function<void(Answer, const URLCredential*)>;

    URLAuthenticationChallenge(ProtectionSpace space, int previousFailureCount,
                               std::optional<URLResponse> failureResponse, Responder responder);
    ~URLAuthenticationChallenge();
    URLAuthenticationChallenge(const URLAuthenticationChallenge&) = delete;
    URLAuthenticationChallenge& operator=(const URLAuthenticationChallenge&) = delete;

    const ProtectionSpace& protectionSpace() const { return space_; }
    // How many answers the server refused for this request so far.
    int previousFailureCount() const { return failureCount_; }
    // The server's refusal that raised the challenge (status and headers).
    const std::optional<URLResponse>& failureResponse() const { return failureResponse_; }

    // The sender's three answers.
    void useCredential(const URLCredential& credential);
    // The request goes on without a login: the server's refusal arrives as its response.
    void continueWithoutCredential();
    // The request fails with a "cancelled authentication" error.
    void cancel();
    bool isAnswered() const { return answered_; }

private:
    void answer(Answer a, const URLCredential* credential);

    ProtectionSpace space_;
    int failureCount_;
    std::optional<URLResponse> failureResponse_;
    Responder responder_;
    bool answered_ = false;
};

}  // namespace net
