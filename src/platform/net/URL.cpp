/*
 * Parses URL text with GLib and keeps the original string beside its parts. The other ways to make
 * a URL build a string first and end in the one-argument withString, so its checks apply to them
 * too. Parts stay percent-encoded until decodedPath is asked.
 */
#include "platform/net/URL.h"

#include <glib.h>

#include "platform/core/Strings.h"

namespace net {

std::optional<URL> URL::withString(const std::string& text) {
    // GLib reads up to the first NUL, so text_ would otherwise hold more than was parsed.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return std::nullopt;
    URL url;
    url.text_ = text;
    url.scheme_ = core::toLower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    if (const char* host = g_uri_get_host(uri)) url.host_ = host;
    // GLib gives -1 when the URL names no port; effectivePort relies on that.
    url.port_ = g_uri_get_port(uri);
    if (const char* path = g_uri_get_path(uri)) url.path_ = path;
    if (const char* fragment = g_uri_get_fragment(uri)) {
        url.fragment_ = fragment;
        url.hasFragment_ = true;
    }
    g_uri_unref(uri);
    if (url.scheme_.empty()) return std::nullopt;
    return url;
}

std::optional<URL> URL::withString(const std::string& reference, const URL* base) {
    if (!base) return withString(reference);
    if (reference.find('\0') != std::string::npos) return std::nullopt;
    GError* error = nullptr;
    char* resolved = g_uri_resolve_relative(base->text_.c_str(), reference.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!resolved) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string text = resolved;
    g_free(resolved);
    return withString(text);
}

std::optional<URL> URL::fileURLWithPath(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    char* text = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!text) return std::nullopt;
    std::optional<URL> url = withString(text);
    g_free(text);
    return url;
}

std::optional<std::string> URL::decodedPath() const {
    char* decoded = g_uri_unescape_string(path_.c_str(), nullptr);
    if (!decoded) return std::nullopt;  // an escaped NUL or a broken escape
    std::string result = decoded;
    g_free(decoded);
    return result;
}

std::string URL::absoluteStringWithoutFragment() const {
    if (!hasFragment_) return text_;
    const std::size_t hash = text_.rfind('#');
    return hash == std::string::npos ? text_ : text_.substr(0, hash);
}

std::optional<std::string> URL::filePath() const {
    if (!isFileURL()) return std::nullopt;
    if (!host_.empty() && host_ != "localhost") return std::nullopt;
    return decodedPath();
}

int URL::effectivePort() const {
    if (port_ >= 0) return port_;
    if (scheme_ == "http") return 80;
    if (scheme_ == "https") return 443;
    return -1;
}

}  // namespace net
