/*
 * Puts soft hyphens into the words of plain or marked-up text by running libhyphen patterns over
 * them. A lookup by locale identifier returns the hyphenator kept from an earlier call or builds
 * one, whose constructor loads the dictionary and tabulates the bytes it knows. Hyphenating
 * decodes the text to code points, walks past tags and references, encodes each run of letters for
 * the dictionary, marks breaks by code point index and copies the original bytes out with the
 * hyphens between. The kept locale and hyphenator are shared between callers and change together
 * under one mutex.
 */
#include "FVHyphenator.h"

#include <hyphen.h>
#include <iconv.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/Bundle.h"

namespace {

std::mutex gLastMutex;
std::optional<icu::Locale> gLastLocale;
std::shared_ptr<FVHyphenator> gLastHyphenator;

// Longer "words" are not words (long runs of letters in tables, data, scripts): their patterns are not worth the work.
constexpr std::size_t kMaxWordBytes = 256;

struct CodePoint {
    char32_t c;
    std::uint32_t offset;  // of its first byte
    std::uint8_t length;   // in bytes
};

// Decodes UTF-8; a byte that starts no valid sequence stands for itself (as U+FFFD) so that every input byte is copied
// back.
std::vector<CodePoint> decode(std::string_view s) {
    std::vector<CodePoint> out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char b = p[i];
        // Until a whole sequence checks out, the byte counts as one unreadable character, so a
        // failure moves on by one byte and looks at the next one afresh.
        char32_t c = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else {
            std::size_t need = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
            if (need && i + need <= n) {
                char32_t v = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
                bool ok = true;
                for (std::size_t k = 1; k < need; ++k) {
                    if ((p[i + k] & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = (v << 6) | (p[i + k] & 0x3F);
                }
                // Overlong forms and surrogates are refused: E0 80 80 would give 0, below the
                // 0x800 a three-byte form must reach, so E0 is taken alone.
                if (ok && !(need == 3 && v < 0x800) && !(need == 4 && (v < 0x10000 || v > 0x10FFFF)) &&
                    !(v >= 0xD800 && v <= 0xDFFF)) {
                    c = v;
                    len = need;
                }
            }
        }
        out.push_back({c, static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(len)});
        i += len;
    }
    return out;
}

bool isLetter(char32_t c) {
    // Setting bit 0x20 folds ASCII capitals onto small letters, so one range test serves both: 'A'
    // (0x41) becomes 'a' (0x61).
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    int8_t type = u_charType(static_cast<UChar32>(c));
    // ICU numbers the letter categories and then the marks in one unbroken run. A soft hyphen
    // already in the text belongs to neither and so ends a word.
    return type >= U_UPPERCASE_LETTER && type <= U_COMBINING_SPACING_MARK;  // letters and marks
}

bool isMark(char32_t c) {
    if (c < 0x80) return false;
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type >= U_NON_SPACING_MARK && type <= U_COMBINING_SPACING_MARK;
}

// The range test comes first because isalnum is defined only for unsigned char values and EOF; "#"
// admits numeric references such as "&#8217;".
bool isNameChar(char32_t c) { return c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '#'); }

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<std::string> readableDictionary(const std::string& name) {
    auto path = core::Bundle::main().pathForResource(name, "dic");
    if (path && ::access(path->c_str(), R_OK) == 0) return path;
    return std::nullopt;
}

}  // namespace

std::optional<icu::Locale> FVHyphenator::localeWithIdentifier(const std::string& identifier) {
    if (identifier == "none") return std::nullopt;
    if (identifier == "default") return icu::Locale::getDefault();
    icu::Locale locale(identifier.c_str());
    if (locale.isBogus()) return std::nullopt;
    return locale;
}

std::shared_ptr<FVHyphenator> FVHyphenator::hyphenatorWithLocaleIdentifier(const std::string& identifier) {
    auto locale = localeWithIdentifier(identifier);
    // This hyphenator is made anew and leaves the kept one alone.
    if (!locale) return std::make_shared<FVHyphenator>(std::nullopt);
    {
        std::lock_guard lock(gLastMutex);
        if (gLastHyphenator && gLastLocale && std::strcmp(gLastLocale->getName(), locale->getName()) == 0)
            return gLastHyphenator;
    }
    // Loading a large dictionary takes a while: not under the lock.
    auto hyphenator = std::make_shared<FVHyphenator>(locale);
    // Two threads may get here with the same locale, each having loaded its own copy; the later
    // one is kept, and the earlier stays valid through its caller's shared pointer.
    std::lock_guard lock(gLastMutex);
    gLastLocale = locale;
    gLastHyphenator = hyphenator;
    return hyphenator;
}

FVHyphenator::FVHyphenator(const std::optional<icu::Locale>& locale) : locale_(locale) {
    if (!locale_) return;
    std::string language = locale_->getLanguage();
    std::string country = locale_->getCountry();
    if (language.empty()) return;
    std::optional<std::string> path;
    if (!country.empty()) path = readableDictionary("hyph_" + language + "_" + country);
    if (!path) path = readableDictionary("hyph_" + language);
    if (!path) return;
    dictionary_ = hnj_hyphen_load(path->c_str());
    if (!dictionary_) return;
    utf8_ = dictionary_->utf8 != 0;
    // The patterns are compiled into an automaton whose transitions are labelled with their bytes,
    // so walking the states of each level collects the bytes in use.
    for (const HyphenDict* level = dictionary_; level; level = level->nextlevel)
        for (int i = 0; i < level->num_states; ++i)
            for (int j = 0; j < level->states[i].num_trans; ++j)
                knownBytes_[static_cast<unsigned char>(level->states[i].trans[j].ch)] = true;
    if (utf8_) return;
    // An 8-bit dictionary (Debian's German is ISO8859-1, its Russian KOI8-R): learn which byte stands for which
    // character.
    std::string charset(dictionary_->cset, strnlen(dictionary_->cset, sizeof dictionary_->cset));
    // With the byte order named, no byte order mark is written, so one character comes out as
    // exactly four bytes.
    iconv_t cd = iconv_open("UTF-32LE", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return;  // ASCII words only
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        // Puts the converter back in its initial state, so that a failed byte does not affect the
        // next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Bytes that have no character, or do not give exactly one, are left out: of the eight
        // output bytes four must remain.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || outLeft != 4) continue;
        // Least significant byte first: KOI8-R 0xC1 comes out as 30 04 00 00 and gives U+0430.
        char32_t c = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
        bytes_.emplace(c, in);
    }
    iconv_close(cd);
}

FVHyphenator::~FVHyphenator() {
    if (dictionary_) hnj_hyphen_free(dictionary_);
}

// After false, out may hold only part of the word and must not be used.
bool FVHyphenator::encode(const std::u32string& word, std::string& out) const {
    out.clear();
    for (char32_t c : word) {
        if (utf8_) {
            appendUtf8(out, c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            auto it = bytes_.find(c);
            if (it == bytes_.end()) return false;
            out += it->second;
        }
        // Checked as the bytes are added, so a very long run stops early instead of being encoded
        // whole.
        if (out.size() > kMaxWordBytes) return false;
    }
    // UTF-8 words are tested byte by byte as well: U+00FC passes only when both C3 and BC occur in
    // the patterns.
    for (char b : out)
        if (!knownBytes_[static_cast<unsigned char>(b)]) return false;
    return true;
}

std::string FVHyphenator::hyphenate(std::string_view text) const {
    if (!dictionary_ || text.empty()) return std::string(text);
    const std::vector<CodePoint> cps = decode(text);
    const std::size_t n = cps.size();
    // Indexed by code point, like cps, not by byte.
    std::vector<bool> breakAfter(n, false);
    bool any = false;

    std::u32string word;
    std::string encoded;
    std::vector<char> hyphens;
    auto hyphenateWord = [&](std::size_t first, std::size_t end) {
        const std::size_t m = end - first;
        if (m < 4) return;  // two letters on each side of a point
        word.clear();
        // u_tolower maps one code point to one, so position k in the word remains position first +
        // k in the text.
        for (std::size_t k = first; k < end; ++k)
            word += static_cast<char32_t>(u_tolower(static_cast<UChar32>(cps[k].c)));
        if (!encode(word, encoded)) return;
        // libhyphen needs five bytes more than the word's length in bytes.
        hyphens.assign(encoded.size() + 5, 0);
        char** rep = nullptr;
        int* pos = nullptr;
        int* cut = nullptr;
        int failed = hnj_hyphen_hyphenate2(dictionary_, encoded.data(), static_cast<int>(encoded.size()),
                                           hyphens.data(), nullptr, &rep, &pos, &cut);
        // The values are per character for UTF-8 dictionaries too (the library maps them back).
        if (!failed) {
            // With this start value last + 1 is no possible index, so a word's first point is not
            // taken for one that follows another.
            std::size_t last = static_cast<std::size_t>(-2);
            // k is the letter before the break. Going from 1 to m - 3 leaves two letters on each
            // side: a four-letter word can break only at k = 1.
            for (std::size_t k = 1; k + 2 < m; ++k) {
                // An odd value in hyphens allows a break after letter k.
                std::size_t i = first + k;
                // Points that change the spelling (old German "ck" → "k-k") cannot be a soft hyphen.
                if (!(hyphens[k] & 1) || (rep && rep[k])) continue;
                // In a text of 20 characters only indexes 3 to 9 pass, since 9 still leaves ten
                // after it. The length test stands before the look at i + 1 and keeps that access
                // in range; a mark must stay with its base letter.
                if (i < 3 || i + 10 >= n || last + 1 == i || isMark(cps[i + 1].c)) continue;
                breakAfter[i] = true;
                last = i;
                any = true;
            }
        }
        // The library allocates these arrays and the replacement strings, and the caller has to
        // free them.
        if (rep) {
            for (std::size_t k = 0; k < encoded.size(); ++k) std::free(rep[k]);
            std::free(rep);
        }
        std::free(pos);
        std::free(cut);
    };

    std::size_t i = 0;
    while (i < n) {
        char32_t c = cps[i].c;
        if (c == '<') {
            // Markup: up to the closing ">", which may not stand inside a quoted value.
            char32_t quote = 0;
            ++i;
            // Quotes are tracked so that the ">" in title="x>y" does not end the tag. An unclosed
            // tag runs to the end of the text, which then gets no hyphens from there on.
            while (i < n) {
                char32_t d = cps[i++].c;
                if (quote) {
                    if (d == quote) quote = 0;
                } else if (d == '"' || d == '\'') {
                    quote = d;
                } else if (d == '>') {
                    break;
                }
            }
        } else if (c == '&') {
            std::size_t j = i + 1;
            while (j < n && j - i <= 32 && isNameChar(cps[j].c)) ++j;
            // Without a name and its ";" this is a bare ampersand: it is stepped over alone, and
            // letters after it are treated as a word.
            if (j > i + 1 && j < n && cps[j].c == ';') {
                bool escapedAmpersand = j - i == 4 && cps[i + 1].c == 'a' && cps[i + 2].c == 'm' && cps[i + 3].c == 'p';
                i = j + 1;
                // "&amp;name;" is how the text "&name;" (an entity the book did not define) reaches the page: it stays
                // whole.
                if (escapedAmpersand) {
                    // For "&amp;nbsp;" i is at the "n" and k ends on the second ";", so the scan
                    // goes on behind it. In "&amp;co" followed by a space no ";" is found, and
                    // "co" is scanned as a word.
                    std::size_t k = i;
                    while (k < n && k - i <= 32 && isNameChar(cps[k].c)) ++k;
                    if (k > i && k < n && cps[k].c == ';') i = k + 1;
                }
            } else {
                ++i;
            }
        } else if (isLetter(c)) {
            std::size_t end = i;
            while (end < n && isLetter(cps[end].c)) ++end;
            hyphenateWord(i, end);
            i = end;
        } else {
            ++i;
        }
    }
    if (!any) return std::string(text);

    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t k = 0; k < n; ++k) {
        // Copied from the input by offset, so bytes that could not be decoded come back as they
        // were.
        out.append(text.substr(cps[k].offset, cps[k].length));
        if (breakAfter[k]) appendUtf8(out, SoftHyphen);
    }
    return out;
}
