#pragma once
// Where the reader stands in the whole book, and the position slider's track. A page view
// knows only its section and pages; these turn section and page into a fraction of the
// book (0 to 1) by the measured section sizes, and map the slider's value, whose track
// gives the current section a larger share so that its pages can be picked, to a section
// and page and back. Pure functions of FVBookPositionState, so the reading screen and
// its tests share them.
//
// Numbers follow the page views' conventions: pages count from 1, a page count of 0 counts
// as 1, fractions are kept in single precision, and a page number is made whole by adding
// 0.00001 and truncating.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whether low - 0.00001 <= x <= high + 0.00001.
bool FVDoubleInRange(double x, double low, double high);
// The whole page a page number stands for.
int FVWholePage(double page);

struct FVBookPositionState {
    // 0: no content.
    int sectionCount = 0;
    // Where the page view stands.
    int section = 0;
    double page = 0.0;
    double endPage = 0.0;
    int pageCount = 0;
    // FVBookViewCapability bits of the page view.
    unsigned capabilities = 0;
    // One size per section once measured; bookSize is their sum, -1.0 while unknown,
    // 1.0 for a book of one section.
    std::vector<std::uint64_t> sectionSizes;
    double bookSize = -1.0;

    int pages() const { return pageCount > 0 ? pageCount : 1; }
    // Sizes that sum to 0 would make every position NaN: only a positive size counts.
    bool positionAvailable() const { return bookSize > 0.0; }
    bool hasCapability(unsigned bit) const { return (capabilities & bit) != 0; }
};

namespace FVBookPosition {

// Position in the whole book (0..1) of page p of section s: its start, or with pageEnd
// its end.
double bookPositionForSection(const FVBookPositionState& state, int section, double page, bool pageEnd);
// "%.0f%% into Book" (with round) or "%.2f%% into Book"; nil while no position is known.
std::optional<std::string> bookPositionStringForSection(const FVBookPositionState& state, int section, double page,
                                                        bool round);
// The page text of the position display; nil for another section than the current one.
std::optional<std::string> pageStringForSection(const FVBookPositionState& state, int section, double page,
                                                bool fromControl);

// The slider track's shares: of the current section, and of every other one.
void getPositionControlSizeForCurrentSection(const FVBookPositionState& state, float& current, float& other);
// The slider value for a section and page (0..1).
double positionControlValueForSection(const FVBookPositionState& state, int section, double page);
// The section and page a slider value stands for (page 0: the start of another section).
void getPositionControlSection(const FVBookPositionState& state, double value, int& section, double& page);

}  // namespace FVBookPosition
