#include "FVEPUBBookSearcher.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FVBookSearchResult.h"
#include "FVBookSearchThread.h"
#include "FVEPUBBookContent.h"
#include "FVXHTMLParser.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"
#include "zip/ZipArchive.h"

namespace {

bool isCombiningMark(UChar32 cp) {
    int8_t type = u_charType(cp);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool isCombiningMarkAt(std::u16string_view s, std::size_t i) {
    if (i >= s.size()) return false;
    UChar32 cp;
    U16_GET(s.data(), 0, i, s.size(), cp);
    return isCombiningMark(cp);
}

// The same in valid UTF-8, i at the start of a character.
bool isCombiningMarkAt(std::string_view s, std::size_t i) {
    // Every combining mark lies past U+02FF.
    if (i >= s.size() || static_cast<std::uint8_t>(s[i]) < 0xCC) return false;
    UChar32 cp;
    U8_NEXT_UNSAFE(s.data(), i, cp);
    return isCombiningMark(cp);
}

// The simple case folding of a code point when it keeps its UTF-16 length (it always does in practice), so offsets in
// folded text are offsets in the original.
UChar32 foldedCodePoint(UChar32 cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
    UChar32 f = u_foldCase(cp, U_FOLD_CASE_DEFAULT);
    return U16_LENGTH(f) == U16_LENGTH(cp) ? f : cp;
}

std::u16string folded(std::u16string_view s) {
    std::u16string out(s);
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n;) {
        UChar32 cp;
        std::size_t at = i;
        U16_NEXT(out.data(), i, n, cp);
        UChar32 f = foldedCodePoint(cp);
        if (f == cp) continue;
        if (U16_LENGTH(f) == 1) {
            out[at] = static_cast<char16_t>(f);
        } else {
            out[at] = U16_LEAD(f);
            out[at + 1] = U16_TRAIL(f);
        }
    }
    return out;
}

// A unit in one byte for the first look at the text (see findUnits): ASCII as it is, any other unit as 0x80 and its
// low seven bits.
char narrowUnit(char16_t unit) { return static_cast<char>(unit < 0x80 ? unit : 0x80 | (unit & 0x7F)); }

// UTF-8 to UTF-16, its folded twin and the twin's narrow copy in one pass (searching a section the first time is
// mostly this). A byte that starts no valid sequence becomes U+FFFD, one unit a byte, as the core helpers count it.
void decodeFolded(std::string_view s, std::u16string& original, std::u16string& fold, std::string& narrow) {
    // UTF-16 never has more units than UTF-8 has bytes.
    original.resize(s.size());
    fold.resize(s.size());
    narrow.resize(s.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0, o = 0;
    auto put = [&](char16_t unit, char16_t foldedUnit) {
        original[o] = unit;
        fold[o] = foldedUnit;
        narrow[o++] = narrowUnit(foldedUnit);
    };
    while (i < n) {
        std::uint8_t b = p[i];
        if (b < 0x80) {
            const std::uint8_t f = b >= 'A' && b <= 'Z' ? b + 32 : b;
            original[o] = b;
            fold[o] = f;
            narrow[o++] = static_cast<char>(f);
            ++i;
            continue;
        }
        UChar32 cp;
        std::int32_t at = static_cast<std::int32_t>(i);
        U8_NEXT_OR_FFFD(p, at, static_cast<std::int32_t>(n), cp);
        // An invalid sequence counts each of its bytes.
        if (cp == 0xFFFD &&
            !(at - static_cast<std::int32_t>(i) == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD))
            at = static_cast<std::int32_t>(i) + 1;
        i = static_cast<std::size_t>(at);
        UChar32 f = foldedCodePoint(cp);
        if (U16_LENGTH(cp) == 1) {
            put(static_cast<char16_t>(cp), static_cast<char16_t>(f));
        } else {
            put(U16_LEAD(cp), U16_LEAD(f));
            put(U16_TRAIL(cp), U16_TRAIL(f));
        }
    }
    original.resize(o);
    fold.resize(o);
    narrow.resize(o);
    // Text of many bytes a character (CJK, Arabic) would keep up to three times the room it needs.
    if (o < s.size() / 2) {
        original.shrink_to_fit();
        fold.shrink_to_fit();
        narrow.shrink_to_fit();
    }
}

// Finding the terms goes through the narrow copy of the folded text, where the C library's memmem runs far faster than
// any comparison unit by unit; each place it finds is then compared on the units themselves.

std::string narrowed(std::u16string_view units) {
    std::string out(units.size(), '\0');
    for (std::size_t i = 0; i < units.size(); ++i) out[i] = narrowUnit(units[i]);
    return out;
}

std::size_t findUnits(std::u16string_view haystack, std::string_view narrowHaystack, std::u16string_view needle,
                      std::string_view narrowNeedle, std::size_t from) {
    const std::size_t n = haystack.size(), m = needle.size();
    for (std::size_t at = from; at + m <= n;) {
        const void* hit = memmem(narrowHaystack.data() + at, n - at, narrowNeedle.data(), m);
        if (!hit) break;
        const auto p = static_cast<std::size_t>(static_cast<const char*>(hit) - narrowHaystack.data());
        if (std::char_traits<char16_t>::compare(haystack.data() + p, needle.data(), m) == 0) return p;
        at = p + 1;
    }
    return std::u16string_view::npos;
}

// haystack is text folded, narrow its narrow copy; needle is folded.
std::vector<std::size_t> findAll(std::u16string_view text, std::u16string_view haystack, std::string_view narrow,
                                 std::u16string_view needle, const std::function<bool()>& canceled) {
    std::vector<std::size_t> offsets;
    if (needle.empty() || haystack.size() < needle.size()) return offsets;
    const std::string narrowNeedle = narrowed(needle);
    std::size_t from = 0;
    while (from < haystack.size()) {
        if (canceled && canceled()) break;
        std::size_t p = findUnits(haystack, narrow, needle, narrowNeedle, from);
        if (p == std::u16string_view::npos) break;
        std::size_t end = p + needle.size();
        if ((haystack[p] >= 0xDC00 && haystack[p] <= 0xDFFF) || isCombiningMarkAt(text, end)) {
            from = p + 1;
            continue;
        }
        offsets.push_back(p);
        from = end;
    }
    return offsets;
}

// Text that is valid UTF-8 is searched in UTF-8 itself, beside a folded twin of the same bytes: nothing is decoded, and
// a match's context is cut straight from the text. That holds as long as every character folds into as many bytes as
// it takes (all but a handful of signs: the Kelvin sign, "ẞ", "ſ"); other text goes through UTF-16 as above.

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

// Eight ASCII bytes with their capitals made small; no byte carries into the next.
std::uint64_t lowerAscii(std::uint64_t w) {
    const std::uint64_t fromA = w + kEveryByte * (0x80 - 'A');
    const std::uint64_t pastZ = w + kEveryByte * (0x7F - 'Z');
    return w | ((fromA & ~pastZ & kEveryByte * 0x80) >> 2);
}

// Writes the folded twin of s into fold; false when s is not valid UTF-8 or a character's folding takes other bytes.
bool foldedInPlace(std::string_view s, std::string& fold) {
    const std::size_t n = s.size();
    fold.resize(n);
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    auto* out = reinterpret_cast<std::uint8_t*>(fold.data());
    std::size_t i = 0;
    while (i < n) {
        // Most text is runs of ASCII: eight bytes at a time.
        std::uint64_t w;
        if (i + 8 <= n && (std::memcpy(&w, p + i, 8), (w & kEveryByte * 0x80) == 0)) {
            w = lowerAscii(w);
            std::memcpy(out + i, &w, 8);
            i += 8;
            continue;
        }
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            out[i++] = b >= 'A' && b <= 'Z' ? b + 32 : b;
            continue;
        }
        UChar32 cp;
        std::int32_t at = static_cast<std::int32_t>(i);
        U8_NEXT_OR_FFFD(p, at, static_cast<std::int32_t>(n), cp);
        const auto bytes = static_cast<std::size_t>(at) - i;
        if (cp == 0xFFFD && !(bytes == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD)) return false;
        const UChar32 f = foldedCodePoint(cp);
        if (static_cast<std::size_t>(U8_LENGTH(f)) != bytes) return false;
        std::size_t o = i;
        U8_APPEND_UNSAFE(out, o, f);
        i += bytes;
    }
    return true;
}

// The byte offsets of matches of m bytes in text that find (the next match from an offset, or
// npos) gives: a match followed by a combining mark is part of another letter, and matches
// do not overlap.
template <class Find>
std::vector<std::size_t> matchOffsets(std::string_view text, std::size_t m, const Find& find,
                                      const std::function<bool()>& canceled) {
    std::vector<std::size_t> offsets;
    for (std::size_t from = 0;;) {
        if (canceled && canceled()) break;
        const std::size_t p = find(from);
        if (p == std::string_view::npos) break;
        if (isCombiningMarkAt(text, p + m)) {
            from = p + 1;
            continue;
        }
        offsets.push_back(p);
        from = p + m;
    }
    return offsets;
}

// The byte offsets of needle (folded UTF-8) in fold, the folded twin of text, by the rules findAll keeps.
std::vector<std::size_t> findAll(std::string_view text, std::string_view fold, std::string_view needle,
                                 const std::function<bool()>& canceled) {
    const std::size_t n = fold.size(), m = needle.size();
    // The needle starts with the first byte of a character, so whatever it finds does too.
    const auto find = [&](std::size_t from) {
        if (m == 0 || from + m > n) return std::string_view::npos;
        const void* hit = memmem(fold.data() + from, n - from, needle.data(), m);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - fold.data()) : std::string_view::npos;
    };
    return matchOffsets(text, m, find, canceled);
}

// Terms that fold into ASCII are looked for in the text as it is. In text that folds in place no other character folds
// into ASCII (that would change its length), so such terms match exactly where the text's bytes match them with the
// case of ASCII letters ignored, and the text need not be folded at all.
class AsciiTerms {
public:
    // folded: the folded terms, all ASCII.
    explicit AsciiTerms(std::string_view folded) : lower_(folded) {
        for (std::size_t i = 0; i < lower_.size(); ++i) caseBits_[i] = isLetter(lower_[i]) ? 0x20 : 0;
    }
    // Whether the folded terms can be looked for so; terms this long are not.
    static bool fits(std::string_view folded) {
        return !folded.empty() && folded.size() <= kMaxLength &&
               std::all_of(folded.begin(), folded.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
    }

    std::size_t size() const { return lower_.size(); }

    // The first match in text at from or after it, or npos.
    std::size_t find(std::string_view text, std::size_t from) const {
        const std::size_t n = text.size(), m = lower_.size();
        if (from > n || n - from < m) return std::string_view::npos;
        const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
        std::size_t i = from;
#if defined(__SSE2__)
        // Sixteen places at a time: those whose first and last bytes match the terms' are compared in full.
        const __m128i first = _mm_set1_epi8(static_cast<char>(lower_.front()));
        const __m128i last = _mm_set1_epi8(static_cast<char>(lower_.back()));
        const __m128i firstCase = _mm_set1_epi8(static_cast<char>(caseBits_[0]));
        const __m128i lastCase = _mm_set1_epi8(static_cast<char>(caseBits_[m - 1]));
        for (; n - i >= m - 1 + 16; i += 16) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), firstCase);
            const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1)), lastCase);
            auto candidates = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (candidates) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(candidates));
                if (matchesAt(s + at)) return at;
                candidates &= candidates - 1;
            }
        }
#endif
        const std::uint8_t head = static_cast<std::uint8_t>(lower_.front());
        for (; n - i >= m; ++i)
            if ((s[i] | caseBits_[0]) == head && matchesAt(s + i)) return i;
        return std::string_view::npos;
    }

private:
    static constexpr std::size_t kMaxLength = 256;
    static bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

    bool matchesAt(const std::uint8_t* s) const {
        for (std::size_t j = 0; j < lower_.size(); ++j)
            if ((s[j] | caseBits_[j]) != static_cast<std::uint8_t>(lower_[j])) return false;
        return true;
    }

    std::string lower_;
    // 0x20 where the terms hold a letter: a byte or'ed with it is that letter in either case, and no other byte is.
    std::array<std::uint8_t, kMaxLength> caseBits_{};
};

// The byte offsets of terms in text, which folds in place, by the rules findAll keeps.
std::vector<std::size_t> findAll(std::string_view text, const AsciiTerms& terms,
                                 const std::function<bool()>& canceled) {
    return matchOffsets(text, terms.size(), [&](std::size_t from) { return terms.find(text, from); }, canceled);
}

// Results found after the first hand-over wait at most this long for the next (about two frames of the screen).
constexpr std::chrono::milliseconds kHandOverInterval{30};

}  // namespace

FVEPUBBookSearcher::FVEPUBBookSearcher(std::shared_ptr<FVEPUBBookContent> content)
    : FVBookSearcher(content), epub_(std::move(content)) {}

// The worker thread holds the searcher while it runs, so by now it has stopped; the worker's own destructor joins what
// is left of it.
FVEPUBBookSearcher::~FVEPUBBookSearcher() = default;

bool FVEPUBBookSearcher::searchForTerms(const std::optional<std::string>& terms,
                                        const std::shared_ptr<FVBookNavigationPoint>& startingNavigationPoint,
                                        int section) {
    // The base cancels (and waits for) the running search first.
    if (!FVBookSearcher::searchForTerms(terms, startingNavigationPoint, section)) return false;
    startSection_ = section;
    FVBookSearchThread::start(*this, worker_, [this] { searchInBackground(); });
    return true;
}

bool FVEPUBBookSearcher::cancelSearch() {
    if (!worker_.cancelAndWait()) return false;
    // The thread has stopped without ending the search when it saw the cancel: end it here, once. When it had ended the
    // search itself, the base answers NO.
    return FVBookSearcher::cancelSearch();
}

void FVEPUBBookSearcher::searchInBackground() {
    std::optional<std::string> terms = searchTerms();
    const int count = epub_->sectionCount();
    if (terms && core::utf16Length(*terms) >= 2 && count > 0) {
        // One archive for the whole search rather than one a section (its directory is read once), opened when a
        // section is not kept already. Should the book be unpacked meanwhile, the open file still reads.
        LazyArchive archive;
        const int start = std::clamp(startSection_, 0, count - 1);
        // Each hand-over wakes the main thread, which reads the whole list again: the first results go at once, later
        // ones together at most every kHandOverInterval, and what is left at the end. The blocks of the sections
        // before the start come in falling section order, so each goes in front of those held back.
        std::vector<Results> heldBefore;
        Results heldAfter;
        bool handedOver = false;
        auto lastHandOver = std::chrono::steady_clock::now();
        auto handOver = [&] {
            Results before;
            for (auto block = heldBefore.rbegin(); block != heldBefore.rend(); ++block)
                before.insert(before.end(), block->begin(), block->end());
            insertResults(before, 0, heldAfter);
            heldBefore.clear();
            heldAfter.clear();
            handedOver = true;
            lastHandOver = std::chrono::steady_clock::now();
        };
        for (int i = 0; !canceled(); ++i) {
            bool after = start + i < count;
            bool before = i > 0 && start - i >= 0;
            if (!after && start - i < 0) break;
            Results afterResults, beforeResults;
            if (after)
                if (auto r = resultsFromSection(start + i, &archive)) afterResults = std::move(*r);
            if (before)
                if (auto r = resultsFromSection(start - i, &archive)) beforeResults = std::move(*r);
            if (canceled()) break;
            if (beforeResults.empty() && afterResults.empty()) continue;
            if (!beforeResults.empty()) heldBefore.push_back(std::move(beforeResults));
            heldAfter.insert(heldAfter.end(), std::make_move_iterator(afterResults.begin()),
                             std::make_move_iterator(afterResults.end()));
            if (!handedOver || std::chrono::steady_clock::now() - lastHandOver >= kHandOverInterval) handOver();
        }
        // Also when cancelled: the list keeps what was found before the stop, as it would have had each section's
        // results been handed over at once.
        handOver();
    }
    if (!canceled()) searchEnded();
    worker_.end();
}

std::optional<std::vector<std::string>> FVEPUBBookSearcher::parseImageAlts(FVXHTMLParser& parser) {
    auto info = parser.parseImages();
    if (!info) return std::nullopt;
    // The alternative texts come with their entities answered already.
    std::vector<std::string> alts;
    for (const auto& alt : info->imageAlts)
        if (!alt.empty()) alts.push_back(alt);
    return alts;
}

std::vector<std::size_t> FVEPUBBookSearcher::matchOffsets(std::u16string_view text, std::u16string_view terms,
                                                          const std::function<bool()>& canceled) {
    const std::u16string haystack = folded(text);
    return findAll(text, haystack, narrowed(haystack), folded(terms), canceled);
}

std::size_t FVEPUBBookSearcher::cachedTextBytes() const {
    std::lock_guard lock(textsMutex_);
    return textBytes_;
}

std::shared_ptr<const FVEPUBBookSearcher::SectionTexts> FVEPUBBookSearcher::textsOfSection(int section,
                                                                                           LazyArchive* archive) {
    {
        std::lock_guard lock(textsMutex_);
        if (auto kept = texts_.find(section); kept != texts_.end()) return kept->second;
    }
    if (archive && !archive->tried) {
        archive->tried = true;
        if (!epub_->exploded()) {
            try {
                archive->archive = epub_->createZipArchive();
            } catch (const core::Exception&) {
            }
        }
    }
    std::optional<core::Data> data;
    try {
        data = epub_->dataAtPath(epub_->sectionZipPathAtIndex(section), archive ? archive->archive : nullptr);
    } catch (const core::Exception& e) {
        core::log("Search skips section " + std::to_string(section) + ": " + e.reason());
        return nullptr;
    }
    if (!data || canceled()) return nullptr;

    FVXHTMLParser parser(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    std::vector<std::string> plain;
    if (epub_->customBookViewClassName()) {
        if (auto alts = parseImageAlts(parser)) plain = std::move(*alts);
    } else {
        std::string text = parser.parseText();
        if (!text.empty()) plain.push_back(std::move(text));
    }
    // Kept as parsed, in no more room than the text takes.
    SectionTexts kept;
    std::size_t bytes = 0;
    std::string fold;
    for (auto& text : plain) {
        text.shrink_to_fit();
        bytes += text.capacity() + sizeof(KeptText);
        const bool inPlace = foldedInPlace(text, fold);
        kept.push_back({std::move(text), inPlace});
    }
    auto texts = std::make_shared<const SectionTexts>(std::move(kept));
    std::lock_guard lock(textsMutex_);
    if (textBytes_ + bytes <= kTextCacheLimit && texts_.emplace(section, texts).second) textBytes_ += bytes;
    return texts;
}

std::optional<FVBookSearcher::Results> FVEPUBBookSearcher::resultsFromSection(int section) {
    return resultsFromSection(section, nullptr);
}

std::optional<FVBookSearcher::Results> FVEPUBBookSearcher::resultsFromSection(int section, LazyArchive* archive) {
    std::optional<std::string> terms = searchTerms();
    if (!terms || terms->empty()) return std::nullopt;
    auto sectionTexts = textsOfSection(section, archive);
    if (!sectionTexts || canceled()) return std::nullopt;
    const SectionTexts& texts = *sectionTexts;

    const std::u16string needle = folded(core::toUtf16(*terms));
    // Terms that UTF-8 cannot hold as they are (half a surrogate pair) are only looked for in UTF-16.
    const std::string needleBytes = core::fromUtf16(needle);
    const bool byBytes = core::toUtf16(needleBytes) == needle;
    std::optional<AsciiTerms> ascii;
    if (byBytes && AsciiTerms::fits(needleBytes)) ascii.emplace(needleBytes);
    Results results;
    auto isCanceled = [this] { return canceled(); };
    std::string fold;
    // Otherwise searched in UTF-16 (offsets count its units) beside its case-folded twin, and that twin one byte a unit
    // for a fast first look.
    std::u16string original, folding;
    std::string narrow;
    for (const auto& kept : texts) {
        if (canceled()) break;
        const std::string& text = kept.text;
        if (byBytes && kept.foldsInPlace) {
            // The results share the kept text rather than copy their windows out of it.
            const std::shared_ptr<const std::string> source(sectionTexts, &text);
            std::vector<std::size_t> offsets;
            if (ascii) {
                offsets = findAll(text, *ascii, isCanceled);
            } else {
                foldedInPlace(text, fold);
                offsets = findAll(text, fold, needleBytes, isCanceled);
            }
            results.reserve(results.size() + offsets.size());
            for (std::size_t p : offsets) {
                auto result = FVBookSearchResult::withMatch(source, p, needleBytes.size(), section);
                result->setOrder(static_cast<int>(results.size()));
                results.push_back(std::move(result));
            }
            continue;
        }
        decodeFolded(text, original, folding, narrow);
        const std::u16string_view all = original;
        for (std::size_t p : findAll(all, folding, narrow, needle, isCanceled)) {
            auto result = FVBookSearchResult::withMatch(all, p, needle.size(), section);
            result->setOrder(static_cast<int>(results.size()));
            results.push_back(std::move(result));
        }
    }
    if (results.empty()) return std::nullopt;
    return results;
}
