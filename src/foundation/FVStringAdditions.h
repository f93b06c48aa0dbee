#pragma once
// String additions used all over the program: the program's folders, trimming, fragments,
// entity handling, digests. Everything here except the folder functions is safe on worker threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace FVStringAdditions {

// The user's Documents folder: the folder shared with the desktop.
std::string stringWithUserDocumentsPath();
std::string stringWithUserCachesPath();
// Where books are imported from and exported to: the Documents folder.
std::string stringWithImportExportPath();
// The private system folder: Documents/.Folivo.
std::string stringWithFolivoSystemPath();

// The file's size in bytes, digits grouped as the current locale groups them; nullopt when the
// file has no size (missing, unreadable).
std::optional<std::string> stringWithSizeOfFile(const std::string& path);

// True for names ending .mov, .m4v or .mp4 in any case.
bool isMoviePath(std::string_view s);
// nullopt for the empty string.
std::optional<std::string> nilIfEmptyString(std::string_view s);
// Without one leading "www." (case-sensitive).
std::string stringByTrimmingWWW(std::string_view s);
// Without white space and line breaks at both ends (Unicode white space included).
std::string stringByTrimmingWhitespace(std::string_view s);
// The text for a one-line label: each line break (CR LF, LF, CR, U+2028, U+2029) becomes a space.
std::string stringOnOneLine(std::string_view s);
// A punctuation mark in Unicode's sense (the P* categories only): symbols such as "$" and "+"
// are not, so they stay inside words.
bool isPunctuation(std::uint32_t c);
// The text after the last "#", nullopt when there is none.
std::optional<std::string> fragment(std::string_view s);
// The text before the last "#", the whole text when there is none.
std::string stringByTrimmingFragment(std::string_view s);
// Hexadecimal value, one leading "#" allowed; 0 for the empty text or any non-hex character.
// Computed in 64 bits so long values do not overflow (they wrap modulo 2^64).
std::int64_t integerValueFromHex(std::string_view s);
// MD5 of all the bytes given (zero bytes included), as 32 upper-case hexadecimal digits.
std::string md5(std::string_view bytes);
// "&", "<", ">", '"' and "'" as entities, in that order.
std::string stringByEscapingXMLEntities(std::string_view s);
// The common named entities of book text replaced by their characters; other references stay.
std::string stringByReplacingCommonEntities(std::string_view s);
// HTML from outside (a book's section, a description, a definition) without its <link>
// elements: a link may open a connection before anything is asked for (a preconnect), which no
// content policy holds back. Every tag an HTML parser would read as a link goes, however it is
// written or hidden (one that only forms once another is dropped too); the rest stays as it is.
std::string stringByDroppingLinkElements(std::string_view html);

// A page template's "%@" places filled in order, each value made text by its type (numbers
// without the locale; null and other types give nothing). One pass: a "%@" inside a value
// stays text and is never a place.
std::string stringByFillingTemplate(const std::string& pageTemplate, const std::vector<core::Value>& values);

}  // namespace FVStringAdditions
