#pragma once
// The keychain: user-and-password items the program keeps between runs. Internet items
// are identified by protocol, server, port and security domain, generic items by their
// service. The shared keychain is the desktop's Secret Service (libsecret) when one
// answers, else a private file in the container that only the user can read. Calls return
// with their answer; the Secret Service's run on a thread of their own while the main loop
// goes on inside a wait, since the keyring may first ask the user to unlock it, and for a
// limited time (see SecretServiceKeychain).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace sec {

enum class ItemClass { InternetPassword, GenericPassword };

// Results as the platform numbers them.
enum Status : int {
    Success = 0,
    IOError = -36,
    Param = -50,
    NotAvailable = -25291,
    DuplicateItem = -25299,
    ItemNotFound = -25300,
};

// The platform's protocol constants: four characters read as a big-endian number.
constexpr int fourCharCode(const char (&c)[5]) {
    return (static_cast<unsigned char>(c[0]) << 24) | (static_cast<unsigned char>(c[1]) << 16) |
           (static_cast<unsigned char>(c[2]) << 8) | static_cast<unsigned char>(c[3]);
}
constexpr int ProtocolHTTP = fourCharCode("http");
constexpr int ProtocolHTTPS = fourCharCode("htps");
constexpr int ProtocolFTP = fourCharCode("ftp ");
constexpr int ProtocolFTPS = fourCharCode("ftps");
constexpr int ProtocolSSH = fourCharCode("ssh ");
constexpr int ProtocolTelnet = fourCharCode("teln");

// What identifies an item.
struct KeychainQuery {
    ItemClass itemClass = ItemClass::GenericPassword;
    int protocol = 0;            // internet items
    std::string server;          // internet items
    int port = 0;                // internet items
    std::string securityDomain;  // internet items
    std::string service;         // generic items
    bool operator==(const KeychainQuery&) const = default;
};

struct KeychainItem {
    KeychainQuery query;
    std::optional<std::string> account;
    std::optional<core::Data> data;  // the secret
};

class Keychain {
public:
    virtual ~Keychain() = default;

    // The item the query identifies, with its secret when wantData.
    virtual Status copyMatching(const KeychainQuery& query, bool wantData, KeychainItem& out) = 0;
    // DuplicateItem when the item exists.
    virtual Status add(const KeychainItem& item) = 0;
    // Changes the account and/or the secret of an existing item; a nullopt change keeps
    // what is stored.
    virtual Status update(const KeychainQuery& query, const std::optional<std::string>& account,
                          const std::optional<core::Data>& data) = 0;
    // ItemNotFound when there is no such item.
    virtual Status remove(const KeychainQuery& query) = 0;

    static Keychain& shared();
    // Tests use a file keychain of their own; null goes back to the usual choice.
    static void setSharedForTesting(std::shared_ptr<Keychain> keychain);
    // What the usual choice makes, for test programs: a file keychain, so that no test but the
    // keychain's own reaches (or starts) the desktop's keyring. Null: the desktop's choice.
    using Maker = std::function<std::shared_ptr<Keychain>()>;
    static void setUsualChoiceForTesting(Maker maker);
};

}  // namespace sec
