/*
 * Keeps entries and their statuses in two vectors paired by index, so both must grow and be
 * cleared together. Entries are found by pointer, not by address, and the notices carry that same
 * pointer.
 */
#include "FVCatalogEntryDownloadManager.h"

#include "platform/core/NotificationCenter.h"

FVCatalogEntryDownloadManager& FVCatalogEntryDownloadManager::sharedManager() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static FVCatalogEntryDownloadManager* manager = new FVCatalogEntryDownloadManager();
    return *manager;
}

void FVCatalogEntryDownloadManager::downloadEntryWithURL(const std::string& url, const void*) {
    auto entry = std::make_shared<FVCatalogEntry>();
    entry->url = url;
    entries_.push_back(entry);
    statuses_.push_back(StatusQueued);
    // Posted after both lists have grown, so an observer that asks for the status gets
    // StatusQueued.
    core::NotificationCenter::defaultCenter().post(StatusChangeNotification,
                                                   core::NotificationObject(static_cast<const void*>(entry.get())));
}

int FVCatalogEntryDownloadManager::downloadStatusForEntry(const std::shared_ptr<FVCatalogEntry>& entry) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i] == entry) return statuses_[i];
    return StatusUnknown;
}

void FVCatalogEntryDownloadManager::setStatusForTesting(const std::shared_ptr<FVCatalogEntry>& entry, int status) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i] == entry) statuses_[i] = status;
    // Posted even when the entry is not in the list and no status changed.
    core::NotificationCenter::defaultCenter().post(StatusChangeNotification,
                                                   core::NotificationObject(static_cast<const void*>(entry.get())));
}

void FVCatalogEntryDownloadManager::resetForTesting() {
    entries_.clear();
    statuses_.clear();
}
