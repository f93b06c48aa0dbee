/*
 * Shows the commands left off the toolbar as table rows and those on it as tabs, and lets the user
 * rearrange the toolbar. Everything is derived from toolbarItemNumbers_, a copy of the setting
 * taken at construction and replaced when arranging ends with a change. A choice is first stored
 * in selected_ and then reported through dismissAction, so the owner can read it inside the
 * callback. loadView creates the table and tab bar, and viewDidLoad fills the bar and connects its
 * handlers.
 */
#include "FVBookToolbarActionsController.h"

#include <algorithm>

#include "FVBaseTableViewCell.h"
#include "FVBookToolbar.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

FVBookToolbarActionsController::FVBookToolbarActionsController(std::shared_ptr<FVBookToolbar> bookToolbar)
    : bookToolbar_(std::move(bookToolbar)), toolbarItemNumbers_(FVBookToolbar::bookToolbarItems()) {
    setTitle(core::L("Actions"));
}

// The bar's handlers capture a raw this, and the bar is shared, so it may outlive the list; they
// are cleared here to keep a late call from reaching a destroyed object.
FVBookToolbarActionsController::~FVBookToolbarActionsController() {
    if (tabBar_) {
        tabBar_->setPressHandler(nullptr);
        tabBar_->setDidEndCustomizingHandler(nullptr);
    }
}

void FVBookToolbarActionsController::dismissAction() {
    // Copied: the owner usually releases this list from within.
    if (auto action = dismissAction_) action(*this);
}

// Starts from row + 1 and steps over each toolbar command at or below the running number. With 5
// and 2 on the toolbar, row 3 starts at 4, passes 2 to become 5, then passes 5 to become 6.
int FVBookToolbarActionsController::bookToolbarItemForRow(std::size_t row) const {
    std::vector<int> onToolbar = toolbarItemNumbers_;
    // The skipping works only in ascending order: taken as 5, 2, row 3 would stop at 5, which is
    // already on the toolbar.
    std::sort(onToolbar.begin(), onToolbar.end());
    int item = static_cast<int>(row) + 1;
    for (int number : onToolbar)
        if (number <= item) ++item;
    return item;
}

std::shared_ptr<ui::TabBarItem> FVBookToolbarActionsController::tabBarItemForBookToolbarItem(int item) {
    if (tabBar_)
        for (const auto& tab : tabBar_->items())
            if (tab && tab->tag() == item) return tab;
    auto tab = std::make_shared<ui::TabBarItem>();
    tab->setTitle(FVBookToolbar::labelForBookToolbarItem(item).value_or(""));
    tab->setImage(FVBookToolbar::imageForBookToolbarItem(item));
    tab->setTag(item);
    return tab;
}

void FVBookToolbarActionsController::loadView() {
    const ui::Rect bounds = ui::Screen::mainBounds();
    auto view = std::make_shared<ui::View>(bounds);
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->setBackgroundColor(gfx::Color::white());
    setView(view);

    const double barTop = bounds.height() - ui::TabBar::kHeight;
    table_ = std::make_shared<ui::TableView>(ui::Rect{0, 0, bounds.width(), barTop});
    table_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->addSubview(table_);
    setTableView(table_);

    tabBar_ = std::make_shared<ui::TabBar>(ui::Rect{0, barTop, bounds.width(), ui::TabBar::kHeight});
    tabBar_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
    view->addSubview(tabBar_);
}

void FVBookToolbarActionsController::viewDidLoad() {
    std::vector<std::shared_ptr<ui::TabBarItem>> tabs;
    for (int item : toolbarItemNumbers_) tabs.push_back(tabBarItemForBookToolbarItem(item));
    // "More" goes last, and tabBarDidEndCustomizingItems depends on that when it leaves out the
    // final tab.
    tabs.push_back(tabBarItemForBookToolbarItem(FVBookToolbarItemMore));
    tabBar_->setItems(tabs);
    tabBar_->setSelectedIndex(tabs.size() - 1);
    // Captured as a raw pointer, since a shared one held by the bar's own handler would keep the
    // bar alive for good.
    ui::TabBar* bar = tabBar_.get();
    tabBar_->setPressHandler([this, bar](std::size_t index) {
        if (index < bar->items().size() && bar->items()[index]) tabBarDidSelectItem(*bar, *bar->items()[index]);
    });
    tabBar_->setDidEndCustomizingHandler(
        [this, bar](const std::vector<std::shared_ptr<ui::TabBarItem>>& items, bool changed) {
            tabBarDidEndCustomizingItems(*bar, items, changed);
        });
    updateNavigationBarForCustomizing(false);
}

void FVBookToolbarActionsController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
    // Only the first appearance sets the orientation; coming back later keeps it.
    if (orientation_ == -1) orientation_ = interfaceOrientation();
}

bool FVBookToolbarActionsController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    // While it is shown it keeps the orientation it came up in, as the reader below does.
    if (orientation_ != -1) return orientation == orientation_;
    return FVTableViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

std::size_t FVBookToolbarActionsController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) {
    // The subtraction is unsigned and cannot wrap, because the sanitized list holds at most 13
    // different commands. With all 13 on the toolbar the table has no rows.
    return static_cast<std::size_t>(FVBookToolbar::CommandCount) - toolbarItemNumbers_.size();
}

std::shared_ptr<ui::TableViewCell> FVBookToolbarActionsController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell) cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, CellIdentifier);
    const int item = bookToolbarItemForRow(ip.row);
    if (auto* image = cell->imageView()) image->setImage(FVBookToolbar::imageForBookToolbarItem(item));
    if (auto* label = cell->textLabel()) label->setText(FVBookToolbar::labelForBookToolbarItem(item).value_or(""));
    return cell;
}

void FVBookToolbarActionsController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // While the toolbar is being arranged, a row press must not close the list.
    if (isCustomizing()) return;
    selected_ = bookToolbarItemForRow(ip.row);
    dismissAction();
}

void FVBookToolbarActionsController::tabBarDidSelectItem(ui::TabBar&, const ui::TabBarItem& item) {
    // "More" is reported as 0, meaning no command, and so cancels the list.
    selected_ = item.tag() == FVBookToolbarItemMore ? 0 : item.tag();
    dismissAction();
}

// Serves both the Edit and the Done button. Ending only asks the bar to finish; the new order is
// stored in the bar's end-of-customizing handler.
void FVBookToolbarActionsController::editAction() {
    if (!tabBar_) return;
    if (!tabBar_->isCustomizing()) {
        std::vector<std::shared_ptr<ui::TabBarItem>> all;
        for (int item = 1; item <= FVBookToolbar::CommandCount; ++item)
            all.push_back(tabBarItemForBookToolbarItem(item));
        tabBar_->beginCustomizingItems(all);
        updateNavigationBarForCustomizing(true);
    } else {
        tabBar_->endCustomizingAnimated(true);
    }
}

void FVBookToolbarActionsController::tabBarDidEndCustomizingItems(
    ui::TabBar&, const std::vector<std::shared_ptr<ui::TabBarItem>>& items, bool changed) {
    if (changed) {
        std::vector<int> order;
        // Leaves out the last tab, "More": tabs 5, 2, 100 give the order 5, 2. Writing i + 1 <
        // size also keeps an empty list from wrapping round, as size - 1 would.
        for (std::size_t i = 0; i + 1 < items.size(); ++i)
            if (items[i]) order.push_back(items[i]->tag());
        toolbarItemNumbers_ = FVBookToolbar::sanitizedBookToolbarItems([&] {
            core::Array array;
            for (int item : order) array.emplace_back(item);
            return array;
        }());
        // toolbarItemNumbers_ is already updated here, which the reload below needs because row
        // count and row commands are computed from it.
        FVBookToolbar::setBookToolbarItems(toolbarItemNumbers_);
        if (table_) table_->reloadData();
    }
    updateNavigationBarForCustomizing(false);
}

void FVBookToolbarActionsController::updateNavigationBarForCustomizing(bool customizing) {
    ui::NavigationItem& nav = navigationItem();
    if (customizing) {
        // The left button is set aside while arranging and put back afterwards. Entering this
        // branch twice in a row would overwrite it with null, so editAction comes here only when
        // the bar is not yet customizing.
        cancelControl_ = nav.leftBarButtonItem();
        nav.setLeftBarButtonItem(nullptr, true);
        nav.setHidesBackButton(true, true);
        nav.setTitle(core::L("Configure"));
        nav.setRightBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [this] { editAction(); }), true);
    } else {
        // The first call, from viewDidLoad, has nothing saved, so a left button the owner has set
        // stays in place.
        if (cancelControl_) nav.setLeftBarButtonItem(cancelControl_, true);
        cancelControl_.reset();
        nav.setHidesBackButton(false, true);
        nav.setTitle(core::L("Actions"));
        nav.setRightBarButtonItem(
            ui::BarButtonItem::withTitle(core::L("Edit"), ui::BarButtonItemStyle::Bordered, [this] { editAction(); }),
            true);
    }
}
