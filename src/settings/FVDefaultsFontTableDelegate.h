#pragma once
// The choice list of a font face: every font family of the machine, each drawn in its own face.
#include <string>
#include <vector>

#include "FVDefaultsPopupTableDelegate.h"

class FVDefaultsFontTableDelegate : public FVDefaultsPopupTableDelegate {
public:
    static constexpr const char* CellIdentifier = "FontTableCell";
    FVDefaultsFontTableDelegate(FVDefaultsTabController* controller, std::string key);
    // The machine's families sorted case-insensitively, read once per process.
    static const std::vector<std::string>& familyNames();

    std::optional<std::string> setting() const override;
    void setSetting(const std::string& value) override;
    std::optional<std::string> settingAtIndexPath(const ui::IndexPath& ip) const override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return familyNames().size(); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::string key_;
};
