#pragma once
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace core {

// Seconds between the Unix epoch and the reference date 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateUnixOffset = 978307200.0;

// Now, as seconds since the reference date (the test's clock while one is set).
double timeIntervalSinceReferenceDate();
inline Date now() { return Date{timeIntervalSinceReferenceDate()}; }
inline double unixTimeFromReference(double s) { return s + kReferenceDateUnixOffset; }
inline double referenceTimeFromUnix(double s) { return s - kReferenceDateUnixOffset; }
// Stops the clock at the given time (seconds since the reference date); nullopt lets it run.
void setNowForTesting(std::optional<double> referenceSeconds);

// Dates as text through ICU, in the device's time zone and locale (tests may set both;
// empty restores the system's).
void setTimeZoneForTesting(const std::string& zoneID);
void setDateLocaleForTesting(const std::string& localeID);

// A fixed pattern (ICU syntax), written or read in the C locale's digits.
std::string formatDate(Date date, const std::string& pattern);
// Nullopt unless the whole text matches the pattern.
std::optional<Date> parseDate(const std::string& text, const std::string& pattern);

// The platform's styles, as ICU numbers them for the caller: none, short, medium, long, full.
enum class DateStyle { None, Short, Medium, Long, Full };
std::string formatDate(Date date, DateStyle dateStyle, DateStyle timeStyle);

}  // namespace core
