/*
 * Builds one cover as nested layers: the picture holds its reflection, which holds the shade, so
 * the inner frames are relative to their parent and follow the picture. Setting an image only
 * marks the layout as needed; the layout pass then sizes all three from the image's proportions.
 */
#include "FVCoverLayer.h"

#include <cmath>

#include "platform/anim/Transaction.h"

FVCoverLayer::FVCoverLayer()
    : imageLayer_(anim::Layer::make()), reflectionLayer_(anim::Layer::make()), shadeLayer_(anim::Layer::make()) {
    imageLayer_->setContentsGravity(anim::ContentsGravity::Resize);
    reflectionLayer_->setContentsGravity(anim::ContentsGravity::Resize);
    shadeLayer_->setBackgroundColor(gfx::Color::black());
    shadeLayer_->setOpacity(0.6);
    reflectionLayer_->addSublayer(shadeLayer_);
    imageLayer_->addSublayer(reflectionLayer_);
    addSublayer(imageLayer_);
}

void FVCoverLayer::setImage(const gfx::Image& image, bool detail) {
    detail_ = detail;
    // The detail flag is stored before this return, so it can change even when the image stays the
    // same.
    if (image.sameAs(image_)) return;
    image_ = image;
    imageLayer_->setContents(image);
    reflectionLayer_->setContents(image);
    anim::Transform3D mirror;
    if (image) {
        mirror.m[5] = -1.0f;
        mirror.m[13] = static_cast<float>(image.height());
    }
    reflectionLayer_->setTransform(mirror);
    setNeedsLayout();
}

void FVCoverLayer::setAngle(float angle) {
    if (angle == angle_) return;
    angle_ = angle;
    setTransform(anim::Transform3D::makeRotation(angle * M_PI / 180.0, 0, 1, 0));
}

void FVCoverLayer::layoutSublayers() {
    anim::Layer::layoutSublayers();
    if (!image_ || image_.width() <= 0 || image_.height() <= 0) {
        imageLayer_->setFrame({});
        reflectionLayer_->setFrame({});
        shadeLayer_->setFrame({});
        return;
    }
    const double w = size().width, h = size().height;
    // The picture keeps its proportions and rests on the bottom edge: in a 220 by 220 box, a 100
    // by 200 image gets {55, 0, 110, 220} and a 200 by 100 image {0, 110, 220, 110}.
    const double ratio = static_cast<double>(image_.width()) / image_.height();
    const ui::Rect frame = ratio <= 1 ? ui::Rect{(w - ratio * w) / 2, 0, ratio * w, h}
                                      : ui::Rect{0, h - h / ratio, w, h / ratio};
    imageLayer_->setFrame(frame);
    // The mirror's own shift (its ty) moves the drawn reflection down; the frame is placed so
    // that what shows lies directly below the picture.
    const double shift = reflectionLayer_->transform().m[13];
    // For the 100 by 200 image the shift is 200, so y is 220 - 200 = 20, and the transform brings
    // the reflection down to 220.
    reflectionLayer_->setFrame({0, frame.height() - shift, frame.width(), frame.height()});
    shadeLayer_->setFrame({0, 0, frame.width(), frame.height()});
}
