#pragma once
// The user's locale as ICU sees it: its identifier, the names of other locales in its
// language, and the comparison a sorted list shown to the user follows. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

namespace core::Locale {

// ICU's default locale, as "en_US".
std::string currentIdentifier();
// The display name of an identifier in the current locale ("English (United States)" for
// "en_US" under en_US); nullopt when ICU does not know its language.
std::optional<std::string> displayName(const std::string& identifier);
// Locale-aware and case-insensitive (accents still count): negative, 0 or positive.
int compareCaseInsensitive(const std::string& a, const std::string& b);
// A whole number in the current locale's decimal style, with its grouping ("1,024" in
// English). Any thread.
std::string formatDecimal(std::int64_t value);

}  // namespace core::Locale
