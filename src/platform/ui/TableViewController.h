/*
 * Gives the required data source methods defaults, so the controller works as an empty table until
 * a subclass overrides them. The subclass supplies rows and cells; selection and editing are
 * passed to the table.
 */
#pragma once
// A screen that is a table, acting as its own data source and delegate.
#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain) : style_(style) {}

    TableView& tableView();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    std::size_t tableViewNumberOfRowsInSection(TableView&, std::size_t) override { return 0; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) override {
        return std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
    }

private:
    TableViewStyle style_;
    // Null until loadView runs, then the same object as the controller's view.
    std::shared_ptr<TableView> table_;
    // On by default: a row still selected when the screen is about to appear gets deselected.
    bool clearsSelection_ = true;
    bool editing_ = false;
};

}  // namespace ui
