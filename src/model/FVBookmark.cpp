/*
 * Builds a bookmark and gives isEqual and hash the same key, the identifier or at 0 the address,
 * so equal bookmarks hash alike.
 */
#include "FVBookmark.h"

#include <functional>

FVBookmark::FVBookmark(unsigned int objectId, std::string name, std::string location, double bookPosition)
    : objectId_(objectId), name_(std::move(name)), location_(std::move(location)), bookPosition_(bookPosition) {}

bool FVBookmark::isEqual(const FVBookmark& other) const {
    return objectId_ == 0 ? this == &other : objectId_ == other.objectId_;
}

std::size_t FVBookmark::hash() const { return objectId_ == 0 ? std::hash<const void*>()(this) : objectId_; }
