#include "platform/net/URL.h"

#include <glib.h>

#include "platform/core/Strings.h"

namespace net {

std::optional<URL> URL::withString(const std::string& text) {
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return std::nullopt;
    URL url;
    url.text_ = text;
    url.scheme_ = core::toLower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    if (const char* host = g_uri_get_host(uri)) url.host_ = host;
    url.port_ = g_uri_get_port(uri);
    if (const char* path = g_uri_get_path(uri)) url.path_ = path;
    g_uri_unref(uri);
    if (url.scheme_.empty()) return std::nullopt;
    return url;
}

int URL::effectivePort() const {
    if (port_ >= 0) return port_;
    if (scheme_ == "http") return 80;
    if (scheme_ == "https") return 443;
    return -1;
}

}  // namespace net
