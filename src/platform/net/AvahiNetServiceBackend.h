#pragma once
// Service discovery through the avahi daemon (avahi-client on the main context through
// avahi-glib). The client waits for a daemon that is not there yet, and browses and
// resolutions asked for meanwhile start when it comes. Main thread only.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/net/NetService.h"

typedef struct AvahiClient AvahiClient;
typedef struct AvahiGLibPoll AvahiGLibPoll;

namespace net {

class AvahiNetServiceBackend : public NetServiceBackend {
public:
    static AvahiNetServiceBackend& shared();

    std::unique_ptr<NetServiceOperation> browse(const std::string& type, const std::string& domain,
                                                NetServiceBrowseEvents& events) override;
    std::unique_ptr<NetServiceOperation> resolve(const std::string& name, const std::string& type,
                                                 const std::string& domain, double timeout,
                                                 NetServiceResolveEvents& events) override;

    // Looks a ".local" host name up through the daemon; done gets the numeric addresses, or
    // none when the daemon is not running or does not know the name. The returned
    // operation stops the lookup when destroyed.
    using HostNameDone = std::function<void(std::vector<std::string> addresses)>;
    std::unique_ptr<NetServiceOperation> resolveHostName(const std::string& hostName, bool ipv6, HostNameDone done);

    // Whether the client is connected to a running daemon.
    bool isRunning() const;

    class Client;  // the operations' view of the backend

private:
    AvahiNetServiceBackend();
    void ensureClient();
    void scheduleRetry();
    void clientStateChanged(int state);

    AvahiGLibPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    unsigned retrySource_ = 0;
    friend class Client;
};

}  // namespace net
