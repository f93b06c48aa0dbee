/*
 * Builds the sort keys of books and orders books by them. compareTitle and compareAuthor make a
 * key for each side on every call, lower-cased by lowercaseString and then rearranged, and hand
 * both to compareStrings. No key is cached, so a changed title or author counts at once. Equality
 * goes by identifier and is apart from this order: two books may compare as 0 and still differ.
 */
#include "FVBook.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <functional>

#include "platform/core/Strings.h"

FVBook::FVBook(unsigned int objectId, std::string title, std::string author, std::string UUID, std::string location,
               double bookPosition, double lastAccessTime, double importTime, double expirationTime)
    : objectId_(objectId),
      title_(std::move(title)),
      author_(std::move(author)),
      UUID_(std::move(UUID)),
      location_(std::move(location)),
      bookPosition_(bookPosition),
      lastAccessTime_(lastAccessTime),
      importTime_(importTime),
      expirationTime_(expirationTime) {}

std::optional<core::Date> FVBook::expirationDate() const {
    if (expirationTime_ == 0.0) return std::nullopt;
    return core::Date{expirationTime_};
}

bool FVBook::isEqual(const FVBook& other) const {
    return objectId_ == 0 ? this == &other : objectId_ == other.objectId_;
}

std::size_t FVBook::hash() const { return objectId_ == 0 ? std::hash<const void*>()(this) : objectId_; }

// --- comparison -------------------------------------------------------------------------

std::string FVBook::lowercaseString(std::string_view s) {
    bool ascii = true;
    for (unsigned char c : s) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return core::toLower(s);
    std::u16string in = core::toUtf16(s);
    // Lower-casing can lengthen a text: U+0130 becomes two units. The eight spare units leave room
    // for a few of these.
    std::u16string out(in.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(), static_cast<int32_t>(in.size()),
                             "", &status);
    // On overflow n is the length needed, so the second call gets a buffer of just that size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(n), u'\0');
        status = U_ZERO_ERROR;
        n = u_strToLower(out.data(), n, in.data(), static_cast<int32_t>(in.size()), "", &status);
    }
    // A text that can't be lower-cased is kept as it is, so it still has a key to sort by.
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<std::size_t>(n));
    return core::fromUtf16(out);
}

int FVBook::compareStrings(std::string_view a, std::string_view b) {
    // UTF-8 bytes sort in code point order, which is UTF-16 order except that code points
    // from U+10000 on (surrogate pairs, D800-DBFF first) come before U+E000-U+FFFF. So
    // compare bytes and mend only that case, without converting either text.
    std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    // One text is the start of the other, or both are the same: the shorter goes first.
    if (i == n) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    auto la = static_cast<unsigned char>(a[i]);
    auto lb = static_cast<unsigned char>(b[i]);
    // A difference inside a sequence whose lead bytes are equal: plain byte order holds.
    bool leads = (la & 0xC0) != 0x80 && (lb & 0xC0) != 0x80;
    if (leads) {
        // U+1F600 starts with F0 and U+FF21 with EF, so plain bytes would put the first one later.
        // In UTF-16 it begins with D83D, below FF21, and the answer is -1.
        bool supplementaryA = la >= 0xF0, supplementaryB = lb >= 0xF0;
        bool highBmpA = la == 0xEE || la == 0xEF, highBmpB = lb == 0xEE || lb == 0xEF;
        if (supplementaryA && highBmpB) return -1;
        if (supplementaryB && highBmpA) return 1;
    }
    return la < lb ? -1 : 1;
}

std::string FVBook::comparisonTitleForTitle(std::string_view title) {
    if (title.empty()) return std::string();
    std::string lower = lowercaseString(title);
    // The article is left when it is all there is ("A" sorts as "a").
    if (core::hasPrefix(lower, "the ") && lower.size() > 4) return lower.substr(4);
    if (core::hasPrefix(lower, "a ") && lower.size() > 2) return lower.substr(2);
    if (core::hasPrefix(lower, "an ") && lower.size() > 3) return lower.substr(3);
    return lower;
}

std::string FVBook::comparisonAuthorForAuthor(std::string_view author) {
    if (author.empty()) return std::string();
    std::string lower = lowercaseString(author);
    if (lower.find(',') != std::string::npos) return lower;  // already "surname, names"

    // A roman numeral after the surname ("III") goes with the surname.
    std::string body = lower;
    std::string suffix;
    // A run of i, v and x counts as a numeral only after a blank: in "primo levi" the run "vi"
    // follows an e and stays in the surname.
    std::size_t runStart = lower.size();
    while (runStart > 0 && (lower[runStart - 1] == 'i' || lower[runStart - 1] == 'v' || lower[runStart - 1] == 'x'))
        --runStart;
    if (runStart < lower.size() && runStart > 0 && lower[runStart - 1] == ' ') {
        body = lower.substr(0, runStart - 1);
        suffix = lower.substr(runStart - 1);
    }
    std::size_t blank = body.rfind(' ');
    // No first name is left to move: "malcolm x" gives the body "malcolm", which has no blank, and
    // stays whole.
    if (blank == std::string::npos || blank == body.size() - 1) return lower;
    // For "john smith iii" the body is "john smith" and the suffix " iii" brings its own blank,
    // which gives "smith iii, john".
    return body.substr(blank + 1) + suffix + ", " + body.substr(0, blank);
}

int FVBook::compareTitle(const FVBook& other) const {
    return compareStrings(comparisonTitle(), other.comparisonTitle());
}

int FVBook::compareAuthor(const FVBook& other) const {
    return compareStrings(comparisonAuthor(), other.comparisonAuthor());
}
