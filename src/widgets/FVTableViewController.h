#pragma once
// The base of every table screen: a screen whose table view answers to it as data source and
// delegate. Subclasses either set their own table (setTableView, e.g. in loadView) or get a
// plain one filling the screen. On appearing, the screen asks for the popover size on a tablet
// and deselects the selected row at once.
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class FVTableViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit FVTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain) : style_(style) {}
    ~FVTableViewController() override;

    // The screen's table (made with the view when the subclass did not set one); null before.
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 0; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

protected:
    // Loads the view from the interface file `name`: one table of the style, filling the screen
    // (the file is registered at the first call).
    void loadTableInterface(const std::string& name, ui::TableViewStyle style);
    // Adopts a table: it answers to this screen and becomes the view when none is loaded.
    void setTableView(std::shared_ptr<ui::TableView> table);

private:
    ui::TableViewStyle style_;
    std::shared_ptr<ui::TableView> tableView_;
};
