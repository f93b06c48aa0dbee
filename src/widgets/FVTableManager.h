#pragma once
// The base of every list's table model. A list screen hands its table's data source and
// delegate to a manager and swaps managers to change what it shows; the manager tells the
// screen through FVTableManagerDelegate when the screen's Edit, Done, Add and sort controls
// need to be rebuilt from its flags. The answers here are what a manager gives when a
// subclass does not override them. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TableView.h"

class FVTableViewController;
class FVTableManager;
namespace ui {
class ViewController;
}

class FVTableManagerDelegate {
public:
    virtual ~FVTableManagerDelegate() = default;
    // The contents, editable, editing, addable or sortable may have changed.
    virtual void tableManagerStatusDidChange(FVTableManager& manager) = 0;
};

class FVTableManager : public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public std::enable_shared_from_this<FVTableManager> {
public:
    // The screen is not retained; it owns the manager.
    explicit FVTableManager(FVTableViewController* tableViewController);
    ~FVTableManager() override;
    FVTableManager(const FVTableManager&) = delete;
    FVTableManager& operator=(const FVTableManager&) = delete;

    FVTableViewController* tableViewController() const { return tableViewController_; }
    // Not retained.
    FVTableManagerDelegate* delegate() const { return delegate_; }
    // A manager may start or stop work of its own with its delegate.
    virtual void setDelegate(FVTableManagerDelegate* delegate) { delegate_ = delegate; }
    // Shown under the last section only.
    const std::optional<std::string>& footerText() const { return footerText_; }
    void setFooterText(std::optional<std::string> text) { footerText_ = std::move(text); }

    // Makes this manager the screen's table's data source and delegate, rows selectable while
    // editing (the screen's view must be loaded).
    void installInTableView();
    // Hands the table back when it still answers to this manager: the table may outlive it.
    void uninstallFromTableView();

    // The owner's button protocol.
    virtual bool addable() const { return false; }
    virtual void add() {}
    virtual bool editable() const { return false; }
    virtual bool editing() const { return false; }
    virtual void setEditing(bool) {}
    virtual bool sortable() const { return false; }

    // Data source.
    std::size_t numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 0; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return nullptr;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t) override { return {}; }
    std::optional<std::string> tableViewTitleForFooterInSection(ui::TableView& table, std::size_t section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override { return {}; }
    std::size_t tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string&, std::size_t) override {
        return 0;
    }
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    bool tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return false; }

    // Delegate.
    ui::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::TableView&,
                                                                         const ui::IndexPath&) override {
        return ui::TableViewCellEditingStyle::None;
    }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& table, std::size_t section) override;
    std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView& table, std::size_t section) override;
    double tableViewHeightForHeaderInSection(ui::TableView& table, std::size_t section) override;
    double tableViewHeightForFooterInSection(ui::TableView& table, std::size_t section) override;
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&,
                                                                           const ui::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return baseRowHeight(); }

    // 45 points, or 68 with the tablet idiom.
    static double baseRowHeight();
    // A one-line row that is no item of the list: in black and selectable when it acts (an add
    // row), in light grey and inert when it only says there is nothing (a placeholder).
    static void styleOneLineCell(ui::TableViewCell& cell, const std::string& text, bool acts);
    static std::shared_ptr<ui::TableViewCell> oneLineCell(ui::TableView& table, const char* identifier,
                                                          const std::string& text, bool acts);

protected:
    // The screen's table when its view is loaded, else null.
    ui::TableView* loadedTableView() const;
    void tellDelegateStatusDidChange();
    // On the screen's navigation stack; nothing when the screen is not on one.
    void pushScreen(std::shared_ptr<ui::ViewController> screen);
    void popScreen();

private:
    FVTableViewController* tableViewController_;
    FVTableManagerDelegate* delegate_ = nullptr;
    std::optional<std::string> footerText_;
};
