/*
 * Converts between seconds since the reference date and text, opening a fresh ICU formatter for
 * each call and closing it before returning. Fixed patterns use the en_US_POSIX locale, while
 * styled dates follow the test locale or ICU's default; both take their zone from zone(). The test
 * clock lives in two atomics, and the test zone and locale are guarded by settingsMutex.
 */
#include "platform/core/Dates.h"

#include <glib.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <atomic>
#include <mutex>

#include "platform/core/Strings.h"

namespace core {

namespace {

std::atomic<bool> clockStopped{false};
std::atomic<double> stoppedAt{0.0};
std::mutex settingsMutex;
std::string zoneForTesting;
std::string localeForTesting;

std::u16string zone() {
    std::lock_guard lock(settingsMutex);
    if (!zoneForTesting.empty()) return toUtf16(zoneForTesting);
    const char* tz = g_getenv("TZ");
    // POSIX allows a leading colon in TZ, which is dropped here: ":Europe/Paris" becomes
    // "Europe/Paris". An empty result makes open() pass null, which leaves the choice to ICU's
    // default zone.
    return tz && *tz ? toUtf16(tz[0] == ':' ? tz + 1 : tz) : std::u16string();
}

std::string locale(bool fixedPattern) {
    if (fixedPattern) return "en_US_POSIX";
    std::lock_guard lock(settingsMutex);
    return localeForTesting;  // empty: ICU's default
}

UDateFormatStyle style(DateStyle s) {
    switch (s) {
        case DateStyle::None:
            return UDAT_NONE;
        case DateStyle::Short:
            return UDAT_SHORT;
        case DateStyle::Medium:
            return UDAT_MEDIUM;
        case DateStyle::Long:
            return UDAT_LONG;
        case DateStyle::Full:
            return UDAT_FULL;
    }
    return UDAT_NONE;
}

std::string format(UDateFormat* f, Date date) {
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[256];
    // ICU counts milliseconds from the Unix epoch: reference second 1.5 becomes 978307201.5, then
    // 978307201500.
    const UDate when = unixTimeFromReference(date.seconds) * 1000.0;
    const int32_t n = udat_format(f, when, buffer, 256, nullptr, &status);
    // A text longer than the 256 units of the buffer counts as a failure too and gives an empty
    // string, not a cut one. The length n is used below, so no terminator is needed.
    if (U_FAILURE(status)) return {};
    return fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n)));
}

// Takes the time style before the date style, the order udat_open expects. The caller owns the
// result and must udat_close it; null means ICU refused the arguments. The pattern counts only
// when both styles are UDAT_PATTERN.
UDateFormat* open(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, const std::string& loc,
                  const std::u16string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string tz = zone();
    UDateFormat* f = udat_open(timeStyle, dateStyle, loc.empty() ? nullptr : loc.c_str(),
                               tz.empty() ? nullptr : reinterpret_cast<const UChar*>(tz.data()),
                               tz.empty() ? 0 : static_cast<int32_t>(tz.size()),
                               pattern.empty() ? nullptr : reinterpret_cast<const UChar*>(pattern.data()),
                               pattern.empty() ? 0 : static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) {
        if (f) udat_close(f);
        return nullptr;
    }
    return f;
}

}  // namespace

double timeIntervalSinceReferenceDate() {
    if (clockStopped.load()) return stoppedAt.load();
    return referenceTimeFromUnix(static_cast<double>(g_get_real_time()) / 1e6);
}

void setNowForTesting(std::optional<double> referenceSeconds) {
    // The time is stored before the flag, so a reader that finds the clock newly stopped also
    // finds its time.
    if (referenceSeconds) stoppedAt.store(*referenceSeconds);
    clockStopped.store(referenceSeconds.has_value());
}

void setTimeZoneForTesting(const std::string& zoneID) {
    std::lock_guard lock(settingsMutex);
    zoneForTesting = zoneID;
}

void setDateLocaleForTesting(const std::string& localeID) {
    std::lock_guard lock(settingsMutex);
    localeForTesting = localeID;
}

std::string formatDate(Date date, const std::string& pattern) {
    UDateFormat* f = open(UDAT_PATTERN, UDAT_PATTERN, locale(true), toUtf16(pattern));
    if (!f) return {};
    std::string text = format(f, date);
    udat_close(f);
    return text;
}

std::optional<Date> parseDate(const std::string& text, const std::string& pattern) {
    UDateFormat* f = open(UDAT_PATTERN, UDAT_PATTERN, locale(true), toUtf16(pattern));
    if (!f) return std::nullopt;
    // A lenient parser would roll 30 February over into March; a strict one rejects it.
    udat_setLenient(f, false);
    const std::u16string input = toUtf16(text);
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    const UDate when = udat_parse(f, reinterpret_cast<const UChar*>(input.data()), static_cast<int32_t>(input.size()),
                                  &position, &status);
    udat_close(f);
    // udat_parse accepts a matching prefix, so the end position is checked as well: "2024-01-05x"
    // read with "yyyy-MM-dd" stops at 10 of 11 units and is refused.
    if (U_FAILURE(status) || position != static_cast<int32_t>(input.size()) || input.empty()) return std::nullopt;
    return Date{referenceTimeFromUnix(when / 1000.0)};
}

std::string formatDate(Date date, DateStyle dateStyle, DateStyle timeStyle) {
    UDateFormat* f = open(style(timeStyle), style(dateStyle), locale(false), {});
    if (!f) return {};
    std::string text = format(f, date);
    udat_close(f);
    return text;
}

}  // namespace core
