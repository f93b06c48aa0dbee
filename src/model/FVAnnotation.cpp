/*
 * Builds a note and settles its identity: isEqual and hash turn on the same key, identifier or
 * address, so equal notes hash alike.
 */
#include "FVAnnotation.h"

#include <functional>

FVAnnotation::FVAnnotation(unsigned int objectId, std::string location, std::string note, double bookPosition)
    : objectId_(objectId), location_(std::move(location)), note_(std::move(note)), bookPosition_(bookPosition) {}

bool FVAnnotation::isEqual(const FVAnnotation& other) const {
    return objectId_ == 0 ? this == &other : objectId_ == other.objectId_;
}

std::size_t FVAnnotation::hash() const { return objectId_ == 0 ? std::hash<const void*>()(this) : objectId_; }
