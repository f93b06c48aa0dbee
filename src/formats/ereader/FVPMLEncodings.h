#pragma once
// Reading the bytes of a PML file as text. The file carries no declaration of its character
// set, so the encodings below are tried in order and the first that decodes every byte wins;
// the book's own Palm Latin-1 text is read as Windows-1252, which comes first.
//
// The order stops at ISO 8859-1: it gives a character for every byte, so nothing after it can
// ever be reached. NeXTSTEP, which would stand between ASCII and EUC-JP, is left out: no
// converter for it exists on this system, and text that would have been read as NeXTSTEP is
// read as EUC-JP or ISO 8859-1 instead.
//
// Every function here is safe on any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FVPMLEncodings {

enum class Encoding {
    WindowsCP1252,
    WindowsCP1251,
    WindowsCP1253,
    WindowsCP1254,
    WindowsCP1250,
    UTF8,
    ASCII,
    EUCJP,
    ISOLatin1,
};

// The encodings in the order they are tried.
const std::vector<Encoding>& order();

// The bytes as UTF-8 text in the given encoding; nullopt when a byte or sequence has no
// character in it (undefined Windows code page bytes included).
std::optional<std::string> decode(std::string_view bytes, Encoding encoding);

struct Decoded {
    std::string text;
    Encoding encoding;
};
// The first encoding of order() that decodes the bytes; nullopt when none does.
std::optional<Decoded> decodeFirst(std::string_view bytes);

// Text for a name that may not be UTF-8: UTF-8 names stay as they are; others are read as
// Palm Latin-1 (Windows-1252, with its five undefined bytes taken as ISO 8859-1).
std::string nameAsUTF8(std::string_view bytes);

// The text without the characters XML does not allow (C0 controls other than tab, line feed
// and carriage return, U+FFFE, U+FFFF); bytes that are not UTF-8 become U+FFFD.
std::string removingInvalidXMLCharacters(std::string_view utf8);
// Whether the code point may stand in an XML document, as text or as a character reference.
bool isXMLCharacter(char32_t c);
// Appends the code point as UTF-8.
void appendUTF8(std::string& out, char32_t c);

}  // namespace FVPMLEncodings
