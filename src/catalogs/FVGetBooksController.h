#pragma once
// The Get Books tab's root screen: its own toolbar with the mode control ("Catalog",
// "Shared", "Downloads") and the search, Edit, Done or Add item, and the table of the current
// mode's manager: the primary catalog, the user's book sources with the computers sharing
// books nearby, or the recent downloads. The mode is kept as the tab's sub-tab. Main thread
// only.
#include <memory>

#include "FVModeTableScreen.h"
#include "platform/core/NotificationCenter.h"

class FVCatalog;
class FVCatalogSearchView;

class FVGetBooksController : public FVModeTableScreen {
public:
    enum Mode { CatalogMode = 0, SharedMode = 1, DownloadsMode = 2 };

    FVGetBooksController();
    ~FVGetBooksController() override;

    // The primary catalog, made on first use from the library's primary source.
    std::shared_ptr<FVCatalog> catalog();
    // The catalog when it has been made, without making it.
    const std::shared_ptr<FVCatalog>& currentCatalog() const { return catalog_; }

    // Selects the segment; exactly one modeAction follows. A number that is no mode is Catalog.
    void gotoSubtab(int subtab);
    void updateTableManager() override;
    void updateControls() override;
    void searchAction();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didReceiveMemoryWarning() override;
    // Drops the manager, the controls and the search panel with the view.
    void releaseView();

    const std::shared_ptr<ui::BarButtonItem>& searchControl() const { return searchControl_; }
    FVCatalogSearchView* catalogSearchView() const { return catalogSearchView_.get(); }

    // "Downloads"' footer: where copied book files are picked up, with "~" for the home folder.
    static std::string downloadsFooterText();

private:
    std::shared_ptr<FVCatalog> catalog_;
    std::shared_ptr<ui::BarButtonItem> searchControl_;
    std::shared_ptr<FVCatalogSearchView> catalogSearchView_;
    // A feed learns it can be searched once it has read its search description.
    core::ObserverToken searchableObserver_;
};
