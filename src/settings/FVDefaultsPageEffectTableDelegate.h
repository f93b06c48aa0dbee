/*
 * Supplies the three rows of the list and the mapping between their texts and the stored
 * "pageEffect" value, while the base class handles taps and the checkmark.
 */
#pragma once
// The choice list of the page-turn effect: "None", "Turn" and "Slide".
#include "FVDefaultsPopupTableDelegate.h"

class FVDefaultsPageEffectTableDelegate : public FVDefaultsPopupTableDelegate {
public:
    static constexpr const char* CellIdentifier = "EffectTableCell";
    using FVDefaultsPopupTableDelegate::FVDefaultsPopupTableDelegate;
    std::optional<std::string> setting() const override;
    void setSetting(const std::string& value) override;
    std::optional<std::string> settingAtIndexPath(const ui::IndexPath& ip) const override;
    // Must match the length of the effects array in settingAtIndexPath.
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 3; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
};
