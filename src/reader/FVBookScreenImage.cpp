/*
 * Builds snapshot records; both constructors stamp the current time, the default one by delegating
 * with an empty image.
 */
#include "FVBookScreenImage.h"

#include "platform/core/Dates.h"

FVBookScreenImage::FVBookScreenImage() : FVBookScreenImage(gfx::Image(), 0.0) {}

FVBookScreenImage::FVBookScreenImage(const gfx::Image& image, double readPosition)
    : image_(image), readPosition_(readPosition), time_(core::timeIntervalSinceReferenceDate()) {}
