#pragma once
// The choice list of a colour setting: 140 named colours in eight groups, and for the background
// the texture pictures of the bundle first. The setting is the stored value ("#RRGGBB" or a
// texture's file name).
#include <string>
#include <vector>

#include "FVDefaultsPopupTableDelegate.h"

class FVColorSwatchView;

class FVDefaultsColorTableDelegate : public FVDefaultsPopupTableDelegate {
public:
    static constexpr const char* CellIdentifier = "ColorTableCell";
    static constexpr double kSwatchWidth = 44.0;
    static constexpr double kSwatchHeight = 34.0;

    FVDefaultsColorTableDelegate(FVDefaultsTabController* controller, std::string key, bool includeTextures);

    // Splits "value,name,value,name..." into its values and names.
    static void getColors(std::vector<std::string>& colors, std::vector<std::string>& names, const std::string& map);
    // The bundle's "texture-*" pictures in file-name order: values (file names) and names ("Old Parchment").
    static void getTextures(std::vector<std::string>& colors, std::vector<std::string>& names);

    const std::string& key() const { return key_; }
    const std::vector<std::string>& sections() const { return sections_; }
    const std::vector<std::vector<std::string>>& colors() const { return colors_; }
    const std::vector<std::vector<std::string>>& names() const { return names_; }

    std::optional<std::string> setting() const override;
    void setSetting(const std::string& value) override;
    std::optional<std::string> settingAtIndexPath(const ui::IndexPath& ip) const override;

    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return sections_.size(); }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::string key_;
    std::vector<std::string> sections_;
    std::vector<std::vector<std::string>> colors_;
    std::vector<std::vector<std::string>> names_;
};

namespace FVDefaultsColorSwatch {
// Shows a colour setting on a swatch: its colour, its texture, or white when it names neither.
void apply(ui::View& swatch, const std::string& value);
// A control view for a settings cell holding a 44 x 34 swatch at its right end.
std::shared_ptr<ui::View> makeHolder();
// The swatch view of such a holder, or null.
FVColorSwatchView* swatchIn(ui::View* holder);
}  // namespace FVDefaultsColorSwatch
