/*
 * Turns byte strings of uncertain encoding into UTF-8 and cleans UTF-8 for use in XML. Decoding is
 * strict: a decoder answers nullopt at the first byte or sequence it can't map, and decodeFirst
 * uses that refusal to move on to the next encoding in order(). The single-byte decoders build
 * their output through appendUTF8, UTF-8 and ASCII input is checked and copied unchanged, and the
 * remaining code pages go through iconv. nameAsUTF8 and removingInvalidXMLCharacters never refuse;
 * they substitute or drop what they can't keep. No state is shared between calls except constant
 * tables.
 */
#include "FVPMLEncodings.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

namespace FVPMLEncodings {

namespace {

// Windows-1252 from 0x80 to 0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::optional<std::string> decodeWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b < 0xA0) {
            // Only 0x80 to 0x9F need the table: 0x80 gives U+20AC, while 0x81 hits a gap and
            // refuses the whole text.
            char16_t c = kWindows1252High[b - 0x80];
            if (c == 0) return std::nullopt;
            appendUTF8(out, c);
        } else {
            // From 0xA0 up the code page agrees with Latin-1, so the byte is its own code point:
            // 0xE9 becomes U+00E9, written C3 A9.
            appendUTF8(out, b);
        }
    }
    return out;
}

// Accepts every input, since each byte is taken as the code point of the same number; 0x80 to 0x9F
// become control characters.
std::optional<std::string> decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char b : bytes) appendUTF8(out, b);
    return out;
}

std::optional<std::string> decodeASCII(std::string_view bytes) {
    for (unsigned char b : bytes)
        if (b >= 0x80) return std::nullopt;
    return std::string(bytes);
}

// Length of the UTF-8 sequence at bytes[i], 0 when it is not a valid one (overlong forms,
// surrogates and values past U+10FFFF are not). A zero byte counts as a character.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t i, char32_t* value) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
    std::size_t left = bytes.size() - i;
    unsigned char b = p[0];
    if (b < 0x80) {
        *value = b;
        return 1;
    }
    std::size_t length;
    char32_t c, min;
    if ((b & 0xE0) == 0xC0) {
        length = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a sequence that was
    // cut off.
    if (left < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (p[k] & 0x3F);
    }
    // min is the smallest value that needs this length, so C0 80, which yields 0, is refused as
    // overlong.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *value = c;
    return length;
}

std::optional<std::string> decodeUTF8(std::string_view bytes) {
    char32_t c;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = utf8SequenceLength(bytes, i, &c);
        if (n == 0) return std::nullopt;
        i += n;
    }
    return std::string(bytes);
}

// The system's converter for the code pages it knows; it refuses undefined bytes, which is
// what "the first encoding that decodes" needs.
std::optional<std::string> decodeWithIconv(std::string_view bytes, const char* charset) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.resize(bytes.size() * 2 + 16);
    // iconv takes a non-const pointer but only moves it along; the bytes themselves are not
    // changed.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        // Updated even after an error, because iconv may have converted part of the input. After
        // E2BIG, in and inLeft stand at the first unconverted byte, so the next round continues
        // there with a larger buffer. dst is recomputed each round since resize can move the
        // storage.
        used = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ (no character) or EINVAL (a sequence cut off at the end)
        break;
    }
    if (ok) {
        // Flush any pending shift state.
        for (;;) {
            char* dst = out.data() + used;
            std::size_t dstLeft = out.size() - used;
            std::size_t r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<std::size_t>(-1)) break;
            if (errno != E2BIG) {
                ok = false;
                break;
            }
            out.resize(out.size() * 2);
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(used);
    return out;
}

}  // namespace

// Does not check c: a surrogate or a value past U+10FFFF would be encoded as it stands, so callers
// have to pass valid code points.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isXMLCharacter(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    return c <= 0x10FFFF;
}

// The sequence decides the result, as the first success wins. ISOLatin1 must stay last: it accepts
// everything, so nothing after it would be tried.
const std::vector<Encoding>& order() {
    static const std::vector<Encoding> encodings = {
        Encoding::WindowsCP1252, Encoding::WindowsCP1251, Encoding::WindowsCP1253,
        Encoding::WindowsCP1254, Encoding::WindowsCP1250, Encoding::UTF8,
        Encoding::ASCII,         Encoding::EUCJP,         Encoding::ISOLatin1,
    };
    return encodings;
}

std::optional<std::string> decode(std::string_view bytes, Encoding encoding) {
    switch (encoding) {
        case Encoding::WindowsCP1252: return decodeWindows1252(bytes);
        case Encoding::WindowsCP1251: return decodeWithIconv(bytes, "CP1251");
        case Encoding::WindowsCP1253: return decodeWithIconv(bytes, "CP1253");
        case Encoding::WindowsCP1254: return decodeWithIconv(bytes, "CP1254");
        case Encoding::WindowsCP1250: return decodeWithIconv(bytes, "CP1250");
        case Encoding::UTF8: return decodeUTF8(bytes);
        case Encoding::ASCII: return decodeASCII(bytes);
        case Encoding::EUCJP: return decodeWithIconv(bytes, "EUC-JP");
        case Encoding::ISOLatin1: return decodeLatin1(bytes);
    }
    return std::nullopt;
}

// Empty input decodes at once as WindowsCP1252. A text containing 0x81 fails there and goes on to
// WindowsCP1251.
std::optional<Decoded> decodeFirst(std::string_view bytes) {
    for (Encoding encoding : order()) {
        if (auto text = decode(bytes, encoding)) return Decoded{std::move(*text), encoding};
    }
    return std::nullopt;
}

// Valid UTF-8 is kept as it is; otherwise each byte is read as Windows-1252, with an undefined one
// such as 0x81 becoming U+0081 instead of causing a failure.
std::string nameAsUTF8(std::string_view bytes) {
    if (decodeUTF8(bytes)) return std::string(bytes);
    std::string out;
    for (unsigned char b : bytes) {
        char16_t c = b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : 0;
        appendUTF8(out, c ? c : b);
    }
    return out;
}

// Well-formed characters that XML forbids are dropped, while each byte that starts no valid
// sequence becomes U+FFFD. The bytes 'a' 01 'b' FF 'c' give "ab", U+FFFD, "c".
std::string removingInvalidXMLCharacters(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t clean = 0;  // start of the run not yet copied
    char32_t c;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        // Quick path for printable ASCII; tab and line breaks take the full check below.
        if (b >= 0x20 && b < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = utf8SequenceLength(utf8, i, &c);
        if (n != 0 && isXMLCharacter(c)) {
            i += n;
            continue;
        }
        out.append(utf8.substr(clean, i - clean));
        if (n == 0) {
            appendUTF8(out, 0xFFFD);
            // Skips just the one bad byte, so a valid character right after it is still found.
            n = 1;
        }
        i += n;
        clean = i;
    }
    // Any removal leaves clean at 1 or more, so 0 means the text needed no change.
    if (clean == 0) return std::string(utf8);
    out.append(utf8.substr(clean));
    return out;
}

}  // namespace FVPMLEncodings
