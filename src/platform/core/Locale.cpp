#include "platform/core/Locale.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/unum.h>

#include <memory>
#include <string>

namespace core::Locale {

std::string currentIdentifier() { return icu::Locale::getDefault().getName(); }

std::optional<std::string> displayName(const std::string& identifier) {
    icu::Locale locale(identifier.c_str());
    if (locale.isBogus() || !*locale.getLanguage()) return std::nullopt;
    // ICU echoes a language code it has no name for; such an identifier has no display name.
    icu::UnicodeString language;
    locale.getDisplayLanguage(icu::Locale::getDefault(), language);
    std::string languageText;
    language.toUTF8String(languageText);
    if (languageText.empty() || languageText == locale.getLanguage()) return std::nullopt;
    icu::UnicodeString name;
    locale.getDisplayName(icu::Locale::getDefault(), name);
    std::string out;
    name.toUTF8String(out);
    return out;
}

namespace {
// Under the C locale ICU picks en_US_POSIX, a locale meant for machines.
bool defaultIsPOSIX() { return std::string(icu::Locale::getDefault().getVariant()) == "POSIX"; }
}  // namespace

int compareCaseInsensitive(const std::string& a, const std::string& b) {
    UErrorCode status = U_ZERO_ERROR;
    // en_US_POSIX's collation orders letters by code point (every capital before every small
    // letter); the root collation keeps case out of it.
    const icu::Locale& current = icu::Locale::getDefault();
    const bool posix = defaultIsPOSIX();
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(posix ? icu::Locale::getRoot() : current, status));
    if (U_FAILURE(status) || !collator) return a.compare(b);
    collator->setStrength(icu::Collator::SECONDARY);
    status = U_ZERO_ERROR;
    UCollationResult r = collator->compareUTF8(a, b, status);
    if (U_FAILURE(status)) return a.compare(b);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

std::string formatDecimal(std::int64_t value) {
    // The C formatter is opened per call: it needs no lock and follows ICU's default locale.
    UErrorCode status = U_ZERO_ERROR;
    // en_US_POSIX writes numbers ungrouped ("11067"); a person reads them in the English of
    // the program's texts ("11,067").
    UNumberFormat* fmt = unum_open(UNUM_DECIMAL, nullptr, 0, defaultIsPOSIX() ? "en" : nullptr, nullptr, &status);
    if (U_SUCCESS(status)) {
        UChar buf[64];
        const int32_t len = unum_formatInt64(fmt, value, buf, 64, nullptr, &status);
        unum_close(fmt);
        if (U_SUCCESS(status) && len > 0 && len < 64) {
            std::string out;
            icu::UnicodeString(buf, len).toUTF8String(out);
            return out;
        }
    } else if (fmt) {
        unum_close(fmt);
    }
    return std::to_string(value);
}

}  // namespace core::Locale
