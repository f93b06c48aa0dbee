#pragma once
// A choice list of the settings screen: the rows of one setting's possible values, the chosen one
// checked. Each list works on one string, its setting: the stored value itself or a display text
// that the list maps to and from the stored value.
#include <memory>
#include <optional>
#include <string>

#include "FVBaseTableViewCell.h"
#include "platform/ui/TableView.h"

class FVDefaultsController;
class FVDefaultsTabController;

class FVDefaultsPopupTableDelegate : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit FVDefaultsPopupTableDelegate(FVDefaultsTabController* controller) : controller_(controller) {}
    FVDefaultsTabController* controller() const { return controller_; }
    FVDefaultsController& defaults() const;

    virtual std::optional<std::string> setting() const { return std::nullopt; }
    virtual void setSetting(const std::string&) {}
    virtual std::optional<std::string> settingAtIndexPath(const ui::IndexPath&) const { return std::nullopt; }
    virtual bool requiresReload() const { return false; }
    // A checkmark on the row whose setting is the list's setting, none elsewhere.
    void setAccessoryTypeForTableViewCell(ui::TableViewCell& cell, const ui::IndexPath& ip) const;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 0; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return nullptr;
    }
    // A tap on another row than the chosen one chooses it; a tap on the chosen row does nothing.
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

protected:
    // A reused list cell or a new one: the program's cell without selection highlight.
    static std::shared_ptr<FVBaseTableViewCell> listCell(ui::TableView& table, const std::string& identifier);

private:
    FVDefaultsTabController* controller_;
};
