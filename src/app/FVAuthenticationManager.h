#pragma once
// Placeholder until the real FVAuthenticationManager (the queue of credential
// requests) is built: it only keeps its credential source.
#include <memory>

class FVAuthenticationCredentialSource {
public:
    virtual ~FVAuthenticationCredentialSource() = default;
};

class FVAuthenticationManager {
public:
    static FVAuthenticationManager& sharedManager();
    void setCredentialSource(std::shared_ptr<FVAuthenticationCredentialSource> source) { source_ = std::move(source); }
    FVAuthenticationCredentialSource* credentialSource() const { return source_.get(); }

private:
    std::shared_ptr<FVAuthenticationCredentialSource> source_;
};

// Placeholder until the real FVModalAuthenticationCredentialSource (the login prompt) is built.
class FVModalAuthenticationCredentialSource : public FVAuthenticationCredentialSource {};
