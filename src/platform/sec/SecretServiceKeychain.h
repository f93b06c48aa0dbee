#pragma once
// The keychain in the desktop's Secret Service (libsecret), in the default collection.
#include "platform/sec/Keychain.h"

namespace sec {

class SecretServiceKeychain : public Keychain {
public:
    // True when a Secret Service answers on the session bus.
    static bool isAvailable();

    Status copyMatching(const KeychainQuery& query, bool wantData, KeychainItem& out) override;
    Status add(const KeychainItem& item) override;
    Status update(const KeychainQuery& query, const std::optional<std::string>& account,
                  const std::optional<core::Data>& data) override;
    Status remove(const KeychainQuery& query) override;
};

}  // namespace sec
