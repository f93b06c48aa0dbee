#include "platform/sec/Keychain.h"

#include "platform/sec/FileKeychain.h"
#include "platform/sec/SecretServiceKeychain.h"

namespace sec {

namespace {
std::shared_ptr<Keychain>& current() {
    static std::shared_ptr<Keychain> keychain;
    return keychain;
}
}  // namespace

Keychain& Keychain::shared() {
    auto& k = current();
    if (!k) {
        if (SecretServiceKeychain::isAvailable())
            k = std::make_shared<SecretServiceKeychain>();
        else
            k = std::make_shared<FileKeychain>(FileKeychain::defaultPath());
    }
    return *k;
}

void Keychain::setSharedForTesting(std::shared_ptr<Keychain> keychain) { current() = std::move(keychain); }

}  // namespace sec
