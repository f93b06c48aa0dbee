/*
 * Builds HTTP requests from the settings, the program version and a description of this computer.
 * requestWithURL sets the time-out, stops there for file URLs, and otherwise asks
 * hostGetsDeviceHeaders whether to add the identifying headers before it writes User-Agent and
 * Accept. The description is gathered once and shared by later requests.
 */
#include "FVNetwork.h"

#include <glib.h>
#include <sys/utsname.h>

#include "FVDeviceAdditions.h"
#include "FolivoAppVersion.h"
#include "FolivoDefaults.h"
#include "platform/core/Strings.h"
#include "platform/net/Reachability.h"

namespace {

// What the desktop says about itself where a phone names its model and system.
struct DeviceDescription {
    std::string name;
    std::string systemName;
    std::string systemVersion;
    std::string model;
};

// Filled on the first call and kept for the life of the process, so a later change of host name is
// not seen. When uname fails, the system is "Linux" and the version stays empty.
const DeviceDescription& device() {
    static const DeviceDescription d = [] {
        DeviceDescription out;
        out.name = g_get_host_name();
        struct utsname u {};
        if (uname(&u) == 0) {
            out.systemName = u.sysname;
            out.systemVersion = u.release;
        } else {
            out.systemName = "Linux";
        }
        out.model = "Desktop";
        return out;
    }();
    return d;
}

constexpr const char* kAcceptedTypes[] = {
    "application/epub+zip", "application/ereader",  "application/pdf",
    "application/x-cbr",    "application/x-cbz",    "image/vnd.djvu",
    "application/atom+xml", "application/atom+xml;profile=opds-catalog",
    "application/xhtml+xml", "text/html",           "image/jpeg",
    "image/png",            "image/gif",            "image/x-icon",
    "*/*",
};

std::string stringSetting(const char* key) {
    // A value that is not a string reads as empty text.
    auto v = FolivoDefaults::sharedDefaults().objectForKey(key);
    return v.isString() ? v.string() : std::string();
}

}  // namespace

FVNetwork& FVNetwork::defaultNetwork() {
    // Never deleted, so references stay valid even while static objects are destroyed at exit.
    static FVNetwork* network = new FVNetwork();
    return *network;
}

bool FVNetwork::hostGetsDeviceHeaders(const std::string& host) {
    if (host.empty()) return false;
    // An empty setting would match every host ("" ends every string): it matches none.
    const std::string service = stringSetting("serviceDomain");
    if (!service.empty() && core::hasSuffix(host, service)) return true;
    // An absolute DNS name ends in a dot, so both spellings are tested.
    if (core::hasSuffix(host, ".local") || core::hasSuffix(host, ".local.")) return true;
    const std::string bonjour = FolivoDefaults::sharedDefaults().bonjourDomain().value_or("");
    if (!bonjour.empty() && (core::hasSuffix(host, bonjour) || core::hasSuffix(host, bonjour + "."))) return true;
    return false;
}

std::optional<net::URLRequest> FVNetwork::requestWithURL(const std::optional<net::URL>& url,
                                                         net::CachePolicy cachePolicy) const {
    if (!url) return std::nullopt;
    const std::int64_t setting = FolivoDefaults::sharedDefaults().downloadTimeout();
    // Five is the floor: a setting of 4, 0 or less gives 5.0, while 30 gives 30.0.
    const double timeout = setting > 4 ? static_cast<double>(setting) : 5.0;
    net::URLRequest request(*url, cachePolicy, timeout);
    if (url->isFileURL()) return request;

    const std::string version = FolivoAppVersion::currentVersion().description();
    const DeviceDescription& d = device();
    // Other hosts get the version in the place of the identifier at the end of User-Agent.
    // uniqueIdentifier, which makes and stores an identifier when none exists yet, is called only
    // inside the branch.
    std::string token = version;
    if (hostGetsDeviceHeaders(url->host())) {
        token = FVDeviceAdditions::uniqueIdentifier();
        request.addValue(version, "Folivo-Version-Number");
        request.addValue(token, "Folivo-Device-Token");
        request.addValue(d.name, "Folivo-Device-Name");
        request.addValue(d.systemName, "Folivo-Device-System-Name");
        request.addValue(d.systemVersion, "Folivo-Device-System-Version");
        request.addValue(d.model, "Folivo-Device-Model");
    }
    request.addValue("Folivo/" + version + " " + d.systemName + "/" + d.systemVersion + "/" + d.model + " catalog/" + token,
                     "User-Agent");
    for (const char* type : kAcceptedTypes) request.addValue(type, "Accept");
    return request;
}

bool FVNetwork::reachable() const { return net::Reachability::isReachable(); }
