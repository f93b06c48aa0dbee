/*
 * Keeps a book's location state behind one mutex. Accessors return copies, so no caller holds a
 * reference into guarded data. The mutex is not recursive, so methods here use the fields directly
 * instead of calling one another. Calling path() and then exploded() could straddle an unpacking;
 * location() and setExplodedPath() handle both under one lock.
 */
#include "FVBookContent.h"

#include "FVStringAdditions.h"
#include "platform/core/Paths.h"

FVBookContent::FVBookContent(const std::string& path, const std::string& cacheDirectory)
    : path_(path), cacheDirectory_(cacheDirectory) {
    // A folder is already unpacked; with both flags set, FVBookExploder::canBegin() refuses it.
    if (!path.empty() && core::Paths::isDirectory(path)) explodable_ = exploded_ = true;
}

FVBookContent::~FVBookContent() = default;

std::string FVBookContent::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void FVBookContent::setPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    path_ = path;
}

std::optional<std::string> FVBookContent::originalPath() const {
    std::lock_guard lock(mutex_);
    // Compared on each read, not when stored, so a later setPath() can bring the original path
    // back into view.
    if (originalPath_ && *originalPath_ == path_) return std::nullopt;
    return originalPath_;
}

void FVBookContent::setOriginalPath(const std::optional<std::string>& path) {
    std::optional<std::string> trimmed;
    if (path) trimmed = FVStringAdditions::nilIfEmptyString(FVStringAdditions::stringByTrimmingWhitespace(*path));
    std::lock_guard lock(mutex_);
    originalPath_ = std::move(trimmed);
}

std::string FVBookContent::cacheDirectory() const {
    std::lock_guard lock(mutex_);
    return cacheDirectory_;
}

void FVBookContent::setCacheDirectory(const std::string& directory) {
    std::lock_guard lock(mutex_);
    cacheDirectory_ = directory;
}

bool FVBookContent::explodable() const {
    std::lock_guard lock(mutex_);
    return explodable_;
}

void FVBookContent::setExplodable(bool explodable) {
    std::lock_guard lock(mutex_);
    explodable_ = explodable;
}

bool FVBookContent::exploded() const {
    std::lock_guard lock(mutex_);
    return exploded_;
}

void FVBookContent::setExploded(bool exploded) {
    std::lock_guard lock(mutex_);
    exploded_ = exploded;
}

FVBookContent::Location FVBookContent::location() const {
    std::lock_guard lock(mutex_);
    return {path_, exploded_};
}

void FVBookContent::setExplodedPath(const std::string& folder, const std::optional<std::string>& removed) {
    std::lock_guard lock(mutex_);
    // Only a removed path equal to the stored one clears it; otherwise originalPath_ survives the
    // move.
    if (removed && originalPath_ == removed) originalPath_.reset();
    path_ = folder;
    exploded_ = true;
}
