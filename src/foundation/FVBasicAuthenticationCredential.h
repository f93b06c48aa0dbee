#pragma once
// A user and a secret; the user may be left out (a document password).
#include <optional>
#include <string>

#include "FVAuthenticationCredential.h"

class FVBasicAuthenticationCredential : public FVAuthenticationCredential {
public:
    // Both may be nil; the user is required.
    FVBasicAuthenticationCredential(std::optional<std::string> user = std::nullopt,
                                    std::optional<std::string> secret = std::nullopt);
    // A secret alone: no user is required.
    static std::shared_ptr<FVBasicAuthenticationCredential> withSecret(std::optional<std::string> secret);

    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& secret() const { return secret_; }
    bool userRequired() const { return userRequired_; }

    // A required user must be there; the secret must not be empty.
    bool complete() const override;

private:
    std::optional<std::string> user_;
    std::optional<std::string> secret_;
    bool userRequired_ = true;
};
