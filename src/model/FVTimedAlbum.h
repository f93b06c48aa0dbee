#pragma once
// A built-in collection counted from a moment: the recent imports.
#include "FVAlbum.h"

class FVTimedAlbum : public FVAlbum {
public:
    using FVAlbum::FVAlbum;

    // Seconds since the reference date from which "recent" is counted.
    double accessTime() const { return accessTime_; }
    void setAccessTime(double t) { accessTime_ = t; }

private:
    double accessTime_ = 0.0;
};
