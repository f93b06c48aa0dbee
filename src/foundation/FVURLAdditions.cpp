/*
 * Turns loose text into net::URL values and converts text to and from percent escapes.
 * URLWithString first passes the text through strictText, which escapes or refuses characters,
 * then lets GLib resolve it against the base and normalise it. URLWithStringEscapingSpaces wraps
 * that with one retry. No state is kept between calls.
 */
#include "FVURLAdditions.h"

#include <glib.h>

namespace FVURLAdditions {

namespace {

bool isHex(char c) { return g_ascii_isxdigit(c); }

// The characters that may not stand in a URL as written: white space, controls and the
// ASCII characters RFC 3986 leaves out. Bytes beyond ASCII are escaped instead.
bool isForbidden(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return true;
        default:
            return false;
    }
}

// Bytes from 0x80 up become escapes, so the two bytes C3 A9 come out as "%C3%A9". Empty text is
// refused too, or it would resolve to the base itself.
std::optional<std::string> strictText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    static const char* hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
            continue;
        }
        if (isForbidden(c)) return std::nullopt;
        // An escape already in the text is kept, not escaped again: "a%20b" passes as it is, while
        // "50%" gives no URL.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
        out += static_cast<char>(c);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<net::URL> URLWithString(std::string_view text, const std::optional<net::URL>& base) {
    auto strict = strictText(text);
    if (!strict) return std::nullopt;
    GUri* baseUri = nullptr;
    if (base) {
        // G_URI_FLAGS_ENCODED keeps escapes as written; decoding would turn "%2F" into a path
        // separator.
        baseUri = g_uri_parse(base->absoluteString().c_str(), G_URI_FLAGS_ENCODED, nullptr);
        if (!baseUri) return std::nullopt;
    }
    // With a null base GLib accepts only absolute text. The result holds its own strings, so the
    // base can be released at once.
    GUri* uri = g_uri_parse_relative(baseUri, strict->c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (baseUri) g_uri_unref(baseUri);
    if (!uri) return std::nullopt;
    gchar* normalised = g_uri_to_string(uri);
    g_uri_unref(uri);
    std::optional<net::URL> url = normalised ? net::URL::withString(normalised) : std::nullopt;
    g_free(normalised);
    return url;
}

std::optional<net::URL> URLWithStringEscapingSpaces(std::string_view text, const std::optional<net::URL>& base) {
    if (auto url = URLWithString(text, base)) return url;
    // Only a space earns the retry, as nothing else is changed for it.
    if (text.find(' ') == std::string_view::npos) return std::nullopt;
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        if (c == ' ')
            escaped += "%20";
        else
            escaped += c;
    }
    return URLWithString(escaped, base);
}

// Meant for one component, not a whole URL, since ":" and "/" are escaped too.
std::string stringByAddingPercentEscapes(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string stringByReplacingPercentEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decoded output is not scanned again: "%2541" gives "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace FVURLAdditions
