#include "FVBookPosition.h"

#include <algorithm>
#include <cmath>

#include "FVBookView.h"
#include "platform/core/Strings.h"

namespace {
constexpr double kTolerance = 0.00001;
}

bool FVDoubleInRange(double x, double low, double high) { return low - kTolerance <= x && x <= high + kTolerance; }

int FVWholePage(double page) { return static_cast<int>(page + kTolerance); }

namespace FVBookPosition {

namespace {

// The sizes are usable only when there is one per section and they add up to something.
bool sizesUsable(const FVBookPositionState& state) {
    return state.positionAvailable() && static_cast<int>(state.sectionSizes.size()) == state.sectionCount;
}

// Where section s's share of the slider track starts: every section before the current
// one has the share `other`, the current one `cur`. The slider's value and its reading
// back both place the shares by this, so that a boundary lies at the same float in both.
float shareStart(const FVBookPositionState& state, int s, float cur, float other) {
    if (s <= 0) return 0.0f;
    if (s <= state.section) return static_cast<float>(s) * other;
    return static_cast<float>(s - 1) * other + cur;
}

// Where page p lies within the current section's share: the first page at its start and
// the last at its end, so the slider stands at the very start on a book's first page and
// at the very end on its last. A section of one page sits at its start, except the last
// section's, which is the end of the book (as the whole-book position says).
float pageFraction(const FVBookPositionState& state, double p) {
    const int pc = state.pages();
    if (pc <= 1) return state.section == state.sectionCount - 1 ? 1.0f : 0.0f;
    return std::clamp(static_cast<float>(p - 1.0) / static_cast<float>(pc - 1), 0.0f, 1.0f);
}

// The slider's track is the whole book by the section sizes once they are known (one section
// needs none), so that the knob and the position display always tell the same place; until
// then it gives the current section the larger share, so that its pages can be picked.
bool positionTrackUsable(const FVBookPositionState& state) {
    return state.sectionCount == 1 ? state.positionAvailable() : sizesUsable(state);
}

}  // namespace

double bookPositionForSection(const FVBookPositionState& state, int s, double p, bool pageEnd) {
    const int n = state.sectionCount;
    if (n <= 0) return 0.0;
    const int last = n - 1;
    const float pc = static_cast<float>(state.pages());
    float f = 0.0f;
    if (s == state.section) {
        if (state.hasCapability(FVBookViewCapabilityPageNumbers)) {
            if (s == last && p >= pc - kTolerance) return 1.0;
            if (pageEnd)
                f = static_cast<float>(FVWholePage(p)) / pc;
            else
                f = FVWholePage(p) <= 1 ? 0.0f : std::max(0.0f, static_cast<float>(p - 1.0) / pc);
        } else {
            // Pages are locations: a screen runs from its first to its last one.
            const double q = std::fabs(p - state.page) <= kTolerance ? state.endPage : p;
            if (s == last && q - 1.0 + 0.01 >= pc - kTolerance) return 1.0;
            if (pageEnd)
                f = std::min(1.0f, static_cast<float>(q - 1.0) / pc);
            else
                f = p - 0.01 > 1.00001 ? std::max(0.0f, static_cast<float>(p - 1.0) / pc) : 0.0f;
        }
    } else {
        if (s == last && p != 0.0) return 1.0;
        f = 0.0f;
    }
    if (n <= 1) return f;
    if (!sizesUsable(state) || s < 0 || s >= n) return 0.0;
    double before = 0.0;
    for (int i = 0; i < s; ++i) before += static_cast<double>(state.sectionSizes[static_cast<std::size_t>(i)]);
    return (before + static_cast<double>(f) * static_cast<double>(state.sectionSizes[static_cast<std::size_t>(s)])) /
           state.bookSize;
}

std::optional<std::string> bookPositionStringForSection(const FVBookPositionState& state, int section, double page,
                                                        bool round) {
    if (!state.positionAvailable()) return std::nullopt;
    const double percent = bookPositionForSection(state, section, page, false) * 100.0;
    if (!std::isfinite(percent)) return std::nullopt;
    return round ? core::format("%.0f%% into Book", percent) : core::format("%.2f%% into Book", percent);
}

std::optional<std::string> pageStringForSection(const FVBookPositionState& state, int section, double page,
                                                bool fromControl) {
    if (section != state.section) return std::nullopt;
    if (state.hasCapability(FVBookViewCapabilityPageNumbers))
        return core::format("Page %d/%d", FVWholePage(page), state.pageCount);
    const int first = FVWholePage(state.page), end = FVWholePage(state.endPage);
    if (!fromControl && first != end) return core::format("Location %d-%d / %d", first, end, state.pageCount);
    return core::format("Location %d / %d", FVWholePage(page), state.pageCount);
}

void getPositionControlSizeForCurrentSection(const FVBookPositionState& state, float& current, float& other) {
    const int n = state.sectionCount;
    if (n <= 1) {
        current = 1.0f;
        other = 0.0f;
        return;
    }
    const float even = 1.0f / static_cast<float>(n);
    if (state.pageCount <= 1)
        current = even;
    else
        current = std::max({even, std::min(static_cast<float>(state.pageCount) * 0.1f, 0.45f),
                            1.0f - 0.2f * static_cast<float>(n - 1)});
    other = (1.0f - current) / static_cast<float>(n - 1);
}

double positionControlValueForSection(const FVBookPositionState& state, int s, double p) {
    const int n = state.sectionCount;
    if (n <= 0) return 0.0;
    if (s != state.section && s == n - 1 && p != 0.0) return 1.0;
    // Once the whole-book position is known the knob stands where the position display says the page is.
    if (positionTrackUsable(state))
        return std::clamp(bookPositionForSection(state, s, p, false), 0.0, 1.0);
    float cur = 0, other = 0;
    getPositionControlSizeForCurrentSection(state, cur, other);
    const float start = shareStart(state, s, cur, other);
    float value = 0.0f;
    if (s == state.section)
        value = start + cur * pageFraction(state, p);
    else
        value = start + other * 0.5f;
    return std::clamp(static_cast<double>(value), 0.0, 1.0);
}

namespace {

// The section a book position lies in by the section sizes, and for the current section the page
// whose start is at or before it (a page's value is where the page starts).
void sectionAndPageAtBookPosition(const FVBookPositionState& state, double v, int& section, double& page) {
    const int n = state.sectionCount;
    const int pc = state.pages();
    double start = 0.0;
    double size = 1.0;
    section = n - 1;
    if (n > 1) {
        for (int i = 0; i < n; ++i) {
            size = static_cast<double>(state.sectionSizes[static_cast<std::size_t>(i)]) / state.bookSize;
            // A section of no size holds no place of its own; one that ends after v holds it.
            if (size > 0.0 && v < start + size - kTolerance * size) {
                section = i;
                break;
            }
            if (i < n - 1) start += size;
        }
    }
    if (section != state.section) {
        page = 0.0;
        return;
    }
    const double fraction = size > 0.0 ? std::clamp((v - start) / size, 0.0, 1.0) : 0.0;
    // Single-precision page fractions read back a hair short of their page.
    page = static_cast<double>(std::clamp(static_cast<int>(std::floor(fraction * pc + 0.001)) + 1, 1, pc));
}

}  // namespace

void getPositionControlSection(const FVBookPositionState& state, double v, int& section, double& page) {
    const int n = state.sectionCount;
    if (n <= 0) {
        section = 0;
        page = 0.0;
        return;
    }
    const int pc = state.pages();
    if (v < 0.0 || std::fabs(v) <= kTolerance) {
        section = 0;
        page = state.section == 0 ? 1.0 : 0.0;
        return;
    }
    if (v >= 0.99999) {
        section = n - 1;
        page = state.section == n - 1 ? static_cast<double>(pc) : 1.0;
        return;
    }
    if (positionTrackUsable(state)) {
        sectionAndPageAtBookPosition(state, v, section, page);
        return;
    }
    float cur = 0, other = 0;
    getPositionControlSizeForCurrentSection(state, cur, other);
    const float value = static_cast<float>(v);
    int chosen = -1;
    float fraction = 1.0f;
    for (int i = 0; i < n; ++i) {
        const float start = shareStart(state, i, cur, other);
        const float w = i == state.section ? cur : other;
        // The current section's first page stands at the very start of its share, so the
        // section before it gets no grace: the share ends exactly where that page begins.
        const float tol = i + 1 == state.section ? 0.0f : other * 0.25f;
        const float end = i + 1 < n ? shareStart(state, i + 1, cur, other) : start + w;
        if (value < end + tol) {
            chosen = i;
            fraction = w > 0.0f ? (value - start) / w : 0.0f;
            break;
        }
    }
    if (chosen < 0) {
        chosen = n - 1;
        fraction = 1.0f;
    }
    section = chosen;
    if (chosen != state.section) {
        page = 0.0;
        return;
    }
    // The nearest page to the fraction on the track of pages spaced as in pageFraction.
    const float x = std::clamp(fraction, 0.0f, 1.0f) * static_cast<float>(pc - 1);
    page = static_cast<double>(std::clamp(FVWholePage(static_cast<double>(x) + 0.5) + 1, 1, pc));
}

}  // namespace FVBookPosition
