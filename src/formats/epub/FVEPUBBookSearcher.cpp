#include "FVEPUBBookSearcher.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "FVBookSearchResult.h"
#include "FVBookSearchThread.h"
#include "FVEPUBBookContent.h"
#include "FVXHTMLParser.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"
#include "zip/ZipArchive.h"

namespace {

bool isCombiningMarkAt(std::u16string_view s, std::size_t i) {
    if (i >= s.size()) return false;
    UChar32 cp;
    U16_GET(s.data(), 0, i, s.size(), cp);
    int8_t type = u_charType(cp);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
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
            insertResults(beforeResults, 0, afterResults);
        }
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
    std::size_t bytes = 0;
    for (auto& text : plain) {
        text.shrink_to_fit();
        bytes += text.capacity() + sizeof(std::string);
    }
    auto texts = std::make_shared<const SectionTexts>(std::move(plain));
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
    Results results;
    auto isCanceled = [this] { return canceled(); };
    // Searched in UTF-16 (offsets count its units) beside its case-folded twin, and that twin one byte a unit for a
    // fast first look.
    std::u16string original, folding;
    std::string narrow;
    for (const auto& text : texts) {
        if (canceled()) break;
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
