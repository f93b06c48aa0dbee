#pragma once
// Dates of the feedback community: its time stamps read, and dates written relative to
// today ("Yesterday", a time of today, or a date).
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace DCFancyDate {

// The platform's earliest date (year 1), which stands for "never".
constexpr double kDistantPast = -63114076800.0;

// "Never" for no date, the distant past, or a date more than five years from now.
std::string relativeTextWithDate(const std::optional<core::Date>& date, bool longVersion);
// "2010/05/03 12:00:00 +0200"; nullopt for any other text.
std::optional<core::Date> dateFromString(const std::string& text);

}  // namespace DCFancyDate
