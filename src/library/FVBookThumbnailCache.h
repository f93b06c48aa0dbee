#pragma once
// The process-wide memory of list thumbnails, read from the library's thumbnail files and
// keyed by the book's object identifier. A book without a readable thumbnail is remembered
// with the placeholder, so its file is not looked for again. Whether a book has a thumbnail
// file at all is remembered the same way, so that a list of thousands of books does not look
// at the disk for each on every reload. An entry goes when the library changes or deletes the
// book's images; everything goes on a memory warning or with another library. Main thread only.
#include <cstddef>
#include <deque>
#include <map>
#include <unordered_map>

#include "platform/core/NotificationCenter.h"
#include "platform/gfx/Image.h"

class FVBook;

class FVBookThumbnailCache {
public:
    static FVBookThumbnailCache& sharedThumbnailCache();

    // A null image stands for none. A null book is key 0 and reads no file.
    gfx::Image thumbnailForBook(const FVBook* book, bool* wasInCache, bool returningPlaceholder);
    gfx::Image thumbnailForBook(const FVBook* book, bool returningPlaceholder) {
        return thumbnailForBook(book, nullptr, returningPlaceholder);
    }
    // Only what is remembered; never touches the disk.
    gfx::Image cachedThumbnailForBook(const FVBook* book, bool returningPlaceholder) const;
    // Whether the book's thumbnail file exists.
    static bool bookHasThumbnail(const FVBook* book);

    const gfx::Image& placeholderThumbnail() const { return placeholder_; }
    void setPlaceholderThumbnail(gfx::Image image) { placeholder_ = std::move(image); }
    std::size_t maxCachedThumbnails() const { return max_; }
    // Never below 1.
    void setMaxCachedThumbnails(std::size_t max);

    void bookThumbnailDidInvalidate(const core::Notification& notification);
    void applicationDidReceiveMemoryWarning();

    // For tests and benchmarks: entries held, and thumbnail files read since the start.
    std::size_t cachedCount() const { return cache_.size(); }
    std::size_t missCount() const { return misses_; }
    // Reads one thumbnail file; the placeholder when it is missing, is no picture or claims
    // an absurd size.
    gfx::Image readThumbnailFile(const std::string& path) const;

private:
    FVBookThumbnailCache();
    static unsigned int keyFor(const FVBook* book);
    void remove(unsigned int key);

    std::size_t max_;
    std::map<unsigned int, gfx::Image> cache_;
    std::deque<unsigned int> order_;  // keys in the order they came in; the oldest goes first
    gfx::Image placeholder_;
    std::size_t misses_ = 0;
    // Whether a book's thumbnail file exists, for the library it was asked of.
    std::unordered_map<unsigned int, bool> hasThumbnail_;
    const void* hasThumbnailLibrary_ = nullptr;
    std::vector<core::ObserverToken> observers_;
};
