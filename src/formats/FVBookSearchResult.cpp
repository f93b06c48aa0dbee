#include "FVBookSearchResult.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

FVBookSearchResult::FVBookSearchResult(std::string text, core::Range matchingRange, int section)
    : section_(section), text_(std::move(text)), matchingRange_(matchingRange) {}

const std::string& FVBookSearchResult::text() const {
    if (source_) std::call_once(textCut_, [this] { text_ = source_->substr(sourceFrom_, sourceEnd_ - sourceFrom_); });
    return text_;
}

void FVBookSearchResult::setText(const std::string& text) {
    text_ = text;
    source_.reset();
}

int FVBookSearchResult::compare(const FVBookSearchResult& other) const {
    return order_ < other.order_ ? -1 : order_ > other.order_ ? 1 : 0;
}

namespace {

// White space and line breaks: the space separators, tab, the line-break controls and NEL,
// and the line and paragraph separators.
bool isBlank(char16_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    int type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

void FVBookSearchResult::getText(std::string& text, core::Range& range, std::size_t contextLength) const {
    const std::u16string all = core::toUtf16(this->text());
    const std::int64_t T = static_cast<std::int64_t>(all.size());
    const std::int64_t L = static_cast<std::int64_t>(contextLength);
    // A stored range that does not lie inside the text is brought inside it.
    const std::int64_t p = static_cast<std::int64_t>(std::min<std::size_t>(matchingRange_.location, all.size()));
    const std::int64_t n = static_cast<std::int64_t>(std::min<std::size_t>(matchingRange_.length, all.size() - p));
    auto unit = [&](std::int64_t i) -> char16_t { return i >= 0 && i < T ? all[static_cast<std::size_t>(i)] : 0; };
    auto isLow = [&](std::int64_t i) { return unit(i) >= 0xDC00 && unit(i) <= 0xDFFF; };
    auto isHigh = [&](std::int64_t i) { return unit(i) >= 0xD800 && unit(i) <= 0xDBFF; };

    if (n == 0) {
        std::int64_t count = std::min(L, T);
        if (count > 0 && isHigh(count - 1)) --count;  // never half a character
        range = {static_cast<std::size_t>(p), 0};
        text = core::fromUtf16(all.substr(0, static_cast<std::size_t>(count)));
        return;
    }
    std::int64_t from, count, location, length;
    if (L - n <= 0) {
        from = p;
        count = L;
        location = 0;
        length = L;
    } else {
        const std::int64_t s = L - n, h = s / 2, a = T - p - n;
        std::int64_t before, after;
        if (p < h) {
            before = p;
            after = std::min(a, s - p);
        } else if (a >= h) {
            before = h;
            after = std::min(a, s - h);
        } else {
            before = std::min(p, s - a);
            after = a;
        }
        from = p - before;
        count = before + n + after;
        location = before;
        length = n;
    }
    // A window edge inside a surrogate pair would cut a character in half: leave it out.
    count = std::min(count, T - from);
    if (count > 0 && isLow(from)) {
        ++from;
        --count;
        location = std::max<std::int64_t>(location - 1, 0);
    }
    if (count > 0 && isHigh(from + count - 1)) --count;
    std::u16string window = all.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    std::size_t lead = 0;
    while (lead < window.size() && isBlank(window[lead])) ++lead;
    std::size_t end = window.size();
    while (end > lead && isBlank(window[end - 1])) --end;
    text = core::fromUtf16(window.substr(lead, end - lead));
    range = {static_cast<std::size_t>(std::max<std::int64_t>(location - static_cast<std::int64_t>(lead), 0)),
             static_cast<std::size_t>(length)};
}

namespace {
// Characters kept before a match in a result's text; the text holds the match and twice that many characters besides.
constexpr std::size_t kContextBefore = 100;
constexpr std::size_t kContextLength = 200;
}  // namespace

void FVBookSearchResult::matchWindow(std::u16string_view all, std::size_t p, std::size_t n, std::string& window,
                                     core::Range& range) {
    const std::size_t total = all.size();
    std::size_t from = p > kContextBefore - 1 ? p - kContextBefore : 0;
    std::size_t length = std::min(n + kContextLength, total - from);
    // Never half a character at either edge of the window.
    if (from > 0 && U16_IS_TRAIL(all[from])) {
        --from;
        ++length;
    }
    if (from + length < total && U16_IS_LEAD(all[from + length - 1])) ++length;
    window = core::fromUtf16(all.substr(from, length));
    range = core::Range{p - from, n};
}

std::shared_ptr<FVBookSearchResult> FVBookSearchResult::withMatch(std::u16string_view text, std::size_t offset,
                                                                  std::size_t length, int section) {
    std::string window;
    core::Range range;
    matchWindow(text, offset, length, window, range);
    return std::make_shared<FVBookSearchResult>(std::move(window), range, section);
}

std::shared_ptr<FVBookSearchResult> FVBookSearchResult::withMatch(std::shared_ptr<const std::string> source,
                                                                  std::size_t offset, std::size_t length, int section) {
    const std::string_view text = *source;
    // Walked a whole character at a time, so a character of two units at an edge comes whole, as matchWindow mends it;
    // a run of eight ASCII bytes that the walk would take one by one is taken at once.
    auto isContinuation = [&](std::size_t i) { return (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80; };
    auto unitsAt = [&](std::size_t i) -> std::size_t { return static_cast<std::uint8_t>(text[i]) >= 0xF0 ? 2 : 1; };
    auto asciiRun = [&](std::size_t i) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, sizeof w);
        return (w & 0x8080808080808080ULL) == 0;
    };
    std::size_t from = offset, before = 0;
    while (from > 0 && before < kContextBefore) {
        if (from >= 8 && kContextBefore - before >= 8 && asciiRun(from - 8)) {
            from -= 8;
            before += 8;
            continue;
        }
        do --from;
        while (from > 0 && isContinuation(from));
        before += unitsAt(from);
    }
    // The window's length counts from its unmended start: a match near the text's start has more context after it.
    std::size_t end = offset + length, after = 0;
    const std::size_t afterWanted = kContextLength - std::min(before, kContextBefore);
    while (end < text.size() && after < afterWanted) {
        if (text.size() - end >= 8 && afterWanted - after >= 8 && asciiRun(end)) {
            end += 8;
            after += 8;
            continue;
        }
        after += unitsAt(end);
        do ++end;
        while (end < text.size() && isContinuation(end));
    }
    // The match's UTF-16 length: a unit for each character, two for one of four bytes.
    std::size_t units = 0;
    for (std::size_t i = offset; i < offset + length; ++i) units += (isContinuation(i) ? 0 : 1) + (unitsAt(i) - 1);
    auto result = std::make_shared<FVBookSearchResult>(std::string(), core::Range{before, units}, section);
    result->source_ = std::move(source);
    result->sourceFrom_ = from;
    result->sourceEnd_ = end;
    return result;
}
