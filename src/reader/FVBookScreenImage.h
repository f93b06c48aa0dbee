#pragma once
// One snapshot of the reading screen with the read position it shows and when it was taken.
#include "platform/gfx/Image.h"

class FVBookScreenImage {
public:
    // No image, read position 0, stamped now.
    FVBookScreenImage();
    FVBookScreenImage(const gfx::Image& image, double readPosition);

    const gfx::Image& image() const { return image_; }
    double readPosition() const { return readPosition_; }
    // Seconds since the reference date at the moment the record was made.
    double time() const { return time_; }
    // A snapshot read back from a file carries the file's time, not the time it was read.
    void setTime(double time) { time_ = time; }

private:
    gfx::Image image_;
    double readPosition_ = 0.0;
    double time_ = 0.0;
};
