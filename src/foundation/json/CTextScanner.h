#pragma once
// A scanner over text in UTF-16 units with a scan location, for the comment scanners that
// work on characters rather than bytes.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class CTextScanner {
public:
    explicit CTextScanner(std::string_view utf8);

    std::size_t scanLocation() const { return location_; }
    void setScanLocation(std::size_t location) { location_ = location < text_.size() ? location : text_.size(); }
    bool isAtEnd() const { return location_ >= text_.size(); }

    // Line feed, form feed, carriage return, U+0085, U+2028 and U+2029.
    static bool isLineBreak(char16_t c);

    char16_t currentCharacter() const { return isAtEnd() ? 0 : text_[location_]; }
    char16_t scanCharacter();
    bool scanCharacter(char16_t c);
    bool scanString(std::u16string_view text);
    bool scanUpToString(std::u16string_view text, std::string* out);
    bool scanCharactersFromSet(const std::function<bool(char16_t)>& set, std::string* out);
    bool scanUpToCharactersFromSet(const std::function<bool(char16_t)>& set, std::string* out);
    std::string remainingString() const;
    // Moves the location back; throws core::Exception when count exceeds the location.
    void backtrack(std::size_t count);

    bool scanCStyleComment(std::string* out);
    bool scanCPlusPlusStyleComment(std::string* out);

private:
    std::u16string text_;
    std::size_t location_ = 0;
};
