#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "FVBookSearchResult.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBBookSearcher.h"
#include "epub/FVXHTMLParser.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"

namespace fs = std::filesystem;

namespace {

const char* kXHTML = "application/xhtml+xml";

std::string page(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html "
           "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>"
           "t</title></head><body>" +
           body + "</body></html>";
}

// A book of the given section bodies (s0, s1, ...), zipped.
std::string book(const std::vector<std::string>& bodies, const std::string& extra = {}) {
    std::vector<std::vector<std::string>> items;
    std::vector<std::string> spine;
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        std::string id = "s" + std::to_string(i);
        items.push_back({id, id + ".xhtml", kXHTML});
        spine.push_back(id);
        files.push_back({"OPS/" + id + ".xhtml", page(bodies[i])});
    }
    files.insert(files.begin(), {"OPS/c.opf", ziptest::opf("<dc:title>B</dc:title>", items, spine, extra)});
    return ziptest::epub("OPS/c.opf", files);
}

// Watches a searcher the way the search panel does.
struct Watch {
    int started = 0, ended = 0, added = 0;
    std::vector<FVBookSearcher::Results> snapshots;  // the list at each result-added report

    explicit Watch(FVBookSearcher& searcher) {
        searcher.setStatusUpdateTarget([this](FVBookSearcher& s) { (s.searching() ? started : ended) += 1; });
        searcher.setResultAddedTarget([this](FVBookSearcher& s) {
            ++added;
            snapshots.push_back(s.searchResults());
        });
    }
};

std::shared_ptr<FVEPUBBookSearcher> searcherFor(const std::shared_ptr<FVEPUBBookContent>& content) {
    auto searcher = std::dynamic_pointer_cast<FVEPUBBookSearcher>(content->searcher());
    EXPECT_TRUE(searcher);
    return searcher;
}

FVBookSearcher::Results searchAll(FVEPUBBookSearcher& searcher, const std::string& terms, int section = 0) {
    Watch watch(searcher);
    EXPECT_TRUE(searcher.searchForTerms(terms, nullptr, section)) << terms;
    EXPECT_TRUE(core::runMainLoopUntil([&] { return watch.ended == 1; }, 60)) << terms;
    EXPECT_EQ(watch.started, 1);
    EXPECT_EQ(watch.ended, 1);
    return searcher.searchResults();
}

std::string matched(const FVBookSearchResult& r) {
    return core::utf16Substring(r.text(), r.matchingRange().location, r.matchingRange().length);
}

std::vector<std::size_t> matchesOf(const std::string& text, const std::string& terms) {
    return FVEPUBBookSearcher::matchOffsets(core::toUtf16(text), core::toUtf16(terms));
}

// (section, hits) in result order.
std::vector<std::pair<int, int>> hitsBySection(const FVBookSearcher::Results& results) {
    std::vector<std::pair<int, int>> hits;
    for (const auto& r : results) {
        if (hits.empty() || hits.back().first != r->section()) hits.push_back({r->section(), 0});
        EXPECT_EQ(r->order(), hits.back().second) << "orders count the hits of a section";
        ++hits.back().second;
    }
    return hits;
}

// A hit as the search panel shows it.
struct Hit {
    int section = 0, order = 0;
    std::string text;
    core::Range range;
    bool operator==(const Hit&) const = default;
};

void PrintTo(const Hit& h, std::ostream* os) {
    *os << "section " << h.section << " #" << h.order << " at " << h.range.location << "+" << h.range.length << " in \""
        << h.text << "\"";
}

std::vector<Hit> hitsOf(const FVBookSearcher::Results& results) {
    std::vector<Hit> hits;
    for (const auto& r : results) hits.push_back({r->section(), r->order(), r->text(), r->matchingRange()});
    return hits;
}

// The hits the search gave when it decoded every section into UTF-16: each section's plain text decoded whole, its
// matches and their windows taken there.
std::vector<Hit> hitsInUTF16(FVEPUBBookContent& content, const std::string& terms) {
    std::vector<Hit> hits;
    const std::u16string needle = core::toUtf16(terms);
    for (int section = 0; section < content.sectionCount(); ++section) {
        auto data = content.dataForSection(section);
        if (!data) continue;
        FVXHTMLParser parser(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        const std::u16string text = core::toUtf16(parser.parseText());
        int order = 0;
        for (std::size_t p : FVEPUBBookSearcher::matchOffsets(text, needle)) {
            Hit hit{section, order++, {}, {}};
            FVBookSearchResult::matchWindow(text, p, needle.size(), hit.text, hit.range);
            hits.push_back(std::move(hit));
        }
    }
    return hits;
}

}  // namespace

TEST(EpubSearch, FindsTermsInACorpusBookInBookOrder) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/moby-dick.epub");
    testsupport::TempDir cache;
    auto content = std::make_shared<FVEPUBBookContent>(corpus + "/epub/moby-dick.epub", cache.path());
    auto searcher = searcherFor(content);
    struct Case {
        std::string terms;
        int start;
        std::vector<std::pair<int, int>> hits;
    };
    const std::vector<Case> cases = {
        {"ISHMAEL", 50, {{6, 2}, {7, 4}, {12, 1}, {15, 1}, {21, 3}, {22, 1}, {46, 2}, {47, 2}, {84, 1}, {107, 3}}},
        {"ambergris", 143, {{96, 3}, {97, 9}, {98, 1}, {143, 1}}},
        {"call me ishmael", 0, {{6, 1}}},
        {"marshal\u2019s baton", 9, {{9, 1}}},
        {"xyzzy plover", 70, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terms);
        auto results = searchAll(*searcher, c.terms, c.start);
        EXPECT_EQ(hitsBySection(results), c.hits);
        for (const auto& r : results) EXPECT_EQ(matchesOf(matched(*r), c.terms), std::vector<std::size_t>{0});
    }

    // The context: up to 100 characters before the match and 200 besides it, in UTF-16 units.
    auto first = searchAll(*searcher, "Call me Ishmael");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->matchingRange(), (core::Range{27, 15}));
    EXPECT_EQ(core::utf16Length(first[0]->text()), 215u);
    EXPECT_TRUE(core::hasPrefix(first[0]->text(), "\n\n\nChapter 1. Loomings.\n\n\n\nCall me Ishmael. Some years ago"));
    auto last = searchAll(*searcher, "marshal\u2019s baton");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0]->matchingRange(), (core::Range{100, 15}));
    EXPECT_EQ(last[0]->text(),
              "rched out of the room, wrapped up in his great pilot monkey "
              "jacket, and sporting his harpoon like a "
              "marshal\u2019s baton.\n");
}

TEST(EpubSearch, MatchesFoldCaseButKeepDiacritics) {
    struct Case {
        std::u16string text, terms;
        std::vector<std::size_t> offsets;
    };
    const std::vector<Case> cases = {
        {u"Caf\u00E9, cafe, CAF\u00C9 and cafe\u0301.", u"caf\u00E9", {0, 12}},
        // Not before a combining accent: that "e" is the first half of an "é".
        {u"Caf\u00E9, cafe, CAF\u00C9 and cafe\u0301.", u"cafe", {6}},
        {u"aaaa", u"aa", {0, 2}},
        {u"x \U0001F40B Ishmael", u"ISHMAEL", {5}},
        {u"\u039F\u0394\u039F\u03A3 and \u03BF\u03B4\u03BF\u03C2",
         u"\u03BF\u03B4\u03BF\u03C3",
         {0, 9}},                          // final sigma folds
        {u"Stra\u00DFe", u"STRASSE", {}},  // one code point never matches two
        {u"", u"aa", {}},
        // Letters that share their low seven bits are still told apart ("é" and "ũ", "Ω" and "ũ").
        {u"caf\u00E9 caf\u0169 \u03A9\u0169", u"caf\u0169", {5}},
        {u"\u00E9\u00E9\u0169", u"\u0169", {2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FVEPUBBookSearcher::matchOffsets(c.text, c.terms), c.offsets) << core::fromUtf16(c.terms);
}

TEST(EpubSearch, GivesHitsInContextWithUTF16Ranges) {
    testsupport::TempDir dir;
    const std::string text120 = std::string(30, '-') + "match" + std::string(85, '-');
    testsupport::writeFile(
        dir.file("b.epub"),
        book({"<p>Caf\u00E9, cafe, CAF\u00C9 and cafe\u0301.</p>",
              "<p>Call me <i>Ish</i>mael. \U0001F40B aaaa <b>ISHMAEL</b></p>", "<p>" + text120 + "</p>",
              "<div><p>" + std::string(150, 'x') + " zebra</p></div><p>then at the very end: Zebra</p>"}));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), dir.file("cache"));
    auto searcher = searcherFor(content);

    struct Case {
        std::string terms;
        std::vector<std::pair<int, int>> hits;
        std::vector<core::Range> ranges;
    };
    const std::vector<Case> cases = {
        {"caf\u00E9", {{0, 2}}, {{0, 4}, {12, 4}}},
        {"cafe", {{0, 1}}, {{6, 4}}},
        {"ishmael", {{1, 2}}, {{8, 7}, {25, 7}}},  // across inline tags; the whale takes two units
        {"\U0001F40B", {{1, 1}}, {{17, 2}}},
        {"aa", {{1, 2}}, {{20, 2}, {22, 2}}},
        // A match at 30 of a text of 120: the whole text is its context.
        {"match", {{2, 1}}, {{30, 5}}},
        // Further in, the context starts 100 units before the match and ends with the text.
        {"zebra", {{3, 2}}, {{100, 5}, {100, 5}}},
        {"none of this", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terms);
        auto results = searchAll(*searcher, c.terms, 3);
        EXPECT_EQ(hitsBySection(results), c.hits);
        std::vector<core::Range> ranges;
        for (const auto& r : results) {
            ranges.push_back(r->matchingRange());
            EXPECT_EQ(matchesOf(matched(*r), c.terms), std::vector<std::size_t>{0});
        }
        EXPECT_EQ(ranges, c.ranges);
    }
    auto match = searchAll(*searcher, "match");
    ASSERT_EQ(match.size(), 1u);
    EXPECT_EQ(match[0]->text(), text120);
    auto zebras = searchAll(*searcher, "zebra");
    ASSERT_EQ(zebras.size(), 2u);
    EXPECT_EQ(zebras[0]->text(), std::string(99, 'x') + " zebrathen at the very end: Zebra");
    EXPECT_EQ(zebras[1]->text(), std::string(72, 'x') + " zebrathen at the very end: Zebra");
}

TEST(EpubSearch, WidensOutwardFromTheStartSectionAndKeepsBookOrder) {
    testsupport::TempDir dir;
    std::vector<std::string> bodies;
    for (int i = 0; i < 7; ++i) bodies.push_back("<p>word " + std::to_string(i) + " and word again</p>");
    testsupport::writeFile(dir.file("b.epub"), book(bodies));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), dir.file("cache"));
    for (int start : {2, 6, 0}) {
        SCOPED_TRACE(start);
        auto searcher = searcherFor(content);
        Watch watch(*searcher);
        ASSERT_TRUE(searcher->searchForTerms("WORD", nullptr, start));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return watch.ended == 1; }, 60));
        // Every list the panel sees holds the sections within some distance of the start.
        for (const auto& snapshot : watch.snapshots) {
            if (snapshot.empty()) continue;
            int low = snapshot.front()->section(), high = snapshot.back()->section();
            int reach = std::max(start - low, high - start);
            EXPECT_EQ(low, std::max(0, start - reach));
            EXPECT_EQ(high, std::min(6, start + reach));
            EXPECT_TRUE(std::is_sorted(snapshot.begin(), snapshot.end(),
                                       [](const auto& a, const auto& b) { return a->section() < b->section(); }));
        }
        EXPECT_EQ(hitsBySection(searcher->searchResults()),
                  (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}));
    }
}

TEST(EpubSearch, ReportsEveryResultBeforeTheEnd) {
    // Hits in every section, searched from the middle, first from the file and then from the kept text: however the
    // results are handed over, the last list the panel is told of before the search ends holds them all.
    testsupport::TempDir dir;
    std::vector<std::string> bodies;
    for (int i = 0; i < 40; ++i) bodies.push_back("<p>Section " + std::to_string(i) + ": a word, and a word.</p>");
    testsupport::writeFile(dir.file("b.epub"), book(bodies));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), dir.file("cache"));
    auto searcher = searcherFor(content);
    for (const std::string terms : {"word", "section", "WORD"}) {
        SCOPED_TRACE(terms);
        FVBookSearcher::Results reported;
        int added = 0, ended = 0;
        std::size_t reportedAtEnd = 0;
        searcher->setResultAddedTarget([&](FVBookSearcher& s) {
            ++added;
            reported = s.searchResults();
        });
        searcher->setStatusUpdateTarget([&](FVBookSearcher& s) {
            if (s.searching()) return;
            ++ended;
            reportedAtEnd = reported.size();
        });
        ASSERT_TRUE(searcher->searchForTerms(terms, nullptr, 20));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return ended == 1; }, 10));
        const std::size_t perSection = terms == "section" ? 1 : 2;
        EXPECT_EQ(searcher->searchResults().size(), 40 * perSection);
        EXPECT_EQ(reportedAtEnd, 40 * perSection);
        EXPECT_GE(added, 2) << "the report as the search starts, and at least one with results";
    }
}

TEST(EpubSearch, ShortTermsEndAtOnceAndPictureBooksSearchAltTexts) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("p.epub"), book({"<p>a whale in the text</p><img src=\"1.png\" "
                                                     "alt=\"A whale &amp; a boat\"/>",
                                                     "<img src=\"2.png\" alt=\"\"/><img "
                                                     "src=\"3.png\" alt=\"whale, whale\"/>"},
                                                    "<picturebook content-mode=\"aspect-fit\"/>"));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("p.epub"), dir.file("cache"));
    ASSERT_TRUE(content->customBookViewClassName());
    auto searcher = searcherFor(content);
    EXPECT_TRUE(searchAll(*searcher, "w").empty());
    auto results = searchAll(*searcher, "whale");
    EXPECT_EQ(hitsBySection(results), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]->text(), "A whale & a boat");
    EXPECT_EQ(results[2]->matchingRange(), (core::Range{7, 5}));
}

TEST(EpubSearch, CancelStopsAddingAndEndsOnceSoTheSameTermsRunAgain) {
    // An unpacked book large enough that its search is still running when it is cancelled.
    testsupport::TempDir dir;
    const int sections = 200;
    std::string body;
    while (body.size() < 100000) body += "<p>The ship sailed on through the grey sea, and the crew sang.</p>\n";
    body += "<p>A narwhal!</p>";
    std::vector<std::vector<std::string>> items;
    std::vector<std::string> spine;
    for (int i = 0; i < sections; ++i) {
        std::string id = "s" + std::to_string(i);
        items.push_back({id, id + ".xhtml", kXHTML});
        spine.push_back(id);
        testsupport::writeFile(dir.file("book/OPS/" + id + ".xhtml"), page(body));
    }
    testsupport::writeFile(dir.file("book/OPS/c.opf"), ziptest::opf("<dc:title>Big</dc:title>", items, spine));
    testsupport::writeFile(dir.file("book/META-INF/container.xml"),
                           "<container "
                           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                           "<rootfile full-path=\"OPS/c.opf\"/></rootfiles></container>");
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("book"), dir.file("cache"));
    auto searcher = searcherFor(content);
    Watch watch(*searcher);

    ASSERT_TRUE(searcher->searchForTerms("narwhal", nullptr, 0));
    EXPECT_TRUE(searcher->cancelSearch());
    EXPECT_FALSE(searcher->searching());
    auto kept = searcher->searchResults();
    EXPECT_LT(kept.size(), static_cast<std::size_t>(sections));
    int addedBefore = watch.added;
    ASSERT_TRUE(core::runMainLoopUntil([&] { return watch.ended == 1; }, 60));
    EXPECT_EQ(watch.ended, 1);
    EXPECT_EQ(watch.added,
              addedBefore);  // reports queued before the cancel are dropped
    EXPECT_EQ(searcher->searchResults().size(), kept.size());
    EXPECT_FALSE(searcher->cancelSearch());  // nothing runs any more

    // The same terms start again after a cancel, and this time run to the end.
    ASSERT_TRUE(searcher->searchForTerms("narwhal", nullptr, 100));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return watch.ended == 2; }, 120));
    EXPECT_EQ(searcher->searchResults().size(), static_cast<std::size_t>(sections));
    EXPECT_EQ(watch.started, 2);
    EXPECT_EQ(watch.ended, 2);
    // Terms equal but for case do not start a finished search again.
    EXPECT_FALSE(searcher->searchForTerms("NARWHAL", nullptr, 0));
}

TEST(EpubSearch, ASecondSearchOfTheOpenBookReadsNothingAgain) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("b.epub"), book({"<p>A whale and a boat.</p>", "<p>No beasts here; a boat.</p>",
                                                     "<p>The whale, the <i>whale</i>, and a boat.</p>"}));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), dir.file("cache"));
    auto searcher = searcherFor(content);
    EXPECT_EQ(searcher->cachedTextBytes(), 0u);
    EXPECT_EQ(hitsBySection(searchAll(*searcher, "whale")), (std::vector<std::pair<int, int>>{{0, 1}, {2, 2}}));
    EXPECT_GT(searcher->cachedTextBytes(), 0u);
    EXPECT_LE(searcher->cachedTextBytes(), FVEPUBBookSearcher::kTextCacheLimit);

    // With the book file gone only the kept text can answer, and it answers in full.
    fs::remove(dir.file("b.epub"));
    EXPECT_EQ(hitsBySection(searchAll(*searcher, "boat")), (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 1}}));
    // The text belongs to the searcher of the open book: a searcher made afresh has to read the file.
    EXPECT_TRUE(searchAll(*searcherFor(content), "boat").empty());
}

TEST(EpubSearch, TheKeptTextTakesNoMoreThanTwiceThePlainText) {
    // Sections long enough that the text, not the bookkeeping, is what is kept.
    std::vector<std::string> bodies;
    std::string plainText;
    for (int s = 0; s < 3; ++s) {
        std::string body;
        for (int p = 0; p < 200; ++p) {
            const std::string para = "Paragraph " + std::to_string(p) + " of part " + std::to_string(s) +
                                     ": the whale swam on past the boat, and the sea was grey. ";
            body += "<p>" + para + "</p>";
            plainText += para;
        }
        bodies.push_back(body);
    }
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("b.epub"), book(bodies));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), dir.file("cache"));
    auto searcher = searcherFor(content);
    EXPECT_EQ(searchAll(*searcher, "whale").size(), 600u);
    EXPECT_GE(searcher->cachedTextBytes(), plainText.size()) << "every section's text is kept";
    EXPECT_LE(searcher->cachedTextBytes(), 2 * plainText.size());
    // The kept text still answers in full, in the same places.
    fs::remove(dir.file("b.epub"));
    const auto again = searchAll(*searcher, "GREY");
    ASSERT_EQ(again.size(), 600u);
    EXPECT_EQ(matched(*again.front()), "grey");
}

TEST(EpubSearch, GivesTheHitsAndContextsOfASearchInUTF16) {
    // Words common and rare, in ASCII and not, in a corpus book; and text made to put characters of two UTF-16 units
    // and of three bytes at the edges of the contexts, marks after a match, and letters whose folding takes other
    // bytes (such text is searched in UTF-16 still).
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/moby-dick.epub");
    const std::string whale = "\U0001F40B", x99(99, 'x'), x98(98, 'x');
    testsupport::TempDir dir;
    testsupport::writeFile(
        dir.file("edges.epub"),
        book({"<p>" + whale + x99 + "Whale" + x99 + "yz</p>",
              "<p>" + whale + x98 + "WHALE" + x99 + whale + "</p><p>whale\u0301 whal\u00E9 wha\u2019le whale</p>",
              "<p>" + x98 + "\u201Cwhale\u201D and the Kelvin sign \u212A kelvin " + whale + " whale</p>",
              "<p>\u039F\u0394\u039F\u03A3 \u017Fea sea SEA \u00DF \u1E9E Stra\u00DFe " + whale + whale + "</p>"}));
    const std::vector<std::string> bookTerms = {"whale",       "the",       "sea",
                                                "Ishmael",     "ambergris", "spermaceti candle",
                                                "\u2019s",     "ing\u2014",    "marshal\u2019s baton",
                                                "xyzzy plover"};
    const std::vector<std::string> edgeTerms = {
        "whale", "x" + whale, whale + "x",     "xx",  "kelvin",     "\u03BF\u03B4\u03BF\u03C3",
        "sea",   "\u00DFe",   "\u00DF \u1E9E", whale, "\u201Cwhale", "\u212Aelvin"};
    // Terms that fold into ASCII are looked for in the text's own bytes, many places at a time: matches at every
    // distance from a text's start and end, signs one bit away from a letter's other case ("[" and "{", "@" and "`"),
    // terms longer than the places looked at together, and capitals and marks beside them.
    std::vector<std::string> asciiBodies;
    for (int i = 0; i < 20; ++i)
        asciiBodies.push_back("<p>" + std::string(static_cast<std::size_t>(i), 'x') + "NeEdLe-[a{A@b`B" +
                              std::string(static_cast<std::size_t>(i), 'a') + "needle</p>");
    asciiBodies.push_back("<p>\u00C9NEEDLE\u00C9 needle\u0301 \u00E9needle 12,3 1,2 x" + std::string(40, 'x') +
                          "</p><p>" + std::string(30, 'A') + " NEEDLE needle Needle, Kelvin</p>");
    asciiBodies.push_back("<p>ne</p>");
    testsupport::writeFile(dir.file("ascii.epub"), book(asciiBodies));
    const std::vector<std::string> asciiTerms = {"needle", "NEEDLE needle", "neEDLE-[", "{a",   "[a",
                                                 "@b",     "`b",            "aaaa",     "1,2",  "xneedle",
                                                 "ne",     "le\u00E9",      "\u212Aelvin", std::string(17, 'x'),
                                                 "a" + std::string(20, 'A')};
    const std::vector<std::pair<std::string, std::vector<std::string>>> books = {
        {corpus + "/epub/moby-dick.epub", bookTerms},
        {dir.file("edges.epub"), edgeTerms},
        {dir.file("ascii.epub"), asciiTerms}};
    for (const auto& [file, terms] : books) {
        auto content = std::make_shared<FVEPUBBookContent>(file, dir.file("cache/" + fs::path(file).stem().string()));
        auto searcher = searcherFor(content);
        for (const auto& t : terms) {
            SCOPED_TRACE(file + ": " + t);
            const auto expected = hitsInUTF16(*content, t);
            EXPECT_EQ(hitsOf(searchAll(*searcher, t, 0)), expected);
            if (t != "xyzzy plover") EXPECT_FALSE(expected.empty());
        }
    }
}
