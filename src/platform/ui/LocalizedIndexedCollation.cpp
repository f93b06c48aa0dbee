/*
 * Builds the index strip's titles once, in the constructor, by walking the buckets of ICU's
 * alphabetic index for a locale; the shared instance uses ICU's default locale at first call and
 * keeps its titles after that.
 */
#include "platform/ui/LocalizedIndexedCollation.h"

#include <unicode/alphaindex.h>
#include <unicode/locid.h>

namespace ui {

LocalizedIndexedCollation& LocalizedIndexedCollation::currentCollation() {
    static LocalizedIndexedCollation collation(icu::Locale::getDefault().getName());
    return collation;
}

LocalizedIndexedCollation::LocalizedIndexedCollation(const std::string& localeName) {
    UErrorCode status = U_ZERO_ERROR;
    icu::AlphabeticIndex index(icu::Locale(localeName.c_str()), status);
    if (U_SUCCESS(status)) {
        index.resetBucketIterator(status);
        while (U_SUCCESS(status) && index.nextBucket(status)) {
            // Skips the buckets that collect text before, between or after the index's scripts.
            if (index.getBucketLabelType() != U_ALPHAINDEX_NORMAL) continue;
            std::string label;
            index.getBucketLabel().toUTF8String(label);
            if (!label.empty()) titles_.push_back(label);
        }
    }
    // Without ICU's data the strip still offers the Latin letters.
    if (titles_.empty())
        for (char c = 'A'; c <= 'Z'; ++c) titles_.push_back(std::string(1, c));
    // Added last on both paths, so the list is never empty and "#" closes it.
    titles_.push_back("#");
}

}  // namespace ui
