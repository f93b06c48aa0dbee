/*
 * Picks the shared keychain on first use and keeps it, trying in order the one already set, the
 * test maker, the Secret Service and the file.
 */
#include "platform/sec/Keychain.h"

#include "platform/core/Errors.h"
#include "platform/sec/FileKeychain.h"
#include "platform/sec/SecretServiceKeychain.h"

namespace sec {

namespace {
std::shared_ptr<Keychain>& current() {
    static std::shared_ptr<Keychain> keychain;
    return keychain;
}

Keychain::Maker& usualChoiceForTesting() {
    static Keychain::Maker maker;
    return maker;
}
}  // namespace

Keychain& Keychain::shared() {
    auto& k = current();
    // A maker that returns null falls through to the desktop's choice below.
    if (!k && usualChoiceForTesting()) k = usualChoiceForTesting()();
    if (!k) {
        if (SecretServiceKeychain::isAvailable())
            k = std::make_shared<SecretServiceKeychain>();
        else {
            k = std::make_shared<FileKeychain>(FileKeychain::defaultPath());
            // Said once, when the keychain is first needed.
            core::log("No desktop keyring (Secret Service) answers: logins are kept in the file " +
                      FileKeychain::defaultPath() + ", which only you can read.");
        }
    }
    return *k;
}

void Keychain::setSharedForTesting(std::shared_ptr<Keychain> keychain) { current() = std::move(keychain); }

void Keychain::setUsualChoiceForTesting(Maker maker) {
    usualChoiceForTesting() = std::move(maker);
    // Makes the next shared() choose again; references it returned earlier do not keep the old
    // keychain alive.
    current().reset();
}

}  // namespace sec
