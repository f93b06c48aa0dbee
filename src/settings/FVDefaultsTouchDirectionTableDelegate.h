#pragma once
// The choice list of what a click on one side of the page does: previous page, nothing, or
// next page.
#include <string>

#include "FVDefaultsPopupTableDelegate.h"

class FVDefaultsTouchDirectionTableDelegate : public FVDefaultsPopupTableDelegate {
public:
    static constexpr const char* CellIdentifier = "TouchDirectionTableCell";
    FVDefaultsTouchDirectionTableDelegate(FVDefaultsTabController* controller, std::string key)
        : FVDefaultsPopupTableDelegate(controller), key_(std::move(key)) {}
    // Row 0 is -1 (previous page), row 1 is 0 (nothing), row 2 is 1 (next page).
    static std::int64_t directionForIndexPath(const ui::IndexPath& ip) { return static_cast<std::int64_t>(ip.row) - 1; }
    const std::string& key() const { return key_; }

    std::optional<std::string> setting() const override;
    void setSetting(const std::string& value) override;
    std::optional<std::string> settingAtIndexPath(const ui::IndexPath& ip) const override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 3; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::string key_;
};
