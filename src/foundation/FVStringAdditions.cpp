#include "FVStringAdditions.h"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cmath>
#include <unordered_map>

#include "platform/core/Locale.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace FVStringAdditions {

std::string stringWithUserDocumentsPath() { return core::Paths::documents(); }
std::string stringWithUserCachesPath() { return core::Paths::caches(); }
std::string stringWithImportExportPath() { return stringWithUserDocumentsPath(); }
std::string stringWithFolivoSystemPath() { return core::Paths::join(stringWithUserDocumentsPath(), ".Folivo"); }

std::optional<std::string> stringWithSizeOfFile(const std::string& path) {
    GStatBuf st;
    if (g_stat(path.c_str(), &st) != 0) return std::nullopt;
    // ICU's default locale follows the user's environment, as the platform's number style does.
    return core::Locale::formatDecimal(static_cast<std::int64_t>(st.st_size));
}

bool isMoviePath(std::string_view s) {
    const std::string lower = core::toLower(s);
    return core::hasSuffix(lower, ".mov") || core::hasSuffix(lower, ".m4v") || core::hasSuffix(lower, ".mp4");
}

std::optional<std::string> nilIfEmptyString(std::string_view s) {
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

std::string stringByTrimmingWWW(std::string_view s) {
    if (core::hasPrefix(s, "www.")) s.remove_prefix(4);
    return std::string(s);
}

namespace {

// White space and line breaks as the platform's character set names them: Unicode spaces,
// tabs, line and paragraph separators, and the other line-break controls.
bool isWhitespaceOrNewline(gunichar c) {
    if (c == 0x85 || (c >= 0x09 && c <= 0x0D)) return true;
    return g_unichar_isspace(c) || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR;
}

}  // namespace

std::string stringByTrimmingWhitespace(std::string_view s) {
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    while (begin < end) {
        gunichar c = g_utf8_get_char_validated(begin, end - begin);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !isWhitespaceOrNewline(c)) break;
        begin = g_utf8_next_char(begin);
    }
    while (end > begin) {
        const char* prev = g_utf8_find_prev_char(begin, end);
        if (!prev) prev = begin;
        gunichar c = g_utf8_get_char_validated(prev, end - prev);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !isWhitespaceOrNewline(c)) break;
        end = prev;
    }
    return std::string(begin, end);
}

bool isPunctuation(std::uint32_t c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONNECT_PUNCTUATION:
        case G_UNICODE_DASH_PUNCTUATION:
        case G_UNICODE_CLOSE_PUNCTUATION:
        case G_UNICODE_FINAL_PUNCTUATION:
        case G_UNICODE_INITIAL_PUNCTUATION:
        case G_UNICODE_OTHER_PUNCTUATION:
        case G_UNICODE_OPEN_PUNCTUATION: return true;
        default: return false;
    }
}

std::string stringOnOneLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r') {
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += ' ';
        } else if (c == '\n') {
            out += ' ';
        } else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            i += 2;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> fragment(std::string_view s) {
    const auto pos = s.rfind('#');
    if (pos == std::string_view::npos) return std::nullopt;
    return std::string(s.substr(pos + 1));
}

std::string stringByTrimmingFragment(std::string_view s) {
    const auto pos = s.rfind('#');
    if (pos == std::string_view::npos) return std::string(s);
    return std::string(s.substr(0, pos));
}

std::int64_t integerValueFromHex(std::string_view s) {
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    std::uint64_t value = 0;
    for (char ch : s) {
        const int digit = g_ascii_xdigit_value(ch);
        if (digit < 0) return 0;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return static_cast<std::int64_t>(value);
}

std::string md5(std::string_view bytes) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(hex);
    g_free(hex);
    for (char& c : out) c = g_ascii_toupper(c);
    return out;
}

std::string stringByEscapingXMLEntities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

const std::unordered_map<std::string_view, std::string_view>& commonEntities() {
    // A function-local static is built once, thread-safely, whichever thread asks first.
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"&nbsp;", " "},          {"&quot;", "\""},         {"&amp;", "&"},
        {"&lt;", "<"},            {"&gt;", ">"},            {"&apos;", "'"},
        {"&ldquo;", "\u201C"},    {"&rdquo;", "\u201D"},    {"&lsquo;", "\u2018"},
        {"&rsquo;", "\u2019"},    {"&shy;", ""},            {"&mdash;", "-"},
        {"&hellip;", "..."},
    };
    return table;
}

}  // namespace

std::string stringByReplacingCommonEntities(std::string_view s) {
    const auto& table = commonEntities();
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto amp = s.find('&', pos);
        if (amp == std::string_view::npos || amp + 1 >= s.size()) break;
        const auto semi = s.find(';', amp + 1);
        if (semi == std::string_view::npos) break;
        out.append(s.substr(pos, amp - pos));
        const auto it = table.find(s.substr(amp, semi - amp + 1));
        if (it != table.end()) {
            out.append(it->second);
            pos = semi + 1;  // the replacement is never scanned again
        } else {
            out += '&';
            pos = amp + 1;
        }
    }
    out.append(s.substr(pos));
    return out;
}

namespace {

// White space as HTML's tokenizer knows it (a carriage return is read as a line feed).
bool isHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Whether the text ends with the start of a tag named "link" (tag names have no case).
bool endsWithLinkTagStart(const std::string& text) {
    const std::size_t n = text.size();
    return n >= 5 && text[n - 5] == '<' && g_ascii_strncasecmp(text.data() + n - 4, "link", 4) == 0;
}

// Where the tag whose name ended at from ends: past its ">", a ">" inside a quoted attribute
// value not counted; the end of the text for a tag never closed.
std::size_t endOfTag(std::string_view html, std::size_t from) {
    std::size_t i = from;
    while (i < html.size()) {
        const char c = html[i++];
        if (c == '>') return i;
        if (c != '=') continue;
        while (i < html.size() && isHTMLSpace(html[i])) ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
            const std::size_t close = html.find(html[i], i + 1);
            if (close == std::string_view::npos) return html.size();
            i = close + 1;
        }
    }
    return html.size();
}

}  // namespace

std::string stringByDroppingLinkElements(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        out += html[i++];
        // The text written so far is what the parser reads, so a tag that forms only where a
        // dropped one joined the text around it is found too. A name cut off by the end of the
        // text goes as well: the page continues after it.
        while (endsWithLinkTagStart(out) &&
               (i == html.size() || isHTMLSpace(html[i]) || html[i] == '/' || html[i] == '>')) {
            out.resize(out.size() - 5);
            i = endOfTag(html, i);
        }
    }
    return out;
}

std::string stringByFillingTemplate(const std::string& pageTemplate, const std::vector<core::Value>& values) {
    // One pass over the template: a "%@" in a value is text, never a slot.
    std::string out;
    out.reserve(pageTemplate.size() + 4096);
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < pageTemplate.size()) {
        if (pageTemplate[i] == '%' && i + 1 < pageTemplate.size() && pageTemplate[i + 1] == '@') {
            if (next < values.size()) {
                const core::Value& v = values[next++];
                if (v.isString())
                    out += v.string();
                else if (v.isInteger())
                    out += std::to_string(v.integer());
                else if (v.isNumber())
                    out += core::formatDouble(std::isfinite(v.numberAsDouble()) ? v.numberAsDouble() : 0.0, "%f");
            }
            i += 2;
            continue;
        }
        out += pageTemplate[i++];
    }
    return out;
}

}  // namespace FVStringAdditions
