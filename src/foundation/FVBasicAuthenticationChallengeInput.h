#pragma once
// One input field of a user-and-secret prompt: its placeholder text and kind.
#include <string>

class FVBasicAuthenticationChallengeInput {
public:
    FVBasicAuthenticationChallengeInput(std::string prompt, bool numeric, bool isPassword)
        : prompt_(std::move(prompt)), numeric_(numeric), isPassword_(isPassword) {}

    const std::string& prompt() const { return prompt_; }
    bool numeric() const { return numeric_; }
    bool isPassword() const { return isPassword_; }

private:
    std::string prompt_;
    bool numeric_;
    bool isPassword_;
};
