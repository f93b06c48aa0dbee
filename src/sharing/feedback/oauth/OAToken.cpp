/*
 * Parses token replies and keeps tokens in the keyring, one item for each provider and prefix.
 * Reading also looks in the settings file, where an older run may have left a token, and moves it
 * over. A settings copy is removed only once the keyring holds a token or when the pair there is
 * incomplete, so a failed move loses nothing; an explicit removal clears both places.
 */
#include "OAToken.h"

#include "platform/core/UserDefaults.h"
#include "platform/sec/Keychain.h"

namespace {

sec::KeychainQuery keychainQuery(const std::string& provider, const std::string& prefix) {
    sec::KeychainQuery query;
    query.itemClass = sec::ItemClass::GenericPassword;
    // Prefix "app" and provider "svc" give "OAUTH_app_svc". Changing this form would leave tokens
    // already stored out of reach.
    query.service = "OAUTH_" + prefix + "_" + provider;
    return query;
}

// The key is the item's account, the secret its data.
int storeInKeychain(const OAToken& token, const sec::KeychainQuery& query) {
    auto& keychain = sec::Keychain::shared();
    const core::Data data(token.secret.begin(), token.secret.end());
    sec::KeychainItem found;
    // The lookup only decides between update and add. An update replaces the account as well as
    // the data, so a new token key takes over the same item.
    if (keychain.copyMatching(query, false, found) == sec::Success)
        return keychain.update(query, token.key, data);
    return keychain.add({query, token.key, data});
}

void removeFromSettings(const std::string& provider, const std::string& prefix) {
    auto& defaults = core::UserDefaults::standard();
    const std::string key = OAToken::keyStorageName(provider, prefix);
    const std::string secret = OAToken::secretStorageName(provider, prefix);
    // Either name alone is enough to go on, so half a pair is cleared too; with neither there is
    // nothing to write back.
    if (defaults.objectForKey(key).isNull() && defaults.objectForKey(secret).isNull()) return;
    defaults.removeObject(key);
    defaults.removeObject(secret);
    defaults.synchronize();
}

}  // namespace

std::string OAToken::keyStorageName(const std::string& provider, const std::string& prefix) {
    return "OAUTH_" + prefix + "_" + provider + "_KEY";
}

std::string OAToken::secretStorageName(const std::string& provider, const std::string& prefix) {
    return "OAUTH_" + prefix + "_" + provider + "_SECRET";
}

// Splits at "&" and then at the first "=", so a value may itself contain "=". If a name occurs
// twice, the last one wins.
OAToken OAToken::initWithHTTPResponseBody(const std::string& body) {
    OAToken token;
    std::size_t start = 0;
    // An empty body makes one pass with an empty piece and gives an empty token.
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view piece = std::string_view(body).substr(start, end - start);
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view name = piece.substr(0, eq), value = piece.substr(eq + 1);
            if (name == "oauth_token")
                token.key = std::string(value);
            else if (name == "oauth_token_secret")
                token.secret = std::string(value);
        }
        start = end + 1;
    }
    return token;
}

std::optional<OAToken> OAToken::initWithUserDefaultsUsingServiceProviderName(const std::string& provider,
                                                                             const std::string& prefix) {
    const sec::KeychainQuery query = keychainQuery(provider, prefix);
    sec::KeychainItem item;
    std::optional<OAToken> token;
    // An item lacking its account or its data counts as no token, and the settings file is tried
    // instead.
    if (sec::Keychain::shared().copyMatching(query, true, item) == sec::Success && item.account && item.data)
        token = OAToken(*item.account, std::string(item.data->begin(), item.data->end()));
    // A token an older run kept in the settings file moves to the keyring.
    auto& defaults = core::UserDefaults::standard();
    auto key = defaults.stringForKey(keyStorageName(provider, prefix));
    auto secret = defaults.stringForKey(secretStorageName(provider, prefix));
    if (key && secret) {
        OAToken old(*key, *secret);
        // A keyring token wins over one in the settings. When the move fails, returning here skips
        // the removal below, so the next read tries again.
        if (!token && storeInKeychain(old, query) != sec::Success) return old;  // kept where it is until it can move
        if (!token) token = old;
    }
    removeFromSettings(provider, prefix);
    return token;
}

int OAToken::storeInUserDefaultsWithServiceProviderName(const std::string& provider, const std::string& prefix) const {
    const int status = storeInKeychain(*this, keychainQuery(provider, prefix));
    // After a failed store the older settings copy stays and can still be read.
    if (status == sec::Success) removeFromSettings(provider, prefix);
    return status;
}

void OAToken::removeWithServiceProviderName(const std::string& provider, const std::string& prefix) {
    sec::Keychain::shared().remove(keychainQuery(provider, prefix));
    // Needed as well as the keyring removal: a copy left in the settings would be moved back into
    // the keyring by the next read.
    removeFromSettings(provider, prefix);
}
