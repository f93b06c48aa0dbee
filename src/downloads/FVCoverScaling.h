#pragma once
// How a book's cover and thumbnail are kept: decoded at most at the sizes the library shows
// them, stored as PNG when changed and as their own bytes when not. The downloads and the
// shared folder's imports use it through the program's image scaling target. Any thread.
#include <optional>

#include "platform/core/Value.h"

namespace FVCoverScaling {

constexpr double MaxImageSize = 720.0;
constexpr double MaxThumbnailSize = 125.0;

void getScaledImageData(std::optional<core::Data>& scaledImage, const std::optional<core::Data>& rawImage,
                        std::optional<core::Data>& scaledThumbnail, const std::optional<core::Data>& rawThumbnail);

}  // namespace FVCoverScaling
