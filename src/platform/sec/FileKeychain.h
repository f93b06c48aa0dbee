#pragma once
// A keychain in one property-list file, for desktops without a Secret Service and for
// tests. The secrets are stored as they are, so the file is created readable and
// writable by its owner only (mode 0600, in a folder of mode 0700): every write goes to
// a temporary file opened with those permissions and renamed over the old one.
#include <string>
#include <vector>

#include "platform/sec/Keychain.h"

namespace sec {

class FileKeychain : public Keychain {
public:
    explicit FileKeychain(std::string path);
    // Library/Keychains/folivo-keychain.plist in the container.
    static std::string defaultPath();

    Status copyMatching(const KeychainQuery& query, bool wantData, KeychainItem& out) override;
    Status add(const KeychainItem& item) override;
    Status update(const KeychainQuery& query, const std::optional<std::string>& account,
                  const std::optional<core::Data>& data) override;
    Status remove(const KeychainQuery& query) override;

    const std::string& path() const { return path_; }

private:
    bool load(std::vector<KeychainItem>& items) const;
    bool save(const std::vector<KeychainItem>& items) const;

    std::string path_;
};

}  // namespace sec
