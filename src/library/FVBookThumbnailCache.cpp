/*
 * Keeps book thumbnails in memory, keyed by book id, and reads a thumbnail file only when its book
 * is not yet held. A book without a usable picture is cached too, as the shared placeholder, so
 * its file is not tried again on each request. The order of insertion decides which entry is
 * dropped when the cache is full. A separate map remembers whether a thumbnail file exists.
 * Notifications about a changed or deleted book drop what both maps hold for it.
 */
#include "FVBookThumbnailCache.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <filesystem>

#include "FVBook.h"
#include "FVDeviceAdditions.h"
#include "FVLibrary.h"
#include "platform/ui/Application.h"

namespace {
// A thumbnail is at most a few hundred pixels a side; anything claiming more is not one.
constexpr int kMaxThumbnailSide = 4096;
}  // namespace

// Allocated once and not deleted, so the `this` captured by its observers stays valid until the
// process ends.
FVBookThumbnailCache& FVBookThumbnailCache::sharedThumbnailCache() {
    static FVBookThumbnailCache* cache = new FVBookThumbnailCache();
    return *cache;
}

// The limit is raised to at least 1 before the cast, since a negative int would turn into a huge
// size_t.
FVBookThumbnailCache::FVBookThumbnailCache()
    : max_(static_cast<std::size_t>(std::max(1, FVDeviceAdditions::maxCachedThumbnails()))) {
    placeholder_ = gfx::Image::named("placeholder-thumb");
    auto& center = core::NotificationCenter::defaultCenter();
    auto invalidate = [this](const core::Notification& n) { bookThumbnailDidInvalidate(n); };
    observers_.push_back(center.addObserver(FVLibrary::UpdatedBookImageNotification, nullptr, invalidate));
    observers_.push_back(center.addObserver(FVLibrary::DeletedBookNotification, nullptr, invalidate));
    observers_.push_back(center.addObserver(ui::Application::DidReceiveMemoryWarningNotification, nullptr,
                                            [this](const core::Notification&) { applicationDidReceiveMemoryWarning(); }));
}

unsigned int FVBookThumbnailCache::keyFor(const FVBook* book) { return book ? book->objectId() : 0; }

void FVBookThumbnailCache::setMaxCachedThumbnails(std::size_t max) {
    max_ = std::max<std::size_t>(1, max);
    while (cache_.size() > max_ && !order_.empty()) remove(order_.front());
}

bool FVBookThumbnailCache::bookHasThumbnail(const FVBook* book) {
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (!book || !library || book->objectId() == 0) return false;
    FVBookThumbnailCache& cache = sharedThumbnailCache();
    // Remembered answers hold for one library only; another library object starts them afresh.
    if (cache.hasThumbnailLibrary_ != library) {
        cache.hasThumbnail_.clear();
        cache.hasThumbnailLibrary_ = library;
    }
    const auto [it, added] = cache.hasThumbnail_.try_emplace(book->objectId(), false);
    if (added) {
        std::error_code ec;
        // With the error code, a missing or unreadable path gives false instead of throwing.
        it->second = std::filesystem::is_regular_file(library->thumbnailFileForBook(*book, false), ec);
    }
    return it->second;
}

gfx::Image FVBookThumbnailCache::readThumbnailFile(const std::string& path) const {
    if (path.empty()) return placeholder_;
    int width = 0, height = 0;
    // Takes the size from the file's header, so an oversized picture is refused before it is
    // decoded: a side of 4096 passes, 4097 gives the placeholder.
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return placeholder_;
    if (width <= 0 || height <= 0 || width > kMaxThumbnailSide || height > kMaxThumbnailSide) return placeholder_;
    gfx::Image image = gfx::Image::fromFile(path);
    return image ? image : placeholder_;
}

// Eviction is first in, first out, as a hit does not move its key in order_. With a limit of 3 and
// keys 5, 6, 7 held, adding 8 drops 5. A null book shares key 0, which gets the placeholder
// without a file read.
gfx::Image FVBookThumbnailCache::thumbnailForBook(const FVBook* book, bool* wasInCache, bool returningPlaceholder) {
    const unsigned int key = keyFor(book);
    auto it = cache_.find(key);
    // Must be set before the insertion below; a cached placeholder counts as a hit.
    if (wasInCache) *wasInCache = it != cache_.end();
    if (it == cache_.end()) {
        gfx::Image image = placeholder_;
        FVLibrary* library = FVLibrary::sharedLibrary();
        if (book && key != 0 && library) {
            ++misses_;
            image = readThumbnailFile(library->thumbnailFileForBook(*book, false));
        }
        while (cache_.size() >= max_ && !order_.empty()) remove(order_.front());
        it = cache_.emplace(key, image).first;
        order_.push_back(key);
    }
    if (!returningPlaceholder && it->second.sameAs(placeholder_)) return {};
    return it->second;
}

// Never reads a file. Without returningPlaceholder, an empty image means either not cached or
// cached as the placeholder.
gfx::Image FVBookThumbnailCache::cachedThumbnailForBook(const FVBook* book, bool returningPlaceholder) const {
    const auto it = cache_.find(keyFor(book));
    if (it == cache_.end()) return {};
    if (!returningPlaceholder && it->second.sameAs(placeholder_)) return {};
    return it->second;
}

// The key is taken by value because callers pass order_.front(), which the erase below overwrites
// or destroys.
void FVBookThumbnailCache::remove(unsigned int key) {
    cache_.erase(key);
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
}

void FVBookThumbnailCache::bookThumbnailDidInvalidate(const core::Notification& notification) {
    // A payload of another type makes any_cast give null, and the notification is ignored.
    if (const auto* book = std::any_cast<std::shared_ptr<FVBook>>(&notification.payload); book && *book) {
        remove((*book)->objectId());
        hasThumbnail_.erase((*book)->objectId());
    }
}

void FVBookThumbnailCache::applicationDidReceiveMemoryWarning() {
    cache_.clear();
    hasThumbnail_.clear();
    // Has to be emptied along with cache_, as eviction picks its keys from here.
    order_.clear();
}
