/*
 * Shows a catalog's entries in a table and keeps one right bar item for it, either bulk download
 * or search. The table manager serves as the table's data source and delegate and as the search
 * panel's delegate, while this screen listens to the manager's status reports. Those reports, a
 * change in the catalog's searchability and the end of a bulk download lead to updateControls,
 * which chooses the item anew. Bulk download runs from downloadAction, through a confirming sheet
 * for larger counts, to downloadAll.
 */
#include "FVCatalogController.h"

#include <mutex>

#include "FVActionSheetAdditions.h"
#include "FVCatalog.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCatalogSearchView.h"
#include "FVDeviceAdditions.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/core/DelegateRef.h"

// The screen's interface file: its two bar items.
void buildCatalogInterface(FVCatalogController& owner) {
    // The button actions hold only a weak reference to the screen's token, so a press that arrives
    // after the screen is gone does nothing with the raw pointer.
    std::weak_ptr<bool> alive = owner.alive_;
    FVCatalogController* screen = &owner;
    owner.searchItem_ = ui::BarButtonItem::withImage(gfx::Image::named("find-icon"), ui::BarButtonItemStyle::Plain,
                                                     [screen, alive] {
                                                         if (alive.lock()) screen->searchAction();
                                                     });
    owner.downloadItem_ = ui::BarButtonItem::withImage(gfx::Image::named("download-icon"), ui::BarButtonItemStyle::Plain,
                                                       [screen, alive] {
                                                           if (alive.lock()) screen->downloadAction();
                                                       });
}

FVCatalogController::FVCatalogController(std::shared_ptr<FVCatalog> catalog) {
    catalogTableManager_ = std::make_shared<FVCatalogTableManager>(this, catalog);
    catalogTableManager_->setDelegate(this);
    if (catalog) {
        setTitle(catalog->title());
        // A feed that offers its search through a description learns of it after loading.
        searchableObserver_ = core::NotificationCenter::defaultCenter().addObserver(
            FVCatalog::SearchableChangeNotification, static_cast<const void*>(catalog.get()),
            [this](const core::Notification&) { updateControls(); });
    }
}

// Detaches the screen and its table manager from views that may outlive them, so that no late
// callback reaches a destroyed object.
FVCatalogController::~FVCatalogController() {
    *alive_ = false;
    searchableObserver_.reset();
    if (sheet_) sheet_->setDelegate(nullptr);
    if (searchView_) searchView_->setDelegate(nullptr);
    if (const auto& table = tableView()) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
    catalogTableManager_->setDelegate(nullptr);
}

void FVCatalogController::setSearchResults(bool searchResults) {
    FVViewControllerAdditions::dismissAllPopovers();
    searchResults_ = searchResults;
    // Passing false changes only the flag; a title and placeholder set earlier stay as they are.
    if (!searchResults) return;
    setTitle(core::L("Search Results"));
    setEmptyPlaceholder(core::L("No Matches"));
}

void FVCatalogController::loadView() {
    FVTableViewController::loadView();
    // The builder is registered once per process, on the first load, but the interface is loaded
    // for each screen, giving it bar items of its own.
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<FVCatalogController>(InterfaceName, &buildCatalogInterface); });
    ui::loadInterface(InterfaceName, *this);
}

void FVCatalogController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    if (const auto& table = tableView()) {
        table->setDataSource(catalogTableManager_.get());
        table->setDelegate(catalogTableManager_.get());
    }
    searchView_ = FVCatalogSearchView::loadFromInterface();
    if (searchView_) {
        searchView_->setDelegate(catalogTableManager_.get());
        searchView_->setFrame(view()->bounds());
        // On a tablet the panel opens in a popover when asked; on a phone it lies over the list.
        if (!FVDeviceAdditions::isiPad()) view()->addSubview(searchView_);
    }
    // Needs the bar items that loadView created.
    updateControls();
}

void FVCatalogController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    if (ui::NavigationController* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
}

void FVCatalogController::searchAction() {
    // The item now in the bar is handed to the search panel, so nothing opens when the bar has
    // none.
    const auto& item = navigationItem().rightBarButtonItem();
    if (searchView_ && item) searchView_->showSearchView(*this, *item);
}

// Accepts null and answers false, which lets callers pass the result of a failed cast. An entry
// with no location, or with any download status other than StatusUnknown, is not offered.
bool FVCatalogController::isDownloadable(const std::shared_ptr<FVCatalogEntry>& entry) {
    return entry && !entry->location().empty() &&
           FVCatalogEntryDownloadManager::sharedManager().downloadStatusForEntry(entry) ==
               FVCatalogEntryDownloadManager::StatusUnknown;
}

std::vector<std::shared_ptr<FVCatalogEntry>> FVCatalogController::downloadableEntries() const {
    std::vector<std::shared_ptr<FVCatalogEntry>> found;
    const auto catalog = catalogTableManager_->catalog();
    if (!catalog) return found;
    for (const auto& entity : catalog->entries()) {
        auto entry = std::dynamic_pointer_cast<FVCatalogEntry>(entity);
        if (isDownloadable(entry)) found.push_back(std::move(entry));
    }
    return found;
}

// Every download report asks this: it stops at the first downloadable book rather than
// listing them all.
bool FVCatalogController::hasDownloadableEntry() const {
    const auto catalog = catalogTableManager_->catalog();
    if (!catalog) return false;
    for (const auto& entity : catalog->entries())
        if (isDownloadable(std::dynamic_pointer_cast<FVCatalogEntry>(entity))) return true;
    return false;
}

// Download wins over search: search appears only when nothing is left to download, the catalog is
// searchable and this is not a list of search results. During a bulk start the bar has no item.
void FVCatalogController::updateControls() {
    std::shared_ptr<ui::BarButtonItem> item;
    if (!bulkDownload_) {
        const auto catalog = catalogTableManager_->catalog();
        if (hasDownloadableEntry())
            item = downloadItem_;
        else if (!searchResults_ && catalog && catalog->searchable())
            item = searchItem_;
    }
    // Reports come often, so the bar is touched only when the choice changes.
    if (navigationItem().rightBarButtonItem() != item) navigationItem().setRightBarButtonItem(item);
}

void FVCatalogController::downloadAction() {
    const std::size_t count = downloadableEntries().size();
    if (count == 0) return;
    // Up to this count the downloads start without asking; above it the sheet must confirm.
    if (count <= kQuietBulkDownloadCount) {
        downloadAll();
        return;
    }
    std::string title = core::L("Download all %d listed books? This operation could take a long time.");
    if (const auto at = title.find("%d"); at != std::string::npos) title.replace(at, 2, std::to_string(count));
    // An earlier sheet may still be open; it loses its delegate so that its answer cannot start a
    // download.
    if (sheet_) sheet_->setDelegate(nullptr);
    sheet_ = ui::ActionSheet::make(title, core::weakDelegate<ui::ActionSheetDelegate>(this), core::L("Cancel"),
                                   core::L("Download"));
    FVActionSheetAdditions::showInViewController(*sheet_, this);
}

void FVCatalogController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Only the current sheet counts. It is released before the downloads begin, and any index but
    // 0, the "Download" button, starts nothing.
    if (&sheet != sheet_.get()) return;
    sheet_.reset();
    if (index == 0) downloadAll();
}

void FVCatalogController::downloadAll() {
    // While the flag is set, status reports caused by the starts below skip the scan for
    // downloadable entries in updateControls; one update after the loop settles the bar item.
    bulkDownload_ = true;
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    // The list is gathered afresh, so books whose download began while the sheet was open are left
    // out, and it is complete before the first start changes any status.
    for (const auto& entry : downloadableEntries()) manager.startDownloadEntry(entry);
    bulkDownload_ = false;
    updateControls();
}

void FVCatalogController::tableManagerStatusDidChange(FVTableManager& manager) {
    if (&manager == catalogTableManager_.get()) updateControls();
}
