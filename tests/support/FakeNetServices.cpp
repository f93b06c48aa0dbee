/*
 * Installs a backend for service discovery whose events come only from what a test publishes,
 * presets or answers. Browses and resolutions enter themselves as raw pointers in a shared State
 * when built and leave it when destroyed, a resolution already when it is answered. A new browse
 * is first served from an idle turn, which marks it primed; after that, publish() and withdraw()
 * reach it directly. Event handlers may destroy the operation that is calling them, so each
 * operation carries a token that is checked before it is touched again.
 */
#include "FakeNetServices.h"

#include <glib.h>

#include <algorithm>
#include <functional>

#include "platform/core/MainLoop.h"

namespace testsupport {

namespace {

class Browse;
class Resolve;

}  // namespace

// Shared by the test's handle, the backend and each operation, so an operation that outlives the
// handle can still unregister itself. The browse and resolve pointers own nothing.
struct FakeNetServices::State {
    std::vector<Service> published;
    // Keyed by service name alone. A key holding nullopt means a failure, while a missing key
    // leaves the resolution waiting.
    std::map<std::string, std::optional<net::NetServiceResolution>> presets;
    std::vector<Browse*> browses;
    std::vector<Resolve*> resolves;
    // These logs only grow, so a test can compare the whole order of starts and stops at its end.
    std::vector<std::string> browsesStarted, browsesStopped, resolvesStarted, resolvesStopped;
};

namespace {

// Runs fn on the next idle turn unless the token has gone by then.
void onIdle(std::weak_ptr<bool> token, std::function<void()> fn) {
    struct Call {
        std::weak_ptr<bool> token;
        std::function<void()> fn;
    };
    // The token is tested when the idle turn comes, not when it is queued, so work for an
    // operation destroyed in between is dropped. The destroy notifier frees the Call whether or
    // not fn ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            if (!call->token.expired()) core::guardCallback(call->fn);
            return G_SOURCE_REMOVE;
        },
        new Call{std::move(token), std::move(fn)}, [](gpointer data) { delete static_cast<Call*>(data); });
}

class Browse : public net::NetServiceOperation {
public:
    Browse(std::shared_ptr<FakeNetServices::State> state, std::string type, std::string domain,
           net::NetServiceBrowseEvents& events)
        : state_(std::move(state)), type(std::move(type)), domain(std::move(domain)), events(events) {
        state_->browses.push_back(this);
        // The parameter of the same name has been moved from by now, so the member must be read
        // through this.
        state_->browsesStarted.push_back(this->type + " " + this->domain);
    }
    ~Browse() override {
        auto& list = state_->browses;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        state_->browsesStopped.push_back(type + " " + domain);
    }
    bool matches(const FakeNetServices::Service& s) const { return s.type == type && s.domain == domain; }

    std::shared_ptr<FakeNetServices::State> state_;
    std::string type, domain;
    // Held by reference, so the listener has to outlive the browse.
    net::NetServiceBrowseEvents& events;
    // Set once the browse has heard what was published before it started.
    bool primed = false;
    // The operation holds the only strong reference; weak copies expire exactly when it is
    // destroyed.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

class Resolve : public net::NetServiceOperation {
public:
    Resolve(std::shared_ptr<FakeNetServices::State> state, std::string name, net::NetServiceResolveEvents& events)
        : state_(std::move(state)), name(std::move(name)), events(events) {
        state_->resolves.push_back(this);
        state_->resolvesStarted.push_back(this->name);
    }
    ~Resolve() override {
        auto& list = state_->resolves;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // An answered resolution has ended by itself, so only those dropped while still waiting
        // count as stopped.
        if (!answered) state_->resolvesStopped.push_back(name);
    }
    // The service may let go of this operation while hearing the answer.
    void deliver(const std::optional<net::NetServiceResolution>& r) {
        // All bookkeeping comes before the event, because the handler may destroy this object.
        // Nothing may use a member after the event call; r stays valid because the caller owns it.
        answered = true;
        auto& list = state_->resolves;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (r)
            events.resolved(*r);
        else
            events.resolveFailed(core::Error{"NetServiceErrorDomain", -1, "The service could not be resolved."});
    }

    std::shared_ptr<FakeNetServices::State> state_;
    std::string name;
    net::NetServiceResolveEvents& events;
    bool answered = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

class Backend : public net::NetServiceBackend {
public:
    explicit Backend(std::shared_ptr<FakeNetServices::State> state) : state_(std::move(state)) {}
    std::unique_ptr<net::NetServiceOperation> browse(const std::string& type, const std::string& domain,
                                                     net::NetServiceBrowseEvents& events) override {
        auto op = std::make_unique<Browse>(state_, type, domain, events);
        Browse* raw = op.get();
        onIdle(op->alive, [raw] {
            // Published services are gathered on this turn, not when the browse starts. One
            // published in between is found here once, since report() skips a browse that is not
            // primed. The batch is a copy, so a handler may publish or withdraw during the loop.
            raw->primed = true;
            std::vector<FakeNetServices::Service> batch;
            for (const auto& s : raw->state_->published)
                if (raw->matches(s)) batch.push_back(s);
            std::weak_ptr<bool> alive = raw->alive;
            // A handler may destroy the browse, so the token is checked before each event. Three
            // matches carry the flags true, true, false; no match sends no event.
            for (std::size_t i = 0; i < batch.size() && !alive.expired(); ++i)
                raw->events.serviceFound(batch[i].name, batch[i].type, batch[i].domain, i + 1 < batch.size());
        });
        return op;
    }
    std::unique_ptr<net::NetServiceOperation> resolve(const std::string& name, const std::string&, const std::string&,
                                                      double, net::NetServiceResolveEvents& events) override {
        // Only the name selects the answer; the unnamed arguments have no effect here.
        auto op = std::make_unique<Resolve>(state_, name, events);
        if (auto it = state_->presets.find(name); it != state_->presets.end()) {
            Resolve* raw = op.get();
            // Copied now, so changing the preset later does not alter an answer already queued.
            auto answer = it->second;
            onIdle(op->alive, [raw, answer] { raw->deliver(answer); });
        }
        return op;
    }

private:
    std::shared_ptr<FakeNetServices::State> state_;
};

}  // namespace

FakeNetServices::FakeNetServices() : state_(std::make_shared<State>()) {
    net::NetServiceBackend::setForTesting(std::make_shared<Backend>(state_));
}

FakeNetServices::~FakeNetServices() { net::NetServiceBackend::setForTesting(nullptr); }

namespace {

void report(FakeNetServices::State& state, const std::vector<FakeNetServices::Service>& services, bool found) {
    // Each browse hears its own share of the batch.
    auto browses = state.browses;
    // Walks a copy, since handlers may start or stop browses. The lookup in the live list must
    // come before primed is read, because a pointer in the copy may belong to a browse already
    // destroyed.
    for (Browse* b : browses) {
        if (std::find(state.browses.begin(), state.browses.end(), b) == state.browses.end() || !b->primed) continue;
        std::vector<FakeNetServices::Service> mine;
        for (const auto& s : services)
            if (b->matches(s)) mine.push_back(s);
        std::weak_ptr<bool> alive = b->alive;
        for (std::size_t i = 0; i < mine.size() && !alive.expired(); ++i) {
            const bool more = i + 1 < mine.size();
            if (found)
                b->events.serviceFound(mine[i].name, mine[i].type, mine[i].domain, more);
            else
                b->events.serviceRemoved(mine[i].name, mine[i].type, mine[i].domain, more);
        }
    }
}

}  // namespace

void FakeNetServices::publish(const std::vector<Service>& services) {
    // Stored before reporting, so unprimed browses pick the services up on their idle turn.
    // Duplicates are kept.
    for (const auto& s : services) state_->published.push_back(s);
    report(*state_, services, true);
}

void FakeNetServices::withdraw(const std::vector<Service>& services) {
    auto& p = state_->published;
    // Every equal copy is removed. The report is built from the argument, so primed browses hear
    // of a removal even for a service that was not in the list.
    for (const auto& s : services)
        p.erase(std::remove_if(p.begin(), p.end(),
                               [&](const Service& x) {
                                   return x.name == s.name && x.type == s.type && x.domain == s.domain;
                               }),
                p.end());
    report(*state_, services, false);
}

void FakeNetServices::presetAnswer(const std::string& name, std::optional<net::NetServiceResolution> resolution) {
    state_->presets[name] = std::move(resolution);
}

bool FakeNetServices::answer(const std::string& name, std::optional<net::NetServiceResolution> resolution) {
    for (Resolve* r : state_->resolves)
        if (r->name == name) {
            // deliver() erases r from the list being walked, so the loop must end here. The oldest
            // resolution of that name is answered; two running ones need two calls.
            r->deliver(resolution);
            return true;
        }
    return false;
}

const std::vector<std::string>& FakeNetServices::browsesStarted() const { return state_->browsesStarted; }
const std::vector<std::string>& FakeNetServices::browsesStopped() const { return state_->browsesStopped; }
std::size_t FakeNetServices::runningBrowses() const { return state_->browses.size(); }
bool FakeNetServices::browsesPrimed() const {
    // Also true when no browse runs, so a test should have its browse started before waiting on
    // this.
    return std::all_of(state_->browses.begin(), state_->browses.end(), [](const Browse* b) { return b->primed; });
}
const std::vector<std::string>& FakeNetServices::resolvesStarted() const { return state_->resolvesStarted; }
const std::vector<std::string>& FakeNetServices::resolvesStopped() const { return state_->resolvesStopped; }

bool FakeNetServices::isResolving(const std::string& name) const {
    return std::any_of(state_->resolves.begin(), state_->resolves.end(),
                       [&](const Resolve* r) { return r->name == name; });
}

std::string FakeNetServices::rawTXTRecord(const std::vector<std::string>& strings) {
    std::string out;
    for (const auto& s : strings) {
        // One length byte limits each string to 255 bytes. "a=1" becomes the byte 3 followed by
        // its three characters.
        out.push_back(static_cast<char>(s.size()));
        out += s;
    }
    return out;
}

net::NetServiceResolution FakeNetServices::resolution(const std::string& hostName, int port,
                                                      std::optional<std::string> txtRecord) {
    net::NetServiceResolution r;
    r.hostName = hostName;
    r.port = port;
    // The address is fixed to loopback whatever the host name, so a connection made from it stays
    // on this machine.
    r.addresses = {"127.0.0.1"};
    r.txtRecord = std::move(txtRecord);
    return r;
}

}  // namespace testsupport
