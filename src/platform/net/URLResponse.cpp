/*
 * Interprets a reply's status and headers. The length and type getters both read through
 * valueForHeader(), so they share its case-blind matching and its joining of repeated headers.
 */
#include "platform/net/URLResponse.h"

#include <glib.h>
#include <libsoup/soup.h>

#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"

namespace net {

std::string URLResponse::localizedStringForStatusCode(int statusCode) {
    const char* phrase = statusCode > 0 ? soup_status_get_phrase(static_cast<guint>(statusCode)) : nullptr;
    return core::L(phrase && *phrase ? phrase : "Unknown Error");
}

// A header present with an empty value gives an empty string, not nullopt.
std::optional<std::string> URLResponse::valueForHeader(const std::string& name) const {
    std::optional<std::string> value;
    for (const auto& [n, v] : headers_) {
        if (g_ascii_strcasecmp(n.c_str(), name.c_str()) != 0) continue;
        if (value)
            *value += ", " + v;
        else
            value = v;
    }
    return value;
}

std::int64_t URLResponse::expectedContentLength() const {
    auto v = valueForHeader("Content-Length");
    if (!v) return -1;
    char* end = nullptr;
    const gint64 n = g_ascii_strtoll(v->c_str(), &end, 10);
    // -1 means unknown: "abc" has no digits and "-5" is negative, so both give it.
    return (end == v->c_str() || n < 0) ? -1 : n;
}

std::string URLResponse::mimeType() const {
    auto v = valueForHeader("Content-Type");
    if (!v) return {};
    // Without a ";" the whole value is kept. "Text/HTML ; charset=utf-8" ends up as "text/html".
    std::string type = v->substr(0, v->find(';'));
    while (!type.empty() && g_ascii_isspace(type.back())) type.pop_back();
    std::size_t start = 0;
    while (start < type.size() && g_ascii_isspace(type[start])) ++start;
    return core::toLower(type.substr(start));
}

}  // namespace net
