/*
 * Presents a connection's login request as a prompt and carries the answer back. The constructor
 * sets default texts, then lets the headers of the refusal override them. rememberedCredential
 * reads the keychain item of the protection space, and authenticateWithCredential updates that
 * same item before it answers the connection. The methods here check challenge_ for null before
 * using it.
 */
#include "FVURLAuthenticationChallenge.h"

#include <glib.h>

#include "FVBasicAuthenticationCredential.h"
#include "FVKeychainAccount.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"

namespace {

// Strips quotes and spaces in any mix from both ends, leaving those inside alone. A value made
// only of them ends with b equal to e and becomes empty, which configureWithHeaders treats like an
// absent header.
std::string trimmed(const std::string& value) {
    auto strip = [](char c) { return c == '"' || c == '\'' || c == ' '; };
    std::size_t b = 0, e = value.size();
    while (b < e && strip(value[b])) ++b;
    while (e > b && strip(value[e - 1])) --e;
    return value.substr(b, e - b);
}

// The trimmed value of a header, empty when absent.
std::string headerValue(const std::vector<std::pair<std::string, std::string>>& headers, const char* name) {
    // The first match decides, even when it trims to nothing; a later header of the same name is
    // not looked at.
    for (const auto& [n, v] : headers)
        if (g_ascii_strcasecmp(n.c_str(), name) == 0) return trimmed(v);
    return {};
}

}  // namespace

FVURLAuthenticationChallenge::FVURLAuthenticationChallenge(std::shared_ptr<net::URLAuthenticationChallenge> challenge)
    : challenge_(std::move(challenge)) {
    setUserInput(std::make_shared<FVBasicAuthenticationChallengeInput>(core::L("Enter user"), false, false));
    setSecretInput(std::make_shared<FVBasicAuthenticationChallengeInput>(core::L("Enter password"), false, true));
    setHasRememberInput(true);
    setFailedPrompt(core::L("Authentication failed.  Please try again:"));
    // Comes last, because the server's hints must win over the defaults set above.
    if (challenge_ && challenge_->failureResponse()) configureWithHeaders(challenge_->failureResponse()->allHeaderFields());
}

void FVURLAuthenticationChallenge::configureWithHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
    // An absent or empty header leaves the current setting alone; a value other than "md5" sets
    // SecretHashNone.
    if (auto v = headerValue(headers, "Folivo-Authentication-Secrethash"); !v.empty())
        setSecretHash(core::toLower(v) == "md5" ? SecretHashMD5 : SecretHashNone);
    if (auto v = headerValue(headers, "Folivo-Authentication-Dialog"); !v.empty()) {
        const std::string lower = core::toLower(v);
        // Unknown words fall back to InteractivityAsk.
        setInteractivity(lower == "suppress" ? InteractivityNever : lower == "force" ? InteractivityAlways : InteractivityAsk);
    }
    if (auto v = headerValue(headers, "Folivo-Authentication-Title"); !v.empty()) setTitle(v);
    if (auto v = headerValue(headers, "Folivo-Authentication-Prompt"); !v.empty()) {
        setPrompt(v);
        // The prompt doubles as the reason until a reason header replaces it; that header counts
        // only alongside a prompt.
        setReason(v);
        if (auto r = headerValue(headers, "Folivo-Authentication-Reason"); !r.empty()) setReason(r);
    }
}

bool FVURLAuthenticationChallenge::hasFailed() const { return challenge_ && challenge_->previousFailureCount() > 0; }

bool FVURLAuthenticationChallenge::isSameResource(const FVAuthenticationChallenge& other) const {
    if (this == &other) return true;
    auto* url = dynamic_cast<const FVURLAuthenticationChallenge*>(&other);
    if (!url) return false;
    // Two objects that both lack a connection challenge compare as the same, since both pointers
    // are null.
    return protectionSpaceIsEqual(challenge_ ? &challenge_->protectionSpace() : nullptr,
                                  url->challenge_ ? &url->challenge_->protectionSpace() : nullptr);
}

bool FVURLAuthenticationChallenge::protectionSpaceIsEqual(const net::ProtectionSpace* a, const net::ProtectionSpace* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    // All four must match, so two realms on one host are different resources.
    return a->host == b->host && a->realm == b->realm && a->protocol == b->protocol && a->port == b->port;
}

std::shared_ptr<FVAuthenticationCredential> FVURLAuthenticationChallenge::rememberedCredential() const {
    if (!challenge_) return nullptr;
    // The result is non-null whenever there is a challenge, so it does not by itself show that a
    // login was stored.
    auto account = FVKeychainAccount::withProtectionSpace(challenge_->protectionSpace());
    return std::make_shared<FVBasicAuthenticationCredential>(account.user(), account.password());
}

void FVURLAuthenticationChallenge::authenticateWithCredential(const std::shared_ptr<FVAuthenticationCredential>& credential,
                                                              bool remember) {
    if (!challenge_) return;
    // A null credential and one of another kind both give null here, and the connection is told to
    // go on without a login.
    auto basic = std::dynamic_pointer_cast<FVBasicAuthenticationCredential>(credential);
    if (!basic) {
        challenge_->continueWithoutCredential();
        return;
    }
    const std::string user = basic->user().value_or("");
    const std::string secret = basic->secret().value_or("");
    // Not remembering also clears a login stored earlier for this space.
    auto account = FVKeychainAccount::withProtectionSpace(challenge_->protectionSpace());
    // A failed remember leaves the login good for this session only.
    if (remember)
        account.setUser(user, secret);
    else
        account.clear();
    challenge_->useCredential(net::URLCredential{user, secret, net::CredentialPersistence::ForSession});
}

std::string FVURLAuthenticationChallenge::description() const {
    if (!challenge_) return FVBasicAuthenticationChallenge::description();
    const auto& s = challenge_->protectionSpace();
    return core::format("<FVURLAuthenticationChallenge %p %s://%s:%d \"%s\">", static_cast<const void*>(this),
                        s.protocol.c_str(), s.host.c_str(), s.port, s.realm.c_str());
}
