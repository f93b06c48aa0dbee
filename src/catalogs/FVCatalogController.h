#pragma once
// The screen of one feed: its list (an FVCatalogTableManager), the search item that opens the
// feed's search panel, and the download item that queues every listed book at once (asking
// first when there are more than five). It needs a navigation controller. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "FVCatalogTableManager.h"
#include "FVTableViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"

class FVCatalog;
class FVCatalogEntry;
class FVCatalogSearchView;

class FVCatalogController : public FVTableViewController,
                            public FVTableManagerDelegate,
                            public ui::ActionSheetDelegate {
public:
    static constexpr const char* InterfaceName = "FVCatalogController";
    // Above this many downloadable books, "download all" asks first.
    static constexpr std::size_t kQuietBulkDownloadCount = 5;

    // Titled with the feed's title; the feed loads when the list is first shown.
    explicit FVCatalogController(std::shared_ptr<FVCatalog> catalog);
    ~FVCatalogController() override;

    FVCatalogTableManager& catalogTableManager() const { return *catalogTableManager_; }
    bool searchResults() const { return searchResults_; }
    // Closes open popovers; a results screen is titled "Search Results" and shows "No Matches" when empty.
    void setSearchResults(bool searchResults);
    const std::string& emptyPlaceholder() const { return catalogTableManager_->emptyPlaceholder(); }
    void setEmptyPlaceholder(std::string text) { catalogTableManager_->setEmptyPlaceholder(std::move(text)); }

    void searchAction();
    void downloadAction();
    void downloadAll();
    // The listed books that can be downloaded now, in feed order (empty when none).
    std::vector<std::shared_ptr<FVCatalogEntry>> downloadableEntries() const;
    // The right item: none during a bulk download, else download, else search, else none.
    void updateControls();

    const std::shared_ptr<ui::BarButtonItem>& searchItem() const { return searchItem_; }
    const std::shared_ptr<ui::BarButtonItem>& downloadItem() const { return downloadItem_; }
    FVCatalogSearchView* searchView() const { return searchView_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void tableManagerStatusDidChange(FVTableManager& manager) override;

private:
    friend void buildCatalogInterface(FVCatalogController&);

    bool hasDownloadableEntry() const;
    static bool isDownloadable(const std::shared_ptr<FVCatalogEntry>& entry);
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

    std::shared_ptr<FVCatalogTableManager> catalogTableManager_;
    bool searchResults_ = false;
    bool bulkDownload_ = false;
    std::shared_ptr<ui::BarButtonItem> searchItem_;
    std::shared_ptr<ui::BarButtonItem> downloadItem_;
    std::shared_ptr<FVCatalogSearchView> searchView_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    core::ObserverToken searchableObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
