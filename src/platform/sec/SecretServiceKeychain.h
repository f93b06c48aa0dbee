#pragma once
// The keychain in the desktop's Secret Service (libsecret), in the default collection. A
// change of a stored item is stored over it (the service replaces an item with the same
// attributes), so a store that fails (a locked keyring, a dismissed prompt) loses nothing.
#include <string>

#include "platform/sec/Keychain.h"

namespace sec {

class SecretServiceKeychain : public Keychain {
public:
    // New items go to the collection of that alias or D-Bus path.
    explicit SecretServiceKeychain(std::string collection = "default")
        : collection_(std::move(collection)) {}
    // True when a Secret Service answers on the session bus.
    static bool isAvailable();

    Status copyMatching(const KeychainQuery& query, bool wantData, KeychainItem& out) override;
    Status add(const KeychainItem& item) override;
    Status update(const KeychainQuery& query, const std::optional<std::string>& account,
                  const std::optional<core::Data>& data) override;
    Status remove(const KeychainQuery& query) override;

private:
    Status store(const KeychainItem& item);

    std::string collection_;
};

}  // namespace sec
