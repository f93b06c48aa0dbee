#pragma once
// Placeholder until the real FVCatalogEntryDownloadManager (the book download pipeline)
// is built: it remembers the addresses it was given and announces each as queued.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

class FVCatalogEntry {
public:
    std::string url;
};

class FVCatalogEntryDownloadManager {
public:
    static constexpr const char* StatusChangeNotification = "FVCatalogEntryDownloadStatusChangeNotification";
    enum Status { StatusUnknown = 0, StatusQueued = 1, StatusDownloading = 2, StatusImporting = 3, StatusImported = 4 };

    // Scales raw cover and thumbnail data before import: (raw cover, raw thumbnail) ->
    // (scaled cover, scaled thumbnail); either may be absent.
    using ImageScaler = std::function<void(std::optional<core::Data>& scaledImage,
                                           const std::optional<core::Data>& rawImage,
                                           std::optional<core::Data>& scaledThumbnail,
                                           const std::optional<core::Data>& rawThumbnail)>;

    static FVCatalogEntryDownloadManager& sharedManager();

    void downloadEntryWithURL(const std::string& url, const void* request);
    std::vector<std::shared_ptr<FVCatalogEntry>> incompleteEntries() const { return entries_; }
    int downloadStatusForEntry(const std::shared_ptr<FVCatalogEntry>& entry) const;
    void setImageScalingTarget(ImageScaler scaler) { scaler_ = std::move(scaler); }
    const ImageScaler& imageScaler() const { return scaler_; }

    // Test hook of the placeholder: sets an entry's status and announces it.
    void setStatusForTesting(const std::shared_ptr<FVCatalogEntry>& entry, int status);
    void resetForTesting();

private:
    std::vector<std::shared_ptr<FVCatalogEntry>> entries_;
    std::vector<int> statuses_;
    ImageScaler scaler_;
};
