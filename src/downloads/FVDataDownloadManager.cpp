/*
 * Maps each tag to its download and shares out three running slots. A new request starts at once
 * or leaves its tag in queue_; the downloads report back through delegateDidStart, which takes a
 * slot, and delegateDidEnd, which frees it and starts a waiting one. Observers may call back in
 * while a change is posted, so shared pointers keep downloads alive across such calls.
 */
#include "FVDataDownloadManager.h"

#include <algorithm>
#include <vector>

#include "FVDataDownloadDelegate.h"
#include "platform/core/NotificationCenter.h"

FVDataDownloadManager::FVDataDownloadManager() = default;

FVDataDownloadManager::~FVDataDownloadManager() {
    queue_.clear();
    // Nothing may report to a manager that is going, nor start the next download.
    for (auto& [tag, delegate] : downloads_) delegate->detach();
    for (auto& [tag, delegate] : downloads_) delegate->cancelDownload();
}

std::shared_ptr<FVDataDownloadDelegate> FVDataDownloadManager::delegateForTag(const core::Tag& tag) const {
    if (tag.isNull()) return nullptr;
    auto it = downloads_.find(tag);
    return it == downloads_.end() ? nullptr : it->second;
}

void FVDataDownloadManager::removeFromQueue(const core::Tag& tag) {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), tag), queue_.end());
}

void FVDataDownloadManager::postStatusChange(const core::Tag& tag) {
    core::Notification notification{StatusChangeNotification, tag, {}, {}};
    notification.payload = static_cast<const FVDataDownloadManager*>(this);
    core::NotificationCenter::defaultCenter().post(notification);
}

bool FVDataDownloadManager::startDownloadDataAtURL(const std::optional<net::URL>& url, const core::Tag& tag) {
    if (!url || tag.isNull()) return false;
    if (auto existing = delegateForTag(tag)) {
        if (existing->downloadStatus() == StatusDownloading) return false;
        if (existing->downloadStatus() == StatusQueued) {
            // Only this policy reorders: with A, B, C queued, asking for A again gives B, C, A,
            // and A is served next.
            if (queuePolicy_ == LastInFirstOut && !queue_.empty() && !(queue_.back() == tag)) {
                removeFromQueue(tag);
                queue_.push_back(tag);
            }
            return false;
        }
    }
    auto delegate = std::make_shared<FVDataDownloadDelegate>(this, tag, *url);
    // Replaces a download that is done, failed or cancelled. It is entered before the start, so
    // that the start report already finds the tag.
    downloads_[tag] = delegate;
    if (queuePolicy_ == ReplaceAll) {
        // The new download is in the map and still queued, so it is cancelled with the others;
        // startDownload then sets it to downloading.
        cancelAllDownloads();
        delegate->startDownload();
    } else if (runningCount_ < MaximumRunningDownloads) {
        delegate->startDownload();
    } else {
        queue_.push_back(tag);
    }
    return true;
}

int FVDataDownloadManager::downloadStatusForDataWithTag(const core::Tag& tag) const {
    auto delegate = delegateForTag(tag);
    return delegate ? delegate->downloadStatus() : StatusUnknown;
}

// Returns a copy, which outlives a later clear or restart of the tag.
std::optional<core::Data> FVDataDownloadManager::dataWithTag(const core::Tag& tag) const {
    auto delegate = delegateForTag(tag);
    return delegate ? delegate->data() : std::nullopt;
}

std::optional<net::URL> FVDataDownloadManager::URLForDataWithTag(const core::Tag& tag) const {
    auto delegate = delegateForTag(tag);
    return delegate ? std::optional<net::URL>(delegate->URL()) : std::nullopt;
}

std::optional<std::string> FVDataDownloadManager::downloadErrorForDataWithTag(const core::Tag& tag) const {
    auto delegate = delegateForTag(tag);
    return delegate ? delegate->downloadError() : std::nullopt;
}

bool FVDataDownloadManager::cancelDownloadDataWithTag(const core::Tag& tag) {
    auto delegate = delegateForTag(tag);
    if (!delegate) return false;
    removeFromQueue(tag);
    return delegate->cancelDownload();
}

bool FVDataDownloadManager::clearDataWithTag(const core::Tag& tag) {
    // Held here until its cancel has reported back.
    auto delegate = delegateForTag(tag);
    if (!delegate) return false;
    // Removed before the cancel, so that an observer asking during the report finds the tag
    // unknown.
    downloads_.erase(tag);
    removeFromQueue(tag);
    const int status = delegate->downloadStatus();
    // A cancel that stops something posts the change itself; a done or failed download still needs
    // one here.
    if (!delegate->cancelDownload() && status != StatusUnknown) postStatusChange(tag);
    return true;
}

void FVDataDownloadManager::cancelAllDownloads() {
    queue_.clear();
    // Cancelling reports back, and an observer may start or clear downloads meanwhile.
    std::vector<std::shared_ptr<FVDataDownloadDelegate>> all;
    all.reserve(downloads_.size());
    for (const auto& [tag, delegate] : downloads_) all.push_back(delegate);
    for (const auto& delegate : all) delegate->cancelDownload();
}

void FVDataDownloadManager::delegateDidStart(FVDataDownloadDelegate& delegate) {
    ++runningCount_;
    postStatusChange(delegate.tag());
}

void FVDataDownloadManager::delegateDidEnd(FVDataDownloadDelegate& delegate, bool slotFreed) {
    // Keeps the download alive while observers run, as one of them may clear or restart this tag
    // and so drop the map's pointer.
    auto keep = delegateForTag(delegate.tag());
    postStatusChange(delegate.tag());
    if (!slotFreed) return;
    // Lowered after the post: when one of three ends, a download started by an observer still sees
    // 3 and joins the queue, where the policy picks the next.
    --runningCount_;
    while (!queue_.empty() && runningCount_ < MaximumRunningDownloads) {
        core::Tag next = queuePolicy_ == LastInFirstOut ? queue_.back() : queue_.front();
        if (queuePolicy_ == LastInFirstOut)
            queue_.pop_back();
        else
            queue_.pop_front();
        auto waiting = delegateForTag(next);
        // Tags that are gone or no longer queued are skipped. One start is enough, as one ending
        // frees one slot.
        if (waiting && waiting->downloadStatus() == StatusQueued) {
            waiting->startDownload();
            break;
        }
    }
}
