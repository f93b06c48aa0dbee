#pragma once
// A tab's root screen with a toolbar of its own (the Library and Get Books tabs): a mode control
// that chooses which table manager fills the table, the Edit, Done or Add item last on the
// toolbar, and the mode kept as the tab's sub-tab. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FVTableManager.h"
#include "FVTableViewController.h"
#include "FVToolbarScreen.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"

class FVModeTableScreen : public FVTableViewController, public FVTableManagerDelegate {
public:
    static constexpr double kBarHeight = ui::Toolbar::kHeight;

    // Ends the old manager's editing, titles the screen after the mode, puts the mode's manager
    // in (updateTableManager), updates the controls and stores the mode for the tab.
    void modeAction();
    virtual void updateTableManager() = 0;
    virtual void updateControls() = 0;
    void editAction();
    void doneAction();
    void addAction();
    void tableManagerStatusDidChange(FVTableManager& manager) override;

    // The selected mode; the first for none.
    int mode() const;
    FVTableManager* tableManager() const { return tableManager_.get(); }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::SegmentedControl>& modeControl() const { return modeControl_; }
    const std::shared_ptr<ui::BarButtonItem>& editControl() const { return editControl_; }
    const std::shared_ptr<ui::BarButtonItem>& doneControl() const { return doneControl_; }
    const std::shared_ptr<ui::BarButtonItem>& addControl() const { return addControl_; }
    const std::shared_ptr<ui::BarButtonItem>& spaceControl() const { return spaceControl_; }

protected:
    // The screen's view (a table under the toolbar) with the mode control of these titles and
    // the Edit, Done, Add and space items; loadView starts with it.
    FVToolbarScreen::Parts loadModeView(const std::vector<std::string>& modeTitles);
    // For viewDidLoad: the table selects rows while editing; the toolbar holds the mode control
    // in the middle and a space last.
    void setUpToolbar();
    // The old manager answers nobody from now on, so that the new one is made with the table to
    // itself; it goes, with its observers, once the table (reloaded) answers to the new one.
    // The list starts at the top.
    void replaceTableManager(const std::function<std::shared_ptr<FVTableManager>()>& makeManager);
    // Done while editing, else Edit, Add or the space, as the manager allows.
    std::shared_ptr<ui::BarButtonItem> editingItem() const;
    // Drops the manager and the controls with the view.
    void releaseModeView();

    std::shared_ptr<FVTableManager> tableManager_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::SegmentedControl> modeControl_;
    std::shared_ptr<ui::BarButtonItem> modeItem_;
    std::shared_ptr<ui::BarButtonItem> editControl_;
    std::shared_ptr<ui::BarButtonItem> doneControl_;
    std::shared_ptr<ui::BarButtonItem> addControl_;
    std::shared_ptr<ui::BarButtonItem> spaceControl_;
};
