#include "FVCoverScaling.h"

#include "FVImageAdditions.h"
#include "platform/gfx/Image.h"

namespace FVCoverScaling {

void getScaledImageData(std::optional<core::Data>& scaledImage, const std::optional<core::Data>& rawImage,
                        std::optional<core::Data>& scaledThumbnail, const std::optional<core::Data>& rawThumbnail) {
    scaledImage.reset();
    scaledThumbnail.reset();
    // A changed picture is stored as PNG, an unchanged one as its source bytes; a drawing (an EPUB 3 SVG cover) or a
    // rarer format is stored drawn, so that nothing that shows covers needs its decoder. Pictures are decoded straight
    // at the size they are stored at, so a large JPEG is never decoded whole.
    auto decode = [](const core::Data& source, double maximum, std::optional<core::Data>& out) {
        bool scaled = false;
        gfx::Image image = gfx::Image::fromData(source, static_cast<int>(maximum), &scaled);
        // A picture that claims too many pixels, or none at all, gives nothing.
        if (image) out = scaled || !FVImageAdditions::isPlainPictureData(source) ? image.pngDataFast() : source;
        return image;
    };
    const auto& coverSource = rawImage ? rawImage : rawThumbnail;
    gfx::Image cover;
    if (coverSource) cover = decode(*coverSource, MaxImageSize, scaledImage);
    if (rawThumbnail && rawImage) {
        decode(*rawThumbnail, MaxThumbnailSize, scaledThumbnail);
    } else if (cover) {
        // From the decoded cover, not from its encoded bytes.
        gfx::Image thumbnail = FVImageAdditions::imageScaledDownToMaximum(cover, MaxThumbnailSize);
        scaledThumbnail = thumbnail.sameAs(cover) ? *scaledImage : thumbnail.pngDataFast();
    }
}

}  // namespace FVCoverScaling
