/*
 * Turns PDF pages into plain text and finds the search terms in it, working outward from a start
 * page on a worker thread. searchForTerms() copies what the thread needs from the document and
 * then starts it; searchInBackground() picks the pages and hands them to resultsFromPage(). There
 * textForPage() runs a scanner whose operator callbacks append to currentData_, and matchRanges()
 * compares folded copies of text and terms but answers in positions of the original text. The
 * callbacks share currentData_, so one searcher can scan one page at a time.
 */
#include "FVPDFBookSearcher.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include "FVBookSearchThread.h"
#include "FVPDFBookContent.h"
#include "FVPDFBookNavigationPoint.h"
#include "FVPDFBookSearchResult.h"
#include "platform/core/Errors.h"
#include "platform/pdf/Document.h"

namespace {

// Folding drops these characters and matchRanges() stretches a hit over those that follow it, so
// both must use the same test.
bool isMark(UChar32 cp) {
    int8_t type = u_charType(cp);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// Text made comparable: each character decomposed, its marks dropped and the rest case-folded; every unit remembers
// the original character it came from.
struct Folded {
    // Unit k of text came from the original units start[k] up to but not including end[k]. The
    // three grow together, one element each per folded unit.
    std::u16string text;
    std::vector<std::size_t> start, end;
};

// An "É" at index 4 decomposes to "E" plus an acute accent; the accent is dropped and "e" is
// stored with start 4 and end 5. A character that is itself a mark leaves nothing behind, so the
// folded text can be shorter than the original.
Folded foldForSearch(std::u16string_view s) {
    Folded out;
    out.text.reserve(s.size());
    out.start.reserve(s.size());
    out.end.reserve(s.size());
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const std::size_t at = i;
        UChar32 cp;
        U16_NEXT(s.data(), i, n, cp);
        if (cp < 0x80) {
            // Most text: nothing to decompose, and folding is lower case.
            out.text.push_back(static_cast<char16_t>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
            out.start.push_back(at);
            out.end.push_back(i);
            continue;
        }
        UChar buffer[32];
        int32_t length = -1;
        if (U_SUCCESS(status)) {
            UErrorCode error = U_ZERO_ERROR;
            // A negative length means the character has no decomposition. That case, and any error
            // such as a result longer than the buffer, falls back to the character itself below.
            length = unorm2_getDecomposition(nfd, cp, buffer, 32, &error);
            if (U_FAILURE(error)) length = -1;
        }
        if (length < 0) {
            length = 0;
            U16_APPEND_UNSAFE(buffer, length, cp);
        }
        for (int32_t j = 0; j < length;) {
            UChar32 part;
            U16_NEXT(buffer, j, length, part);
            if (isMark(part)) continue;
            // This folding maps one code point to one, but the result may still take two UTF-16
            // units; both then get the same origin.
            UChar32 f = u_foldCase(part, U_FOLD_CASE_DEFAULT);
            char16_t units[2];
            int32_t k = 0;
            U16_APPEND_UNSAFE(units, k, f);
            for (int32_t u = 0; u < k; ++u) {
                out.text.push_back(units[u]);
                out.start.push_back(at);
                out.end.push_back(i);
            }
        }
    }
    return out;
}

void appendText(FVPDFBookSearcher& searcher, const pdf::Object& string, const char* before) {
    std::string data = searcher.currentData();
    data += before;
    data += string.textString().value_or(std::string());
    searcher.setCurrentData(std::move(data));
}

}  // namespace

// The space in front keeps strings from separate operators apart: "one" and "two" shown by two Tj
// give " one two", not "onetwo".
void FVPDFstringCallback(pdf::Scanner& scanner, void* info) {
    auto* searcher = static_cast<FVPDFBookSearcher*>(info);
    pdf::Object string;
    if (scanner.popString(string)) appendText(*searcher, string, " ");
}

// The pieces of one array are joined without a gap, since kerning often splits a word: [(Hel) -20
// (lo)] reads elements 0 and 2 and gives "Hello", followed by one space.
void FVPDFarrayCallback(pdf::Scanner& scanner, void* info) {
    auto* searcher = static_cast<FVPDFBookSearcher*>(info);
    pdf::Object array;
    if (!scanner.popArray(array)) return;
    // Every other element, from the first: strings between their kerning numbers.
    for (std::size_t i = 0; i < array.count(); i += 2) {
        pdf::Object element = array.at(i);
        if (element.isString()) appendText(*searcher, element, "");
    }
    searcher->setCurrentData(searcher->currentData() + " ");
}

FVPDFBookSearcher::FVPDFBookSearcher(std::shared_ptr<FVPDFBookContent> content)
    : FVBookSearcher(content), pdf_(std::move(content)) {
    // TJ takes an array, so it has its own callback; the other operators share the one that pops a
    // string.
    table_.setCallback("TJ", &FVPDFarrayCallback);
    for (const char* op : {"Tj", "MP", "DP", "BMC", "BDC", "EMC", "Tf", "'", "\""})
        table_.setCallback(op, &FVPDFstringCallback);
}

// The worker holds the searcher while it runs, so by now it has stopped.
FVPDFBookSearcher::~FVPDFBookSearcher() = default;

bool FVPDFBookSearcher::searchForTerms(const std::optional<std::string>& terms,
                                       const std::shared_ptr<FVBookNavigationPoint>& startingNavigationPoint,
                                       int section) {
    // The base class decides first whether a search may start; when it refuses, none of the fields
    // below change.
    if (!FVBookSearcher::searchForTerms(terms, startingNavigationPoint, section)) return false;
    auto point = std::dynamic_pointer_cast<FVPDFBookNavigationPoint>(startingNavigationPoint);
    // Without an outline point the start is 0, so the loop in searchInBackground() simply runs
    // upward through the book.
    startPage_ = point ? point->dest() : 0;
    // What the thread needs of the document, read here on the document's own thread.
    const auto& doc = pdf_->doc();
    pageCount_ = doc ? doc->pageCount() : 0;
    path_ = doc ? doc->path() : std::string();
    password_ = doc ? doc->password() : std::nullopt;
    pageIdentities_ = doc ? doc->pageIdentities() : std::vector<pdf::Object::Identity>{};
    // This comes last because the thread reads the fields set above without a lock.
    FVBookSearchThread::start(*this, worker_, [this] { searchInBackground(); });
    return true;
}

bool FVPDFBookSearcher::cancelSearch() {
    // The thread has to be stopped before the base class ends the search, or it could still insert
    // results afterwards.
    if (!worker_.cancelAndWait()) return false;
    return FVBookSearcher::cancelSearch();
}

void FVPDFBookSearcher::searchInBackground() {
    std::optional<std::string> terms = searchTerms();
    // Terms shorter than two UTF-16 units end the search at once with no results.
    if (terms && core::utf16Length(*terms) >= 2 && pageCount_ > 0) {
        // Opened by the first search and kept for the next: only search threads touch it, one at a time.
        if (!objects_) objects_ = pdf::Document::openObjects(path_, password_);
        // If the file cannot be opened again, the search still ends normally, just without hits.
        if (auto objects = objects_) {
            const int count = pageCount_, start = startPage_;
            // With start 3 and 5 pages the rounds are 3, then 4 and 2, then 5 and 1. In the next
            // round 6 is past the end and 0 is before page 1, so the loop stops. When i is 0 the
            // "before" side is off, or the start page would be searched twice.
            for (int i = 0; !canceled(); ++i) {
                const bool after = start + i <= count;
                const bool before = i > 0 && start - i > 0;
                if (!after && start - i < 1) break;
                Results afterResults, beforeResults;
                if (after)
                    if (auto r = resultsFromPage(start + i, *objects)) afterResults = std::move(*r);
                if (before)
                    if (auto r = resultsFromPage(start - i, *objects)) beforeResults = std::move(*r);
                // Checked again because a cancel may arrive while the pages are scanned; their
                // hits are then dropped.
                if (canceled()) break;
                insertResults(beforeResults, 0, afterResults);
            }
        }
    }
    // A cancelled search is reported by cancelSearch() instead, so the end is not announced twice.
    // The worker is marked as ended in both cases.
    if (!canceled()) searchEnded();
    worker_.end();
}

std::optional<std::string> FVPDFBookSearcher::textForPage(const pdf::Object& page) {
    if (!page.isDictionary()) return std::nullopt;
    // The callbacks only append, so text left from the previous page would otherwise be searched
    // again as part of this one.
    currentData_.clear();
    pdf::Scanner scanner(page, table_, this);
    if (!scanner.scan()) return std::nullopt;
    return currentData_;
}

std::optional<FVBookSearcher::Results> FVPDFBookSearcher::resultsFromPage(int page, pdf::Document& objects) {
    std::optional<std::string> terms = searchTerms();
    if (!terms || terms->empty()) return std::nullopt;
    pdf::Object pageObject;
    // Each page straight by its identity: numbering pages in this view would first walk the
    // whole page tree, which delays the start page's hits and cannot be cancelled.
    if (page >= 1 && static_cast<std::size_t>(page) <= pageIdentities_.size())
        pageObject = objects.pageObjectWithIdentity(pageIdentities_[static_cast<std::size_t>(page) - 1]);
    // Fallback for a page number outside the identity list or an identity that does not lead to a
    // dictionary.
    if (!pageObject.isDictionary()) pageObject = objects.pageObject(page);
    auto text = textForPage(pageObject);
    if (!text || text->empty()) return std::nullopt;
    // Both the matches and the text window count UTF-16 units of this converted string, so they
    // must use the same copy.
    const std::u16string all = core::toUtf16(*text);
    auto point = pdf_->navigationPointForPage(page);
    Results results;
    for (core::Range range : matchRanges(all, core::toUtf16(*terms), [this] { return canceled(); })) {
        std::string window;
        core::Range inWindow;
        FVBookSearchResult::matchWindow(all, range.location, range.length, window, inWindow);
        auto result = std::make_shared<FVPDFBookSearchResult>(std::move(window), inWindow, page);
        // The order counts from 0 within the page, not across the whole search.
        result->setOrder(static_cast<int>(results.size()));
        result->setNavigationPoint(std::shared_ptr<FVBookNavigationPoint>(point));
        results.push_back(std::move(result));
    }
    if (results.empty()) return std::nullopt;
    return results;
}

std::vector<core::Range> FVPDFBookSearcher::matchRanges(std::u16string_view text, std::u16string_view terms,
                                                        const std::function<bool()>& canceled) {
    std::vector<core::Range> ranges;
    const Folded haystack = foldForSearch(text);
    const std::u16string needle = foldForSearch(terms).text;
    // Terms made only of marks fold to nothing, and an empty needle would match at each position.
    if (needle.empty()) return ranges;
    std::size_t from = 0;
    while (from + needle.size() <= haystack.text.size()) {
        if (canceled && canceled()) break;
        std::size_t p = haystack.text.find(needle, from);
        if (p == std::u16string::npos) break;
        // Back to original positions: for "Cafe" plus a separate accent, "cafe" matches folded
        // units 0 to 3, giving begin 0 and end 4. The loop below then takes in the accent, so the
        // range has length 5.
        std::size_t begin = haystack.start[p];
        std::size_t end = haystack.end[p + needle.size() - 1];
        // A match takes the accents that follow its last letter.
        while (end < text.size()) {
            std::size_t next = end;
            UChar32 cp;
            U16_NEXT(text.data(), next, text.size(), cp);
            if (!isMark(cp)) break;
            end = next;
        }
        ranges.push_back(core::Range{begin, end - begin});
        // Continuing after the whole match keeps hits from overlapping: "aa" is found once in
        // "aaa".
        from = p + needle.size();
    }
    return ranges;
}
