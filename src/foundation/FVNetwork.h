#pragma once
// The one factory of the program's HTTP requests, so that every request carries the
// time-out setting, the User-Agent and the accepted types, and requests to our own
// service and to the local network also the headers that identify the device; and the
// answer whether the network can be reached at all. Main thread.
#include <optional>

#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

class FVNetwork {
public:
    static FVNetwork& defaultNetwork();

    // nullopt for a nullopt URL. A file URL gets only the time-out.
    std::optional<net::URLRequest> requestWithURL(const std::optional<net::URL>& url, net::CachePolicy cachePolicy) const;
    // One synchronous question to the network monitor; never blocks for long.
    bool reachable() const;

    // Whether requests to this host carry the device headers.
    static bool hostGetsDeviceHeaders(const std::string& host);

private:
    FVNetwork() = default;
};
