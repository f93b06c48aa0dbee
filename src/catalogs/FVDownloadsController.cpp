/*
 * Passes a download request unchanged to the shared entry download manager and returns the entry
 * it gives back.
 */
#include "FVDownloadsController.h"

#include "FVCatalogEntryDownloadManager.h"

std::shared_ptr<FVCatalogEntry> FVDownloadsController::downloadEntryWithURL(
    const std::optional<net::URL>& url, const std::optional<net::URLRequest>& request) {
    return FVCatalogEntryDownloadManager::sharedManager().downloadEntryWithURL(url, request);
}
