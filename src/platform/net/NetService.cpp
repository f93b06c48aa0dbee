/*
 * Passes requests from services and browsers to the current backend and turns its events into
 * delegate calls. Each object owns at most one operation, and a non-null operation_ is what counts
 * as resolving or searching. On a final event the operation is moved out before the delegate is
 * told, so the delegate finds the object idle and may start again from inside the call. The TXT
 * record helpers and the type check work on plain strings and touch no object.
 */
#include "platform/net/NetService.h"

#include <algorithm>
#include <cctype>

#include "platform/net/AvahiNetServiceBackend.h"

namespace net {

namespace {

// Returns a reference so that one function-local slot serves both reading and replacing; an empty
// pointer means avahi's backend.
std::shared_ptr<NetServiceBackend>& testingBackend() {
    static std::shared_ptr<NetServiceBackend> backend;
    return backend;
}

}  // namespace

NetServiceBackend& NetServiceBackend::current() {
    if (auto& b = testingBackend()) return *b;
    return AvahiNetServiceBackend::shared();
}

void NetServiceBackend::setForTesting(std::shared_ptr<NetServiceBackend> backend) {
    testingBackend() = std::move(backend);
}

// --- NetService ----------------------------------------------------------------------------

NetService::NetService(std::string domain, std::string type, std::string name)
    : domain_(std::move(domain)), type_(std::move(type)), name_(std::move(name)) {}

NetService::~NetService() = default;

void NetService::resolveWithTimeout(double timeout) {
    // Stops the old resolution before the new one starts; the assignment alone would start the new
    // one first. A negative timeout becomes 0, which means no limit.
    operation_.reset();
    operation_ = NetServiceBackend::current().resolve(name_, type_, domain_, std::max(0.0, timeout), *this);
}

// Unlike the browser's stop, this tells the delegate nothing.
void NetService::stop() { operation_.reset(); }

void NetService::resolved(const NetServiceResolution& resolution) {
    // The answer ends the resolution; the delegate may start another one or let go of us.
    auto finished = std::move(operation_);
    hostName_ = resolution.hostName;
    port_ = resolution.port;
    addresses_ = resolution.addresses;
    txtRecord_ = resolution.txtRecord;
    // Comes last, with the fields already stored: the delegate may read them, and no member is
    // touched after the call.
    if (delegate_) delegate_->netServiceDidResolveAddress(*this);
}

// Host name, port, addresses and TXT record keep what an earlier successful resolution stored.
void NetService::resolveFailed(const core::Error& error) {
    auto finished = std::move(operation_);
    if (delegate_) delegate_->netServiceDidNotResolve(*this, error);
}

// Reads a run of strings, each preceded by one length byte. The bytes 3 "a=1" 1 "b" give a with
// "1" and b with an empty value.
std::map<std::string, std::string> NetService::dictionaryFromTXTRecordData(const std::string& data) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t length = static_cast<unsigned char>(data[at]);
        ++at;
        // Compares with what is left instead of adding to the position: a length of 9 with 3 bytes
        // remaining ends the loop and keeps the earlier pairs.
        if (length > data.size() - at) break;  // a string that runs past the record
        std::string entry = data.substr(at, length);
        at += length;
        if (entry.empty()) continue;
        const std::size_t eq = entry.find('=');
        // Without "=" find gives npos, and substr then takes the whole entry as the key.
        std::string key = entry.substr(0, eq);
        if (key.empty()) continue;
        std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
        out.emplace(std::move(key), std::move(value));  // the first of a repeated key stays
    }
    return out;
}

std::string NetService::dataFromTXTRecordDictionary(const std::map<std::string, std::string>& dictionary) {
    std::string out;
    for (const auto& [key, value] : dictionary) {
        // One length byte can count to 255 at most. A 5-byte key with a 300-byte value makes 306
        // bytes, of which 255 stay, leaving 249 of the value. Entries come out in key order, as
        // the map holds them.
        std::string entry = (key + "=" + value).substr(0, 255);
        out.push_back(static_cast<char>(entry.size()));
        out += entry;
    }
    return out;
}

// --- NetServiceBrowser ---------------------------------------------------------------------

NetServiceBrowser::~NetServiceBrowser() = default;

bool NetServiceBrowser::isValidServiceType(const std::string& type) {
    // "_name._tcp" or "_name._udp": a name of 1 to 15 letters, digits and hyphens.
    const auto dot = type.find('.');
    // The leading underscore also means the dot is at position 1 or later, so the length dot - 1
    // below cannot wrap.
    if (dot == std::string::npos || type.size() < 2 || type[0] != '_') return false;
    // Split at the first dot: "_http._tcp" gives "http" and "_tcp". A longer form such as
    // "_a._sub._http._tcp" fails, because everything after that dot must be the protocol.
    const std::string name = type.substr(1, dot - 1);
    const std::string proto = type.substr(dot + 1);
    if (proto != "_tcp" && proto != "_udp" && proto != "_tcp." && proto != "_udp.") return false;
    if (name.empty() || name.size() > 15) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

bool NetServiceBrowser::searchForServicesOfType(const std::string& type, const std::string& domain) {
    if (operation_ || !isValidServiceType(type)) return false;
    operation_ = NetServiceBackend::current().browse(type, domain.empty() ? "local." : domain, *this);
    // A backend that returns no operation counts as a search that did not start.
    return operation_ != nullptr;
}

void NetServiceBrowser::stop() {
    if (!operation_) return;
    // The search is over and the list empty before the delegate hears of it. The services found
    // are dropped without a removal report for each.
    operation_.reset();
    found_.clear();
    if (delegate_) delegate_->netServiceBrowserDidStopSearch(*this);
}

void NetServiceBrowser::serviceFound(const std::string& name, const std::string& type, const std::string& domain,
                                     bool moreComing) {
    auto service = std::make_shared<NetService>(domain, type, name);
    // Added without a check for duplicates; this relies on the backend reporting a service once
    // per name, type and domain.
    found_.push_back(service);
    if (delegate_) delegate_->netServiceBrowserDidFindService(*this, service, moreComing);
}

void NetServiceBrowser::serviceRemoved(const std::string& name, const std::string& type, const std::string& domain,
                                       bool moreComing) {
    auto it = std::find_if(found_.begin(), found_.end(), [&](const std::shared_ptr<NetService>& s) {
        return s->name() == name && s->type() == type && s->domain() == domain;
    });
    std::shared_ptr<NetService> service;
    if (it != found_.end()) {
        // Holds the service past its erasure, so the delegate gets a live object.
        service = *it;
        found_.erase(it);
    } else {
        // A removal for a service not in the list still reaches the delegate, with a new,
        // unresolved object.
        service = std::make_shared<NetService>(domain, type, name);
    }
    if (delegate_) delegate_->netServiceBrowserDidRemoveService(*this, service, moreComing);
}

void NetServiceBrowser::searchFailed(const core::Error& error) {
    auto finished = std::move(operation_);
    found_.clear();
    if (delegate_) delegate_->netServiceBrowserDidNotSearch(*this, error);
}

}  // namespace net
