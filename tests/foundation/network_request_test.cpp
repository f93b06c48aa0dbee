// The program's requests: time-out, User-Agent, accepted types and device headers, read
// from the built libsoup message without sending it; and Base64.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "FVDataAdditions.h"
#include "FVDeviceAdditions.h"
#include "FVNetwork.h"
#include "FolivoAppVersion.h"
#include "FolivoDefaults.h"
#include "platform/net/URLConnection.h"

namespace {

// The order matters, because the test below compares the whole list with the order in the message.
const char* const kDeviceHeaders[] = {"Folivo-Version-Number", "Folivo-Device-Token", "Folivo-Device-Name",
                                      "Folivo-Device-System-Name", "Folivo-Device-System-Version",
                                      "Folivo-Device-Model"};

// The callback is a plain C function pointer, so the lambda captures nothing and reaches the
// vector through the user-data argument. A header present on several lines is listed once for
// each.
std::vector<std::string> headerNames(SoupMessage* msg) {
    std::vector<std::string> names;
    soup_message_headers_foreach(
        soup_message_get_request_headers(msg),
        [](const char* name, const char*, gpointer out) { static_cast<std::vector<std::string>*>(out)->push_back(name); },
        &names);
    return names;
}

net::URLRequest requestFor(const std::string& url) {
    auto request = FVNetwork::defaultNetwork().requestWithURL(net::URL::withString(url), net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    EXPECT_TRUE(request.has_value()) << url;
    return *request;
}

// Writes to the shared defaults, and nothing here puts the old value back. Each test must
// therefore set the settings it depends on.
void setSetting(const char* key, const char* value) {
    FolivoDefaults::sharedDefaults().setObject(core::Value(value), key);
}

}  // namespace

// Five seconds is the lower bound: settings of 0 and 4 are raised to 5, while 60 passes unchanged.
TEST(NetworkRequest, TimeoutFollowsTheSetting) {
    struct Case {
        int setting;
        double timeout;
    };
    for (const Case& c : {Case{0, 5}, Case{4, 5}, Case{5, 5}, Case{60, 60}}) {
        FolivoDefaults::sharedDefaults().setDownloadTimeout(c.setting);
        EXPECT_EQ(requestFor("http://example.org/feed").timeoutInterval(), c.timeout) << c.setting;
    }
    EXPECT_FALSE(FVNetwork::defaultNetwork().requestWithURL(std::nullopt, net::CachePolicy::UseProtocolCachePolicy));
}

TEST(NetworkRequest, DeviceHeadersOnlyForOwnAndLocalHosts) {
    setSetting("serviceDomain", ".folivo.test");
    setSetting("bonjourDomain", "shelf.local");
    const std::string version = FolivoAppVersion::currentVersion().description();
    const std::string device = FVDeviceAdditions::uniqueIdentifier();
    struct Case {
        const char* url;
        bool device;
    };
    // The service domain must be the end of the host name, so folivo.test.example does not match.
    // A final dot, as in a fully qualified name, makes no difference, and reader.local matches
    // although the Bonjour domain is set to shelf.local.
    for (const Case& c : {Case{"http://books.example.org/feed", false}, Case{"http://reader.local/opds", true},
                          Case{"http://reader.local./opds", true}, Case{"https://api.folivo.test/define/x", true},
                          Case{"http://pc.shelf.local./catalog", true}, Case{"http://folivo.test.example/", false}}) {
        SoupMessage* msg = net::URLConnection::makeMessage(requestFor(c.url));
        ASSERT_NE(msg, nullptr) << c.url;
        SoupMessageHeaders* h = soup_message_get_request_headers(msg);
        const std::string agent = soup_message_headers_get_one(h, "User-Agent");
        // Finding the text at position 0 makes this a starts-with test; the trailing space keeps a
        // longer version number from matching.
        EXPECT_EQ(agent.rfind("Folivo/" + version + " ", 0), 0u) << agent;
        if (c.device) {
            // In the order the Part gives (libsoup lists its common headers first).
            std::vector<std::string> device6;
            // Keeps only the program's own headers, so that those libsoup or the request adds do
            // not disturb the comparison.
            for (const auto& name : headerNames(msg))
                if (name.starts_with("Folivo-")) device6.push_back(name);
            EXPECT_EQ(device6, std::vector<std::string>(std::begin(kDeviceHeaders), std::end(kDeviceHeaders))) << c.url;
            EXPECT_STREQ(soup_message_headers_get_one(h, "Folivo-Device-Token"), device.c_str());
            EXPECT_STREQ(soup_message_headers_get_one(h, "Folivo-Version-Number"), version.c_str());
            // The end of the User-Agent follows the same rule as the headers: the device
            // identifier for own and local hosts, the version for others. Changing one without the
            // other would give the identifier to foreign hosts.
            EXPECT_TRUE(agent.ends_with(" catalog/" + device)) << agent;
        } else {
            for (const char* name : kDeviceHeaders) EXPECT_EQ(soup_message_headers_get_one(h, name), nullptr) << c.url;
            EXPECT_TRUE(agent.ends_with(" catalog/" + version)) << agent;
        }
        // The message belongs to the caller, which has to release it.
        g_object_unref(msg);
    }
}

// Every host name ends with an empty suffix, so a bare suffix comparison would send the device
// headers to all hosts when no domain is set.
TEST(NetworkRequest, EmptyDomainsMatchNoHost) {
    setSetting("serviceDomain", "");
    setSetting("bonjourDomain", "");
    SoupMessage* msg = net::URLConnection::makeMessage(requestFor("http://books.example.org/"));
    EXPECT_EQ(soup_message_headers_get_one(soup_message_get_request_headers(msg), "Folivo-Device-Token"), nullptr);
    g_object_unref(msg);
    EXPECT_FALSE(FVNetwork::hostGetsDeviceHeaders("anything"));
}

TEST(NetworkRequest, AcceptListsTheFifteenTypesOnOneLine) {
    SoupMessage* msg = net::URLConnection::makeMessage(requestFor("http://books.example.org/"));
    int lines = 0;
    // Header names are compared without regard to case, and each match adds 1. Counting lines
    // shows that the types were joined into one value and not added one by one.
    for (const auto& name : headerNames(msg)) lines += g_ascii_strcasecmp(name.c_str(), "Accept") == 0;
    EXPECT_EQ(lines, 1);
    EXPECT_STREQ(soup_message_headers_get_one(soup_message_get_request_headers(msg), "Accept"),
                 "application/epub+zip, application/ereader, application/pdf, application/x-cbr, application/x-cbz, "
                 "image/vnd.djvu, application/atom+xml, application/atom+xml;profile=opds-catalog, "
                 "application/xhtml+xml, text/html, image/jpeg, image/png, image/gif, image/x-icon, */*");
    g_object_unref(msg);
}

// A file address takes no part in HTTP, so even the User-Agent and Accept fields stay out of the
// request.
TEST(NetworkRequest, FileURLGetsOnlyTheTimeout) {
    FolivoDefaults::sharedDefaults().setDownloadTimeout(30);
    auto request = requestFor("file:///tmp/book.epub");
    EXPECT_EQ(request.timeoutInterval(), 30);
    EXPECT_TRUE(request.allHTTPHeaderFields().empty());
}

TEST(NetworkBase64, EncodesAndDecodesAsGiven) {
    using FVDataAdditions::base64Encoding;
    using FVDataAdditions::dataWithBase64EncodedString;
    // Three bytes fill four characters exactly; one byte leaves two characters and two padding
    // signs, two bytes leave three and one.
    EXPECT_EQ(base64Encoding(std::string_view("abc")), "YWJj");
    EXPECT_EQ(base64Encoding(std::string_view("a")), "YQ==");
    EXPECT_EQ(base64Encoding(std::string_view("ab")), "YWI=");
    EXPECT_EQ(base64Encoding(core::Data{}), "");
    // Covers each byte value once. As 256 is 85 groups of three plus one byte, the round trip also
    // goes through padding.
    const core::Data all = [] {
        core::Data d;
        for (int i = 0; i < 256; ++i) d.push_back(static_cast<std::uint8_t>(i));
        return d;
    }();
    EXPECT_EQ(dataWithBase64EncodedString(base64Encoding(all)), all);

    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // White space and padding signs are skipped wherever they stand, and missing padding is
    // allowed. Other foreign characters refuse the whole text, as does a single character left
    // over after the groups of four: its six bits cannot make a byte.
    for (const Case& c : {Case{"YW Jj", "abc"}, Case{"Y=W\nJ\tj", "abc"}, Case{"YQ", "a"}, Case{"YWI", "ab"},
                          Case{"", ""}, Case{"YW!j", std::nullopt}, Case{"Y", std::nullopt},
                          Case{"YWJjZ", std::nullopt}, Case{"YWJj\xc3\xa9", std::nullopt}}) {
        auto decoded = dataWithBase64EncodedString(c.text);
        // Has to be fatal, since the comparison below dereferences both optionals.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
        if (decoded) EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
    }
}
