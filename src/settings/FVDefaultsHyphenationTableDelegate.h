#pragma once
// The choice list of the hyphenation language: "None", "System Language", then the languages of
// the hyphenation dictionaries found. The setting is the display name; a change loads the
// preview again, since hyphenation changes the text itself.
#include <map>
#include <string>
#include <vector>

#include "FVDefaultsPopupTableDelegate.h"

class FVDefaultsHyphenationTableDelegate : public FVDefaultsPopupTableDelegate {
public:
    static constexpr const char* CellIdentifier = "HyphenationTableCell";
    explicit FVDefaultsHyphenationTableDelegate(FVDefaultsTabController* controller);

    // Display name to stored value, built once per dictionary folder and locale (once per
    // process in practice).
    static const std::map<std::string, std::string>& hyphenationLanguages();
    static std::string hyphenationLanguageName(const std::string& value);
    static std::string defaultLanguageName();
    static std::string noneLanguageName();
    const std::vector<std::string>& rows() const { return rows_; }

    std::optional<std::string> setting() const override;
    void setSetting(const std::string& value) override;
    std::optional<std::string> settingAtIndexPath(const ui::IndexPath& ip) const override;
    bool requiresReload() const override { return true; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return rows_.size(); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::vector<std::string> rows_;
};
