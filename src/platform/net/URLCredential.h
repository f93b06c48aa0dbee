#pragma once
// A user and password handed to a server's challenge.
#include <string>

namespace net {

enum class CredentialPersistence { None = 0, ForSession = 1, Permanent = 2 };

struct URLCredential {
    std::string user;
    std::string password;
    // The session remembers every credential it was given for the space it answered;
    // nothing is written anywhere by the network layer.
    CredentialPersistence persistence = CredentialPersistence::ForSession;
};

}  // namespace net
