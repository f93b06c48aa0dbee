/*
 * Builds a password-only prompt for a locked PDF and passes each answer to the document's unlock.
 * One derived ID serves both as the keychain key and as the test for whether two challenges mean
 * the same document. A remembered password and a typed one take separate paths: both end by
 * calling the completion, but only the typed path changes the keychain and the failure flag.
 */
#include "FVPDFAuthenticationChallenge.h"

#include <glib.h>

#include <cstdio>

#include "FVBasicAuthenticationCredential.h"
#include "FVKeychainAccount.h"
#include "FVPDFTranslator.h"
#include "FVStringAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/pdf/Document.h"

namespace {

constexpr const char* kCredentialPrefix = "pdfdocument:";

// The MD5 of a file read in steps, in the upper-case hex the keychain keys use.
std::string fileDigest(const std::string& path) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_MD5);
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        unsigned char buffer[64 * 1024];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) g_checksum_update(checksum, buffer, got);
        std::fclose(file);
    }
    // Asking for the string finishes the checksum, so it comes after the last update. The string
    // belongs to the checksum and is copied before that is freed.
    gchar* hex = g_ascii_strup(g_checksum_get_string(checksum), -1);
    std::string out = hex;
    g_free(hex);
    g_checksum_free(checksum);
    return out;
}

}  // namespace

FVPDFAuthenticationChallenge::FVPDFAuthenticationChallenge(std::shared_ptr<FVPDFTranslator> translator,
                                                           FVBookTranslator::Completion completion)
    : translator_(std::move(translator)), completion_(std::move(completion)) {
    setUserInput(nullptr);
    setHasRememberInput(true);
    setSecretInput(std::make_shared<FVBasicAuthenticationChallengeInput>(core::L("Password"), false, true));
    setInteractivity(InteractivityAsk);
    if (translator_ && translator_->title()) setTitle(*translator_->title());
    setPrompt(core::L("Enter document password:"));
    const std::string reason = core::L(
        "This PDF file is encrypted with a password. In order to read the book, you must enter the correct password.");
    setReason(reason);
    setFailedPrompt(core::L("File unlock failed.  Please try again:"));
    setFailedReason(reason);
}

std::string FVPDFAuthenticationChallenge::credentialID() const {
    // Worked out once and kept: the fallback reads the whole file, and isSameResource may ask for
    // the ID again and again.
    if (!credentialID_) {
        const auto& doc = translator_ ? translator_->doc() : nullptr;
        std::optional<std::string> id = doc ? doc->identifierBytes() : std::nullopt;
        if (id)
            credentialID_ = kCredentialPrefix + FVStringAdditions::md5(*id);
        else
            credentialID_ = kCredentialPrefix + (translator_ ? fileDigest(translator_->path()) : std::string());
    }
    return *credentialID_;
}

bool FVPDFAuthenticationChallenge::isSameResource(const FVAuthenticationChallenge& other) const {
    if (this == &other) return true;
    auto* pdf = dynamic_cast<const FVPDFAuthenticationChallenge*>(&other);
    // Separate challenges match when their IDs do, so a copy of the document under another path
    // counts as the same resource.
    return pdf && pdf->credentialID() == credentialID();
}

std::shared_ptr<FVAuthenticationCredential> FVPDFAuthenticationChallenge::rememberedCredential() const {
    FVKeychainAccount account(credentialID());
    // A document asks for no user name: the kept password alone is a whole answer.
    return FVBasicAuthenticationCredential::withSecret(account.password());
}

void FVPDFAuthenticationChallenge::authenticateWithRememberedCredential(
    const std::shared_ptr<FVAuthenticationCredential>& credential) {
    // Set before the checks, so that an unusable credential also uses up the single attempt and
    // triesRememberedCredentialFirst() turns false.
    triedRemembered_ = true;
    auto basic = std::dynamic_pointer_cast<FVBasicAuthenticationCredential>(credential);
    if (!basic || !translator_ || !translator_->doc()) return;
    // The keyring keeps what it has either way; a wrong one is shown in the prompt to change.
    translator_->doc()->unlock(basic->secret().value_or(std::string()));
    // Held until the return: if the completion drops the last owner, completion_ would otherwise
    // be destroyed while it runs.
    auto self = weak_from_this().lock();
    auto translator = translator_;
    if (completion_) completion_(*translator);
}

void FVPDFAuthenticationChallenge::authenticateWithCredential(
    const std::shared_ptr<FVAuthenticationCredential>& credential, bool remember) {
    auto basic = std::dynamic_pointer_cast<FVBasicAuthenticationCredential>(credential);
    // A cancelled prompt: no attempt, and no completion, which would only ask again.
    if (!basic || !translator_ || !translator_->doc()) return;
    // A credential without a secret is tried as an empty password.
    const std::string secret = basic->secret().value_or(std::string());
    // The keychain is touched only after the password has opened the document, so a wrong one does
    // not replace a kept one. Success without remember removes what was kept earlier.
    if (translator_->doc()->unlock(secret)) {
        FVKeychainAccount account(credentialID());
        if (remember)
            account.setUser("", secret);
        else
            account.clear();
        failed_ = false;
    } else {
        failed_ = true;
    }
    // The completion may let go of this challenge: keep it (and the translator) alive.
    auto self = weak_from_this().lock();
    auto translator = translator_;
    // failed_ is settled by now, so hasFailed() called from the completion answers for this
    // attempt.
    if (completion_) completion_(*translator);
}
