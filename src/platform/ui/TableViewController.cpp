/*
 * Creates the table at main screen size with this controller as its delegate and data source, and
 * passes editing changes on to it.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/Screen.h"

namespace ui {

TableView& TableViewController::tableView() {
    // Called for its side effect: loadView sets table_, which is null before that and must not be
    // dereferenced.
    view();
    return *table_;
}

void TableViewController::loadView() {
    table_ = std::make_shared<TableView>(Screen::mainBounds(), style_);
    table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    table_->setDelegate(this);
    table_->setDataSource(this);
    setView(table_);
}

void TableViewController::viewWillAppear(bool animated) {
    if (clearsSelection_ && table_)
        if (auto ip = table_->indexPathForSelectedRow()) table_->deselectRowAtIndexPath(*ip, animated);
}

void TableViewController::setEditing(bool editing, bool animated) {
    editing_ = editing;
    if (table_) table_->setEditing(editing, animated);
}

}  // namespace ui
