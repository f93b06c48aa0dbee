#pragma once
// Soft hyphens for book text, from a hyphenation-pattern dictionary (libhyphen with the system's hyph_*.dic files)
// chosen by locale.
//
// hyphenate() reads its dictionary only and may run on any thread. The class remembers the last hyphenator it made (for
// a locale) behind a lock, so that rendering a book does not load its dictionary again for every section;
// hyphenatorWithLocaleIdentifier() may be called on any thread too.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <unicode/locid.h>

struct _HyphenDict;

class FVHyphenator {
public:
    // "none": a hyphenator without a dictionary; "default": the user's locale; anything else a locale identifier
    // ("de_DE", "ru_RU", "en"). The last hyphenator made for a locale is answered again for the same locale.
    static std::shared_ptr<FVHyphenator> hyphenatorWithLocaleIdentifier(const std::string& identifier);
    // nullopt for "none", the user's locale for "default", else the locale of the identifier.
    static std::optional<icu::Locale> localeWithIdentifier(const std::string& identifier);

    // Loads "hyph_<language>_<country>", else "hyph_<language>" (bundle resources of type "dic"); with neither, or with
    // no locale, the hyphenator has no dictionary.
    explicit FVHyphenator(const std::optional<icu::Locale>& locale);
    ~FVHyphenator();
    FVHyphenator(const FVHyphenator&) = delete;
    FVHyphenator& operator=(const FVHyphenator&) = delete;

    bool hasDictionary() const { return dictionary_ != nullptr; }
    const std::optional<icu::Locale>& locale() const { return locale_; }

    // The text with a soft hyphen (U+00AD) at each hyphenation point. The text may be markup: tags, entity references
    // and the text of an escaped reference ("&amp;name;") are left as they are. A point lies between two letters with
    // another letter on each side of them, never right after another point, not before the end of the text's fourth
    // character nor within its last ten. Without a dictionary the text comes back unchanged.
    std::string hyphenate(std::string_view text) const;

    static constexpr char32_t SoftHyphen = 0x00AD;

private:
    // The word (lower-cased code points) in the dictionary's encoding; false when a character has no place in it or in
    // the patterns.
    bool encode(const std::u32string& word, std::string& out) const;

    std::optional<icu::Locale> locale_;
    _HyphenDict* dictionary_ = nullptr;
    bool utf8_ = true;
    // For 8-bit dictionaries: the byte of each non-ASCII character the encoding holds.
    std::unordered_map<char32_t, char> bytes_;
    // The bytes the patterns are written in: a word with others (Japanese text given to English patterns) is not the
    // dictionary's to break.
    std::array<bool, 256> knownBytes_{};
};
