/*
 * Reads and writes single integers in one list kept in the defaults, so changing a slot rewrites
 * the whole list. The tab and crash accessors all come down to integerAtIndex and
 * setIntegerAtIndex, and no copy is cached here.
 */
#include "FolivoAppState.h"

#include "FolivoDefaults.h"

FolivoAppState& FolivoAppState::sharedState() {
    // Never deleted, so it stays usable while other statics are torn down.
    static FolivoAppState* shared = new FolivoAppState(FolivoDefaults::sharedDefaults());
    return *shared;
}

std::int64_t FolivoAppState::selectedSubtabForTab(std::int64_t tab) const {
    // Tab 3, for example, reads slot 2 + 3 = 5.
    return tab < 0 ? 0 : integerAtIndex(FirstSubtabSlot + tab);
}

void FolivoAppState::setSelectedSubtab(std::int64_t subtab, std::int64_t tab) {
    if (tab >= 0) setIntegerAtIndex(subtab, FirstSubtabSlot + tab);
}

void FolivoAppState::setCrashed(bool v) {
    setIntegerAtIndex(v ? 1 : 0, CrashedSlot);
    defaults_.save();
}

std::int64_t FolivoAppState::integerAtIndex(std::int64_t index) const {
    auto state = defaults_.applicationState();
    if (!state || index < 0 || index >= static_cast<std::int64_t>(state->size())) return 0;
    return core::Coerce::toInteger((*state)[static_cast<std::size_t>(index)]);
}

void FolivoAppState::setIntegerAtIndex(std::int64_t value, std::int64_t index) {
    // A slot number comes from our own code; a negative or absurd one is a bug, not a
    // reason to grow the list without end.
    if (index < 0 || index > 64) return;
    // Also keeps a 0 meant for a slot past the end from growing the list.
    if (integerAtIndex(index) == value) return;
    // Zeros fill the gap first: slot 7 of a two-item list gets five zeros, then the value as the
    // eighth item.
    core::Array state = defaults_.applicationState().value_or(core::Array{});
    while (static_cast<std::int64_t>(state.size()) < index) state.push_back(core::Value(0));
    if (index < static_cast<std::int64_t>(state.size()))
        state[static_cast<std::size_t>(index)] = core::Value(static_cast<long long>(value));
    else
        state.push_back(core::Value(static_cast<long long>(value)));
    defaults_.setApplicationState(state);
}
