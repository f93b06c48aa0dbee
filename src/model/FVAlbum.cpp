/*
 * Gives a collection one identity for equality and hashing: its row identifier, or the object's
 * own address while that identifier is 0.
 */
#include "FVAlbum.h"

#include <functional>

FVAlbum::FVAlbum(unsigned int objectId, std::string name, int sort)
    : objectId_(objectId), name_(std::move(name)), sort_(sort) {}

bool FVAlbum::isEqual(const FVAlbum& other) const {
    if (objectId_ == 0) return this == &other;
    return objectId_ == other.objectId_;
}

std::size_t FVAlbum::hash() const {
    if (objectId_ == 0) return std::hash<const void*>()(this);
    return objectId_;
}
