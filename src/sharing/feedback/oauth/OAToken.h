#pragma once
// Consumer and token records, and tokens kept in the settings store.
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
    // Written through to the settings file at once.
    int storeInUserDefaultsWithServiceProviderName(const std::string& provider, const std::string& prefix) const;

    static std::string keyStorageName(const std::string& provider, const std::string& prefix);
    static std::string secretStorageName(const std::string& provider, const std::string& prefix);

    bool isEmpty() const { return key.empty(); }

    std::string key;
    std::string secret;
};
