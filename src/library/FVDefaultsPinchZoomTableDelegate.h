#pragma once
// The choice list of what pinch and spread do: nothing, or change the font size.
#include "FVDefaultsPopupTableDelegate.h"

class FVDefaultsPinchZoomTableDelegate : public FVDefaultsPopupTableDelegate {
public:
    static constexpr const char* CellIdentifier = "ActionTableCell";
    using FVDefaultsPopupTableDelegate::FVDefaultsPopupTableDelegate;
    std::optional<std::string> setting() const override;
    void setSetting(const std::string& value) override;
    // Row 0 is off, row 1 on.
    std::optional<std::string> settingAtIndexPath(const ui::IndexPath& ip) const override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 2; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
};
