/*
 * Ties a screen to one table and answers as its data source and delegate until something else,
 * such as an FVTableManager, takes those roles. However the table is made, by loadView, by a
 * registered interface or by a subclass, it goes through setTableView, which connects it and makes
 * it the view if there is none yet.
 */
#include "FVTableViewController.h"

#include <set>

#include "FVDeviceAdditions.h"
#include "FVViewControllerAdditions.h"
#include "platform/ui/Interface.h"
#include "platform/ui/Screen.h"

namespace {
constexpr ui::Size kPopoverSize{320, 480};
}

FVTableViewController::~FVTableViewController() {
    // The table may outlive us (a superview holds it): it must not call back into a freed screen.
    if (tableView_) {
        // Only our own registrations are removed; a manager that took over the table keeps its
        // roles.
        if (tableView_->dataSource() == this) tableView_->setDataSource(nullptr);
        if (tableView_->delegate() == this) tableView_->setDelegate(nullptr);
    }
}

void FVTableViewController::setTableView(std::shared_ptr<ui::TableView> table) {
    tableView_ = std::move(table);
    if (!tableView_) return;
    tableView_->setDelegate(this);
    tableView_->setDataSource(this);
    // Once a view is loaded it stays in place, and a table set later has to be added to it by the
    // caller.
    if (!isViewLoaded()) setView(tableView_);
}

void FVTableViewController::loadView() {
    if (tableView_) {
        setView(tableView_);
        return;
    }
    auto table = std::make_shared<ui::TableView>(ui::Screen::mainBounds(), style_);
    table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    setTableView(table);
}

void FVTableViewController::loadTableInterface(const std::string& name, ui::TableViewStyle style) {
    static std::set<std::string> registered;
    // insert reports true only for a new name, so the builder is registered once and keeps the
    // style of that first call. It receives the owner as an argument and so serves every later
    // screen using the name.
    if (registered.insert(name).second)
        ui::registerInterface<FVTableViewController>(name, [style](FVTableViewController& owner) {
            auto table = std::make_shared<ui::TableView>(ui::Screen::mainBounds(), style);
            table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
            owner.setTableView(table);
        });
    // Named with its class to avoid the virtual call: a subclass whose loadView calls this method
    // would otherwise recurse. This fallback uses the constructor's style, not the argument.
    if (!ui::loadInterface(name, *this)) FVTableViewController::loadView();
}

void FVTableViewController::viewWillAppear(bool) {
    if (FVDeviceAdditions::isiPad()) setContentSizeForViewInPopover(kPopoverSize);
    if (tableView_)
        if (auto ip = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*ip, false);
}

bool FVTableViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return FVViewControllerAdditions::shouldAutorotateToInterfaceOrientation(orientation);
}

std::shared_ptr<ui::TableViewCell> FVTableViewController::tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                                         const ui::IndexPath&) {
    // A blank cell for subclasses that report rows but don't override this; the base itself
    // reports none.
    return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
}
