// The whole-book position and the position slider's track, as tables.
#include <gtest/gtest.h>

#include <cmath>

#include "FVBookPosition.h"
#include "FVBookView.h"
#include "platform/core/Strings.h"

namespace {

// The capability bookOf sets by default. With it the page text reads "Page 3/4"; the Texts cases
// pass 0 instead and get "Location 3 / 40".
constexpr unsigned kPages = FVBookViewCapabilityPageNumbers;

// Builds a state in which the given section is the one on screen, with sections counted from 0 and
// pages from 1. The section count follows from the number of sizes, so the two agree unless a test
// overwrites sectionSizes afterwards. endPage equals page; a test that wants a spread raises it by
// hand.
FVBookPositionState bookOf(std::vector<std::uint64_t> sizes, int section, double page, int pageCount,
                           unsigned capabilities = kPages) {
    FVBookPositionState s;
    s.sectionCount = static_cast<int>(sizes.size());
    s.section = section;
    s.page = page;
    s.endPage = page;
    s.pageCount = pageCount;
    s.capabilities = capabilities;
    double sum = 0;
    for (auto v : sizes) sum += static_cast<double>(v);
    s.sectionSizes = std::move(sizes);
    // A one-section book has size 1.0 whatever its entry says, so {1} and {10} give the same
    // bookSize. With more sections it is the sum: {100, 300, 600} gives 1000.
    s.bookSize = s.sectionCount == 1 ? 1.0 : sum;
    return s;
}

// The same book before its section sizes are measured: the slider's track gives the current
// section the larger share until then.
FVBookPositionState unmeasured(FVBookPositionState s) {
    s.sectionSizes.clear();
    s.bookSize = -1.0;
    return s;
}

// In the section on screen a page starts at (page - 1) / pageCount of that section's size, added
// to the sizes before it: page 3 of 4 in the last of {100, 300, 600} is (400 + 600 * 2 / 4) / 1000
// = 0.7. The last page of the last section gives 1.0, where the formula would give 0.85. pageCount
// says nothing about other sections, so these give their start, or 1.0 for the last section with a
// non-zero page.
TEST(BookPosition, WholeBookPositions) {
    struct Case {
        const char* name;
        FVBookPositionState state;
        int section;
        double page;
        bool end;
        double expected;
    };
    const Case cases[] = {
        {"one section, page 1", bookOf({1}, 0, 1, 10), 0, 1, false, 0.0},
        {"one section, page 6", bookOf({1}, 0, 6, 10), 0, 6, false, 0.5},
        {"one section, page 10", bookOf({1}, 0, 10, 10), 0, 10, false, 1.0},
        {"page 1 of 4 in section 2", bookOf({100, 300, 600}, 2, 1, 4), 2, 1, false, 0.4},
        {"page 3 of 4 in section 2", bookOf({100, 300, 600}, 2, 3, 4), 2, 3, false, 0.7},
        {"page end of page 3 of 4", bookOf({100, 300, 600}, 1, 3, 4), 1, 3, true, (100 + 0.75 * 300) / 1000.0},
        {"another section maps to its start", bookOf({100, 300, 600}, 0, 2, 4), 1, 3, false, 0.1},
        {"another section, page 0", bookOf({100, 300, 600}, 0, 2, 4), 2, 0, false, 0.4},
        {"last section, non-zero page", bookOf({100, 300, 600}, 0, 2, 4), 2, 0.5, false, 1.0},
        {"last page of the last section", bookOf({100, 300, 600}, 2, 4, 4), 2, 4, false, 1.0},
        {"page count 0 counts as 1", bookOf({100, 300}, 0, 1, 0), 0, 1, false, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, FVBookPosition::bookPositionForSection(c.state, c.section, c.page, c.end), 1e-6)
            << c.name;
}

// A position needs exactly one size per section and a sum above 0. Without both the answer is 0.0.
TEST(BookPosition, SizesThatCannotBeUsedLeaveThePositionUnknown) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> sizes;
        double bookSize;
    };
    const Case cases[] = {
        {"sizes add up to 0", {0, 0, 0}, 0.0},
        {"fewer sizes than sections", {100, 300}, 400.0},
        {"more sizes than sections", {100, 300, 600, 50}, 1050.0},
        {"not measured yet", {}, -1.0},
    };
    for (const Case& c : cases) {
        // Starts from a state that would give (2 + 2 / 4) / 3, about 0.83, and then replaces only
        // the sizes, so a 0.0 shows that they were turned down.
        FVBookPositionState s = bookOf({1, 1, 1}, 2, 3, 4);
        s.sectionSizes = c.sizes;
        s.bookSize = c.bookSize;
        const double position = FVBookPosition::bookPositionForSection(s, 2, 3, false);
        EXPECT_FALSE(std::isnan(position)) << c.name;
        EXPECT_EQ(0.0, position) << c.name;
        if (c.bookSize <= 0) EXPECT_FALSE(FVBookPosition::bookPositionStringForSection(s, 2, 3, true)) << c.name;
    }
}

TEST(BookPosition, Texts) {
    const auto located = bookOf({100, 300, 600}, 2, 3, 40, 0);
    auto spread = located;
    spread.endPage = 5;
    struct Case {
        const char* name;
        FVBookPositionState state;
        int section;
        double page;
        bool fromControl;
        std::optional<std::string> pageText;
    };
    // A value a hair below a whole page counts as that page, so 2.999995 shows 3. With fromControl
    // set the asked page stands alone even on a spread: the slider at 7 gives 7, not a range. For
    // a section other than the one on screen there is no page count to show, hence nullopt.
    const Case cases[] = {
        {"page numbers", bookOf({100, 300, 600}, 2, 3, 4), 2, 3, false, "Page 3/4"},
        {"page numbers, nearly whole", bookOf({100, 300, 600}, 2, 3, 4), 2, 2.999995, false, "Page 3/4"},
        {"locations, one screen", located, 2, 3, false, "Location 3 / 40"},
        {"locations, a screen of several", spread, 2, 3, false, "Location 3-5 / 40"},
        {"locations, from the slider", spread, 2, 7, true, "Location 7 / 40"},
        {"another section", located, 1, 0, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.pageText, FVBookPosition::pageStringForSection(c.state, c.section, c.page, c.fromControl)) << c.name;

    const auto book = bookOf({100, 300, 600}, 2, 3, 4);
    EXPECT_EQ("70% into Book", FVBookPosition::bookPositionStringForSection(book, 2, 3, true));
    EXPECT_EQ("70.00% into Book", FVBookPosition::bookPositionStringForSection(book, 2, 3, false));
}

// The current share plus (sections - 1) times the other share fills the track, as in 0.8 + 0.2 for
// two sections. The shares follow from the section and page counts, not from the sizes: twenty
// equal sections would have 0.05 each, yet the current one with 30 pages gets 0.45.
TEST(PositionSlider, TrackShares) {
    struct Case {
        const char* name;
        int sections;
        int pageCount;
        float current;
        float other;
    };
    const Case cases[] = {
        {"20 sections, 30 pages in the current", 20, 30, 0.45f, 0.55f / 19},
        {"one section", 1, 30, 1.0f, 0.0f},
        {"two sections give the current the larger rest", 2, 3, 0.8f, 0.2f},
        {"a one-page section gets an even share", 10, 1, 0.1f, 0.1f},
        {"few pages, many sections", 20, 2, 0.2f, 0.8f / 19},
    };
    for (const Case& c : cases) {
        auto s = bookOf(std::vector<std::uint64_t>(static_cast<std::size_t>(c.sections), 10), 0, 1, c.pageCount);
        // Start values that no share can have, so an output left unwritten fails the comparison.
        float cur = -1, other = -1;
        FVBookPosition::getPositionControlSizeForCurrentSection(s, cur, other);
        EXPECT_NEAR(c.current, cur, 1e-6) << c.name;
        EXPECT_NEAR(c.other, other, 1e-6) << c.name;
    }
}

// Sets the slider from a page and reads the value back. With 400 pages in one of 20 equal,
// measured sections a page step is 0.05 / 400 = 0.000125 of the track, so there is little room for
// rounding errors.
TEST(PositionSlider, EveryPageOfTheCurrentSectionSurvivesTheRoundTrip) {
    for (int sections : {1, 2, 5, 20}) {
        for (int current : {0, sections / 2, sections - 1}) {
            for (int pageCount : {1, 3, 30, 400}) {
                auto measured =
                    bookOf(std::vector<std::uint64_t>(static_cast<std::size_t>(sections), 10), current, 1, pageCount);
                // Measured states place pages by section size, unmeasured ones by the track
                // shares, so both mappings are run over the same pages.
                for (const auto& s : {measured, unmeasured(measured)})
                for (int page = 1; page <= pageCount; ++page) {
                    const double value = FVBookPosition::positionControlValueForSection(s, current, page);
                    int section = -1;
                    double back = -1;
                    FVBookPosition::getPositionControlSection(s, value, section, back);
                    // ASSERT stops the test at the first mismatch; the loops cover about ten
                    // thousand pages, and one fault could otherwise print a failure for many of
                    // them.
                    ASSERT_EQ(current, section) << sections << " sections, page " << page << " of " << pageCount;
                    ASSERT_EQ(page, back) << sections << " sections, page " << page << " of " << pageCount;
                }
            }
        }
    }
}

TEST(PositionSlider, StandsAtTheStartOnTheFirstPageAndAtTheEndOnTheLast) {
    struct Case {
        const char* name;
        FVBookPositionState state;
        double value;
    };
    const Case cases[] = {
        {"a one-page first section of six", bookOf({10, 10, 10, 10, 10, 10}, 0, 1, 1), 0.0},
        {"page 1 of ten in the first of six sections", bookOf({10, 10, 10, 10, 10, 10}, 0, 1, 10), 0.0},
        {"page 1 of a one-section book", bookOf({1}, 0, 1, 10), 0.0},
        {"page 10 of a one-section book of ten", bookOf({1}, 0, 10, 10), 1.0},
        {"the last page of the last section", bookOf({10, 10, 10}, 2, 4, 4), 1.0},
        {"a one-page last section", bookOf({10, 10, 10}, 2, 1, 1), 1.0},
        {"a one-page, one-section book", bookOf({1}, 0, 1, 1), 1.0},
    };
    for (const Case& c : cases) {
        for (const auto& state : {c.state, unmeasured(c.state)}) {
            const bool measured = state.positionAvailable();
            EXPECT_NEAR(c.value, FVBookPosition::positionControlValueForSection(state, state.section, state.page),
                        1e-6)
                << c.name << (measured ? "" : ", unmeasured");
            // And the value at either end reads back as the page it was set for.
            int section = -1;
            double page = -1;
            FVBookPosition::getPositionControlSection(state, c.value, section, page);
            EXPECT_EQ(state.section, section) << c.name;
            EXPECT_EQ(state.page, page) << c.name;
        }
    }
}

TEST(PositionSlider, ValuesMapToSectionsAndPagesBeforeTheSizesAreKnown) {
    // Five sections, the current one is 2 with 10 pages: cur = 0.45... no, max(0.2, 0.45, 0.2) = 0.45.
    const auto middle = unmeasured(bookOf({10, 10, 10, 10, 10}, 2, 4, 10));
    const auto first = unmeasured(bookOf({10, 10, 10, 10, 10}, 0, 4, 10));
    const auto last = unmeasured(bookOf({10, 10, 10, 10, 10}, 4, 4, 10));
    struct Case {
        const char* name;
        FVBookPositionState state;
        double value;
        int section;
        double page;
    };
    // The four other sections share 0.55, which is 0.1375 each, so section 2 runs from 0.275 to
    // 0.725. Its ten pages lie 0.05 apart and round to the nearest: 0.4 of a step past the start
    // is still page 1, 0.6 is page 2. A value slightly past a section's share still belongs to
    // that section, but the start of the current section is sharp: 0.274 is section 1 and 0.275 is
    // section 2, page 1.
    const Case cases[] = {
        {"0, another section current", middle, 0.0, 0, 0},
        {"0, section 0 current", first, 0.0, 0, 1},
        {"within the tolerance of 0", first, 0.000005, 0, 1},
        {"below 0", middle, -0.2, 0, 0},
        {"0.99999, another section current", middle, 0.99999, 4, 1},
        {"0.99999, the last section current", last, 0.99999, 4, 10},
        {"above 1 counts as 1", last, 1.3, 4, 10},
        {"the middle of section 1's share", middle, 0.1375 * 1.5, 1, 0},
        {"just past section 0's share, within its grace", middle, 0.1375 + 0.01, 0, 0},
        {"the start of the current section is its first page", middle, 0.1375 * 2, 2, 1},
        {"just before the current section, no grace for section 1", middle, 0.1375 * 2 - 0.001, 1, 0},
        {"the first page of the current section", middle, 0.1375 * 2 + 0.45 / 9 * 0.4, 2, 1},
        {"the second page of the current section", middle, 0.1375 * 2 + 0.45 / 9 * 0.6, 2, 2},
        {"the end of the current section", middle, 0.1375 * 2 + 0.45, 2, 10},
        {"past the current section, within its grace", middle, 0.1375 * 2 + 0.45 + 0.02, 2, 10},
        {"beyond the current section", middle, 0.1375 * 2 + 0.45 + 0.1375 * 0.5 + 0.04, 3, 0},
    };
    for (const Case& c : cases) {
        int section = -1;
        double page = -1;
        FVBookPosition::getPositionControlSection(c.state, c.value, section, page);
        EXPECT_EQ(c.section, section) << c.name;
        EXPECT_EQ(c.page, page) << c.name;
    }

    struct ValueCase {
        const char* name;
        int section;
        double page;
        double value;
    };
    // A section other than the current one stands at the middle of its share, 0.06875 for section
    // 0, which keeps it clear of its neighbours when read back. The last section with a non-zero
    // page stands at 1.0 instead.
    const ValueCase values[] = {
        {"start of section 0", 0, 0, 0.1375 * 0.5},
        {"another section, its middle", 1, 0, 0.1375 * 1.5},
        {"page 1 of the current section, its start", 2, 1, 0.1375 * 2},
        {"page 5 of the current section", 2, 5, 0.1375 * 2 + 0.45 * 4 / 9},
        {"page 10 of the current section, its end", 2, 10, 0.1375 * 2 + 0.45},
        {"a section after the current one", 3, 0, 0.1375 * 2 + 0.45 + 0.1375 * 0.5},
        {"the last section, non-zero page", 4, 2, 1.0},
    };
    for (const ValueCase& c : values)
        EXPECT_NEAR(c.value, FVBookPosition::positionControlValueForSection(middle, c.section, c.page), 1e-6) << c.name;
    FVBookPositionState none;
    EXPECT_EQ(0.0, FVBookPosition::positionControlValueForSection(none, 0, 1));
}

TEST(PositionSlider, OnceMeasuredTheKnobStandsWhereThePositionDisplaySays) {
    // A one-page cover of 1 byte before a long text and a short afterword: the current section
    // no longer takes most of the track, so the knob never stands far from the text's percentage.
    const std::vector<std::uint64_t> sizes = {1, 900, 99};
    struct Case {
        const char* name;
        int section;
        double page;
        int pageCount;
    };
    // The sizes add up to 1000, so the text runs from 0.001 to 0.901 of the book. Its page 21 of
    // 40 is (1 + 900 * 20 / 40) / 1000 = 0.451, shown as 45%.
    const Case cases[] = {
        {"the cover", 0, 1, 1},           {"the text's first page", 1, 1, 40}, {"the text's middle", 1, 21, 40},
        {"the text's last page", 1, 40, 40}, {"the afterword's start", 2, 1, 3}, {"the last page", 2, 3, 3},
    };
    for (const Case& c : cases) {
        const auto state = bookOf(sizes, c.section, c.page, c.pageCount);
        const double value = FVBookPosition::positionControlValueForSection(state, c.section, c.page);
        const double position = FVBookPosition::bookPositionForSection(state, c.section, c.page, false);
        EXPECT_NEAR(position, value, 1e-6) << c.name;
        // The display rounds the same number.
        EXPECT_EQ(FVBookPosition::bookPositionStringForSection(state, c.section, c.page, true),
                  core::format("%.0f%% into Book", value * 100.0))
            << c.name;
        int section = -1;
        double page = -1;
        FVBookPosition::getPositionControlSection(state, value, section, page);
        EXPECT_EQ(c.section, section) << c.name;
        EXPECT_EQ(c.page, page) << c.name;
    }
    // The middle of another section reads as that section (its start: the page view finds the page).
    const auto atCover = bookOf(sizes, 0, 1, 1);
    int section = -1;
    double page = -1;
    FVBookPosition::getPositionControlSection(atCover, 0.5, section, page);
    EXPECT_EQ(1, section);
    EXPECT_EQ(0.0, page);
    FVBookPosition::getPositionControlSection(atCover, 0.95, section, page);
    EXPECT_EQ(2, section);
}

// The bounds are widened by a tolerance of about 0.00001: 0.999991 lies 0.000009 below 1 and is
// in, 0.99998 lies 0.00002 below and is out. With low above high, a value between the two is not
// in range.
TEST(BookPosition, DoubleInRange) {
    struct Case {
        double x, low, high;
        bool in;
    };
    const Case cases[] = {{1.0, 1.0, 1.0, true},      {0.999991, 1.0, 2.0, true}, {0.99998, 1.0, 2.0, false},
                          {2.000009, 1.0, 2.0, true}, {2.00002, 1.0, 2.0, false}, {1.5, 2.0, 1.0, false}};
    for (const Case& c : cases) EXPECT_EQ(c.in, FVDoubleInRange(c.x, c.low, c.high)) << c.x;
    // A value within the same tolerance below a whole number counts as that number; otherwise the
    // fraction is dropped, so 2.99998 is page 2.
    EXPECT_EQ(3, FVWholePage(2.999995));
    EXPECT_EQ(2, FVWholePage(2.99998));
}

}  // namespace
