#pragma once
// Searches the text of an EPUB book on a thread of its own (normal priority: the reader waits for it), section by
// section outward from the reader's section: that section first, then the ones just after and just before it, widening
// by one each way, so hits near the reader arrive first while the result list stays in book order. Picture books are
// searched in their images' alternative texts.
//
// searchForTerms() and cancelSearch() run on the main thread; cancelSearch() waits until the thread has stopped, after
// which no result is added, and the status action hears of the end once. Results and status reach the actions on the
// main thread (see FVBookSearcher). The search thread keeps the searcher alive while it runs: an owner that lets go of
// a searcher cancels it first. The results of the first sections with hits are handed over at once, later ones in
// batches (each hand-over wakes the main thread), and the last batch before the search ends.
//
// The plain text of every section searched is kept while the searcher lives (one searcher serves one open book), as
// the UTF-8 it was parsed into, up to kTextCacheLimit bytes, so searching the book again reads and parses nothing;
// sections past the limit are read again each time. Terms that fold into ASCII (most searches) are found in the kept
// UTF-8 itself, ignoring the case of its ASCII letters, with nothing folded; other terms have each search fold a
// section's kept text afresh, into a twin of the same bytes (a fraction of a millisecond for a novel). Either way a
// match's context is cut straight from the UTF-8; only text that is not valid UTF-8 or holds a letter whose folding
// takes other bytes is decoded into UTF-16 for it.
//
// Matching, which the page script's count of hits in a section follows: in the section's plain text
// (FVXHTMLParser::parseText, which has no soft hyphens), each code point compared after simple case folding, so case is
// ignored and diacritics are not ("e" does not find "é"); a match never ends right before a combining mark (it would
// cut a letter from its accent); matches do not overlap. Ranges count UTF-16 code units.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FVBookSearcher.h"
#include "FVBookWorkerThread.h"

class FVEPUBBookContent;
class FVXHTMLParser;
class ZipArchive;

class FVEPUBBookSearcher : public FVBookSearcher {
public:
    explicit FVEPUBBookSearcher(std::shared_ptr<FVEPUBBookContent> content);
    ~FVEPUBBookSearcher() override;

    // Main thread. The navigation point is not used; the search starts in section.
    bool searchForTerms(const std::optional<std::string>& terms,
                        const std::shared_ptr<FVBookNavigationPoint>& startingNavigationPoint, int section) override;
    // Main thread. Stops the running search and waits for its thread; NO when none runs.
    bool cancelSearch() override;

    // Any thread: the hits of the current terms in one section, in text order, each with its order in the section;
    // nullopt when there are none. A cancelled search answers the hits found so far.
    std::optional<Results> resultsFromSection(int section);
    // The images' alternative texts that are not empty; nullopt when the section does not parse.
    static std::optional<std::vector<std::string>> parseImageAlts(FVXHTMLParser& parser);

    // Where terms occur in text by the rules above: the UTF-16 offsets of the matches, up to the point where canceled
    // (asked before each match) answers true.
    static std::vector<std::size_t> matchOffsets(std::u16string_view text, std::u16string_view terms,
                                                 const std::function<bool()>& canceled = {});

    // Bytes of memory the kept text may take: its UTF-8, about a byte a character in Latin scripts. The text of a long
    // novel is one or two million characters; a book far past this (an encyclopaedia) keeps the sections searched first.
    static constexpr std::size_t kTextCacheLimit = 64 * 1024 * 1024;
    // Any thread: bytes of text kept now.
    std::size_t cachedTextBytes() const;

private:
    // A text of a section as parsed, in UTF-8, and whether it is valid UTF-8 whose every character folds into as many
    // bytes as it takes (found once, when the text is kept), so it is searched in its own bytes.
    struct KeptText {
        std::string text;
        bool foldsInPlace = false;
    };
    using SectionTexts = std::vector<KeptText>;
    // The book file opened once for a whole search, and only when a section has to be read.
    struct LazyArchive {
        bool tried = false;
        std::shared_ptr<ZipArchive> archive;
    };
    void searchInBackground();
    // The texts searched in a section, from what is kept or read and parsed (through archive when one is given);
    // null when the section cannot be read.
    std::shared_ptr<const SectionTexts> textsOfSection(int section, LazyArchive* archive);
    // Reads the section through archive when one is given.
    std::optional<Results> resultsFromSection(int section, LazyArchive* archive);
    bool canceled() const { return worker_.canceled(); }

    std::shared_ptr<FVEPUBBookContent> epub_;
    int startSection_ = 0;
    mutable std::mutex textsMutex_;
    std::unordered_map<int, std::shared_ptr<const SectionTexts>> texts_;
    std::size_t textBytes_ = 0;
    FVBookWorkerThread worker_;
};
