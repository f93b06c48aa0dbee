#pragma once
// Consumer and token records, and tokens kept between runs. A token is a login: it is kept in
// the keyring (sec::Keychain, a generic item named by its provider and prefix), never in the
// settings file; one that an older run left in the settings file moves to the keyring when it
// is first read.
#include <optional>
#include <string>

struct OAConsumer {
    std::string key;
    std::string secret;
};

class OAToken {
public:
    // Empty key and secret: no token.
    OAToken() = default;
    OAToken(std::string key, std::string secret) : key(std::move(key)), secret(std::move(secret)) {}
    // "oauth_token" and "oauth_token_secret" of a token reply, as they stand; a name that is
    // missing (or has no "=") leaves its field empty.
    static OAToken initWithHTTPResponseBody(const std::string& body);
    // Nullopt unless both the key and the secret are stored.
    static std::optional<OAToken> initWithUserDefaultsUsingServiceProviderName(const std::string& provider,
                                                                               const std::string& prefix);
    // Stored in the keyring at once; 0 on success, else the keychain's status.
    int storeInUserDefaultsWithServiceProviderName(const std::string& provider, const std::string& prefix) const;
    // Forgets the stored token (in the keyring, and any an older run left in the settings).
    static void removeWithServiceProviderName(const std::string& provider, const std::string& prefix);

    // The names an older run stored the key and the secret under in the settings file.
    static std::string keyStorageName(const std::string& provider, const std::string& prefix);
    static std::string secretStorageName(const std::string& provider, const std::string& prefix);

    bool isEmpty() const { return key.empty(); }

    std::string key;
    std::string secret;
};
