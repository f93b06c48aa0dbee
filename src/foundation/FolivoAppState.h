#pragma once
// The saved interface state: integer slots kept in the setting "applicationState".
#include <cstdint>

class FolivoDefaults;

class FolivoAppState {
public:
    enum Slot { ReadingSlot = 0, SelectedTabSlot = 1, FirstSubtabSlot = 2, CrashedSlot = 7 };

    static FolivoAppState& sharedState();
    explicit FolivoAppState(FolivoDefaults& defaults) : defaults_(defaults) {}

    bool reading() const { return integerAtIndex(ReadingSlot) != 0; }
    void setReading(bool v) { setIntegerAtIndex(v ? 1 : 0, ReadingSlot); }
    std::int64_t selectedTab() const { return integerAtIndex(SelectedTabSlot); }
    void setSelectedTab(std::int64_t tab) { setIntegerAtIndex(tab, SelectedTabSlot); }
    std::int64_t selectedSubtabForTab(std::int64_t tab) const;
    void setSelectedSubtab(std::int64_t subtab, std::int64_t tab);
    bool crashed() const { return integerAtIndex(CrashedSlot) != 0; }
    // Reaches the disk at once: the mark must survive a crash that follows.
    void setCrashed(bool v);

    // A slot past the end of the list reads 0.
    std::int64_t integerAtIndex(std::int64_t index) const;
    void setIntegerAtIndex(std::int64_t value, std::int64_t index);

private:
    FolivoDefaults& defaults_;
};
