/*
 * Checks the base book classes with no book format behind them: paths, contents labels, the text
 * shown around a search match, and the workers that search, measure and unpack. The first three
 * are tables of inputs and expected answers. The search test is one sequence in which each step
 * builds on the state left by the last. Results inserted from another thread are reported through
 * the main loop, so the test must run that loop before it looks at its counters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FVBookContent.h"
#include "FVBookExploder.h"
#include "FVBookNavigationPoint.h"
#include "FVBookSearchResult.h"
#include "FVBookSearcher.h"
#include "FVBookSizer.h"
#include "Settling.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"

TEST(BookContent, PathsAndTheOriginalPath) {
    testsupport::TempDir dir;
    auto folder = std::make_shared<FVBookContent>(dir.path(), "");
    EXPECT_TRUE(folder->explodable());
    EXPECT_TRUE(folder->exploded());
    auto file = std::make_shared<FVBookContent>(dir.file("book.epub"), dir.file("cache"));
    EXPECT_FALSE(file->explodable());
    EXPECT_FALSE(file->exploded());
    EXPECT_EQ(file->cacheDirectory(), dir.file("cache"));

    struct Case {
        std::optional<std::string> set;
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"  /books/a.pdb \n", "/books/a.pdb"},
        {" \t ", std::nullopt},
        {std::nullopt, std::nullopt},
        {dir.file("book.epub"), std::nullopt},  // the same as path
    };
    // One object takes the rows in turn, so the blank row also shows that setting it clears the
    // path left by the row before.
    for (const auto& c : cases) {
        file->setOriginalPath(c.set);
        EXPECT_EQ(file->originalPath(), c.read) << c.set.value_or("<nil>");
    }
}

TEST(BookContent, NavigationPointLabelsWithAncestors) {
    auto top = std::make_shared<FVBookNavigationPoint>("Part One", 0, 1);
    // The arguments are label, level and order, as the description checked at the end shows. A
    // blank label is left out of the joined text together with its arrow.
    auto blankMiddle = std::make_shared<FVBookNavigationPoint>("", 1, 2);
    blankMiddle->setParent(top);
    auto leaf = std::make_shared<FVBookNavigationPoint>("Chapter 1", 2, 3);
    leaf->setParent(blankMiddle);
    auto blankTop = std::make_shared<FVBookNavigationPoint>("", 0, 4);
    auto underBlank = std::make_shared<FVBookNavigationPoint>("Notes", 1, 5);
    underBlank->setParent(blankTop);
    auto self = std::make_shared<FVBookNavigationPoint>("Self", 0, 6);
    // A point made its own parent must read back as having none, or a walk up its ancestors would
    // not end.
    self->setParent(self);

    struct Case {
        std::shared_ptr<FVBookNavigationPoint> point;
        bool ancestors;
        std::string label;
    };
    const Case cases[] = {
        {leaf, false, "Chapter 1"},
        {leaf, true, "Part One\u2192Chapter 1"},
        {blankMiddle, true, "Part One"},
        {underBlank, true, "Notes"},
        {top, true, "Part One"},
        {self, true, "Self"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.point->labelIncludingAncestors(c.ancestors), c.label) << c.point->description();
    EXPECT_EQ(self->parent(), nullptr);
    EXPECT_EQ(leaf->compare(*top), 1);
    EXPECT_EQ(top->compare(*leaf), -1);
    // The order number decides: label and level differ here, the order is 1 in both, and the
    // result is 0.
    EXPECT_EQ(top->compare(FVBookNavigationPoint("x", 3, 1)), 0);
    EXPECT_EQ(leaf->description(), "FVBookNavigationPoint label: Chapter 1, level: 2, order: 3");
}

TEST(BookContent, SearchResultContextWindows) {
    struct Case {
        std::string text;
        core::Range match;
        std::size_t length;
        std::string window;
        core::Range range;
    };
    // Each character shows its own index, with a for 10 and j for 19. For the match {10, 2} and
    // length 8, 6 characters are left over, 3 go on each side, and the window runs from 7 to e
    // with the match at 3.
    const std::string digits = "0123456789abcdefghij";  // 20 characters
    const Case cases[] = {
        // No match: the start of the text.
        {digits, {5, 0}, 8, "01234567", {5, 0}},
        // A match as long as the window or longer: the window from the match on.
        {digits, {4, 6}, 5, "45678", {0, 5}},
        // Near the start: everything before, the rest after.
        {digits, {2, 2}, 10, "0123456789", {2, 2}},
        // In the middle: half the rest on each side.
        {digits, {10, 2}, 8, "789abcde", {3, 2}},
        // Near the end: everything after, the rest before.
        {digits, {17, 2}, 8, "cdefghij", {5, 2}},
        // Blanks at the window's ends are cut and the range follows.
        {"   hello world   ", {3, 5}, 10, "hello wo", {0, 5}},
        {"a\n\n  needle  \n\nb", {5, 6}, 10, "needle", {0, 6}},
        // Characters are UTF-16 units, and no window edge splits a pair of them.
        {"éé😀needleéé", {4, 6}, 10, "😀needleéé", {2, 6}},
        {"éé😀needleéé", {4, 6}, 8, "needleé", {0, 6}},
    };
    // When the rest is odd, the larger half goes after the match: "   hello world   " leaves 5, so
    // 2 before and 3 after, and cutting the two leading blanks moves the range from 2 to 0. In the
    // last row the one unit before the match would be half of the emoji, so the window starts at
    // the match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FVBookSearchResult result(c.text, c.match, 0);
        std::string window;
        core::Range range;
        result.getText(window, range, c.length);
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(range, c.range);
    }
}

namespace {

// Adds nothing to the base class but access to its constructors; the counting is done by the
// callbacks in the test.
class CountingSearcher : public FVBookSearcher {
public:
    using FVBookSearcher::FVBookSearcher;
};

}  // namespace

TEST(BookContent, SearcherStartsOnNewTermsAndDropsStaleReports) {
    auto content = std::make_shared<FVBookContent>("/nonexistent", "");
    auto searcher = std::make_shared<CountingSearcher>(content);
    int statusCalls = 0, addedCalls = 0;
    searcher->setStatusUpdateTarget([&](FVBookSearcher&) { ++statusCalls; });
    searcher->setResultAddedTarget([&](FVBookSearcher&) { ++addedCalls; });

    EXPECT_TRUE(searcher->searchForTerms("  Whale ", nullptr, 0));
    EXPECT_EQ(searcher->searchTerms(), "Whale");
    EXPECT_TRUE(searcher->searching());
    EXPECT_EQ(statusCalls, 1);  // at once, on this thread
    EXPECT_EQ(addedCalls, 1);
    // Terms are compared without regard to case, and the same terms do not restart a running
    // search.
    EXPECT_FALSE(searcher->searchForTerms("WHALE", nullptr, 0));

    // Results from a search thread arrive on the main thread: one report for the blocks inserted before it runs, and
    // another for those inserted after.
    auto r = [](int order) {
        auto result = std::make_shared<FVBookSearchResult>("text", core::Range{0, 4}, 0);
        result->setOrder(order);
        return result;
    };
    std::vector<std::vector<int>> seen;
    searcher->setResultAddedTarget([&](FVBookSearcher& s) {
        ++addedCalls;
        seen.emplace_back();
        for (const auto& result : s.searchResults()) seen.back().push_back(result->order());
    });
    std::jthread([&] {
        // The first list goes in at the index, the last list at the end, and an index past the end
        // means the end. The list grows as 2 3, then 2 3 1, then 0 2 3 1; it is not sorted by
        // order. The thread is joined before the main loop runs, so one report covers these calls.
        searcher->insertResults({r(2)}, 0, {r(3)});
        searcher->insertResults({r(1)}, 99, {});
        searcher->insertResults({r(0)}, 0, {});
        searcher->insertResults({}, 0, {});
    }).join();
    bool queuedAfter = false;
    // Queued behind the reports, so once it has run they have run too, and a second, unwanted
    // report would already be in seen.
    core::runOnMainThread([&] { queuedAfter = true; });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return queuedAfter; }, 10));
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{0, 2, 3, 1}}));
    std::jthread([&] { searcher->insertResults({}, 0, {r(4)}); }).join();
    // One call came from starting the search, one from the merged report, and the third is this
    // one.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return addedCalls == 3; }, 10));
    EXPECT_EQ(seen.back(), (std::vector<int>{0, 2, 3, 1, 4}));

    // After a cancel, results still coming from the old search are dropped and the same
    // terms start again.
    EXPECT_TRUE(searcher->cancelSearch());
    EXPECT_FALSE(searcher->cancelSearch());
    searcher->insertResults({r(9)}, 0, {});
    // The first status call came from the start, the second from the cancel.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return statusCalls == 2; }, 10));
    // The dropped report was queued before the loop went idle.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(addedCalls, 3);
    EXPECT_TRUE(searcher->searchForTerms("whale", nullptr, 0));
    EXPECT_TRUE(searcher->searchResults().empty());
    EXPECT_TRUE(searcher->searchForTerms(" ", nullptr, 0));
    EXPECT_EQ(searcher->searchTerms(), std::nullopt);
}

TEST(BookContent, BaseWorkersDoNothingWithoutAFormat) {
    auto content = std::make_shared<FVBookContent>("/nonexistent/book", "");
    auto sizer = std::make_shared<FVBookSizer>(content);
    EXPECT_FALSE(sizer->calculateSectionSizes());
    EXPECT_FALSE(sizer->cancelSize());
    auto exploder = std::make_shared<FVBookExploder>(content);
    EXPECT_FALSE(exploder->explode());  // not explodable
    EXPECT_FALSE(exploder->cancelExplode());
    bool called = false;
    // The completion target is called even though there is nothing to unpack, so a caller waiting
    // for it does not hang. It arrives through the main loop.
    exploder->explodeInBackgroundWithCompletionTarget([&](FVBookExploder&) { called = true; });
    EXPECT_TRUE(core::runMainLoopUntil([&] { return called; }, 10));
    EXPECT_FALSE(content->exploder());
    EXPECT_FALSE(content->sizer());
    EXPECT_FALSE(content->searcher());
}
