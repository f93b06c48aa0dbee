/*
 * Answers with the value a test has set, if there is one, and otherwise asks GIO's network monitor
 * on each call.
 */
#include "platform/net/Reachability.h"

#include <gio/gio.h>

namespace net {

namespace {
std::optional<bool> gOverride;
}

bool Reachability::isReachable() {
    if (gOverride) return *gOverride;
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    return monitor && g_network_monitor_get_network_available(monitor);
}

void Reachability::setReachableForTesting(std::optional<bool> answer) { gOverride = answer; }

}  // namespace net
