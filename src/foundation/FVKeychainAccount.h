#pragma once
// One user-and-password item of the keychain: an internet item (protocol, host, port,
// realm) or a generic item (a key). Empty user names and passwords are never written.
#include <optional>
#include <string>

#include "platform/net/ProtectionSpace.h"
#include "platform/net/URL.h"
#include "platform/sec/Keychain.h"

class FVKeychainAccount {
public:
    // An internet item; a nil host or realm is the empty string.
    FVKeychainAccount(const std::string& protocol, const std::optional<std::string>& host, int port,
                      const std::optional<std::string>& realm);
    // A generic item.
    explicit FVKeychainAccount(const std::string& key);
    static FVKeychainAccount withProtectionSpace(const net::ProtectionSpace& space);
    // The scheme as protocol, the host, the named port (0 when none) and the path as realm.
    static FVKeychainAccount withURL(const net::URL& url);

    // The keychain's constant for http, https, ftp, ftps, ssh and telnet (any case); 0 otherwise.
    static int keychainProtocol(const std::string& scheme);

    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // Updates the item or adds it; true when the keychain reports success.
    bool setUser(const std::string& user, const std::string& password);
    // True when the item was deleted or did not exist.
    bool clear();

    // The lookups underneath: the stored item (without its secret), then its secret.
    std::optional<sec::KeychainItem> keychainAttributesForQuery(const sec::KeychainQuery& query) const;
    std::optional<std::string> passwordForKeychainResult(const sec::KeychainItem& item) const;

    const sec::KeychainQuery& record() const { return record_; }

private:
    sec::KeychainQuery record_;
};
