#pragma once
// Asks for the password of a locked PDF book and keeps it in the keychain when the user
// wants it remembered. Each attempt, right or wrong, calls the completion with the
// translator at once; a prompt answered without a password (cancelled) tries nothing and
// calls nothing, so only the challenge's cancel action follows. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "FVBasicAuthenticationChallenge.h"
#include "FVBookTranslator.h"

class FVPDFTranslator;

class FVPDFAuthenticationChallenge : public FVBasicAuthenticationChallenge {
public:
    FVPDFAuthenticationChallenge(std::shared_ptr<FVPDFTranslator> translator, FVBookTranslator::Completion completion);

    const std::shared_ptr<FVPDFTranslator>& translator() const { return translator_; }

    // "pdfdocument:" and the MD5 of the document's first identifier element; of the
    // file's bytes when the document has no identifier (so two such files never share a
    // keychain item).
    std::string credentialID() const;
    bool hasFailed() const override { return failed_; }
    bool isSameResource(const FVAuthenticationChallenge& other) const override;
    std::shared_ptr<FVAuthenticationCredential> rememberedCredential() const override;
    void authenticateWithCredential(const std::shared_ptr<FVAuthenticationCredential>& credential,
                                    bool remember) override;

    // A password kept in the keyring is tried once before the reader is asked.
    bool triesRememberedCredentialFirst() const override { return !triedRemembered_; }
    void authenticateWithRememberedCredential(const std::shared_ptr<FVAuthenticationCredential>& credential) override;

private:
    std::shared_ptr<FVPDFTranslator> translator_;
    FVBookTranslator::Completion completion_;
    bool failed_ = false;
    bool triedRemembered_ = false;
    mutable std::optional<std::string> credentialID_;
};
