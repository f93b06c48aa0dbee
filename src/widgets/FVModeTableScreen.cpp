/*
 * Runs a table screen whose rows come from one of several table managers, chosen with a segmented
 * control. A change of segment goes to modeAction, which lets the subclass swap managers, normally
 * through replaceTableManager, and refresh its controls. The Edit, Done and Add actions are passed
 * on to the current manager, whose status changes come back to updateControls. loadModeView must
 * run before setUpToolbar, which uses the controls it makes.
 */
#include "FVModeTableScreen.h"

#include "FVSegmentedControlAdditions.h"
#include "FVViewControllerAdditions.h"
#include "FolivoAppState.h"

int FVModeTableScreen::mode() const {
    const int selected = modeControl_ ? modeControl_->selectedSegmentIndex() : ui::SegmentedControl::NoSegment;
    // An index outside the segments counts as the first mode: with three segments, 2 stays 2 while
    // 3 gives 0.
    return selected >= 0 && selected < static_cast<int>(modeControl_->numberOfSegments()) ? selected : 0;
}

FVToolbarScreen::Parts FVModeTableScreen::loadModeView(const std::vector<std::string>& modeTitles) {
    auto parts = FVToolbarScreen::makeView();
    setView(parts.root);
    setTableView(parts.table);
    toolbar_ = parts.toolbar;

    modeControl_ = std::make_shared<ui::SegmentedControl>(modeTitles);
    modeControl_->setFrame(
        {0, 0, FVSegmentedControlAdditions::maximumWidthInToolbarWithEditButton(), kBarHeight - 14.0});
    modeItem_ = ui::BarButtonItem::withCustomView(modeControl_);

    // Binds a member function to this screen. The resulting actions refer to the screen, so
    // releaseModeView removes them before it lets the controls go.
    auto action = [this](void (FVModeTableScreen::*method)()) { return FVToolbarScreen::action(*this, method); };
    editControl_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Edit, action(&FVModeTableScreen::editAction));
    doneControl_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, action(&FVModeTableScreen::doneAction));
    addControl_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, action(&FVModeTableScreen::addAction));
    spaceControl_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace);
    modeControl_->addAction(action(&FVModeTableScreen::modeAction), ui::ControlEventValueChanged);
    return parts;
}

void FVModeTableScreen::setUpToolbar() {
    tableView()->setAllowsSelectionDuringEditing(true);
    FVSegmentedControlAdditions::resizeAndTitleSegmentsForControlWidth(*modeControl_);
    toolbar_->setItems({ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), modeItem_,
                        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), spaceControl_});
}

void FVModeTableScreen::releaseModeView() {
    if (auto table = tableView()) {
        // The table may outlive the manager, so its pointers are cleared before the manager goes.
        // They are compared first, so that a source or delegate set by someone else is left alone.
        if (table->dataSource() == tableManager_.get()) table->setDataSource(nullptr);
        if (table->delegate() == tableManager_.get()) table->setDelegate(nullptr);
    }
    if (tableManager_) tableManager_->setDelegate(nullptr);
    tableManager_.reset();
    if (modeControl_) modeControl_->removeAllActions();
    // Walks over the addresses of the members, as any of them may be null. The items are shared,
    // and one still held elsewhere must not call this screen.
    for (auto* item : {&editControl_, &doneControl_, &addControl_})
        if (*item) (*item)->setAction({});
    modeItem_.reset();
    editControl_.reset();
    doneControl_.reset();
    addControl_.reset();
    spaceControl_.reset();
    modeControl_.reset();
    toolbar_.reset();
}

void FVModeTableScreen::modeAction() {
    if (!modeControl_) return;
    if (tableManager_) tableManager_->setEditing(false);
    const int m = mode();
    navigationItem().setTitle(modeControl_->titleForSegmentAtIndex(static_cast<std::size_t>(m)));
    updateTableManager();
    updateControls();
    FolivoAppState::sharedState().setSelectedSubtab(m, FVViewControllerAdditions::tabIndex(*this));
}

void FVModeTableScreen::replaceTableManager(const std::function<std::shared_ptr<FVTableManager>()>& makeManager) {
    auto table = tableView();
    // Without a table nothing is swapped and the old manager stays in place.
    if (!table) return;
    // The old manager is moved aside, not destroyed: the table's data source still points at it
    // until the new one is set.
    auto old = std::move(tableManager_);
    if (old) old->setDelegate(nullptr);
    table->setDelegate(nullptr);
    // tableManager_ is null while the maker runs. The maker must not return null, as its result is
    // used at once.
    tableManager_ = makeManager();
    tableManager_->setDelegate(this);
    table->setDelegate(tableManager_.get());
    // Setting the data source reloads the table (a table without one would reload empty first).
    table->setDataSource(tableManager_.get());
    old.reset();
    table->setContentOffsetY(0);
}

std::shared_ptr<ui::BarButtonItem> FVModeTableScreen::editingItem() const {
    // The order matters: a manager that is both editable and addable shows Edit, and Add appears
    // only when editing is not possible.
    if (!tableManager_) return spaceControl_;
    if (tableManager_->editing()) return doneControl_;
    if (tableManager_->editable()) return editControl_;
    if (tableManager_->addable()) return addControl_;
    return spaceControl_;
}

void FVModeTableScreen::editAction() {
    if (tableManager_) tableManager_->setEditing(true);
}

void FVModeTableScreen::doneAction() {
    if (tableManager_) tableManager_->setEditing(false);
}

void FVModeTableScreen::addAction() {
    if (tableManager_) tableManager_->add();
}

void FVModeTableScreen::tableManagerStatusDidChange(FVTableManager&) { updateControls(); }
