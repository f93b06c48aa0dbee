// Services on the local network: TXT records read as dictionaries, browsers and resolutions
// over the fake backend, and the avahi backend on a machine without a daemon.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeNetServices.h"
#include "Settling.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/net/AvahiNetServiceBackend.h"
#include "platform/net/NetService.h"

namespace {

using testsupport::FakeNetServices;

// Packs the strings as given, each behind its length byte, so the cases can hold records that a
// dictionary could not produce, such as repeated or empty keys.
std::string record(const std::vector<std::string>& strings) { return FakeNetServices::rawTXTRecord(strings); }

TEST(NetServiceTXT, RecordsReadAsDictionaries) {
    using Dict = std::map<std::string, std::string>;
    struct Case {
        std::string what;
        std::string data;
        Dict expected;
    };
    // In the overrun case the length byte 0x09 promises nine bytes but only the three of b=2
    // follow, so reading stops and a=1, already read, is kept. The literal is split because the
    // hex escape would otherwise swallow the b. For path=a=b only the first equals sign separates
    // key from value.
    const std::vector<Case> cases = {
        {"plain pairs", record({"u=user", "p=pass", "path=opds"}), Dict{{"u", "user"}, {"p", "pass"}, {"path", "opds"}}},
        {"a key without = is present and empty", record({"p", "u=x"}), Dict{{"p", ""}, {"u", "x"}}},
        {"an empty value", record({"p="}), Dict{{"p", ""}}},
        {"the first of a repeated key counts", record({"u=first", "u=second"}), Dict{{"u", "first"}}},
        {"a value holding = keeps it", record({"path=a=b"}), Dict{{"path", "a=b"}}},
        {"bytes that are not UTF-8 are kept", record({"u=\xff\xfe"}), Dict{{"u", "\xff\xfe"}}},
        {"empty strings and empty keys are skipped", record({"", "=x", "k=v"}), Dict{{"k", "v"}}},
        {"a string running past the end stops the reading", record({"a=1"}) + std::string("\x09" "b=2", 4),
         Dict{{"a", "1"}}},
        {"no data", "", Dict{}},
    };
    for (const auto& c : cases) {
        // Adds the case's name to failures reported inside the loop.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(net::NetService::dictionaryFromTXTRecordData(c.data), c.expected);
    }
    const Dict round{{"path", "my books"}, {"u", "us@er"}};
    // Writing a dictionary and reading it back must give the same one, including a space and an at
    // sign in the values.
    EXPECT_EQ(net::NetService::dictionaryFromTXTRecordData(net::NetService::dataFromTXTRecordDictionary(round)), round);
}

TEST(NetServiceTypes, OnlyWellFormedTypesAreBrowsed) {
    // A trailing dot, as in a fully written domain name, is accepted. Below, the name of 21
    // characters is refused because service names may have at most 15.
    for (const char* good : {"_opds._tcp", "_folivo._tcp", "_a-b._udp", "_opds._tcp."})
        EXPECT_TRUE(net::NetServiceBrowser::isValidServiceType(good)) << good;
    for (const char* bad : {"", "_tcp", "opds._tcp", "_opds._sctp", "_._tcp", "_waytoolongservicename._tcp",
                            "_op ds._tcp", "_opds"})
        EXPECT_FALSE(net::NetServiceBrowser::isValidServiceType(bad)) << bad;
    FakeNetServices fake;
    net::NetServiceBrowser browser;
    // A malformed type is turned away before it reaches the backend, so the fake has no browse on
    // record.
    EXPECT_FALSE(browser.searchForServicesOfType("", "local."));
    EXPECT_TRUE(fake.browsesStarted().empty());
}

// Writes down what a browser and the services it found say.
class Listener : public net::NetServiceBrowserDelegate, public net::NetServiceDelegate {
public:
    // The suffix " +" in the log marks a find or removal with more to follow; an entry without it
    // ends the batch.
    void netServiceBrowserDidFindService(net::NetServiceBrowser&, const std::shared_ptr<net::NetService>& s,
                                         bool more) override {
        log.push_back("found " + s->name() + (more ? " +" : ""));
        // Holding the shared pointer keeps the service alive after the callback and lets a test
        // compare it with the one removed later.
        found.push_back(s);
    }
    void netServiceBrowserDidRemoveService(net::NetServiceBrowser&, const std::shared_ptr<net::NetService>& s,
                                           bool more) override {
        log.push_back("removed " + s->name() + (more ? " +" : ""));
        removed.push_back(s);
    }
    void netServiceBrowserDidStopSearch(net::NetServiceBrowser&) override { log.push_back("stopped"); }
    void netServiceBrowserDidNotSearch(net::NetServiceBrowser&, const core::Error&) override {
        log.push_back("not searched");
    }
    void netServiceDidResolveAddress(net::NetService& s) override { log.push_back("resolved " + s.name()); }
    void netServiceDidNotResolve(net::NetService& s, const core::Error&) override {
        log.push_back("not resolved " + s.name());
    }
    // Browser and service callbacks write to one log, so their order relative to each other can be
    // checked too.
    std::vector<std::string> log;
    std::vector<std::shared_ptr<net::NetService>> found, removed;
};

TEST(NetServiceBrowser, BatchesEndWithNoMoreComingAndRemovalsHandTheSameService) {
    FakeNetServices fake;
    // Published before any search exists, so the browser has to learn of it from the backend's
    // present state. The service of the other type must not show up.
    fake.publish({{"early", "_opds._tcp"}, {"other type", "_http._tcp"}});
    Listener listener;
    net::NetServiceBrowser browser;
    browser.setDelegate(&listener);
    ASSERT_TRUE(browser.searchForServicesOfType("_opds._tcp", "local."));
    // The refused second call leaves the first search running, as the finds below show.
    EXPECT_FALSE(browser.searchForServicesOfType("_opds._tcp", "local.")) << "one search at a time";
    EXPECT_TRUE(listener.log.empty()) << "nothing is reported from inside the call";
    // Services already known are reported from the main loop, so a caller can finish its own
    // set-up after starting the search.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !listener.log.empty(); }, 10));
    EXPECT_EQ(listener.log, std::vector<std::string>{"found early"});
    listener.log.clear();

    fake.publish({{"gamma", "_opds._tcp"}, {"Beta", "_opds._tcp"}, {"alpha", "_opds._tcp"}});
    // Read at once without running the loop, since the fake reports to a running search from
    // inside publish. The flag is set on all but the last of the three, and the order of
    // publishing is kept.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"found gamma +", "found Beta +", "found alpha"}));
    listener.log.clear();
    fake.withdraw({{"Beta", "_opds._tcp"}});
    EXPECT_EQ(listener.log, std::vector<std::string>{"removed Beta"});
    ASSERT_EQ(listener.removed.size(), 1u);
    // The found list is early, gamma, Beta, alpha, so index 2 is Beta. Comparing the shared
    // pointers checks for the same object, not just an equal name.
    EXPECT_EQ(listener.removed[0], listener.found[2]) << "the service found is the one removed";
    EXPECT_EQ(listener.removed[0]->type(), "_opds._tcp");
    EXPECT_EQ(listener.removed[0]->domain(), "local.");
    // Browsing gives only name, type and domain. Port and host name stay unset until a resolution
    // is answered.
    EXPECT_EQ(listener.removed[0]->port(), -1) << "not resolved";
    EXPECT_FALSE(listener.removed[0]->hostName());

    listener.log.clear();
    browser.stop();
    EXPECT_EQ(listener.log, std::vector<std::string>{"stopped"});
    EXPECT_EQ(fake.browsesStopped(), std::vector<std::string>{"_opds._tcp local."});
    fake.publish({{"late", "_opds._tcp"}});
    // The log still holds the single entry from stop(), so the later publish added nothing.
    EXPECT_EQ(listener.log, std::vector<std::string>{"stopped"}) << "a stopped browser hears nothing";
}

TEST(NetServiceResolve, AnswersFailuresAndStops) {
    FakeNetServices fake;
    Listener listener;
    net::NetServiceBrowser browser;
    browser.setDelegate(&listener);
    browser.searchForServicesOfType("_opds._tcp", "");
    fake.publish({{"Shelf", "_opds._tcp"}, {"Broken", "_opds._tcp"}});
    // Waits for both finds, as the two services are taken from the list by position, in the order
    // they were published.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return listener.found.size() == 2; }, 10));
    auto shelf = listener.found[0];
    auto broken = listener.found[1];
    // The browser's delegate does not receive resolution results. Each service needs its own, set
    // before it is asked to resolve.
    shelf->setDelegate(&listener);
    broken->setDelegate(&listener);
    listener.log.clear();

    shelf->resolveWithTimeout(0);
    EXPECT_TRUE(shelf->isResolving());
    const std::string txt = net::NetService::dataFromTXTRecordDictionary({{"path", "opds"}});
    // The fake delivers the answer inside this call and returns true because a resolution was
    // pending, so the log can be read straight away.
    ASSERT_TRUE(fake.answer("Shelf", FakeNetServices::resolution("shelf.local", 8080, txt)));
    EXPECT_EQ(listener.log, std::vector<std::string>{"resolved Shelf"});
    EXPECT_FALSE(shelf->isResolving());
    EXPECT_EQ(shelf->hostName().value_or(""), "shelf.local");
    EXPECT_EQ(shelf->port(), 8080);
    EXPECT_EQ(shelf->addresses(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(shelf->TXTRecordData().value_or(""), txt);
    // An answer ends the resolution by itself. A stop sent to the backend as well would show up in
    // this list.
    EXPECT_TRUE(fake.resolvesStopped().empty()) << "an answered resolution is not stopped";

    broken->resolveWithTimeout(0);
    // An empty answer stands for a failed resolution and reaches the delegate as such.
    fake.answer("Broken", std::nullopt);
    EXPECT_EQ(listener.log.back(), "not resolved Broken");

    listener.log.clear();
    shelf->resolveWithTimeout(5);
    shelf->stop();
    EXPECT_EQ(fake.resolvesStopped(), std::vector<std::string>{"Shelf"});
    // False means that no resolution was waiting under this name any more, so the late answer goes
    // nowhere.
    EXPECT_FALSE(fake.answer("Shelf", FakeNetServices::resolution("shelf.local", 80, std::nullopt)));
    EXPECT_TRUE(listener.log.empty()) << "a stopped resolution reports nothing";

    // A resolution asked again starts over: the first one is stopped.
    shelf->resolveWithTimeout(0);
    shelf->resolveWithTimeout(0);
    // One stop comes from the explicit call further up, the other from the repeated request
    // replacing its predecessor.
    EXPECT_EQ(fake.resolvesStopped().size(), 2u);
    // An answer set in advance arrives through the main loop instead of inside a call, hence the
    // wait. The open resolution of Shelf reports nothing, so Broken is the sole entry.
    fake.presetAnswer("Broken", FakeNetServices::resolution("broken.local", 80, std::nullopt));
    broken->resolveWithTimeout(0);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !listener.log.empty(); }, 10));
    EXPECT_EQ(listener.log, std::vector<std::string>{"resolved Broken"});
    // A missing record is an empty optional, which keeps it distinct from a record that is present
    // but empty.
    EXPECT_FALSE(broken->TXTRecordData()) << "a service without a TXT record has none";
}

// A service whose delegate lets go of everything while hearing the answer.
TEST(NetServiceResolve, ADelegateMayReleaseTheServiceWhileHearingTheAnswer) {
    // The dropper holds the test's only shared pointer to the service and resets it inside the
    // callback. The service may therefore be destroyed as soon as the callback returns, and the
    // code that called the delegate must keep it alive or leave its members alone from then on.
    FakeNetServices fake;
    struct Dropper : net::NetServiceDelegate {
        std::shared_ptr<net::NetService> service;
        void netServiceDidResolveAddress(net::NetService&) override { service.reset(); }
    } dropper;
    dropper.service = std::make_shared<net::NetService>("local.", "_opds._tcp", "Shelf");
    dropper.service->setDelegate(&dropper);
    // With the answer preset, the callback comes from the main loop and not from inside
    // resolveWithTimeout, where the pointer is still being used for the call.
    fake.presetAnswer("Shelf", FakeNetServices::resolution("shelf.local", 80, std::nullopt));
    dropper.service->resolveWithTimeout(0);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !dropper.service; }, 10));
}

// The avahi backend with no daemon on the system bus (the test machine has none): a browse
// waits quietly, a resolution says at once that it cannot be done.
TEST(NetServiceAvahi, WithoutADaemonBrowsesWaitAndResolutionsFail) {
    // No fake is created in this test, so the browser works with the real backend.
    auto& avahi = net::AvahiNetServiceBackend::shared();
    Listener listener;
    net::NetServiceBrowser browser;
    browser.setDelegate(&listener);
    // Starting a search succeeds even with nobody to answer it. A daemon may come up later, so its
    // absence is not treated as a failure.
    ASSERT_TRUE(browser.searchForServicesOfType("_opds._tcp", "local."));
    if (avahi.isRunning()) FOLIVO_CANNOT_RUN() << "an avahi daemon answers on this machine";
    // Silence can only be shown by letting time pass, so the loop runs on before the log is found
    // empty.
    ASSERT_TRUE(testsupport::waitPastTimers(0.5));
    EXPECT_TRUE(listener.log.empty()) << "no failure while waiting for a daemon";
    EXPECT_TRUE(browser.isSearching());

    auto service = std::make_shared<net::NetService>("local.", "_opds._tcp", "Nowhere");
    service->setDelegate(&listener);
    service->resolveWithTimeout(0);
    EXPECT_TRUE(listener.log.empty()) << "nothing is reported from inside the call";
    // The failure also arrives through the main loop, as a success would, so a caller need not
    // expect its delegate to be called during resolveWithTimeout.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !listener.log.empty(); }, 10));
    EXPECT_EQ(listener.log, std::vector<std::string>{"not resolved Nowhere"});
    browser.stop();
    // Stopping is reported even though the search found no daemon to run on.
    EXPECT_EQ(listener.log.back(), "stopped");
}

// A ".local" name that neither the system resolver nor a daemon knows fails as a lookup
// error instead of hanging; other names are the system resolver's alone.
TEST(NetServiceAvahi, LocalNamesFallBackWithoutHanging) {
    // Has to come before the default resolver is fetched, or the lookups below would go to the one
    // installed before.
    net::installLocalNameResolver();
    GResolver* resolver = g_resolver_get_default();
    // Carries the result out of the callback. The error belongs to whoever receives the struct,
    // and the test clears it after each lookup.
    struct Answer {
        bool done = false;
        bool found = false;
        GError* error = nullptr;
    };
    auto lookup = [&](const char* host) {
        Answer answer;
        // The callback writes into the local answer through its address, and the loop below runs
        // until that has happened. The struct is then returned by value.
        g_resolver_lookup_by_name_async(
            resolver, host, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* a = static_cast<Answer*>(data);
                // On failure the list is null and the error is set, so found follows from the list
                // alone.
                GList* list = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, &a->error);
                a->found = list != nullptr;
                g_resolver_free_addresses(list);
                a->done = true;
            },
            &answer);
        EXPECT_TRUE(core::runMainLoopUntil([&] { return answer.done; }, 30)) << host;
        return answer;
    };
    Answer missing = lookup("no-such-folivo-host.local");
    EXPECT_FALSE(missing.found);
    EXPECT_NE(missing.error, nullptr);
    g_clear_error(&missing.error);
    // A name outside .local must still resolve with the replacement in place.
    Answer loopback = lookup("localhost");
    EXPECT_TRUE(loopback.found);
    g_clear_error(&loopback.error);
    // g_resolver_get_default returns a new reference, which is given back here.
    g_object_unref(resolver);
}

}  // namespace
