#include "OAToken.h"

#include "platform/core/UserDefaults.h"

std::string OAToken::keyStorageName(const std::string& provider, const std::string& prefix) {
    return "OAUTH_" + prefix + "_" + provider + "_KEY";
}

std::string OAToken::secretStorageName(const std::string& provider, const std::string& prefix) {
    return "OAUTH_" + prefix + "_" + provider + "_SECRET";
}

OAToken OAToken::initWithHTTPResponseBody(const std::string& body) {
    OAToken token;
    std::size_t start = 0;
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
    auto& defaults = core::UserDefaults::standard();
    auto key = defaults.stringForKey(keyStorageName(provider, prefix));
    auto secret = defaults.stringForKey(secretStorageName(provider, prefix));
    if (!key || !secret) return std::nullopt;
    return OAToken(*key, *secret);
}

int OAToken::storeInUserDefaultsWithServiceProviderName(const std::string& provider, const std::string& prefix) const {
    auto& defaults = core::UserDefaults::standard();
    defaults.setObject(core::Value(key), keyStorageName(provider, prefix));
    defaults.setObject(core::Value(secret), secretStorageName(provider, prefix));
    defaults.synchronize();
    return 0;
}
