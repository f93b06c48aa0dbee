/*
 * Wraps one keychain item behind a query that the constructors fill in and the methods then reuse.
 * Reading the password takes two steps, first the item's attributes and then, through the query
 * that came back with them, the secret. Writing looks the item up first to choose between update
 * and add.
 */
#include "FVKeychainAccount.h"

#include "platform/core/Strings.h"

FVKeychainAccount::FVKeychainAccount(const std::string& protocol, const std::optional<std::string>& host, int port,
                                     const std::optional<std::string>& realm) {
    record_.itemClass = sec::ItemClass::InternetPassword;
    record_.protocol = keychainProtocol(protocol);
    record_.server = host.value_or("");
    record_.port = port;
    record_.securityDomain = realm.value_or("");
}

FVKeychainAccount::FVKeychainAccount(const std::string& key) {
    record_.itemClass = sec::ItemClass::GenericPassword;
    record_.service = key;
}

FVKeychainAccount FVKeychainAccount::withProtectionSpace(const net::ProtectionSpace& space) {
    return FVKeychainAccount(space.protocol, space.host, space.port, space.realm);
}

FVKeychainAccount FVKeychainAccount::withURL(const net::URL& url) {
    // The path takes the place of the realm, so two paths on one host are looked up as different
    // records.
    return FVKeychainAccount(url.scheme(), url.host(), url.port() < 0 ? 0 : url.port(), url.path());
}

int FVKeychainAccount::keychainProtocol(const std::string& scheme) {
    const std::string s = core::toLower(scheme);
    if (s == "http") return sec::ProtocolHTTP;
    if (s == "https") return sec::ProtocolHTTPS;
    if (s == "ftp") return sec::ProtocolFTP;
    if (s == "ftps") return sec::ProtocolFTPS;
    if (s == "ssh") return sec::ProtocolSSH;
    if (s == "telnet") return sec::ProtocolTelnet;
    return 0;
}

std::optional<sec::KeychainItem> FVKeychainAccount::keychainAttributesForQuery(const sec::KeychainQuery& query) const {
    sec::KeychainItem item;
    // Any status but Success becomes nullopt, so callers cannot tell a missing item from a failed
    // lookup.
    if (sec::Keychain::shared().copyMatching(query, false, item) != sec::Success) return std::nullopt;
    return item;
}

std::optional<std::string> FVKeychainAccount::passwordForKeychainResult(const sec::KeychainItem& found) const {
    sec::KeychainItem item;
    if (sec::Keychain::shared().copyMatching(found.query, true, item) != sec::Success || !item.data) return std::nullopt;
    return std::string(item.data->begin(), item.data->end());
}

std::optional<std::string> FVKeychainAccount::user() const {
    auto item = keychainAttributesForQuery(record_);
    // Also nullopt when the item exists but holds no account name.
    return item ? item->account : std::nullopt;
}

std::optional<std::string> FVKeychainAccount::password() const {
    auto item = keychainAttributesForQuery(record_);
    return item ? passwordForKeychainResult(*item) : std::nullopt;
}

bool FVKeychainAccount::setUser(const std::string& user, const std::string& password) {
    // Empty strings stay nullopt here, which is how an empty user or password is kept from being
    // written.
    std::optional<std::string> account;
    std::optional<core::Data> data;
    if (!user.empty()) account = user;
    if (!password.empty()) data = core::Data(password.begin(), password.end());
    auto& keychain = sec::Keychain::shared();
    // Aims the update at the query of the item found, not at record_.
    if (auto found = keychainAttributesForQuery(record_))
        return keychain.update(found->query, account, data) == sec::Success;
    return keychain.add(sec::KeychainItem{record_, account, data}) == sec::Success;
}

bool FVKeychainAccount::clear() {
    const sec::Status status = sec::Keychain::shared().remove(record_);
    // A missing item counts as cleared, so calling this with nothing stored succeeds.
    return status == sec::Success || status == sec::ItemNotFound;
}
