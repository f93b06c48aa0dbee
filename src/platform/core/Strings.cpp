/*
 * Counts, cuts and converts UTF-8 text by UTF-16 units, and formats and reads numbers without
 * regard to the process locale. The measuring functions walk the text from its start with
 * sequenceLength and unitsOf, so they agree on how malformed bytes count, and utf16Substring is
 * built on them. Nothing is kept between calls.
 */
#include "platform/core/Strings.h"

#include <glib.h>

#include <locale.h>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace core {

namespace {

// Length of the UTF-8 sequence starting at s[i], or 1 for a byte that does not
// start a valid sequence (such bytes count as one unit each).
std::size_t sequenceLength(std::string_view s, std::size_t i, std::uint32_t* cp) {
    auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes, while a
    // stray continuation byte such as 0x82 matches nothing and gives 0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text counts as one bad byte, which also keeps the loop
    // below in bounds.
    if (n == 0 || i + n > s.size()) {
        if (cp) *cp = 0xFFFD;
        return 1;
    }
    std::uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is consumed, so the next call looks again at the bytes after it,
        // which may start a valid sequence.
        if ((cb & 0xC0) != 0x80) {
            if (cp) *cp = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (cb & 0x3F);
    }
    if (cp) *cp = c;
    return n;
}

std::size_t unitsOf(std::size_t seqLen) { return seqLen == 4 ? 2 : 1; }

}  // namespace

std::size_t utf16Length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = sequenceLength(s, i, nullptr);
        units += unitsOf(n);
        i += n;
    }
    return units;
}

std::size_t byteOffsetForUtf16(std::string_view s, std::size_t target) {
    std::size_t units = 0, i = 0;
    while (i < s.size() && units < target) {
        std::size_t n = sequenceLength(s, i, nullptr);
        // Never split a surrogate pair's sequence: an offset inside it moves past it.
        units += unitsOf(n);
        i += n;
    }
    return i;
}

std::size_t utf16OffsetForByte(std::string_view s, std::size_t byteOffset) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size() && i < byteOffset;) {
        std::size_t n = sequenceLength(s, i, nullptr);
        units += unitsOf(n);
        i += n;
    }
    return units;
}

std::string utf16Substring(std::string_view s, std::size_t location, std::size_t length) {
    std::size_t start = byteOffsetForUtf16(s, location);
    std::size_t total = utf16Length(s);
    // Comparing with total - location avoids the sum overflowing for a huge length: location 2 and
    // length NotFound in a text of 5 units end at 5.
    std::size_t endUnit = location >= total ? total : (length > total - location ? total : location + length);
    std::size_t end = byteOffsetForUtf16(s, endUnit);
    // Covers a location past the end, and a range that falls wholly inside a surrogate pair, where
    // both offsets move past the sequence.
    if (start >= end) return {};
    return std::string(s.substr(start, end - start));
}

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp;
        i += sequenceLength(s, i, &cp);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair
            // D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view u) {
    std::string out;
    out.reserve(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        std::uint32_t cp = u[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate cannot be written as UTF-8
        }
        // Most text is ASCII: one byte, without the library call.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        char buf[6];
        int n = g_unichar_to_utf8(cp, buf);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string format(const char* fmt, ...) {
    // Formats with the C library after switching this thread to the C locale, so a
    // comma locale set by GTK never changes "%f".
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    // Only the calling thread changes locale. If newlocale failed, c is null and the text is
    // formatted in the locale already in force.
    locale_t old = c ? uselocale(c) : static_cast<locale_t>(0);
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring call uses up ap, so the writing call needs its own copy of the arguments.
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        vsnprintf(buf.data(), buf.size(), fmt, ap2);
        out.assign(buf.data(), static_cast<std::size_t>(n));
    }
    va_end(ap2);
    // The old locale goes back first, because a locale still in use must not be freed.
    if (c) {
        uselocale(old);
        freelocale(c);
    }
    return out;
}

std::string formatDouble(double value, const char* fmt) { return format(fmt, value); }

std::optional<double> parseDouble(std::string_view text) {
    // The copy supplies the terminating zero that g_ascii_strtod relies on and a string_view may
    // lack.
    std::string s(text);
    const char* begin = s.c_str();
    while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r') ++begin;
    char* end = nullptr;
    double d = g_ascii_strtod(begin, &end);
    if (end == begin) return std::nullopt;
    return d;
}

std::int64_t leadingIntegerValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tested before multiplying, so v * 10 + 9 always fits; longer numbers stop at the limit
        // for their sign instead of overflowing.
        if (v > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;
        v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

std::string fillPlaceholders(std::string_view pattern, std::initializer_list<std::string> values) {
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Once the values run out, a further "%@" is copied as it stands: "%@ of %@" with just "3"
        // gives "3 of %@". Inserted values are not scanned, since i moves only over the pattern.
        if (pattern.compare(i, 2, "%@") == 0 && value != values.end()) {
            out += *value++;
            ++i;
        } else if (pattern.compare(i, 2, "%%") == 0) {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty from would match at every position and the loop would not end.
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool hasSuffix(std::string_view s, std::string_view p) {
    // The size test must come first: with a longer p the subtraction would wrap round and substr
    // would throw.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
std::string toLower(std::string_view s) {
    std::string out(s);
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string newUUIDString() {
    gchar* uuid = g_uuid_string_random();
    std::string text(uuid);
    g_free(uuid);
    for (char& c : text) c = static_cast<char>(g_ascii_toupper(c));
    return text;
}

}  // namespace core
