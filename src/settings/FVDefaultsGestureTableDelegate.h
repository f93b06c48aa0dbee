#pragma once
// The choice list of what a gesture does: row 0 nothing ("Ignore"), row 1 its action. The
// setting is the display text; choosing stores the boolean of the gesture's key.
#include <string>

#include "FVDefaultsPopupTableDelegate.h"

class FVDefaultsGestureTableDelegate : public FVDefaultsPopupTableDelegate {
public:
    static constexpr const char* CellIdentifier = "ActionTableCell";
    using StringFor = std::string (*)(bool);
    using ValueFor = bool (*)(const std::string&);
    FVDefaultsGestureTableDelegate(FVDefaultsTabController* controller, std::string key, StringFor stringFor,
                                   ValueFor valueFor)
        : FVDefaultsPopupTableDelegate(controller), key_(std::move(key)), stringFor_(stringFor), valueFor_(valueFor) {}

    std::optional<std::string> setting() const override;
    void setSetting(const std::string& value) override;
    std::optional<std::string> settingAtIndexPath(const ui::IndexPath& ip) const override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 2; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::string key_;
    StringFor stringFor_;
    ValueFor valueFor_;
};
