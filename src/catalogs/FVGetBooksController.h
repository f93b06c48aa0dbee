#pragma once
// The Get Books tab's root screen: its own toolbar with the mode control ("Catalog",
// "Shared", "Downloads") and the search, Edit, Done or Add item, and the table of the current
// mode's manager: the primary catalog, the user's book sources with the computers sharing
// books nearby, or the recent downloads. The mode is kept as the tab's sub-tab. Main thread
// only.
#include <memory>

#include "FVTableManager.h"
#include "FVTableViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"

class FVCatalog;
class FVCatalogSearchView;

class FVGetBooksController : public FVTableViewController, public FVTableManagerDelegate {
public:
    enum Mode { CatalogMode = 0, SharedMode = 1, DownloadsMode = 2 };
    static constexpr double kBarHeight = ui::Toolbar::kHeight;

    FVGetBooksController();
    ~FVGetBooksController() override;

    // The primary catalog, made on first use from the library's primary source.
    std::shared_ptr<FVCatalog> catalog();
    // The catalog when it has been made, without making it.
    const std::shared_ptr<FVCatalog>& currentCatalog() const { return catalog_; }

    // Selects the segment; exactly one modeAction follows. A number that is no mode is Catalog.
    void gotoSubtab(int subtab);
    void modeAction();
    void updateTableManager();
    void updateControls();
    void searchAction();
    void editAction();
    void doneAction();
    void addAction();
    void tableManagerStatusDidChange(FVTableManager& manager) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didReceiveMemoryWarning() override;
    // Drops the manager, the controls and the search panel with the view.
    void releaseView();

    // The selected mode; Catalog for none.
    int mode() const;
    FVTableManager* tableManager() const { return tableManager_.get(); }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::SegmentedControl>& modeControl() const { return modeControl_; }
    const std::shared_ptr<ui::BarButtonItem>& searchControl() const { return searchControl_; }
    const std::shared_ptr<ui::BarButtonItem>& editControl() const { return editControl_; }
    const std::shared_ptr<ui::BarButtonItem>& doneControl() const { return doneControl_; }
    const std::shared_ptr<ui::BarButtonItem>& addControl() const { return addControl_; }
    const std::shared_ptr<ui::BarButtonItem>& spaceControl() const { return spaceControl_; }
    FVCatalogSearchView* catalogSearchView() const { return catalogSearchView_.get(); }

    // "Downloads"' footer: where copied book files are picked up, with "~" for the home folder.
    static std::string downloadsFooterText();

private:
    std::shared_ptr<FVCatalog> catalog_;
    std::shared_ptr<FVTableManager> tableManager_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::SegmentedControl> modeControl_;
    std::shared_ptr<ui::BarButtonItem> modeItem_;
    std::shared_ptr<ui::BarButtonItem> searchControl_;
    std::shared_ptr<ui::BarButtonItem> editControl_;
    std::shared_ptr<ui::BarButtonItem> doneControl_;
    std::shared_ptr<ui::BarButtonItem> addControl_;
    std::shared_ptr<ui::BarButtonItem> spaceControl_;
    std::shared_ptr<FVCatalogSearchView> catalogSearchView_;
    // A feed learns it can be searched once it has read its search description.
    core::ObserverToken searchableObserver_;
};
