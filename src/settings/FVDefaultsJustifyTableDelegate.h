/*
 * Offers four fixed rows and inherits the constructor and tap handling, so the class holds only
 * the mapping between rows, display texts and the stored "textAlignment" value.
 */
#pragma once
// The choice list of the text alignment; the setting is the display text.
#include "FVDefaultsPopupTableDelegate.h"

class FVDefaultsJustifyTableDelegate : public FVDefaultsPopupTableDelegate {
public:
    static constexpr const char* CellIdentifier = "JustifyTableCell";
    using FVDefaultsPopupTableDelegate::FVDefaultsPopupTableDelegate;

    std::optional<std::string> setting() const override;
    void setSetting(const std::string& value) override;
    std::optional<std::string> settingAtIndexPath(const ui::IndexPath& ip) const override;
    // Must equal the number of stored values listed in the implementation.
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 4; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
};
