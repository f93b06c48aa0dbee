#pragma once
// Where a login applies: host, port, protocol and realm of a server's challenge.
#include <string>

namespace net {

struct ProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;              // the URL scheme: "http", "https"
    std::string realm;                 // empty when the server named none
    std::string authenticationMethod;  // the scheme the server asked for: "Basic", "Digest"
    bool isProxy = false;
};

}  // namespace net
