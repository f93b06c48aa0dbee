#pragma once
// Small downloads into memory (thumbnails, icons, covers), each named by the caller's tag.
// At most three run at once per manager; the rest wait in a queue served as the owner's
// policy says. Callers ask for status, bytes and error by tag and learn of changes from
// StatusChangeNotification, whose object is the tag and whose payload is the manager
// (a const FVDataDownloadManager*), so each owner can tell its own downloads apart.
// Main thread only; connections call back on the main loop.
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/core/Tag.h"
#include "platform/core/Value.h"
#include "platform/net/URL.h"

class FVDataDownloadDelegate;

class FVDataDownloadManager {
public:
    static constexpr const char* StatusChangeNotification = "FVDataDownloadStatusChangeNotification";
    // Downloads are held in memory: a reply that announces or reaches more than this fails.
    static constexpr std::size_t MaximumDataSize = 64 * 1024 * 1024;
    static constexpr int MaximumRunningDownloads = 3;

    enum Status {
        StatusUnknown = 0,  // unknown tag, or cancelled
        StatusQueued = 1,
        StatusDownloading = 2,
        StatusDone = 3,
        StatusFailed = 4,
    };
    enum QueuePolicy {
        FirstInFirstOut = 0,
        // A repeated request for a queued tag moves it to the end, which is served next.
        LastInFirstOut = 1,
        // A new download cancels every other one.
        ReplaceAll = 2,
    };

    FVDataDownloadManager();
    // Cancels every download.
    ~FVDataDownloadManager();
    FVDataDownloadManager(const FVDataDownloadManager&) = delete;
    FVDataDownloadManager& operator=(const FVDataDownloadManager&) = delete;

    int queuePolicy() const { return queuePolicy_; }
    void setQueuePolicy(int policy) { queuePolicy_ = policy; }

    // YES when a new download was made (running or queued). NO for no URL or a null tag,
    // and for a tag that is already queued or downloading.
    bool startDownloadDataAtURL(const std::optional<net::URL>& url, const core::Tag& tag);
    int downloadStatusForDataWithTag(const core::Tag& tag) const;
    // The bytes received so far; complete at StatusDone. nullopt before the first bytes and
    // after a failure or cancel.
    std::optional<core::Data> dataWithTag(const core::Tag& tag) const;
    std::optional<net::URL> URLForDataWithTag(const core::Tag& tag) const;
    std::optional<std::string> downloadErrorForDataWithTag(const core::Tag& tag) const;
    // Cancels a running or queued download; the tag stays known with StatusUnknown.
    bool cancelDownloadDataWithTag(const core::Tag& tag);
    // Forgets the tag, cancelling its download. NO for an unknown tag.
    bool clearDataWithTag(const core::Tag& tag);
    // Cancels every running or queued download; finished ones keep their data and status.
    void cancelAllDownloads();

    // The delegate's reports.
    void delegateDidStart(FVDataDownloadDelegate& delegate);
    void delegateDidEnd(FVDataDownloadDelegate& delegate, bool slotFreed);

private:
    std::shared_ptr<FVDataDownloadDelegate> delegateForTag(const core::Tag& tag) const;
    void removeFromQueue(const core::Tag& tag);
    void postStatusChange(const core::Tag& tag);

    std::unordered_map<core::Tag, std::shared_ptr<FVDataDownloadDelegate>> downloads_;
    std::deque<core::Tag> queue_;
    int runningCount_ = 0;
    int queuePolicy_ = FirstInFirstOut;
};
