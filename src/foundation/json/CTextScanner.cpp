/*
 * Steps through text that is converted once to UTF-16, with one location that counts UTF-16 units.
 * The scan methods move the location on a match and leave it alone when they answer false; pieces
 * are turned back into UTF-8 as they are handed out. The two comment scanners are built from these
 * smaller steps, and the one for C style comments throws on malformed input, with the location
 * already past the opening mark.
 */
#include "CTextScanner.h"

#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

CTextScanner::CTextScanner(std::string_view utf8) : text_(core::toUtf16(utf8)) {}

bool CTextScanner::isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\f' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

char16_t CTextScanner::scanCharacter() { return isAtEnd() ? 0 : text_[location_++]; }

bool CTextScanner::scanCharacter(char16_t c) {
    if (isAtEnd() || text_[location_] != c) return false;
    ++location_;
    return true;
}

bool CTextScanner::scanString(std::u16string_view text) {
    // The location stays within the text, so the subtraction cannot wrap below zero.
    if (text_.size() - location_ < text.size() || std::u16string_view(text_).substr(location_, text.size()) != text)
        return false;
    location_ += text.size();
    return true;
}

bool CTextScanner::scanUpToString(std::u16string_view text, std::string* out) {
    std::size_t found = text_.find(text, location_);
    // Without a match the rest of the text is taken. The answer is false only if nothing lies
    // between the location and the match or the end.
    if (found == std::u16string::npos) found = text_.size();
    if (found == location_) return false;
    if (out) *out = core::fromUtf16(std::u16string_view(text_).substr(location_, found - location_));
    location_ = found;
    return true;
}

bool CTextScanner::scanCharactersFromSet(const std::function<bool(char16_t)>& set, std::string* out) {
    std::size_t end = location_;
    while (end < text_.size() && set(text_[end])) ++end;
    if (end == location_) return false;
    if (out) *out = core::fromUtf16(std::u16string_view(text_).substr(location_, end - location_));
    location_ = end;
    return true;
}

bool CTextScanner::scanUpToCharactersFromSet(const std::function<bool(char16_t)>& set, std::string* out) {
    return scanCharactersFromSet([&set](char16_t c) { return !set(c); }, out);
}

std::string CTextScanner::remainingString() const {
    return core::fromUtf16(std::u16string_view(text_).substr(location_));
}

void CTextScanner::backtrack(std::size_t count) {
    // Checked first because the unsigned location would wrap round to a huge value.
    if (count > location_) throw core::Exception("NSGenericException", "Backtracked too far.");
    location_ -= count;
}

bool CTextScanner::scanCStyleComment(std::string* out) {
    if (!scanString(u"/*")) return false;
    if (text_.find(u"*/", location_) == std::u16string::npos)
        throw core::Exception("NSGenericException", "Started to scan a C style comment but it wasn't terminated.");
    std::string comment;
    scanUpToString(u"*/", &comment);
    if (comment.find("/*") != std::string::npos)
        throw core::Exception("NSGenericException", "C style comments should not be nested.");
    if (!scanString(u"*/")) throw core::Exception("NSGenericException", "C style comment did not end correctly.");
    if (out) *out = comment;
    return true;
}

bool CTextScanner::scanCPlusPlusStyleComment(std::string* out) {
    if (!scanString(u"//")) return false;
    std::string comment;
    scanUpToCharactersFromSet(&CTextScanner::isLineBreak, &comment);
    // Takes the whole run of line breaks, so blank lines after the comment go with it.
    scanCharactersFromSet(&CTextScanner::isLineBreak, nullptr);
    if (out) *out = comment;
    return true;
}
