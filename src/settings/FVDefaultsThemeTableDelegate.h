#pragma once
// The choice list of the theme: the day or night themes of the bundle, and "Custom" first when
// the working copy matches none. Choosing a theme copies its settings into the working copy.
#include <string>
#include <vector>

#include "FVDefaultsPopupTableDelegate.h"
#include "platform/core/Value.h"

class FVDefaultsThemeTableDelegate : public FVDefaultsPopupTableDelegate {
public:
    static constexpr const char* CellIdentifier = "ThemeTableCell";
    explicit FVDefaultsThemeTableDelegate(FVDefaultsTabController* controller);

    // Theme name to settings (tablet keys substituted), read once per theme file: once per
    // process, since the bundle does not change while the program runs.
    static const core::Dictionary& themes();
    static const core::Dictionary& inverseThemes();
    static std::string customThemeName();
    // The first theme (case-insensitive name order) whose every setting the copy holds alike.
    static std::string themeNameForDefaults(const FVDefaultsController& controller);
    // How a value is compared: booleans as "YES"/"NO", numbers as the shortest text of their
    // float, strings as they stand; by the key's type in the store when it has one.
    static std::string textForm(const std::string& key, const core::Value& value);

    const std::vector<std::string>& themeNames() const { return themeNames_; }
    std::optional<std::string> setting() const override;
    void setSetting(const std::string& value) override;
    std::optional<std::string> settingAtIndexPath(const ui::IndexPath& ip) const override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return themeNames_.size(); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 50.0; }

private:
    std::vector<std::string> themeNames_;
    core::Dictionary themes_;
};
