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
    float cur = 0, other = 0;
    getPositionControlSizeForCurrentSection(state, cur, other);
    float start = 0.0f;
    if (s <= 0)
        start = 0.0f;
    else if (s <= state.section)
        start = static_cast<float>(s) * other;
    else
        start = static_cast<float>(s - 1) * other + cur;
    float value = 0.0f;
    if (s == state.section)
        value = start + cur * std::min(static_cast<float>(p) / static_cast<float>(state.pages()), 1.0f);
    else
        value = start + other * 0.5f;
    return std::clamp(static_cast<double>(value), 0.0, 1.0);
}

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
    float cur = 0, other = 0;
    getPositionControlSizeForCurrentSection(state, cur, other);
    const float value = static_cast<float>(v);
    float start = 0.0f;
    int chosen = -1;
    float fraction = 1.0f;
    for (int i = 0; i < n; ++i) {
        const float w = i == state.section ? cur : other;
        float tol = other * 0.25f;
        // Just before the current section the grace must not swallow its first page.
        if (i + 1 == state.section) tol = std::min(tol, cur / static_cast<float>(pc) * 0.5f);
        if (value < start + w + tol) {
            chosen = i;
            fraction = w > 0.0f ? (value - start) / w : 0.0f;
            break;
        }
        start += w;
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
    const float x = std::clamp(fraction - 0.5f / static_cast<float>(pc), 0.0f, 1.0f);
    page = static_cast<double>(std::min(FVWholePage(static_cast<double>(x) * pc) + 1, pc));
}

}  // namespace FVBookPosition
