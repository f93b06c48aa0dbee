#pragma once
// A server's login request (a connection's authentication challenge) as a user-and-
// password prompt. The server may shape the prompt with "Folivo-Authentication-..."
// headers on its refusal. Answers go back to the connection; remembered logins live in
// the keychain item of the protection space.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FVBasicAuthenticationChallenge.h"
#include "platform/net/URLAuthenticationChallenge.h"

class FVURLAuthenticationChallenge : public FVBasicAuthenticationChallenge {
public:
    explicit FVURLAuthenticationChallenge(std::shared_ptr<net::URLAuthenticationChallenge> challenge);

    const std::shared_ptr<net::URLAuthenticationChallenge>& challenge() const { return challenge_; }

    // The server's hints; names compare without regard to case.
    void configureWithHeaders(const std::vector<std::pair<std::string, std::string>>& headers);

    bool hasFailed() const override;
    bool isSameResource(const FVAuthenticationChallenge& other) const override;
    static bool protectionSpaceIsEqual(const net::ProtectionSpace* a, const net::ProtectionSpace* b);
    std::shared_ptr<FVAuthenticationCredential> rememberedCredential() const override;
    void authenticateWithCredential(const std::shared_ptr<FVAuthenticationCredential>& credential,
                                    bool remember) override;
    std::string description() const override;

private:
    std::shared_ptr<net::URLAuthenticationChallenge> challenge_;
};
