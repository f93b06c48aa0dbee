#pragma once
// Whether the network can be reached at all (GIO's network monitor: a default route
// exists). One synchronous question; nothing is watched. Tests may fix the answer.
#include <optional>

namespace net {

class Reachability {
public:
    static bool isReachable();
    // nullopt restores the monitor's answer.
    static void setReachableForTesting(std::optional<bool> answer);
};

}  // namespace net
