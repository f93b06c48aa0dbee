/*
 * Supplies the shared behaviour of list managers: taking over a screen's table, giving it back,
 * and answering its questions about headers, footers and row heights. A manager reaches the table
 * and the navigation stack through a plain pointer to its screen, so the screen must outlive its
 * use. The header and footer answers depend on each other: view and height both ask the virtual
 * title methods first, so a subclass that supplies a title changes all of them together.
 */
#include "FVTableManager.h"

#include <cmath>

#include "FVBaseTableViewCell.h"
#include "FVDeviceAdditions.h"
#include "FVTableViewController.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"

FVTableManager::FVTableManager(FVTableViewController* tableViewController)
    : tableViewController_(tableViewController) {}

FVTableManager::~FVTableManager() = default;

// Replaces whatever delegate and data source the table had, such as the screen itself. Does
// nothing before the view is loaded, so call it again once it is.
void FVTableManager::installInTableView() {
    ui::TableView* table = loadedTableView();
    if (!table) return;
    table->setAllowsSelectionDuringEditing(true);
    table->setDelegate(this);
    table->setDataSource(this);
}

// This class's destructor does not do this, so it has to be called before the manager is let go.
void FVTableManager::uninstallFromTableView() {
    if (!tableViewController_) return;
    const auto& table = tableViewController_->tableView();
    if (!table) return;
    // Each role is cleared only if still ours; another manager may have been installed meanwhile
    // and must keep the table.
    if (table->dataSource() == this) table->setDataSource(nullptr);
    if (table->delegate() == this) table->setDelegate(nullptr);
}

// The tablet value 67.5 rounds up to 68.
double FVTableManager::baseRowHeight() { return std::round(FVDeviceAdditions::isiPad() ? 67.5 : 45.0); }

void FVTableManager::styleOneLineCell(ui::TableViewCell& cell, const std::string& text, bool acts) {
    cell.textLabel()->setText(text);
    cell.textLabel()->setTextColor(acts ? gfx::Color::black() : gfx::Color::white(0.67));
    cell.setSelectionStyle(acts ? ui::TableViewCellSelectionStyle::Blue : ui::TableViewCellSelectionStyle::None);
}

// A recycled cell may still carry another row's text and look, so the styling runs on reused and
// new cells alike.
std::shared_ptr<ui::TableViewCell> FVTableManager::oneLineCell(ui::TableView& table, const char* identifier,
                                                               const std::string& text, bool acts) {
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, identifier);
    styleOneLineCell(*cell, text, acts);
    return cell;
}

ui::TableView* FVTableManager::loadedTableView() const {
    // Checks that the view is loaded before asking for the table, so a table set aside without a
    // loaded view does not count.
    if (!tableViewController_ || !tableViewController_->isViewLoaded()) return nullptr;
    return tableViewController_->tableView().get();
}

void FVTableManager::tellDelegateStatusDidChange() {
    if (delegate_) delegate_->tableManagerStatusDidChange(*this);
}

void FVTableManager::pushScreen(std::shared_ptr<ui::ViewController> screen) {
    if (auto* nav = tableViewController_ ? tableViewController_->navigationController() : nullptr)
        nav->pushViewController(std::move(screen), true);
}

void FVTableManager::popScreen() {
    if (auto* nav = tableViewController_ ? tableViewController_->navigationController() : nullptr)
        nav->popViewControllerAnimated(true);
}

std::optional<std::string> FVTableManager::tableViewTitleForFooterInSection(ui::TableView& table, std::size_t section) {
    const std::size_t sections = numberOfSectionsInTableView(table);
    // The test for zero comes first because the count is unsigned and 0 - 1 would wrap to a huge
    // index.
    if (sections > 0 && section == sections - 1) return footerText_;
    return std::nullopt;
}

// A grouped table draws a gap of its own for a missing title; an empty view of no size keeps
// that gap down to the height answered below.
std::shared_ptr<ui::View> FVTableManager::tableViewViewForHeaderInSection(ui::TableView& table, std::size_t section) {
    // The title is asked through the virtual method, so a subclass's header counts. A null answer
    // means no custom view, as for titled sections and plain tables.
    if (table.style() == ui::TableViewStyle::Grouped && !tableViewTitleForHeaderInSection(table, section))
        return std::make_shared<ui::View>(ui::Rect{});
    return nullptr;
}

// As for headers. With a footer text set, only the last section has a title, so the earlier ones
// get the empty view.
std::shared_ptr<ui::View> FVTableManager::tableViewViewForFooterInSection(ui::TableView& table, std::size_t section) {
    if (table.style() == ui::TableViewStyle::Grouped && !tableViewTitleForFooterInSection(table, section))
        return std::make_shared<ui::View>(ui::Rect{});
    return nullptr;
}

// Gives -1, no height of its own, for plain tables and titled sections. Untitled grouped headers
// get 1, the last one 6: three such sections answer 1, 1 and 6.
double FVTableManager::tableViewHeightForHeaderInSection(ui::TableView& table, std::size_t section) {
    if (table.style() != ui::TableViewStyle::Grouped || tableViewTitleForHeaderInSection(table, section)) return -1.0;
    const std::size_t sections = numberOfSectionsInTableView(table);
    return sections > 0 && section == sections - 1 ? 6.0 : 1.0;
}

// Follows the header rule, but without a larger gap for the last section.
double FVTableManager::tableViewHeightForFooterInSection(ui::TableView& table, std::size_t section) {
    if (table.style() != ui::TableViewStyle::Grouped || tableViewTitleForFooterInSection(table, section)) return -1.0;
    return 1.0;
}

std::string FVTableManager::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&,
                                                                                       const ui::IndexPath&) {
    return core::L("Delete");
}
