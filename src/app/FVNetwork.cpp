/*
 * Answers reachability through one never-destroyed instance; an available network does not prove
 * that a host answers.
 */
#include "FVNetwork.h"

#include <gio/gio.h>

FVNetwork& FVNetwork::defaultNetwork() {
    static FVNetwork* network = new FVNetwork();
    return *network;
}

bool FVNetwork::reachable() const {
    return g_network_monitor_get_network_available(g_network_monitor_get_default());
}
