#pragma once
// Services on the local network (DNS service discovery). A browser reports the services of
// one type in one domain as they come and go; a found service resolves to its host name,
// port, addresses and TXT record. Everything is asked and reported on the main thread; only
// a stop reports from inside the call. The work is done by a backend: avahi's client on the
// main context in the program, a fake that tests drive.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Errors.h"

namespace net {

class NetService;
class NetServiceBrowser;

class NetServiceBrowserDelegate {
public:
    virtual ~NetServiceBrowserDelegate() = default;
    // moreComing is false on the last event of a batch: a list is redrawn then.
    virtual void netServiceBrowserDidFindService(NetServiceBrowser&, const std::shared_ptr<NetService>&,
                                                 bool /*moreComing*/) {}
    virtual void netServiceBrowserDidRemoveService(NetServiceBrowser&, const std::shared_ptr<NetService>&,
                                                   bool /*moreComing*/) {}
    virtual void netServiceBrowserDidNotSearch(NetServiceBrowser&, const core::Error&) {}
    virtual void netServiceBrowserDidStopSearch(NetServiceBrowser&) {}
};

class NetServiceDelegate {
public:
    virtual ~NetServiceDelegate() = default;
    virtual void netServiceDidResolveAddress(NetService&) {}
    virtual void netServiceDidNotResolve(NetService&, const core::Error&) {}
};

// --- the backend seam ----------------------------------------------------------------------

// What a backend reports of a browse. A backend reports one service once per name, type and
// domain (however many network interfaces see it): found with the first sighting, removed
// with the last.
class NetServiceBrowseEvents {
public:
    virtual ~NetServiceBrowseEvents() = default;
    virtual void serviceFound(const std::string& name, const std::string& type, const std::string& domain,
                              bool moreComing) = 0;
    virtual void serviceRemoved(const std::string& name, const std::string& type, const std::string& domain,
                                bool moreComing) = 0;
    virtual void searchFailed(const core::Error& error) = 0;
};

struct NetServiceResolution {
    std::string hostName;
    int port = 0;
    std::vector<std::string> addresses;  // numeric, as "192.168.1.5"
    std::optional<std::string> txtRecord;  // the record's bytes; nullopt: the service has none
};

class NetServiceResolveEvents {
public:
    virtual ~NetServiceResolveEvents() = default;
    virtual void resolved(const NetServiceResolution& resolution) = 0;
    virtual void resolveFailed(const core::Error& error) = 0;
};

// A browse or resolution under way. Destroying it stops it; nothing is reported afterwards.
class NetServiceOperation {
public:
    virtual ~NetServiceOperation() = default;
};

class NetServiceBackend {
public:
    virtual ~NetServiceBackend() = default;
    virtual std::unique_ptr<NetServiceOperation> browse(const std::string& type, const std::string& domain,
                                                        NetServiceBrowseEvents& events) = 0;
    // timeout in seconds; 0: none.
    virtual std::unique_ptr<NetServiceOperation> resolve(const std::string& name, const std::string& type,
                                                         const std::string& domain, double timeout,
                                                         NetServiceResolveEvents& events) = 0;

    // The backend in use: avahi's unless a test installed another (nullptr: avahi's again).
    static NetServiceBackend& current();
    static void setForTesting(std::shared_ptr<NetServiceBackend> backend);
};

// --- services and browsers -----------------------------------------------------------------

class NetService : private NetServiceResolveEvents {
public:
    NetService(std::string domain, std::string type, std::string name);
    ~NetService() override;
    NetService(const NetService&) = delete;
    NetService& operator=(const NetService&) = delete;

    const std::string& name() const { return name_; }
    const std::string& type() const { return type_; }
    const std::string& domain() const { return domain_; }
    // Known once resolved.
    const std::optional<std::string>& hostName() const { return hostName_; }
    // -1 until resolved.
    int port() const { return port_; }
    const std::vector<std::string>& addresses() const { return addresses_; }
    const std::optional<std::string>& TXTRecordData() const { return txtRecord_; }

    void setDelegate(NetServiceDelegate* delegate) { delegate_ = delegate; }
    NetServiceDelegate* delegate() const { return delegate_; }
    // Starts resolving (a running resolution starts over); timeout 0: none.
    void resolveWithTimeout(double timeout);
    bool isResolving() const { return operation_ != nullptr; }
    // Ends a resolution under way; its answer is not reported.
    void stop();

    // The key/value pairs of a TXT record. A key without "=" is present with an empty value;
    // of a repeated key the first counts; a malformed record gives what was read before the fault.
    static std::map<std::string, std::string> dictionaryFromTXTRecordData(const std::string& data);
    // A TXT record of "key=value" strings (a value of more than 255 bytes with its key is cut).
    static std::string dataFromTXTRecordDictionary(const std::map<std::string, std::string>& dictionary);

private:
    void resolved(const NetServiceResolution& resolution) override;
    void resolveFailed(const core::Error& error) override;

    std::string domain_, type_, name_;
    std::optional<std::string> hostName_;
    int port_ = -1;
    std::vector<std::string> addresses_;
    std::optional<std::string> txtRecord_;
    NetServiceDelegate* delegate_ = nullptr;
    std::unique_ptr<NetServiceOperation> operation_;
};

class NetServiceBrowser : private NetServiceBrowseEvents {
public:
    NetServiceBrowser() = default;
    ~NetServiceBrowser() override;
    NetServiceBrowser(const NetServiceBrowser&) = delete;
    NetServiceBrowser& operator=(const NetServiceBrowser&) = delete;

    void setDelegate(NetServiceBrowserDelegate* delegate) { delegate_ = delegate; }
    NetServiceBrowserDelegate* delegate() const { return delegate_; }
    // False, and nothing starts, for a type that is not "_name._tcp" or "_name._udp", or while
    // a search runs. An empty domain is the local one.
    bool searchForServicesOfType(const std::string& type, const std::string& domain);
    bool isSearching() const { return operation_ != nullptr; }
    // Ends the search; the delegate hears at once that it stopped.
    void stop();

    static bool isValidServiceType(const std::string& type);

private:
    void serviceFound(const std::string& name, const std::string& type, const std::string& domain,
                      bool moreComing) override;
    void serviceRemoved(const std::string& name, const std::string& type, const std::string& domain,
                        bool moreComing) override;
    void searchFailed(const core::Error& error) override;

    NetServiceBrowserDelegate* delegate_ = nullptr;
    std::unique_ptr<NetServiceOperation> operation_;
    // The services reported found, so a removal hands on the same object.
    std::vector<std::shared_ptr<NetService>> found_;
};

// Makes names in the local-network domain (".local") resolvable for the program's
// connections on a machine whose system resolver cannot answer them: GIO's default resolver
// is wrapped by one that asks avahi when the system resolver fails such a name. Idempotent.
void installLocalNameResolver();

}  // namespace net
