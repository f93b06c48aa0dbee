/*
 * Fills a book source from the values given, leaving icon and icon time at their defaults, and
 * rests equality and hash on one key.
 */
#include "FVBookSource.h"

#include <functional>

FVBookSource::FVBookSource(unsigned int objectId, std::string name, std::string location, int type)
    : objectId_(objectId), name_(std::move(name)), location_(std::move(location)), type_(type) {}

bool FVBookSource::isEqual(const FVBookSource& other) const {
    return objectId_ == 0 ? this == &other : objectId_ == other.objectId_;
}

std::size_t FVBookSource::hash() const { return objectId_ == 0 ? std::hash<const void*>()(this) : objectId_; }
