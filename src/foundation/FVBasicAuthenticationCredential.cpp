/*
 * Holds the rule for when a credential counts as complete, which depends on whether a user is
 * demanded.
 */
#include "FVBasicAuthenticationCredential.h"

FVBasicAuthenticationCredential::FVBasicAuthenticationCredential(std::optional<std::string> user,
                                                                 std::optional<std::string> secret)
    : user_(std::move(user)), secret_(std::move(secret)) {}

std::shared_ptr<FVBasicAuthenticationCredential> FVBasicAuthenticationCredential::withSecret(
    std::optional<std::string> secret) {
    auto c = std::make_shared<FVBasicAuthenticationCredential>(std::nullopt, std::move(secret));
    // Must be cleared here: the constructor leaves it true, and a nil user would then never be
    // complete.
    c->userRequired_ = false;
    return c;
}

bool FVBasicAuthenticationCredential::complete() const {
    if (userRequired_ && (!user_ || user_->empty())) return false;
    return secret_ && !secret_->empty();
}
