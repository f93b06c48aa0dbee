/*
 * Reads and writes a request's parameters, in the query or in the form body as the HTTP method
 * decides, and does the percent-encoding for them. Reading splits the raw text at "&" and "="
 * before decoding, so an escaped separator stays part of its name or value. Writing encodes each
 * pair before joining. Signing reads the parameters back from the request, so they must be set
 * before it is prepared.
 */
#include "OARequestParameter.h"

#include <glib.h>

#include "FVURLAdditions.h"

namespace OAURLEncodingAdditions {

std::string URLEncodedString(std::string_view text) { return FVURLAdditions::stringByAddingPercentEscapes(text); }

std::string URLDecodedString(std::string_view text) {
    // Escapes that make no UTF-8 text are left as they are, so a value is always text.
    std::string decoded = FVURLAdditions::stringByReplacingPercentEscapes(text);
    // The check covers the whole decoded text, so one bad sequence keeps every escape in it. A
    // zero byte fails the check as well, so "%00" is not decoded.
    if (!g_utf8_validate_len(decoded.data(), static_cast<gssize>(decoded.size()), nullptr)) return std::string(text);
    return decoded;
}

std::string URLStringWithoutQuery(const net::URL& url) {
    const std::string& text = url.absoluteString();
    // Without a "?" find gives npos, and substr then returns the whole text.
    return text.substr(0, text.find('?'));
}

}  // namespace OAURLEncodingAdditions

namespace OAParameterAdditions {

namespace {
bool usesQuery(const net::URLRequest& request) {
    return request.httpMethod() == "GET" || request.httpMethod() == "DELETE";
}
}  // namespace

std::optional<std::vector<OARequestParameter>> parameters(const net::URLRequest& request) {
    std::string text;
    if (usesQuery(request)) {
        const std::string& url = request.url().absoluteString();
        const auto q = url.find('?');
        if (q != std::string::npos) {
            text = url.substr(q + 1);
            // A fragment is not part of the query: "a=1#top" is cut to "a=1".
            text = text.substr(0, text.find('#'));
        }
    } else {
        for (auto byte : request.httpBody()) text.push_back(byte < 0x80 ? static_cast<char>(byte) : '?');
    }
    if (text.empty()) return std::nullopt;
    std::vector<OARequestParameter> result;
    std::size_t start = 0;
    for (;;) {
        // The last piece has no "&" after it; npos is then cut down to the text's size, which also
        // ends the loop. "a=1&b&c=2" gives (a, 1), (b, empty) and (c, 2).
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view piece = std::string_view(text).substr(start, end - start);
        const std::size_t eq = piece.find('=');
        std::string_view name = piece.substr(0, eq), value;
        if (eq != std::string_view::npos) {
            value = piece.substr(eq + 1);
            value = value.substr(0, value.find('='));  // anything after a second "=" is dropped
        }
        result.emplace_back(OAURLEncodingAdditions::URLDecodedString(name),
                            OAURLEncodingAdditions::URLDecodedString(value));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return result;
}

void setParameters(net::URLRequest& request, const std::vector<OARequestParameter>& parameters) {
    std::string joined;
    for (const auto& p : parameters) {
        if (!joined.empty()) joined += '&';
        joined += p.URLEncodedNameValuePair();
    }
    if (usesQuery(request)) {
        // The new query replaces the old one entirely. If the text makes no valid URL, the request
        // keeps the one it had.
        if (auto url =
                net::URL::withString(OAURLEncodingAdditions::URLStringWithoutQuery(request.url()) + "?" + joined))
            request.setURL(*url);
        return;
    }
    request.setHTTPBody(core::Data(joined.begin(), joined.end()));
    // The length counts encoded bytes: "a=1&b=2" gives "7".
    request.setValue(std::to_string(joined.size()), "Content-Length");
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
}

}  // namespace OAParameterAdditions
