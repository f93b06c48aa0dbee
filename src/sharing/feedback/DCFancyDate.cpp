/*
 * Turns a time stamp into text by comparing calendar days rather than elapsed hours, and parses
 * the community's stamps with a fixed pattern.
 */
#include "DCFancyDate.h"

#include <cmath>

#include "platform/core/Bundle.h"
#include "platform/core/Dates.h"

namespace DCFancyDate {

namespace {
// Five years of 365 days: 5 * 365 * 86400 seconds.
constexpr double kFiveYears = 157680000.0;
constexpr double kDay = 86400.0;
}  // namespace

std::string relativeTextWithDate(const std::optional<core::Date>& date, bool longVersion) {
    const double now = core::timeIntervalSinceReferenceDate();
    // The distance is absolute, so dates too far in the future are refused as well.
    if (!date || date->seconds <= kDistantPast || std::fabs(date->seconds - now) > kFiveYears) return core::L("Never");
    const std::string day = core::formatDate(*date, "yyyy'-'MM'-'dd");
    const std::string time = core::formatDate(*date, core::DateStyle::None, core::DateStyle::Short);
    // Equal day strings mean the same calendar day: at 00:10, a stamp from 23:50 fails this test
    // and matches the yesterday one below.
    if (day == core::formatDate(core::Date{now}, "yyyy'-'MM'-'dd"))
        return longVersion ? core::L("Today") + " " + core::L("at") + " " + time : time;
    if (day == core::formatDate(core::Date{now - kDay}, "yyyy'-'MM'-'dd"))
        return longVersion ? core::L("Yesterday") + " " + core::L("at") + " " + time : core::L("Yesterday");
    const std::string text = core::formatDate(*date, core::DateStyle::Medium, core::DateStyle::None);
    return longVersion ? text + " " + core::L("at") + " " + time : text;
}

std::optional<core::Date> dateFromString(const std::string& text) {
    return core::parseDate(text, "yyyy'/'MM'/'dd HH:mm:ss ZZ");
}

}  // namespace DCFancyDate
