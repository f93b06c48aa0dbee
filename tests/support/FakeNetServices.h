#pragma once
// Service discovery that the test drives: it publishes and withdraws services in batches and
// answers each resolution with a host name, port and TXT record, or with a failure. It
// records the browses and resolutions it sees start and stop. Install it with install();
// the destructor puts the real backend back.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/NetService.h"

namespace testsupport {

class FakeNetServices {
public:
    struct Service {
        std::string name;
        std::string type;
        std::string domain = "local.";
    };

    FakeNetServices();
    ~FakeNetServices();
    FakeNetServices(const FakeNetServices&) = delete;
    FakeNetServices& operator=(const FakeNetServices&) = delete;

    // Reports the services to every running browse of their type and domain as one batch
    // (the last says no more are coming). A browse started later gets what is published then.
    void publish(const std::vector<Service>& services);
    void withdraw(const std::vector<Service>& services);

    // The answer a resolution of this service gets on the next idle turn once asked;
    // nullopt resolution: it fails. Without a preset answer a resolution waits for answer().
    void presetAnswer(const std::string& name, std::optional<net::NetServiceResolution> resolution);
    // Answers a running resolution of the service now; false when none runs.
    bool answer(const std::string& name, std::optional<net::NetServiceResolution> resolution);

    // "type domain" of each browse, in the order they started; and of those stopped.
    const std::vector<std::string>& browsesStarted() const;
    const std::vector<std::string>& browsesStopped() const;
    std::size_t runningBrowses() const;
    // True when every running browse has reported what was published before it started (it
    // does so from the main loop, as the daemon's first answer comes).
    bool browsesPrimed() const;
    // Names of the services whose resolution started; of those stopped before an answer.
    const std::vector<std::string>& resolvesStarted() const;
    const std::vector<std::string>& resolvesStopped() const;
    bool isResolving(const std::string& name) const;

    // A TXT record of the strings as they are (each with its length byte), for records that
    // a dictionary cannot express (a key without "=", bytes that are not UTF-8).
    static std::string rawTXTRecord(const std::vector<std::string>& strings);
    // A resolution answer for the table tests.
    static net::NetServiceResolution resolution(const std::string& hostName, int port,
                                                std::optional<std::string> txtRecord);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
