/*
 * Browses for services, resolves them and looks up host names through one shared Avahi client on
 * the GLib main loop. Each request is an operation that enters itself in a common set;
 * clientStateChanged() walks that set and tells the operations when the daemon comes or goes. A
 * browse outlasts the daemon and starts again with the next one, while the two kinds of resolution
 * give one answer and are then done. Answers are queued with later() and run by flushReports().
 * Nothing here takes a lock, so all calls belong on the main loop's thread.
 */
#include "platform/net/AvahiNetServiceBackend.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-glib/glib-watch.h>
#include <glib.h>

#include <map>
#include <tuple>

#include "platform/core/MainLoop.h"

namespace net {

namespace {

constexpr const char* kDomain = "NetServiceErrorDomain";
// A client that could not be made at all (no system bus) is tried again this much later.
constexpr unsigned kRetrySeconds = 30;

// An operation that follows the client: it starts when the daemon is up and ends what it
// had when the daemon goes.
class ClientOperation : public NetServiceOperation {
public:
    ClientOperation() { operations().insert(this); }
    ~ClientOperation() override {
        operations().erase(this);
        *alive_ = false;
        if (idle_) g_source_remove(idle_);
    }
    virtual void clientUp(AvahiClient* client) = 0;
    virtual void clientLost() = 0;

    // The set holds bare pointers. An operation is in it from construction to destruction, so
    // membership tells clientStateChanged() that a pointer is still good.
    static std::set<ClientOperation*>& operations() {
        static std::set<ClientOperation*> all;
        return all;
    }

protected:
    // Runs report on the next idle turn of the main loop, unless the operation is gone by then;
    // reports never come from inside an avahi callback or the call that asked.
    void later(std::function<void()> report) {
        reports_.push_back(std::move(report));
        if (!idle_) idle_ = g_idle_add(&ClientOperation::onIdle, this);
    }
    // Runs the queued reports now; stops as soon as one of them destroyed the operation.
    void flushReports() {
        if (idle_) {
            g_source_remove(idle_);
            idle_ = 0;
        }
        // The queue is moved to a local first: a report may destroy the operation, and reports_
        // with it, in the middle of the loop. A report that calls later() fills the emptied queue,
        // which runs on another turn.
        auto reports = std::move(reports_);
        reports_.clear();
        std::weak_ptr<bool> alive = alive_;
        for (auto& r : reports) {
            if (alive.expired()) return;
            core::guardCallback(r);
        }
    }
    // Owned by the operation alone, so a weak pointer to it expires when the operation is
    // destroyed. Loops that call out check one before they touch a member again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    static gboolean onIdle(gpointer data) {
        auto* self = static_cast<ClientOperation*>(data);
        // Cleared first, because this source is already running and ends with the return value
        // below: flushReports() must not remove it, and a report that calls later() must be able
        // to add a new one. The operation may be gone after the flush, so self is not used again.
        self->idle_ = 0;
        self->flushReports();
        return G_SOURCE_REMOVE;
    }
    std::vector<std::function<void()>> reports_;
    guint idle_ = 0;
};

core::Error avahiError(int code, const std::string& what) {
    return core::Error{kDomain, code, what + ": " + avahi_strerror(code)};
}

// --- browsing -----------------------------------------------------------------------------

class BrowseOperation : public ClientOperation {
public:
    BrowseOperation(std::string type, std::string domain, NetServiceBrowseEvents& events)
        : type_(std::move(type)), domain_(std::move(domain)), events_(events) {}
    ~BrowseOperation() override {
        if (browser_) avahi_service_browser_free(browser_);
    }

    void clientUp(AvahiClient* client) override {
        // The client can move between several running states, and browse() calls this too, so a
        // browser already made is kept.
        if (browser_) return;
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(),
                                             domain_.c_str(), AvahiLookupFlags(0), &BrowseOperation::onEvent, this);
        if (!browser_) {
            const core::Error error = avahiError(avahi_client_errno(client), "Cannot browse for " + type_);
            later([this, error] { events_.searchFailed(error); });
        }
    }

    void clientLost() override {
        if (browser_) avahi_service_browser_free(browser_);
        // With browser_ null, the next clientUp() makes a new browser and the search goes on.
        browser_ = nullptr;
        // Whatever was seen is gone with the daemon.
        for (const auto& [key, count] : seen_) queue(false, key);
        // Each service gets one removal, however many sightings it had. Counting from zero again
        // lets the next daemon's sightings be reported as found.
        seen_.clear();
    }

private:
    using Key = std::tuple<std::string, std::string, std::string>;

    // Each event queues its own delivery, but the first delivery to run takes all that is pending.
    // Events A, B and C queued together arrive with more as true, true and false, and the other
    // two deliveries find an empty batch.
    void queue(bool found, const Key& key) {
        pending_.push_back({found, key});
        later([this] { deliver(); });
    }

    // The events pending now form one batch: the last of them says no more are coming.
    void deliver() {
        auto batch = std::move(pending_);
        pending_.clear();
        std::weak_ptr<bool> alive = alive_;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (alive.expired()) return;
            const bool more = i + 1 < batch.size();
            const auto& [name, type, domain] = batch[i].key;
            if (batch[i].found)
                events_.serviceFound(name, type, domain, more);
            else
                events_.serviceRemoved(name, type, domain, more);
        }
    }

    static void onEvent(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char* name,
                        const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<BrowseOperation*>(data);
        switch (event) {
            case AVAHI_BROWSER_NEW: {
                // One sighting per interface and protocol; the service is found with the first.
                Key key{name ? name : "", type ? type : "", domain ? domain : ""};
                if (++self->seen_[key] == 1) self->queue(true, key);
                break;
            }
            case AVAHI_BROWSER_REMOVE: {
                Key key{name ? name : "", type ? type : "", domain ? domain : ""};
                auto it = self->seen_.find(key);
                // With two sightings, the first removal lowers the count to 1 and is silent; the
                // second reaches 0 and reports the service gone. A removal for an unknown key is
                // ignored.
                if (it != self->seen_.end() && --it->second == 0) {
                    self->seen_.erase(it);
                    self->queue(false, key);
                }
                break;
            }
            case AVAHI_BROWSER_ALL_FOR_NOW:
                // The batch ends here rather than when the loop goes idle.
                self->flushReports();
                break;
            case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
            case AVAHI_BROWSER_FAILURE: {
                AvahiClient* client = avahi_service_browser_get_client(self->browser_);
                const core::Error error = avahiError(avahi_client_errno(client), "Browsing for " + self->type_);
                self->later([self, error] { self->events_.searchFailed(error); });
                break;
            }
        }
    }

    struct Pending {
        bool found;
        Key key;
    };
    std::string type_, domain_;
    NetServiceBrowseEvents& events_;
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<Key, int> seen_;
    std::vector<Pending> pending_;
};

// --- resolving ----------------------------------------------------------------------------

std::string addressText(const AvahiAddress* address) {
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    if (!address || !avahi_address_snprint(text, sizeof text, address)) return {};
    return text;
}

// Resolves one service once. The answer, a failure, the timeout and the loss of the daemon compete
// to set done_; the first one is reported and the later ones are dropped.
class ResolveOperation : public ClientOperation {
public:
    ResolveOperation(std::string name, std::string type, std::string domain, double timeout,
                     NetServiceResolveEvents& events)
        : name_(std::move(name)), type_(std::move(type)), domain_(std::move(domain)), events_(events) {
        // The timeout is given in seconds and becomes milliseconds, so 2.5 gives 2500. Zero or
        // less sets no timer here.
        if (timeout > 0)
            timeout_ = g_timeout_add(static_cast<guint>(timeout * 1000), &ResolveOperation::onTimeout, this);
    }
    ~ResolveOperation() override {
        if (timeout_) g_source_remove(timeout_);
        if (resolver_) avahi_service_resolver_free(resolver_);
    }

    void clientUp(AvahiClient* client) override {
        if (resolver_ || done_) return;
        resolver_ = avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name_.c_str(),
                                               type_.c_str(), domain_.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
                                               &ResolveOperation::onEvent, this);
        if (!resolver_) fail(avahiError(avahi_client_errno(client), "Cannot resolve " + name_));
    }
    void clientLost() override {
        if (resolver_) avahi_service_resolver_free(resolver_);
        resolver_ = nullptr;
        fail(core::Error{kDomain, AVAHI_ERR_DISCONNECTED, "The service discovery daemon is not running."});
    }

private:
    void fail(const core::Error& error) {
        if (done_) return;
        done_ = true;
        later([this, error] { events_.resolveFailed(error); });
    }

    static gboolean onTimeout(gpointer data) {
        auto* self = static_cast<ResolveOperation*>(data);
        // The source ends with this call, so its id is cleared to keep the destructor from
        // removing it again.
        self->timeout_ = 0;
        self->fail(core::Error{kDomain, AVAHI_ERR_TIMEOUT, "The service did not answer in time."});
        return G_SOURCE_REMOVE;
    }

    static void onEvent(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                        const char*, const char*, const char*, const char* hostName, const AvahiAddress* address,
                        uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<ResolveOperation*>(data);
        // The resolver stays open after an answer and may report again, for example for another
        // interface; only the first result counts.
        if (self->done_) return;
        if (event != AVAHI_RESOLVER_FOUND) {
            self->fail(avahiError(avahi_client_errno(avahi_service_resolver_get_client(resolver)),
                                  "Cannot resolve " + self->name_));
            return;
        }
        NetServiceResolution r;
        r.hostName = hostName ? hostName : "";
        r.port = port;
        if (auto text = addressText(address); !text.empty()) r.addresses.push_back(text);
        if (txt) {
            // The first call only measures, the second writes. Each entry is stored behind its
            // length, as in a DNS TXT record: the single entry path=/ gives 7 bytes, a 6 and then
            // the six characters.
            std::string bytes(avahi_string_list_serialize(txt, nullptr, 0), '\0');
            bytes.resize(avahi_string_list_serialize(txt, bytes.data(), bytes.size()));
            r.txtRecord = bytes;
        }
        self->done_ = true;
        self->later([self, r] { self->events_.resolved(r); });
    }

    std::string name_, type_, domain_;
    NetServiceResolveEvents& events_;
    AvahiServiceResolver* resolver_ = nullptr;
    guint timeout_ = 0;
    bool done_ = false;
};

// Looks up one address family of a host name and answers once, with at most one address. An empty
// list stands for a failure, without a reason.
class HostNameOperation : public ClientOperation {
public:
    HostNameOperation(std::string hostName, bool ipv6, AvahiNetServiceBackend::HostNameDone done)
        : hostName_(std::move(hostName)), ipv6_(ipv6), done_(std::move(done)) {}
    ~HostNameOperation() override {
        if (resolver_) avahi_host_name_resolver_free(resolver_);
    }
    void clientUp(AvahiClient* client) override {
        if (resolver_ || finished_) return;
        resolver_ = avahi_host_name_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, hostName_.c_str(),
                                                 ipv6_ ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET, AvahiLookupFlags(0),
                                                 &HostNameOperation::onEvent, this);
        if (!resolver_) finish({});
    }
    void clientLost() override { finish({}); }
    void finish(std::vector<std::string> addresses) {
        if (finished_) return;
        finished_ = true;
        later([this, addresses] {
            auto done = done_;  // the answer may end this operation
            done(addresses);
        });
    }

private:
    static void onEvent(AvahiHostNameResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                        const AvahiAddress* address, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<HostNameOperation*>(data);
        std::vector<std::string> addresses;
        if (event == AVAHI_RESOLVER_FOUND)
            if (auto text = addressText(address); !text.empty()) addresses.push_back(text);
        self->finish(std::move(addresses));
    }

    std::string hostName_;
    bool ipv6_;
    AvahiNetServiceBackend::HostNameDone done_;
    AvahiHostNameResolver* resolver_ = nullptr;
    bool finished_ = false;
};

// The daemon is reachable in all three states. Registering and collision concern the publishing of
// the host's own name, so lookups can go ahead.
bool isUp(AvahiClientState state) {
    return state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING || state == AVAHI_CLIENT_S_COLLISION;
}

}  // namespace

AvahiNetServiceBackend& AvahiNetServiceBackend::shared() {
    // Made on first use and never deleted, so the bare pointers that the client and the timers
    // hold to it stay good until the process ends.
    static AvahiNetServiceBackend* backend = new AvahiNetServiceBackend();
    return *backend;
}

AvahiNetServiceBackend::AvahiNetServiceBackend() = default;

bool AvahiNetServiceBackend::isRunning() const { return client_ && isUp(avahi_client_get_state(client_)); }

void AvahiNetServiceBackend::ensureClient() {
    // While a retry is pending no extra attempt is made: a new browse waits for the timer, and a
    // new resolution fails at once.
    if (client_ || retrySource_) return;
    // A null context means the default main context, so the callbacks come from the main loop. The
    // poll object outlives a failed client and serves the next one.
    if (!poll_) poll_ = avahi_glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
    int error = 0;
    // NO_FAIL: with no daemon yet the client waits for one (and for its return after a restart).
    client_ = avahi_client_new(
        avahi_glib_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* client, AvahiClientState state, void* data) {
            auto* self = static_cast<AvahiNetServiceBackend*>(data);
            if (!self->client_) self->client_ = client;  // called from inside avahi_client_new
            core::guardCallback([&] { self->clientStateChanged(state); });
        },
        this, &error);
    // No system bus at all: nothing to wait on, so look again now and then.
    if (!client_) scheduleRetry();
}

void AvahiNetServiceBackend::scheduleRetry() {
    if (retrySource_) return;
    retrySource_ = g_timeout_add_seconds(
        kRetrySeconds,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<AvahiNetServiceBackend*>(data);
            // ensureClient() returns early while retrySource_ is set, so it is cleared first. With
            // no operation left no client is made; the next request makes one.
            self->retrySource_ = 0;
            if (!ClientOperation::operations().empty()) self->ensureClient();
            return G_SOURCE_REMOVE;
        },
        this);
}

void AvahiNetServiceBackend::clientStateChanged(int state) {
    // This is a copy, because operations may come and go while it is walked. The check against the
    // live set skips those destroyed in the meantime.
    auto ops = ClientOperation::operations();
    if (isUp(static_cast<AvahiClientState>(state))) {
        for (auto* op : ops)
            if (ClientOperation::operations().count(op)) op->clientUp(client_);
        return;
    }
    for (auto* op : ops)
        if (ClientOperation::operations().count(op)) op->clientLost();
    if (state == AVAHI_CLIENT_FAILURE) {
        // A client that failed for good is replaced by a fresh one, outside its own callback.
        AvahiClient* dead = client_;
        // From here on isRunning() is false, so new operations do not use the dying client. The
        // retry below makes a fresh one after 30 seconds if any operation is still registered
        // then.
        client_ = nullptr;
        g_idle_add(
            [](gpointer data) -> gboolean {
                avahi_client_free(static_cast<AvahiClient*>(data));
                return G_SOURCE_REMOVE;
            },
            dead);
        scheduleRetry();
    }
}

std::unique_ptr<NetServiceOperation> AvahiNetServiceBackend::browse(const std::string& type, const std::string& domain,
                                                                    NetServiceBrowseEvents& events) {
    // The operation registers itself when it is made, so if ensureClient() finds a running daemon
    // at once, the state callback may already have called clientUp(), and the call below then
    // changes nothing. Without a daemon the browse waits in the set.
    auto op = std::make_unique<BrowseOperation>(type, domain, events);
    ensureClient();
    if (isRunning()) op->clientUp(client_);
    return op;
}

std::unique_ptr<NetServiceOperation> AvahiNetServiceBackend::resolve(const std::string& name, const std::string& type,
                                                                     const std::string& domain, double timeout,
                                                                     NetServiceResolveEvents& events) {
    // Even an immediate failure goes through later(), so the caller has the operation in hand
    // before resolveFailed() is called.
    auto op = std::make_unique<ResolveOperation>(name, type, domain, timeout, events);
    ensureClient();
    // Without a running daemon a resolution cannot succeed: say so rather than spin.
    if (isRunning())
        op->clientUp(client_);
    else
        op->clientLost();
    return op;
}

std::unique_ptr<NetServiceOperation> AvahiNetServiceBackend::resolveHostName(const std::string& hostName, bool ipv6,
                                                                             HostNameDone done) {
    // Without a running daemon, done gets an empty list on a later idle turn. The state callback
    // may already have called clientLost() inside ensureClient(); finished_ keeps the second call
    // from answering again.
    auto op = std::make_unique<HostNameOperation>(hostName, ipv6, std::move(done));
    ensureClient();
    if (isRunning())
        op->clientUp(client_);
    else
        op->clientLost();
    return op;
}

}  // namespace net
