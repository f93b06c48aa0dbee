/*
 * Presents a feed as a table: the flat list of entries is cut into sections by category, with a
 * placeholder row when it is empty and a last row that fetches the next page. Asking catalog()
 * starts the load; when it ends, reloadData drops the cached section counts and the table's
 * questions rebuild them. Pictures come through a downloader of this table's own, tagged with the
 * row's index path and cached under it. Choosing a row opens a screen, a book, or a sheet or alert
 * about its download. Posted download states are traced back to their rows to refresh them.
 */
#include "FVCatalogTableManager.h"

#include <algorithm>
#include <cmath>

#include "FVActionSheetAdditions.h"
#include "FVActivityIndicatorTableViewCell.h"
#include "FVAlbumTableManager.h"
#include "FVCatalog.h"
#include "FVCatalogController.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCatalogEntryHelper.h"
#include "FVDataDownloadManager.h"
#include "FVDeviceAdditions.h"
#include "FVInfoTableViewCell.h"
#include "FVTableViewController.h"
#include "FVWebBrowserController.h"
#include "FVWebPageCatalog.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/ui/NavigationController.h"
#include "platform/core/DelegateRef.h"

namespace {

constexpr gfx::Color kLightGrey = gfx::Color::white(2.0 / 3.0);
constexpr gfx::Color kNextPageBackground = gfx::Color::white(0.9);

FVCatalogEntryDownloadManager& downloads() { return FVCatalogEntryDownloadManager::sharedManager(); }

}  // namespace

// Starts no load itself; the first call of catalog() does that. Load errors left on the feed by
// earlier use are reset here.
FVCatalogTableManager::FVCatalogTableManager(FVTableViewController* tableViewController,
                                             std::shared_ptr<FVCatalog> catalog)
    : FVTableManager(tableViewController),
      catalog_(std::move(catalog)),
      entryHelper_(std::make_unique<FVCatalogEntryHelper>()),
      thumbDownloadMgr_(std::make_unique<FVDataDownloadManager>()),
      coverPlaceholderImage_(gfx::Image::named("placeholder-thumb")),
      catalogPlaceholderImage_(gfx::Image::named("placeholder-catalog")) {
    // Newest request first, so the rows just scrolled into view get their pictures before those
    // already passed.
    thumbDownloadMgr_->setQueuePolicy(FVDataDownloadManager::LastInFirstOut);
    auto& defaults = FolivoDefaults::sharedDefaults();
    // 0 stands for pictures switched off, and the thumbnail code tests for it.
    thumbSize_ = defaults.displayThumbnails() ? static_cast<int>(defaults.thumbnailSize()) : 0;
    if (catalog_) {
        catalog_->resetDataLoadError();
        catalog_->resetNextPageLoadError();
    }
    auto& center = core::NotificationCenter::defaultCenter();
    // The handlers hold a plain this, so observers_ must not outlive the manager.
    observers_.push_back(center.addObserver(FVCatalogEntryDownloadManager::StatusChangeNotification, {},
                                            [this](const core::Notification& n) { catalogEntryDownloadStatusDidChange(n); }));
    observers_.push_back(center.addObserver(
        FVCatalogEntryDownloadManager::PostStatusChangeNotification, {},
        [this](const core::Notification& n) { catalogEntryPostDownloadStatusDidChange(n); }));
    observers_.push_back(center.addObserver(FVDataDownloadManager::StatusChangeNotification, {},
                                            [this](const core::Notification& n) { thumbnailDownloadStatusDidChange(n); }));
}

FVCatalogTableManager::~FVCatalogTableManager() {
    // Observers go first so that no notification reaches an object being taken apart. alive_ is
    // set to false before cancelLoad, so a completion called from the cancel does nothing.
    observers_.clear();
    *alive_ = false;
    if (sheet_) sheet_->setDelegate(nullptr);
    if (alert_) alert_->setDelegate(nullptr);
    if (catalog_) catalog_->cancelLoad();
}

// Returns the feed and starts its load if none has begun, so the result may still be without
// entries; it is null when the manager has no feed. Code that should not set off a load uses
// catalog_ directly.
std::shared_ptr<FVCatalog> FVCatalogTableManager::catalog() {
    if (catalog_ && catalog_->dataLoadStatus() == FVCatalog::NotLoaded) {
        // The completion holds the flag weakly and tests it before touching this, as the load may
        // end after the manager is gone.
        std::weak_ptr<bool> alive = alive_;
        catalog_->loadDataWithTarget([this, alive](FVCatalog&) {
            if (alive.lock() && *alive.lock()) catalogDataDidLoad();
        });
    }
    return catalog_;
}

// --- sections and rows -----------------------------------------------------------------------

void FVCatalogTableManager::reloadData() {
    // Empty counts are the mark for stale: cacheSectionCounts rebuilds them on the next question,
    // so they must be cleared before the table starts asking.
    sectionCounts_.clear();
    if (ui::TableView* table = loadedTableView()) table->reloadData();
}

// A section is a run of neighbours with one category, not the sum of entries that share it.
// Categories A, A, B, A give starts 0, 2, 3 and counts 2, 1, 1, so A heads two sections. An empty
// feed gives one section of count 0, which keeps sectionCounts_ non-empty and so marks the work as
// done.
void FVCatalogTableManager::cacheSectionCounts() {
    if (!sectionCounts_.empty()) return;
    sectionStarts_.clear();
    const auto feed = catalog();
    static const std::vector<std::shared_ptr<FVCatalogEntity>> none;
    const auto& entries = feed ? feed->entries() : none;
    static const std::string noCategory;
    std::size_t run = 0;
    const std::string* key = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A null entry counts as having no category, so that positions keep matching the feed's.
        const std::string& category = entries[i] ? entries[i]->category() : noCategory;
        if (key && *key != category) {
            // i is the first entry of the new run, so the one just ended began run places earlier.
            sectionStarts_.push_back(i - run);
            sectionCounts_.push_back(run);
            run = 0;
        }
        key = &category;
        ++run;
    }
    // The last run has no change of category after it to close it.
    sectionStarts_.push_back(entries.size() - run);
    sectionCounts_.push_back(run);
    indexEntries();
}

// Builds both lookups in one pass. emplace keeps the first of equal keys, so of two entries with
// one address the earlier row wins. Nested catalogs are found by identity alone.
void FVCatalogTableManager::indexEntries() {
    indexByItem_.clear();
    indexByAddress_.clear();
    indexedCount_ = 0;
    if (!catalog_) return;
    const auto& entries = catalog_->entries();
    // The full size, null entries included, since entryIndexOf compares it with the feed's size to
    // notice a new page.
    indexedCount_ = entries.size();
    indexByItem_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) continue;
        indexByItem_.emplace(entries[i].get(), i);
        if (dynamic_cast<const FVCatalogEntry*>(entries[i].get()) && entries[i]->URL())
            indexByAddress_.emplace(entries[i]->URL()->absoluteString(), i);
    }
}

// Looks for the very object first and then for an entry with the same address, since the caller
// may hold another copy of the one in the feed.
std::optional<std::size_t> FVCatalogTableManager::entryIndexOf(const FVCatalogEntity& entity) {
    cacheSectionCounts();
    // A page added to the feed since the last reload.
    if (catalog_ && indexedCount_ != catalog_->entries().size()) indexEntries();
    if (auto it = indexByItem_.find(&entity); it != indexByItem_.end()) return it->second;
    // Entries are the same entry when their addresses are.
    if (!dynamic_cast<const FVCatalogEntry*>(&entity) || !entity.URL()) return std::nullopt;
    if (auto it = indexByAddress_.find(entity.URL()->absoluteString()); it != indexByAddress_.end()) return it->second;
    return std::nullopt;
}

std::size_t FVCatalogTableManager::entryCountForSection(std::size_t section) {
    cacheSectionCounts();
    return section < sectionCounts_.size() ? sectionCounts_[section] : 0;
}

// At least 1, even without a feed, so the placeholder row has a section to stand in.
std::size_t FVCatalogTableManager::numberOfSections() {
    cacheSectionCounts();
    return sectionCounts_.size();
}

// The feed forgets its next link while it loads that page; the row stays, with its spinner.
bool FVCatalogTableManager::showsNextPageRow() {
    const auto feed = catalog();
    return feed && (feed->hasNextPage() || feed->nextPageLoadStatus() == FVCatalog::Loading);
}

// The row sits just past the last entry of the last section: with counts 2, 1, 1 that is section
// 2, row 1.
bool FVCatalogTableManager::isNextPageIndexPath(const ui::IndexPath& ip) {
    const std::size_t sections = numberOfSections();
    return showsNextPageRow() && ip.section + 1 == sections && ip.row == entryCountForSection(ip.section);
}

// Turns a row into its entry, or into null for the placeholder, the load-more row and paths
// outside the cached sections. With starts 0, 2, 3 the path section 1, row 0 is entry 2.
std::shared_ptr<FVCatalogEntity> FVCatalogTableManager::catalogEntityForIndexPath(
    const std::optional<ui::IndexPath>& ip) {
    const auto feed = catalog();
    if (!ip || !feed || feed->entries().empty()) return nullptr;
    cacheSectionCounts();
    if (ip->section >= sectionStarts_.size() || ip->row >= sectionCounts_[ip->section]) return nullptr;
    const std::size_t index = sectionStarts_[ip->section] + ip->row;
    // The cached counts may be older than the feed, so the index is checked against its present
    // size.
    return index < feed->entries().size() ? feed->entries()[index] : nullptr;
}

// upper_bound finds the first section that starts after index. For index 2 and starts 0, 2, 3 that
// is section 2, so the entry is in section 1, row 0. The first start is always 0, so taking 1 away
// cannot go below the first section.
ui::IndexPath FVCatalogTableManager::indexPathForEntryIndex(std::size_t index) {
    cacheSectionCounts();
    auto after = std::upper_bound(sectionStarts_.begin(), sectionStarts_.end(), index);
    const std::size_t section = static_cast<std::size_t>(after - sectionStarts_.begin()) - 1;
    return {section, index - sectionStarts_[section]};
}

// Gives nothing while the table is not loaded, as there is no row to refresh then.
std::optional<ui::IndexPath> FVCatalogTableManager::indexPathForCatalogEntity(
    const std::shared_ptr<FVCatalogEntity>& entity) {
    if (!entity || !loadedTableView()) return std::nullopt;
    const auto index = entryIndexOf(*entity);
    if (!index || !catalog_ || *index >= catalog_->entries().size()) return std::nullopt;
    return indexPathForEntryIndex(*index);
}

std::size_t FVCatalogTableManager::numberOfSectionsInTableView(ui::TableView&) { return numberOfSections(); }

std::size_t FVCatalogTableManager::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    const auto feed = catalog();
    std::size_t rows = entryCountForSection(section);
    // A missing or empty feed still has one row, for the loading or empty text.
    if (section == 0 && (!feed || feed->entries().empty())) return 1;
    // The load-more row is added here and not in sectionCounts_, which keeps it out of the
    // arithmetic on entry positions.
    if (showsNextPageRow() && section + 1 == numberOfSections()) ++rows;
    return rows;
}

std::optional<std::string> FVCatalogTableManager::tableViewTitleForHeaderInSection(ui::TableView&,
                                                                                  std::size_t section) {
    const auto feed = catalog();
    cacheSectionCounts();
    if (!feed || section >= sectionStarts_.size() || sectionCounts_[section] == 0) return std::nullopt;
    // The entries of a section share a category, so the first one speaks for them; an empty
    // category gets no header.
    const auto& first = feed->entries()[sectionStarts_[section]];
    if (!first || first->category().empty()) return std::nullopt;
    return first->category();
}

// --- cells -------------------------------------------------------------------------------------

std::shared_ptr<ui::TableViewCell> FVCatalogTableManager::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                        const ui::IndexPath& ip) {
    const auto feed = catalog();
    // Covers both waiting for the feed and having nothing to show, and comes first because the row
    // it fills has no entry behind it.
    if (!feed || feed->entries().empty()) {
        auto cell = std::dynamic_pointer_cast<FVActivityIndicatorTableViewCell>(
            table.dequeueReusableCellWithIdentifier(EmptyCellIdentifier));
        // Fonts and colours are set at creation because a reused cell keeps them; text and spinner
        // are set on each pass.
        if (!cell) {
            cell = std::make_shared<FVActivityIndicatorTableViewCell>(ui::TableViewCellStyle::Default,
                                                                      EmptyCellIdentifier);
            const bool tablet = FVDeviceAdditions::isiPad();
            cell->textLabel()->setTextColor(kLightGrey);
            cell->textLabel()->setBold(true);
            cell->textLabel()->setFontSize(tablet ? 24 : 16);
            if (ui::Label* detail = cell->detailTextLabel()) {
                detail->setTextColor(kLightGrey);
                detail->setFontSize(tablet ? 21 : 14);
            }
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        }
        // A failed load falls to the else branch and reads like an empty feed; the error itself is
        // left to catalogDataDidLoad.
        if (feed && feed->dataLoadStatus() == FVCatalog::Loading) {
            cell->textLabel()->setText(core::L("Loading..."));
            cell->setActivity(true);
        } else {
            cell->textLabel()->setText(emptyPlaceholder_.empty() ? core::L("Catalog is Empty") : emptyPlaceholder_);
            cell->setActivity(false);
        }
        return cell;
    }
    // Tested before the entry lookup, which gives null for this row.
    if (isNextPageIndexPath(ip)) {
        auto cell = std::dynamic_pointer_cast<FVInfoTableViewCell>(
            table.dequeueReusableCellWithIdentifier(NextPageCellIdentifier));
        if (!cell) {
            cell = std::make_shared<FVInfoTableViewCell>(NextPageCellIdentifier, true);
            cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
            cell->textLabel()->setShadowOffset({0, 1});
        }
        cell->textLabel()->setText(core::L("Load More Results..."));
        // While the next page loads the row shows its spinner and no shadow.
        const bool loading = feed->nextPageLoadStatus() == FVCatalog::Loading;
        cell->textLabel()->setShadowColor(loading ? std::nullopt : std::optional(gfx::Color::white()));
        cell->setActivity(loading);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<FVInfoTableViewCell>(table.dequeueReusableCellWithIdentifier(CatalogCellIdentifier));
    if (!cell) cell = std::make_shared<FVInfoTableViewCell>(CatalogCellIdentifier, true);
    const auto entity = catalogEntityForIndexPath(ip);
    if (!entity) return cell;
    cell->textLabel()->setText(entity->title());
    cell->setImage(thumbnailForIndexPath(ip));
    if (auto nested = std::dynamic_pointer_cast<FVAbstractCatalog>(entity)) {
        cell->detailTextLabel()->setText(nested->summary());
        // A reused cell may carry the spinner or accessory of an entry's download, so a nested
        // catalog resets each of them.
        cell->setActivity(false);
        cell->setAccessoryView(nullptr);
        cell->setEditingAccessoryView(nullptr);
        cell->setEditingAccessoryType(ui::TableViewCellAccessoryType::None);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else if (auto entry = std::dynamic_pointer_cast<FVCatalogEntry>(entity)) {
        cell->detailTextLabel()->setText(entry->author());
        entryHelper_->updateCell(cell.get(), tableViewController(), entry, true);
    }
    return cell;
}

void FVCatalogTableManager::tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& ip) {
    if (cell.reuseIdentifier() != NextPageCellIdentifier || !isNextPageIndexPath(ip)) return;
    if (auto* info = dynamic_cast<FVInfoTableViewCell*>(&cell)) info->setBackgroundColor(kNextPageBackground);
}

// Makes room for the picture in entry rows. With a base height of 60 and a thumbSize_ of 90 an
// entry's row is 90 high, while nested catalogs and the load-more row stay at 60.
double FVCatalogTableManager::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    const double height = baseRowHeight();
    if (thumbSize_ <= 0 || isNextPageIndexPath(ip) || !initThumbnailStorage()) return height;
    if (!std::dynamic_pointer_cast<FVCatalogEntry>(catalogEntityForIndexPath(ip))) return height;
    return std::max(height, static_cast<double>(thumbSize_));
}

// --- thumbnails --------------------------------------------------------------------------------

bool FVCatalogTableManager::initThumbnailStorage() {
    // Decides whether the table has pictures at all: thumbCache_ is made only if some entry names
    // one, and without it rows get neither a picture nor extra height. Until the feed has loaded
    // no verdict is recorded.
    if (!catalog_ || catalog_->dataLoadStatus() != FVCatalog::Loaded) return false;
    if (!checkedThumbnails_ && !thumbCache_) {
        const auto& entries = catalog_->entries();
        const bool any = std::any_of(entries.begin(), entries.end(),
                                     [](const auto& entity) { return entity && entity->thumbnailURL(); });
        if (any) thumbCache_.emplace();
    }
    // Remembers a negative answer too, so a feed without pictures is not searched again for each
    // row; a new page clears this.
    checkedThumbnails_ = true;
    return thumbCache_.has_value();
}

const gfx::Image& FVCatalogTableManager::placeholderFor(const FVCatalogEntity& entity) const {
    return dynamic_cast<const FVAbstractCatalog*>(&entity) ? catalogPlaceholderImage_ : coverPlaceholderImage_;
}

// Tries the cache, then the entry's address. An entry without one gets a cached placeholder, a
// data: address in any letter case is decoded on the spot, and another address is handed to the
// downloader.
gfx::Image FVCatalogTableManager::thumbnailForIndexPath(const ui::IndexPath& ip) {
    if (thumbSize_ <= 0 || !initThumbnailStorage()) return {};
    if (auto it = thumbCache_->find(ip); it != thumbCache_->end()) return it->second;
    const auto entity = catalogEntityForIndexPath(ip);
    if (!entity) return {};
    const gfx::Image& placeholder = placeholderFor(*entity);
    const auto& url = entity->thumbnailURL();
    if (!url) {
        cacheThumbnail(placeholder, ip);
        return placeholder;
    }
    const std::string address = url->absoluteString();
    if (address.size() >= 5 && core::toLower(address.substr(0, 5)) == "data:") {
        gfx::Image image = gfx::Image::fromDataURL(address);
        if (!image) image = placeholder;
        cacheThumbnail(image, ip);
        return image;
    }
    // The placeholder is returned but not cached, as a cached one would be taken for the final
    // picture and stop later requests. The tag leads thumbnailDownloadStatusDidChange back to the
    // row.
    thumbDownloadMgr_->startDownloadDataAtURL(url, core::Tag(ip));
    return placeholder;
}

void FVCatalogTableManager::cacheThumbnail(const gfx::Image& image, const ui::IndexPath& key) {
    if (!thumbCache_) return;
    // Makes room first: with a limit of 50 and 50 held, one goes before the new picture is stored.
    // The test for empty ends the loop even if the limit is 0.
    while (!thumbCache_->empty() && thumbCache_->size() >= static_cast<std::size_t>(FVDeviceAdditions::maxCachedThumbnails()))
        thumbCache_->erase(thumbCache_->begin());
    (*thumbCache_)[key] = image;
}

void FVCatalogTableManager::thumbnailDownloadStatusDidChange(const core::Notification& n) {
    const auto* owner = std::any_cast<const FVDataDownloadManager*>(&n.payload);
    // The observer hears other downloaders as well, and their tags may be the same index paths, so
    // the payload must name this table's own.
    if (!owner || *owner != thumbDownloadMgr_.get()) return;
    const auto tag = n.object.tag();
    if (!tag) return;
    const auto ip = tag->indexPath();
    const int status = thumbDownloadMgr_->downloadStatusForDataWithTag(*tag);
    if (status == FVDataDownloadManager::StatusFailed) {
        // The row keeps its placeholder and asks again when it is shown again.
        thumbDownloadMgr_->clearDataWithTag(*tag);
        return;
    }
    if (status != FVDataDownloadManager::StatusDone || !ip) return;
    ui::TableView* table = loadedTableView();
    gfx::Image image;
    if (table) {
        if (auto data = thumbDownloadMgr_->dataWithTag(*tag)) {
            // Pictures from feeds are decoded within bounds and no larger than the row needs.
            const int side = 2 * std::max(thumbSize_, static_cast<int>(baseRowHeight()));
            bool scaled = false;
            // With a thumbSize_ of 90 and a base height of 60, side is 2 * 90 = 180.
            image = gfx::Image::fromData(*data, side, &scaled);
        }
    }
    // Done before the early returns, so the downloader can let go of the data even when no row
    // takes it.
    thumbDownloadMgr_->clearDataWithTag(*tag);
    if (!table) return;
    const auto entity = catalogEntityForIndexPath(*ip);
    if (!entity) return;
    // Data that cannot be decoded is settled with the placeholder, which is cached so that the row
    // does not ask again while it is held.
    if (!image) image = placeholderFor(*entity);
    cacheThumbnail(image, *ip);
    // A row without a cell on screen finds the picture in the cache when it is next shown.
    if (auto* cell = dynamic_cast<FVInfoTableViewCell*>(table->cellForRowAtIndexPath(*ip))) cell->setImage(image, true);
}

// --- selection ---------------------------------------------------------------------------------

std::optional<ui::IndexPath> FVCatalogTableManager::tableViewWillSelectRowAtIndexPath(ui::TableView& table,
                                                                                     const ui::IndexPath& ip) {
    // Refuses selection while the feed or a further page loads, while editing and on the
    // placeholder row. nextPageCatalogDataDidLoad depends on this: it takes the selected row for
    // the load-more row and stops its spinner.
    const auto feed = catalog();
    if (!feed || feed->nextPageLoadStatus() == FVCatalog::Loading || table.isEditing() ||
        feed->dataLoadStatus() == FVCatalog::Loading || feed->entries().empty())
        return std::nullopt;
    return ip;
}

void FVCatalogTableManager::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    // Comes first because this row has no entry and would otherwise be passed over.
    if (isNextPageIndexPath(ip)) {
        displayNextPageWithSelectedRowAtIndexPath(table, ip);
        return;
    }
    const auto entity = catalogEntityForIndexPath(ip);
    if (!entity) return;
    if (auto nested = std::dynamic_pointer_cast<FVCatalog>(entity)) {
        pushScreen(std::make_shared<FVCatalogController>(nested));
    } else if (auto page = std::dynamic_pointer_cast<FVWebPageCatalog>(entity)) {
        if (!page->URL()) return;
        auto browser = std::make_shared<FVWebBrowserController>(*page->URL());
        browser->setTitle(page->title());
        pushScreen(browser);
    } else if (auto entry = std::dynamic_pointer_cast<FVCatalogEntry>(entity)) {
        selectEntry(table, ip, entry);
    }
}

void FVCatalogTableManager::selectEntry(ui::TableView&, const ui::IndexPath& ip,
                                        const std::shared_ptr<FVCatalogEntry>& entry) {
    // The download state decides first: one underway offers to cancel, a failed one shows its
    // error. Otherwise an entry with content opens its own screen even if its book is imported, an
    // imported one opens the book, and the rest offer a download.
    switch (downloads().downloadStatusForEntry(entry)) {
    case FVCatalogEntryDownloadManager::StatusQueued:
    case FVCatalogEntryDownloadManager::StatusDownloading:
        showSheet(entryHelper_->cancelActionSheetForEntry(*entry, false), CancelSheetTag, ip);
        return;
    case FVCatalogEntryDownloadManager::StatusImporting:
        showSheet(entryHelper_->cancelActionSheetForEntry(*entry, true), CancelSheetTag, ip);
        return;
    case FVCatalogEntryDownloadManager::StatusFailed: {
        // An earlier alert loses its delegate so that its dismissal is not reported here.
        if (alert_) alert_->setDelegate(nullptr);
        alert_ = entryHelper_->failAlertViewForEntry(*entry, downloads().downloadErrorForEntry(entry));
        alert_->setDelegate(core::weakDelegate<ui::AlertViewDelegate>(this));
        // Held until the alert is dismissed, when clearEntry is called for it.
        alertEntry_ = entry;
        alert_->show();
        return;
    }
    default:
        break;
    }
    if (FVCatalogEntryHelper::entryHasContent(*entry)) {
        pushScreen(std::make_shared<FVCatalogEntryController>(entry));
    } else if (downloads().downloadStatusForEntry(entry) == FVCatalogEntryDownloadManager::StatusImported) {
        // The book may have been deleted since; then there is nothing to open.
        if (auto book = downloads().importedBookForEntry(entry)) FVAlbumTableManager::presentBook(book);
    } else {
        showSheet(entryHelper_->downloadActionSheetForEntry(*entry), DownloadSheetTag, ip);
    }
}

void FVCatalogTableManager::showSheet(std::shared_ptr<ui::ActionSheet> sheet, int tag, const ui::IndexPath& ip) {
    // A replaced sheet must not report a click, which would now act on the new sheet's row. The
    // sheet passed in must not be null.
    if (sheet_) sheet_->setDelegate(nullptr);
    sheet_ = std::move(sheet);
    sheet_->setTag(tag);
    sheet_->setDelegate(core::weakDelegate<ui::ActionSheetDelegate>(this));
    // Kept as a path and not as an entry: the entry is looked up again when a button is clicked.
    actionSheetIdx_ = ip;
    FVActionSheetAdditions::showInViewController(*sheet_, tableViewController());
}

void FVCatalogTableManager::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Done whichever button was clicked, so that a dismissed sheet leaves no row selected.
    if (ui::TableView* table = loadedTableView())
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, true);
    if (index != 0) return;
    auto entry = std::dynamic_pointer_cast<FVCatalogEntry>(catalogEntityForIndexPath(actionSheetIdx_));
    if (!entry) return;
    // The sign of the tag tells the sheets apart: 0 or more starts the download, a negative tag
    // cancels it. A new sheet tag has to fit this.
    if (sheet.tag() >= 0)
        downloads().startDownloadEntry(entry);
    else
        downloads().cancelDownloadEntry(entry);
}

void FVCatalogTableManager::alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int) {
    if (&alert != alert_.get()) return;
    if (ui::TableView* table = loadedTableView())
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, true);
    // Both members are emptied before clearEntry, so that anything it sets off finds no alert
    // pending.
    auto entry = std::move(alertEntry_);
    alert_.reset();
    if (entry) downloads().clearEntry(entry);
}

// Reached through isNextPageIndexPath, which holds only with a feed, so catalog_ is set here. The
// cell is changed directly so that the spinner shows without a reload.
void FVCatalogTableManager::displayNextPageWithSelectedRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (auto* cell = dynamic_cast<FVInfoTableViewCell*>(table.cellForRowAtIndexPath(ip))) {
        cell->setActivity(true);
        cell->textLabel()->setShadowColor(std::nullopt);
    }
    std::weak_ptr<bool> alive = alive_;
    catalog_->loadNextPageWithTarget([this, alive](FVCatalog&) {
        if (alive.lock() && *alive.lock()) nextPageCatalogDataDidLoad();
    });
}

// Does nothing when the controller is not in a navigation controller.
void FVCatalogTableManager::pushScreen(std::shared_ptr<ui::ViewController> screen) {
    FVTableViewController* controller = tableViewController();
    if (auto* nav = controller ? controller->navigationController() : nullptr) nav->pushViewController(screen, true);
}

// --- load results ------------------------------------------------------------------------------

void FVCatalogTableManager::catalogDataDidLoad() {
    const int status = catalog_->dataLoadStatus();
    if (status == FVCatalog::Loaded) {
        initThumbnailStorage();
        reloadData();
    } else if (status == FVCatalog::LoadFailed) {
        FVTableViewController* controller = tableViewController();
        ui::NavigationController* nav = controller ? controller->navigationController() : nullptr;
        // Having no navigation controller counts as first of the stack, so nav is known to be set
        // in the branch below.
        const bool firstOfStack = !nav || nav->viewControllers().empty() || nav->viewControllers().front().get() == controller;
        // Only a pushed screen has one to go back to; the first of the stack shows the alert even
        // for a declined login. The screen is popped only while it is on top, so that no other
        // screen goes in its place.
        if (catalog_->authenticationCanceled() && !firstOfStack) {
            // The user declined the login: the screen goes, without an error.
            if (nav->topViewController().get() == controller) nav->popViewControllerAnimated(true);
        } else {
            // Replaces the loading text with the empty one before the alert is shown.
            reloadData();
            alertCatalogDownloadFailed(false);
        }
    } else {
        // A state that is neither loaded nor failed is no result, so the delegate is not told.
        return;
    }
    tellDelegateStatusDidChange();
}

void FVCatalogTableManager::nextPageCatalogDataDidLoad() {
    // Runs before the reload, while the selected index path still means the load-more row.
    if (ui::TableView* table = loadedTableView()) {
        if (auto selected = table->indexPathForSelectedRow()) {
            table->deselectRowAtIndexPath(*selected, false);
            if (auto* cell = dynamic_cast<FVInfoTableViewCell*>(table->cellForRowAtIndexPath(*selected))) {
                cell->textLabel()->setShadowColor(gfx::Color::white());
                cell->setActivity(false);
            }
        }
    }
    const int status = catalog_->nextPageLoadStatus();
    if (status == FVCatalog::LoadFailed) {
        alertCatalogDownloadFailed(true);
        // The entries stay; the feed has given up its next link, so the load-more row goes.
        reloadData();
    } else if (status == FVCatalog::Loaded) {
        // A first page without pictures may be followed by one that has them, so the search is
        // made again. Cached pictures stay, which relies on new entries coming after the old ones
        // so that the old index paths still fit.
        checkedThumbnails_ = false;
        reloadData();
    }
}

// This alert has no delegate, unlike the one for a failed entry, so its dismissal changes nothing
// here.
void FVCatalogTableManager::alertCatalogDownloadFailed(bool nextPage) {
    const auto& error = nextPage ? catalog_->nextPageLoadError() : catalog_->dataLoadError();
    ui::AlertView::make(core::L("Catalog Error"), error.value_or(std::string()), nullptr, core::L("OK"))->show();
}

// --- download status ---------------------------------------------------------------------------

void FVCatalogTableManager::updateAccessory(const ui::IndexPath& ip, const std::shared_ptr<FVCatalogEntry>& entry) {
    // While the table is not loaded, neither the row nor the delegate hears of the change.
    ui::TableView* table = loadedTableView();
    if (!table) return;
    entryHelper_->updateCell(dynamic_cast<FVActivityIndicatorTableViewCell*>(table->cellForRowAtIndexPath(ip)),
                             tableViewController(), entry, true);
    tellDelegateStatusDidChange();
}

void FVCatalogTableManager::catalogEntryDownloadStatusDidChange(const core::Notification& n) {
    const auto* posted = std::any_cast<std::shared_ptr<FVCatalogEntry>>(&n.payload);
    if (!posted || !*posted || !loadedTableView()) return;
    // The download manager is shared, so entries of other feeds are announced here too; one
    // without a row in this table is passed over.
    const auto ip = indexPathForCatalogEntity(*posted);
    if (!ip) return;
    // The row's own entry: the one posted may be another copy of it.
    auto entry = std::dynamic_pointer_cast<FVCatalogEntry>(catalogEntityForIndexPath(*ip));
    updateAccessory(*ip, entry ? entry : *posted);
}

void FVCatalogTableManager::catalogEntryPostDownloadStatusDidChange(const core::Notification& n) {
    // This notification names the entry by UUID instead of carrying it. The loop does not stop at
    // a match, so each copy in the feed is refreshed.
    const auto uuid = n.object.string();
    if (!uuid || !catalog_ || !loadedTableView()) return;
    // A copy, so the list stays the same while updateAccessory calls out to the helper and the
    // delegate.
    const auto entries = catalog_->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto entry = std::dynamic_pointer_cast<FVCatalogEntry>(entries[i]);
        if (!entry || entry->UUID() != *uuid) continue;
        cacheSectionCounts();
        updateAccessory(indexPathForEntryIndex(i), entry);
    }
}

// --- search ------------------------------------------------------------------------------------

void FVCatalogTableManager::catalogSearchViewSearchForTerms(FVCatalogSearchView& view, const std::string& terms) {
    // Hidden even when no search follows, so the panel is closed when the user comes back from the
    // results.
    view.hideSearchView();
    if (!catalog_) return;
    const auto url = catalog_->searchCatalogURLWithTerms(terms);
    if (!url) return;
    auto results = std::make_shared<FVCatalogController>(FVCatalog::catalogWithURL(url));
    // Set before the push, so the screen already knows it when it appears.
    results->setSearchResults(true);
    pushScreen(results);
}
