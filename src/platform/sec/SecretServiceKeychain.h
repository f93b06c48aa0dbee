#pragma once
// The keychain in the desktop's Secret Service (libsecret), in the default collection. A
// change of a stored item is stored over it (the service replaces an item with the same
// attributes), so a store that fails (a locked keyring, a dismissed prompt) loses nothing.
// A call waits a limited time for the service (see answerTimeout): a keyring that does not
// answer by then (one nobody unlocks, a daemon that hangs) is left for the rest of the run,
// and the logins go to the private file, as on a desktop without a Secret Service.
#include <memory>
#include <mutex>
#include <string>

#include "platform/sec/FileKeychain.h"
#include "platform/sec/Keychain.h"

namespace sec {

class SecretServiceKeychain : public Keychain {
public:
    // Long enough to type a new keyring's password twice into the keyring's prompt.
    static constexpr double AnswerTimeout = 30.0;

    // New items go to the collection of that alias or D-Bus path; a keyring that does not
    // answer within answerTimeout seconds gives way to the file at fallbackPath.
    explicit SecretServiceKeychain(std::string collection = "default", double answerTimeout = AnswerTimeout,
                                   std::string fallbackPath = FileKeychain::defaultPath())
        : collection_(std::move(collection)), answerTimeout_(answerTimeout), fallbackPath_(std::move(fallbackPath)) {}
    // True when a Secret Service answers on the session bus within AnswerTimeout.
    static bool isAvailable();
    // The file keychain that took over from a keyring that did not answer; null while none did.
    Keychain* fallback();

    Status copyMatching(const KeychainQuery& query, bool wantData, KeychainItem& out) override;
    Status add(const KeychainItem& item) override;
    Status update(const KeychainQuery& query, const std::optional<std::string>& account,
                  const std::optional<core::Data>& data) override;
    Status remove(const KeychainQuery& query) override;

private:
    Keychain& notAnswered();

    std::string collection_;
    double answerTimeout_;
    std::string fallbackPath_;
    std::mutex fallbackMutex_;
    std::shared_ptr<Keychain> fallback_;
};

}  // namespace sec
