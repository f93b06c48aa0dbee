#pragma once
// UTF-8 strings with UTF-16 counting where the program counts characters, and number
// formatting that ignores the process locale.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace core {

constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

struct Range {
    std::size_t location = NotFound;
    std::size_t length = 0;
    bool operator==(const Range&) const = default;
    std::size_t end() const { return location + length; }
};

// Number of UTF-16 code units the UTF-8 text holds (invalid bytes count one each).
std::size_t utf16Length(std::string_view utf8);
// Byte offset of the given UTF-16 offset (clamped to the end; never inside a sequence).
std::size_t byteOffsetForUtf16(std::string_view utf8, std::size_t utf16Offset);
// UTF-16 offset of the given byte offset.
std::size_t utf16OffsetForByte(std::string_view utf8, std::size_t byteOffset);
// Substring by UTF-16 range, clamped to the text.
std::string utf16Substring(std::string_view utf8, std::size_t location, std::size_t length);
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// printf-style formatting in the C locale ("%f" always writes a point).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatDouble(double value, const char* fmt = "%f");
// Reads a double in the C locale; nullopt when the text holds no number.
std::optional<double> parseDouble(std::string_view text);
// Leading optional sign and digits, as the platform's integer value of a string (0 when none).
std::int64_t leadingIntegerValue(std::string_view text);

// A localised text with each "%@" replaced by the next value; never read as a printf
// format, so a "%" in a translation or a value is harmless. "%%" writes one "%" (a single
// "%" stays as it is).
std::string fillPlaceholders(std::string_view pattern, std::initializer_list<std::string> values);

// A new random UUID as 36 upper-case characters (8-4-4-4-12 hexadecimal digits).
std::string newUUIDString();

// Every occurrence of from replaced by to, left to right; replaced text is not searched again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
std::string toLower(std::string_view s);  // ASCII only

}  // namespace core
