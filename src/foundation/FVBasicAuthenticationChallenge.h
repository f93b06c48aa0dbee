#pragma once
// The model of a user-and-secret prompt: texts, the two input fields (no user field
// when userInput is null) and whether a "remember" switch is offered. Subclasses fill
// the fields.
#include <memory>
#include <string>

#include "FVAuthenticationChallenge.h"
#include "FVBasicAuthenticationChallengeInput.h"

class FVBasicAuthenticationChallenge : public FVAuthenticationChallenge {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }
    const std::string& reason() const { return reason_; }
    void setReason(std::string reason) { reason_ = std::move(reason); }
    // Empty while the challenge is shown whatever else is open (interactivity 2).
    std::string failedPrompt() const;
    void setFailedPrompt(std::string text) { failedPrompt_ = std::move(text); }
    std::string failedReason() const;
    void setFailedReason(std::string text) { failedReason_ = std::move(text); }

    const std::shared_ptr<FVBasicAuthenticationChallengeInput>& userInput() const { return userInput_; }
    void setUserInput(std::shared_ptr<FVBasicAuthenticationChallengeInput> input) { userInput_ = std::move(input); }
    const std::shared_ptr<FVBasicAuthenticationChallengeInput>& secretInput() const { return secretInput_; }
    void setSecretInput(std::shared_ptr<FVBasicAuthenticationChallengeInput> input) { secretInput_ = std::move(input); }
    bool hasRememberInput() const { return hasRememberInput_; }
    void setHasRememberInput(bool has) { hasRememberInput_ = has; }

private:
    std::string title_;
    std::string prompt_;
    std::string reason_;
    std::string failedPrompt_;
    std::string failedReason_;
    std::shared_ptr<FVBasicAuthenticationChallengeInput> userInput_;
    std::shared_ptr<FVBasicAuthenticationChallengeInput> secretInput_;
    bool hasRememberInput_ = false;
};
