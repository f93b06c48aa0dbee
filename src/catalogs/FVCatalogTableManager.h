#pragma once
// The table model of one feed: it starts the feed's load the first time the table asks,
// lists the entries in sections by their category (consecutive runs, as the feed orders
// them), adds a "Load More Results..." row while the feed has a next page, fetches entry
// thumbnails for the rows that are shown, keeps each row's accessory in step with its
// entry's download, and turns a click on a row into what the row offers. It also opens the
// results of the search panel. Texts from the feed are shown as plain text and fill the
// sheets and alerts as values, never as formats. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FVCatalogSearchView.h"
#include "FVTableManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertViewDelegate.h"

class FVCatalog;
class FVCatalogEntity;
class FVCatalogEntry;
class FVCatalogEntryHelper;
class FVDataDownloadManager;

class FVCatalogTableManager : public FVTableManager,
                              public FVCatalogSearchViewDelegate,
                              public ui::ActionSheetDelegate,
                              public ui::AlertViewDelegate {
public:
    static constexpr const char* CatalogCellIdentifier = "CatalogTableCell";
    static constexpr const char* NextPageCellIdentifier = "NextPageTableCell";
    static constexpr const char* EmptyCellIdentifier = "NoCatalogsTableCell";
    static constexpr int DownloadSheetTag = 0;
    static constexpr int CancelSheetTag = -1;

    // The screen is not retained; it owns the manager. A feed that failed before loads again.
    FVCatalogTableManager(FVTableViewController* tableViewController, std::shared_ptr<FVCatalog> catalog);
    // Leaves the feed's load without a listener before cancelling it (the cancel reports).
    ~FVCatalogTableManager() override;

    // The feed; asking starts its first load when it has not loaded.
    std::shared_ptr<FVCatalog> catalog() override;
    // Shown in the empty row of a loaded feed without entries ("Catalog is Empty" when empty).
    const std::string& emptyPlaceholder() const { return emptyPlaceholder_; }
    void setEmptyPlaceholder(std::string text) { emptyPlaceholder_ = std::move(text); }

    // Forgets the sections and reloads the table when the screen's view is loaded.
    void reloadData();
    std::size_t entryCountForSection(std::size_t section);
    std::size_t numberOfSections();
    bool isNextPageIndexPath(const ui::IndexPath& ip);
    std::shared_ptr<FVCatalogEntity> catalogEntityForIndexPath(const std::optional<ui::IndexPath>& ip);
    // None for null, before the screen's view is loaded, or for an item the feed does not hold
    // (entries match by address).
    std::optional<ui::IndexPath> indexPathForCatalogEntity(const std::shared_ptr<FVCatalogEntity>& entity);
    // A null image when thumbnails are off or the feed has none.
    gfx::Image thumbnailForIndexPath(const ui::IndexPath& ip);

    // Search panel.
    void catalogSearchViewSearchForTerms(FVCatalogSearchView& view, const std::string& terms) override;

    // Table answers.
    std::size_t numberOfSectionsInTableView(ui::TableView&) override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    void tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& ip) override;

    // For the owner and tests.
    int thumbSize() const { return thumbSize_; }
    std::size_t cachedThumbnailCount() const { return thumbCache_ ? thumbCache_->size() : 0; }
    FVDataDownloadManager& thumbnailDownloadManager() const { return *thumbDownloadMgr_; }
    const std::optional<ui::IndexPath>& actionSheetIdx() const { return actionSheetIdx_; }
    FVCatalogEntryHelper& entryHelper() const { return *entryHelper_; }

private:
    bool showsNextPageRow();
    void cacheSectionCounts();
    void indexEntries();
    std::optional<std::size_t> entryIndexOf(const FVCatalogEntity& entity);
    ui::IndexPath indexPathForEntryIndex(std::size_t index);
    bool initThumbnailStorage();
    void cacheThumbnail(const gfx::Image& image, const ui::IndexPath& key);
    const gfx::Image& placeholderFor(const FVCatalogEntity& entity) const;
    void displayNextPageWithSelectedRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip);
    void selectEntry(ui::TableView& table, const ui::IndexPath& ip, const std::shared_ptr<FVCatalogEntry>& entry);
    void showSheet(std::shared_ptr<ui::ActionSheet> sheet, int tag, const ui::IndexPath& ip);
    void pushScreen(std::shared_ptr<ui::ViewController> screen);

    void catalogDataDidLoad();
    void nextPageCatalogDataDidLoad();
    void alertCatalogDownloadFailed(bool nextPage);
    void catalogEntryDownloadStatusDidChange(const core::Notification& n);
    void catalogEntryPostDownloadStatusDidChange(const core::Notification& n);
    void thumbnailDownloadStatusDidChange(const core::Notification& n);
    void updateAccessory(const ui::IndexPath& ip, const std::shared_ptr<FVCatalogEntry>& entry);

    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int index) override;

    std::shared_ptr<FVCatalog> catalog_;
    // Entries in each section, in order; empty until computed.
    std::vector<std::size_t> sectionCounts_;
    // The index of each section's first entry (computed with the counts).
    std::vector<std::size_t> sectionStarts_;
    // Where each item of the feed stands, by identity and (entries) by address, so that a
    // download report finds its row without walking the feed.
    std::unordered_map<const FVCatalogEntity*, std::size_t> indexByItem_;
    std::unordered_map<std::string, std::size_t> indexByAddress_;
    std::size_t indexedCount_ = 0;
    std::unique_ptr<FVCatalogEntryHelper> entryHelper_;
    std::optional<ui::IndexPath> actionSheetIdx_;
    std::unique_ptr<FVDataDownloadManager> thumbDownloadMgr_;
    std::string emptyPlaceholder_;
    gfx::Image coverPlaceholderImage_;
    gfx::Image catalogPlaceholderImage_;
    bool checkedThumbnails_ = false;
    int thumbSize_ = 0;
    std::optional<std::map<ui::IndexPath, gfx::Image>> thumbCache_;

    std::shared_ptr<ui::ActionSheet> sheet_;
    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<FVCatalogEntry> alertEntry_;
    // The feed's load reports to a manager that is still alive.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<core::ObserverToken> observers_;
};
