/*
 * Derives an entry's id, picture address, equality and local file name from its URLs on demand;
 * the first two are kept in mutable members that the const getters fill.
 */
#include "FVCatalogEntry.h"

#include <functional>

#include "platform/core/Paths.h"

const std::optional<std::string>& FVCatalogEntry::UUID() const {
    if (!UUID_) {
        // Without a URL nothing is stored, so a later call tries again.
        if (const auto& url = URL()) UUID_ = url->absoluteString();
    }
    return UUID_;
}

void FVCatalogEntry::setContentImageLocation(std::string location) {
    contentImageLocation_ = std::move(location);
    contentImageURL_.reset();
    contentImageURLMade_ = false;
}

const std::optional<net::URL>& FVCatalogEntry::contentImageURL() const {
    if (!contentImageURLMade_) {
        contentImageURL_ = resolve(contentImageLocation_, false);
        // Only a successful resolve counts as made: a failed one is repeated on the next call.
        contentImageURLMade_ = contentImageURL_.has_value();
    }
    return contentImageURL_;
}

bool FVCatalogEntry::isEqual(const FVCatalogEntry& other) const {
    const auto& mine = URL();
    const auto& theirs = other.URL();
    return mine && theirs && mine->absoluteString() == theirs->absoluteString();
}

std::size_t FVCatalogEntry::hash() const {
    const auto& url = URL();
    // Hashes the same text that isEqual compares, so equal entries hash alike.
    return url ? std::hash<std::string>()(url->absoluteString()) : 0;
}

std::string FVCatalogEntry::description() const {
    return "CatalogEntry title=" + title() + " author=" + author_ + " location=" + location();
}

std::optional<std::string> FVCatalogEntry::localFileName() const {
    const auto& url = URL();
    if (!url || !url->isFileURL()) return std::nullopt;
    const auto path = url->filePath();
    if (!path) return std::nullopt;
    const std::string name = core::Paths::lastComponent(*path);
    // A path with no last component, such as the root, names no file.
    if (name.empty() || name == "/") return std::nullopt;
    return name;
}
