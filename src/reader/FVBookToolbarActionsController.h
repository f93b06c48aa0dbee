#pragma once
// The "More" list of the reader: a row for every command that is not on the toolbar, and
// at the bottom a tab bar with the toolbar's commands and "More". Choosing a row or a tab
// closes the list with that command ("More" closes it with none). "Edit" arranges the
// toolbar: the tab bar offers all 13 commands, and when arranging ends its order (all but
// "More") becomes the new "bookToolbarItems". Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "FVTableViewController.h"
#include "platform/ui/TabBar.h"

class FVBookToolbar;

class FVBookToolbarActionsController : public FVTableViewController {
public:
    static constexpr const char* CellIdentifier = "ActionTableCell";
    using DismissAction = std::function<void(FVBookToolbarActionsController&)>;

    explicit FVBookToolbarActionsController(std::shared_ptr<FVBookToolbar> bookToolbar);
    ~FVBookToolbarActionsController() override;

    // Performed with the list when a command was chosen.
    void setDismissTarget(DismissAction action) { dismissAction_ = std::move(action); }
    void dismissAction();
    // The command chosen; 0 for none.
    int selectedBookToolbarItem() const { return selected_; }

    const std::shared_ptr<FVBookToolbar>& bookToolbar() const { return bookToolbar_; }
    // The toolbar's commands, in toolbar order.
    const std::vector<int>& toolbarItemNumbers() const { return toolbarItemNumbers_; }
    // The command of row r: the (r + 1)-th command that is not on the toolbar.
    int bookToolbarItemForRow(std::size_t row) const;
    // The tab for a command (the one the bar already shows, else a new one).
    std::shared_ptr<ui::TabBarItem> tabBarItemForBookToolbarItem(int item);
    const std::shared_ptr<ui::TabBar>& tabBar() const { return tabBar_; }

    // Starts or ends arranging the toolbar.
    void editAction();
    bool isCustomizing() const { return tabBar_ && tabBar_->isCustomizing(); }
    void updateNavigationBarForCustomizing(bool customizing);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    // The tab bar's delegate calls.
    void tabBarDidSelectItem(ui::TabBar& tabBar, const ui::TabBarItem& item);
    void tabBarDidEndCustomizingItems(ui::TabBar& tabBar, const std::vector<std::shared_ptr<ui::TabBarItem>>& items,
                                      bool changed);

private:
    std::shared_ptr<FVBookToolbar> bookToolbar_;
    std::vector<int> toolbarItemNumbers_;
    int orientation_ = -1;
    int selected_ = 0;
    DismissAction dismissAction_;
    std::shared_ptr<ui::TabBar> tabBar_;
    std::shared_ptr<ui::BarButtonItem> cancelControl_;
    std::shared_ptr<ui::TableView> table_;
};
