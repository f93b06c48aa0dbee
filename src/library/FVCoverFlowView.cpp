/*
 * Shows a long row of covers with a small, fixed set of layers and a wider window of loaded
 * pictures, both centred on the current cover. Layout builds the two; after that shiftCovers() is
 * the one place that moves them, for touches, clicks, keys and calls from outside, and its result
 * must be stored in offset_. Pictures arrive by timer, one real picture per firing, from the
 * centre outwards, and a second timer fetches a large picture for the centre cover. A cover's
 * place in the window is its index minus the centre index plus sideImageCount_; its layer slot is
 * the same with sideLayerCount_.
 */
#include "FVCoverFlowView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "FVDeviceAdditions.h"
#include "platform/anim/Transaction.h"

namespace {

// The height of one line of bold text of that size.
double lineHeight(double size) { return ui::Label::sizeWithFont("Yy", ui::Font::boldSystemFont(size)).height; }

std::shared_ptr<ui::Label> makeLabel(double size) {
    auto label = std::make_shared<ui::Label>();
    label->setBold(true);
    label->setFontSize(size);
    label->setTextColor(gfx::Color::white());
    label->setBackgroundColor(std::nullopt);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setUserInteractionEnabled(false);
    label->setHidden(true);
    return label;
}

}  // namespace

// The window holds as many pictures as the device limit allows, with the centre at
// sideImageCount_. A limit of 21 gives 10 on each side; 20 gives 9, with one more entry at the
// right end that the image timer does not load.
FVCoverFlowView::FVCoverFlowView(const ui::Rect& frame)
    : ui::View(frame),
      imageCount_(FVDeviceAdditions::maxCachedThumbnails()),
      sideImageCount_((FVDeviceAdditions::maxCachedThumbnails() - 1) / 2),
      root_(anim::Layer::make()),
      container_(anim::Layer::make()) {
    root_->setAnchorPoint({0, 0});
    root_->setHost(widget());
    anim::Transform3D perspective;
    // Entry 11 of the matrix makes the perspective, with the eye 220 points in front of the row. A
    // cover 55 points back is divided by 1 + 55/220 = 1.25 and drawn at 0.8 of its size. As a
    // sublayer transform it acts on the covers, not on the container itself.
    perspective.m[11] = -1.0f / 220.0f;
    container_->setSublayerTransform(perspective);
    root_->addSublayer(container_);
    setBackgroundColor(gfx::Color::black());
    setClipsToBounds(true);
    textLabel_ = makeLabel(14);
    secondaryLabel_ = makeLabel(12);
    addSubview(textLabel_);
    addSubview(secondaryLabel_);
    feed_ = std::make_unique<ui::PointerTouchFeed>(*this, *this);
    // A hand on a mouse trembles: a click stays a click.
    feed_->setIgnoresJitter(true);
}

FVCoverFlowView::~FVCoverFlowView() {
    // The feed refers to this view and goes first, then the timers. The root layer lets go of its
    // host before the base class takes the widget down.
    feed_.reset();
    cancelImageTimer();
    cancelDetailTimer();
    cancelStillTimer();
    root_->setHost(nullptr);
}

// Pictures and keys of the former source are dropped, because a key of one source could equal a
// key of another and bring back the wrong picture. No layout is asked for here: reloadCovers()
// must follow.
void FVCoverFlowView::setDataSource(FVCoverFlowDataSource* dataSource) {
    dataSource_ = dataSource;
    images_.clear();
    keys_.clear();
}

// Half of the height beyond 320, in whole points, so the row stays centred in a taller view: 500
// gives 90, and 320 or less gives 0.
double FVCoverFlowView::verticalShift() const { return std::max(0.0, std::floor((bounds().height() - 320) / 2)); }

ui::Rect FVCoverFlowView::homeFrame(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(frames_.size())) return {};
    const HomeFrame& f = frames_[slot];
    return {f.x, f.y, f.width, f.height};
}

void FVCoverFlowView::snapshotContent(GtkSnapshot* snapshot, const ui::Rect& bounds) {
    gtk_snapshot_save(snapshot);
    graphene_point_t shift = GRAPHENE_POINT_INIT(static_cast<float>(-bounds.x()), static_cast<float>(-bounds.y()));
    gtk_snapshot_translate(snapshot, &shift);
    root_->snapshot(snapshot);
    gtk_snapshot_restore(snapshot);
}

// Only marks the view. Count, layers and pictures remain the old ones until layoutSubviews() runs,
// and several calls before that cost one layout.
void FVCoverFlowView::reloadCovers() { setNeedsLayout(); }

void FVCoverFlowView::layoutSubviews() {
    // Both timers work on the layers and the window that are rebuilt below; they are started again
    // once the new ones stand.
    cancelImageTimer();
    cancelDetailTimer();
    laidOut_ = true;

    // Covers already loaded are kept by their keys across the new layout.
    std::map<std::uint64_t, gfx::Image> kept;
    bool keepByKey = false;
    // Only pictures whose key is known can be kept, and they must be gathered before the window is
    // cleared. A placeholder that stands for a cover without a picture is carried over too.
    if (count_ != 0 && hasKeys_ && !keys_.empty()) {
        keepByKey = true;
        for (std::size_t k = 0; k < keys_.size() && k < images_.size(); ++k)
            if (keys_[k] && images_[k] && *images_[k]) kept[*keys_[k]] = *images_[k];
    }

    images_.clear();
    keys_.clear();
    for (auto& layer : layers_) layer->removeFromSuperlayer();
    layers_.clear();
    frames_.clear();
    sideLayerCount_ = 0;
    textLabel_->setHidden(true);
    secondaryLabel_->setHidden(true);
    labelsShown_ = false;

    {
        anim::Transaction::Scope transaction(true);
        root_->setFrame({0, 0, bounds().width(), bounds().height()});
    }

    // A negative count is taken as 0. The centre is limited to the new count, so index 9 with 5
    // covers left becomes 4.
    count_ = dataSource_ ? std::max(0, dataSource_->numberOfCoversInCoverFlowView(*this)) : 0;
    if (count_ == 0)
        centerCoverIndex_ = 0;
    else
        centerCoverIndex_ = std::clamp(centerCoverIndex_, 0, count_ - 1);
    const float width = static_cast<float>(bounds().width());
    const float height = static_cast<float>(bounds().height());
    // With no covers or no area the layers stay empty and the labels hidden. Other methods test
    // for empty layers before they touch the centre one.
    if (count_ == 0 || width == 0 || height == 0) return;

    sideLayerCount_ = kSideLayerCount;
    const int layerCount = 2 * sideLayerCount_ + 1;
    layers_.resize(layerCount);
    frames_.resize(layerCount);
    hasKeys_ = dataSource_->answersCoverKeys();
    images_.reserve(imageCount_);
    if (hasKeys_) keys_.reserve(imageCount_);
    // One entry is made for every place, also beyond the ends of the row: with the centre at 2 and
    // 10 to each side, the first entry stands for cover -8 and stays empty. Keys are asked for
    // only if there may be pictures to match; otherwise loadImageAtCoverIndex() fills them in.
    // With keys in use, both lists must keep the same length.
    for (int k = 0; k < imageCount_; ++k) {
        const int cover = centerCoverIndex_ - sideImageCount_ + k;
        std::optional<std::uint64_t> key;
        if (keepByKey && cover >= 0 && cover < count_) key = dataSource_->coverFlowViewKeyForCoverAtIndex(*this, cover);
        std::optional<gfx::Image> image;
        if (key) {
            auto it = kept.find(*key);
            if (it != kept.end()) image = it->second;
        }
        if (hasKeys_) keys_.push_back(key);
        images_.push_back(image);
    }

    const float dy = static_cast<float>(verticalShift());
    {
        anim::Transaction::Scope transaction(true);
        container_->setFrame({0, kRowTop + dy, width, kCoverSize});
        float xl = width / 2, xr = width / 2;
        auto place = [&](int slot, float x) {
            frames_[slot] = {x - kCoverSize / 2, kRowTop, kCoverSize, kCoverSize};
            auto layer = FVCoverLayer::make();
            container_->addSublayer(layer);
            // The thumbnail is marked as not detailed, so loadDetail() may still replace it.
            layer->setImage(imageForLayerAtIndex(slot), false);
            layer->setFrame(homeFrame(slot));
            layers_[slot] = layer;
        };
        place(sideLayerCount_, xl);
        // The neighbours of the centre stand kFirstStep away from it, and each further pair kStep
        // beyond the one before. Positions are kept in frames_ as each slot's home; a slide adds
        // its offset to them and does not change them.
        for (int n = 1; n <= sideLayerCount_; ++n) {
            const float step = n == 1 ? kFirstStep : kStep;
            xl -= step;
            xr += step;
            place(sideLayerCount_ - n, xl);
            place(sideLayerCount_ + n, xr);
        }
        // Restacking is done here because a shift of 0 does not do it. The call after it gives the
        // covers their turn and depth without animation and hides the slots beyond the ends.
        restackLayers();
        offset_ = shiftCovers(0, 0, false, false);
    }

    scheduleImageTimer(FVDeviceAdditions::imageTimerInterval(), 0);
    scheduleDetailTimer();

    // The title and author stand below the centre cover's reflection where the view is tall
    // enough, and as low as the view allows where it is not: never across the cover itself.
    const double h1 = lineHeight(14);
    // The row's container stands at kRowTop + dy and each cover's box kRowTop inside it.
    const double reflectionBottom = 2 * kRowTop + dy + 2 * kCoverSize;
    const double lowest = bounds().height() - h1 - lineHeight(12) - kLabelGap;
    const double top = std::max<double>(kLabelTop + dy, std::min(reflectionBottom + kLabelGap, lowest));
    textLabel_->setFrame({0, top, bounds().width(), h1});
    secondaryLabel_->setFrame({0, top + h1, bounds().width(), lineHeight(12)});
    textLabel_->setHidden(false);
    secondaryLabel_->setHidden(false);
    // Must be set before updateText(), which does nothing while the labels are not shown.
    labelsShown_ = true;
    updateText();
}

void FVCoverFlowView::updateText() {
    if (!labelsShown_ || !dataSource_ || count_ == 0) return;
    // A missing text is set as empty, so the previous cover's title does not stay under the new
    // one.
    textLabel_->setText(dataSource_->coverFlowViewTextForCoverAtIndex(*this, centerCoverIndex_).value_or(""));
    secondaryLabel_->setText(
        dataSource_->coverFlowViewSecondaryTextForCoverAtIndex(*this, centerCoverIndex_).value_or(""));
}

// A positive shift moves the covers to the right and so lowers the centre index. An offset of
// whole steps, each a seventh of the width, is turned into further shifts: at width 700 an offset
// of 250 gives 2 shifts, and the 50 left over are returned. The division cuts towards zero, so
// -250 gives -2 and -50.
float FVCoverFlowView::shiftCovers(int shift, float offset, bool animated, bool motion) {
    const float step = static_cast<float>(bounds().width()) / 7.0f;
    int extra = step != 0 ? static_cast<int>(offset / step) : 0;
    const int base = centerCoverIndex_ - shift;
    // The slide may not move the centre past the first or last cover; what cannot become a shift
    // stays in the offset. With the centre at 1 and an offset of 250 at width 700, only 1 shift is
    // made and 150 is left, so the row is pulled beyond its end.
    if (extra > 0 && base - extra < 0)
        extra = base;
    else if (extra < 0 && base - extra >= count_)
        extra = base - (count_ - 1);
    shift += extra;
    const float remaining = offset - static_cast<float>(extra) * step;
    centerCoverIndex_ -= shift;

    const int layerCount = static_cast<int>(layers_.size());
    anim::Transaction::begin();
    anim::Transaction::setDisableActions(true);
    // The centre index is already the new one here. The picture window must move before the
    // layers, because a layer newly made at the edge takes its picture from the moved window.
    if (shift != 0) {
        auto moveWindow = [&](int k) {
            const int from = k - shift;
            const bool inside = from >= 0 && from < static_cast<int>(images_.size());
            images_[k] = inside ? images_[from] : std::nullopt;
            if (k < static_cast<int>(keys_.size())) keys_[k] = inside && from < static_cast<int>(keys_.size()) ? keys_[from] : std::nullopt;
        };
        auto moveLayer = [&](int i) {
            // A layer pushed past the edge leaves the container before its slot is overwritten.
            // The others only change slots, so they glide from where they are and keep a large
            // picture already loaded. Slots with no source get a new layer.
            const int destination = i + shift;
            if ((destination < 0 || destination >= layerCount) && layers_[i]) layers_[i]->removeFromSuperlayer();
            const int from = i - shift;
            if (from >= 0 && from < layerCount) {
                layers_[i] = layers_[from];
            } else {
                auto layer = FVCoverLayer::make();
                container_->addSublayer(layer);
                layer->setImage(imageForLayerAtIndex(i), false);
                layers_[i] = layer;
            }
        };
        const int windowSize = static_cast<int>(images_.size());
        // The direction of the loops keeps each source unread until it is copied: for a shift of
        // 1, slot 4 takes slot 3 before slot 3 takes slot 2. In the other order one picture would
        // spread over the whole window.
        if (shift > 0) {
            for (int k = windowSize - 1; k >= 0; --k) moveWindow(k);
            for (int i = layerCount - 1; i >= 0; --i) moveLayer(i);
        } else {
            for (int k = 0; k < windowSize; ++k) moveWindow(k);
            for (int i = 0; i < layerCount; ++i) moveLayer(i);
        }
        restackLayers();
    }
    // The first pass runs with implicit animation off and places what must jump; the second runs
    // after the commit, so that its changes glide.
    positionLayers(remaining, false, animated, motion);
    anim::Transaction::commit();
    positionLayers(remaining, true, animated, motion);
    if (shift != 0) updateText();
    return remaining;
}

// Covers at the same depth are drawn in the order they were added. A turned cover's outer edge
// stands nearer than its outer neighbour's inner edge, so the covers are drawn from the ends
// inwards: each one lies over the next one out, and the centre over all.
void FVCoverFlowView::restackLayers() {
    // Relies on addSublayer() moving a layer already in the container to the end. With 2 covers on
    // each side the slots are added as 0, 4, 1, 3, 2.
    for (int n = sideLayerCount_; n >= 0; --n) {
        container_->addSublayer(layers_[sideLayerCount_ - n]);
        if (n > 0) container_->addSublayer(layers_[sideLayerCount_ + n]);
    }
}

// Called twice by shiftCovers(). With animated and motion both set, near covers glide to their
// frames in the second pass; in all other cases the frames are set in the first, as when the row
// follows a touch directly.
void FVCoverFlowView::positionLayers(float offset, bool forAnimation, bool animated, bool motion) {
    const int layerCount = static_cast<int>(layers_.size());
    const bool glide = animated && motion;
    for (int i = 0; i < layerCount; ++i) {
        FVCoverLayer& layer = *layers_[i];
        const int cover = centerCoverIndex_ - sideLayerCount_ + i;
        // Slots beyond the first or last cover are hidden, not removed: with the centre at 0 the
        // whole left side is hidden. tap() relies on this to refuse a neighbour that does not
        // exist.
        if (cover < 0 || cover >= count_) {
            if (!forAnimation) layer.setHidden(true);
            continue;
        }
        const bool near = std::abs(i - sideLayerCount_) <= kNearLayerDistance;
        const HomeFrame& home = frames_[i];
        const ui::Rect moved{home.x + offset, home.y, home.width, home.height};
        // The centre faces the viewer; left and right covers turn by the same angle in opposite
        // directions and stand back by 0.4 of their width, 40 points for a cover 100 wide.
        const float angle = i == sideLayerCount_ ? 0.0f : (i > sideLayerCount_ ? -kSideAngle : kSideAngle);
        const double depth = i == sideLayerCount_ ? 0.0 : -0.4 * home.width;
        if (!forAnimation) {
            layer.setHidden(false);
            if (!(glide && near)) layer.setFrame(moved);
            // Far covers take their side's turn and depth at once: on a wide view they are on
            // screen, and flat they would stand out of line with the row.
            if (!near) {
                layer.setAngle(angle);
                layer.setZPosition(depth);
            }
        } else if (glide && near) {
            layer.setFrame(moved);
        }
        // A near cover turns in exactly one of the two passes, the animated or the immediate one.
        // During a fast slide its turn and depth are left as they are.
        if (near && slideSpeed_ < kFastSlide && forAnimation == animated) {
            layer.setAngle(angle);
            layer.setZPosition(depth);
        }
    }
}

// Translates a layer slot to a window place through the shared centre: with 10 pictures and 4
// layers on each side, slot 4 is place 10. A place without a picture gives the placeholder, one
// outside the window an empty image.
gfx::Image FVCoverFlowView::imageForLayerAtIndex(int slot) const {
    const int w = slot + sideImageCount_ - sideLayerCount_;
    if (w < 0 || w >= static_cast<int>(images_.size())) return {};
    const auto& entry = images_[w];
    if (!entry || !*entry) return placeholder_;
    return *entry;
}

// Takes a cover index and returns true only when a real picture was read. False covers a picture
// already there, an index out of range and a cover without one, so loadImagesTimer() can go
// straight on to the next.
bool FVCoverFlowView::loadImageAtCoverIndex(int m) {
    const int w = m + sideImageCount_ - centerCoverIndex_;
    if (w < 0 || w >= static_cast<int>(images_.size())) return false;
    if ((images_[w] && *images_[w]) || m < 0 || m >= count_ || !dataSource_) return false;
    gfx::Image image = dataSource_->coverFlowViewCoverAtIndex(*this, m);
    const bool real = static_cast<bool>(image);
    // A cover without a picture keeps the placeholder and is never read again.
    const bool detail = !real;
    if (!real) image = placeholder_;
    images_[w] = image;
    // The key is stored together with the picture, so the next layout can find it again.
    if (hasKeys_ && w < static_cast<int>(keys_.size())) keys_[w] = dataSource_->coverFlowViewKeyForCoverAtIndex(*this, m);
    const int slot = m + sideLayerCount_ - centerCoverIndex_;
    if (slot >= 0 && slot < static_cast<int>(layers_.size())) {
        FVCoverLayer& layer = *layers_[slot];
        // The layer is changed only if it is empty or still shows the plain placeholder. A
        // thumbnail that arrives late must not replace a large picture.
        if (!layer.image() || (layer.image().sameAs(placeholder_) && !layer.detail())) layer.setImage(image, detail);
    }
    return real;
}

void FVCoverFlowView::setCenterCoverIndex(int index) {
    if (count_ > 0 && !layers_.empty()) {
        index = std::clamp(index, 0, count_ - 1);
        // Going from cover 3 to 5 is a shift of -2. Any offset left by a slide is dropped.
        offset_ = shiftCovers(centerCoverIndex_ - index, 0, false, false);
    } else {
        // Limited at the next layout, once the count is known.
        centerCoverIndex_ = std::max(0, index);
    }
}

// Returns false at the ends of the row and before the first layout. Each step restarts both
// loading timers, so while a key repeats quickly loading waits for a pause.
bool FVCoverFlowView::moveByCovers(int step) {
    if (layers_.empty() || count_ <= 0) return false;
    const int target = std::clamp(centerCoverIndex_ + step, 0, count_ - 1);
    if (target == centerCoverIndex_) return false;
    cancelStillTimer();
    scheduleImageTimer(kImageDelayAfterTouch, 0);
    scheduleDetailTimer();
    offset_ = shiftCovers(centerCoverIndex_ - target, 0, true, true);
    return true;
}

// Forgets the picture in the window, but the layer goes on showing it. The next reloadCovers() has
// nothing to carry over for this cover and reads it afresh.
void FVCoverFlowView::invalidateCoverAtIndex(int index) {
    const int w = index + sideImageCount_ - centerCoverIndex_;
    if (w >= 0 && w < static_cast<int>(images_.size())) images_[w].reset();
}

void FVCoverFlowView::animateInCenterCover() {
    if (count_ == 0 || layers_.empty()) return;
    anim::Transaction::Scope transaction(false);
    FVCoverLayer& layer = *layers_[sideLayerCount_];
    // Undoes animateOutCenterCoverFromInterfaceOrientation(). The turn is cleared before the frame
    // is set, since a frame is measured through the transform in force.
    layer.setTransform(anim::Transform3D::identity());
    layer.setFrame(homeFrame(sideLayerCount_));
}

void FVCoverFlowView::animateOutCenterCoverFromInterfaceOrientation(int orientation) {
    if (count_ == 0 || layers_.empty()) return;
    anim::Transaction::Scope transaction(false);
    FVCoverLayer& layer = *layers_[sideLayerCount_];
    const double width = bounds().width(), height = bounds().height();
    // The size is read before the transform changes. In a view of 480 by 320 a layer of 120 by 120
    // is scaled by 4, and its frame is 480 by 480 starting at y = -80, centred over the view. A
    // layer without width would make the division fail, so it is left alone.
    const double boundsWidth = layer.size().width, boundsHeight = layer.size().height;
    if (boundsWidth <= 0) return;
    const double scale = width / boundsWidth;
    const double degrees = orientation == 4 ? 90.0 : -90.0;
    layer.setTransform(anim::Transform3D::makeRotation(degrees * M_PI / 180.0, 0, 0, 1));
    layer.setFrame({0, (height - boundsHeight * scale) / 2, width, boundsHeight * scale});
}

// --- timers ----------------------------------------------------------------------------------

void FVCoverFlowView::scheduleImageTimer(double delay, int distance) {
    // At most one image timer is pending. It fires once, holds the view weakly and carries the
    // distance from the centre at which loading goes on.
    cancelImageTimer();
    std::weak_ptr<ui::View> weak = weak_from_this();
    imageTimer_ = core::Timer::scheduled(
        delay, false,
        [weak](core::Timer& timer) {
            auto self = weak.lock();
            if (!self) return;
            const auto& info = timer.userInfo();
            static_cast<FVCoverFlowView*>(self.get())->loadImagesTimer(info.isInteger() ? static_cast<int>(info.integer()) : 0);
        },
        core::Value(distance));
}

void FVCoverFlowView::scheduleDetailTimer() {
    cancelDetailTimer();
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Each new call starts the delay again, so steps that follow closely lead to a single read,
    // for the cover that is central when the timer fires.
    detailTimer_ = core::Timer::scheduled(kDetailDelay, false, [weak](core::Timer&) {
        if (auto self = weak.lock()) static_cast<FVCoverFlowView*>(self.get())->loadDetail();
    });
}

void FVCoverFlowView::cancelImageTimer() {
    if (imageTimer_) imageTimer_->invalidate();
    imageTimer_.reset();
}

void FVCoverFlowView::cancelDetailTimer() {
    if (detailTimer_) detailTimer_->invalidate();
    detailTimer_.reset();
}

void FVCoverFlowView::cancelStillTimer() {
    if (stillTimer_) stillTimer_->invalidate();
    stillTimer_.reset();
}

void FVCoverFlowView::loadImagesTimer(int d) {
    cancelImageTimer();
    if (count_ == 0 || layers_.empty()) return;
    // Walks outwards, right before left: 0, 1, -1, 2, -2, 3. With 2 pictures on each side it stops
    // at 3.
    auto next = [](int d) { return d == 0 ? 1 : (d > 0 ? -d : 1 - d); };
    while (std::abs(d) <= sideImageCount_) {
        const bool real = loadImageAtCoverIndex(centerCoverIndex_ + d);
        d = next(d);
        // After one real picture the rest is left to a new timer, so events are handled between
        // file reads. Covers that needed no read cost no wait.
        if (real) {
            if (std::abs(d) <= sideImageCount_) scheduleImageTimer(FVDeviceAdditions::imageTimerInterval(), d);
            return;
        }
    }
}

void FVCoverFlowView::loadDetail() {
    detailTimer_.reset();
    if (layers_.empty() || !dataSource_ || count_ == 0) return;
    FVCoverLayer& layer = *layers_[sideLayerCount_];
    if (layer.detail()) return;
    gfx::Image image = dataSource_->coverFlowViewDetailedCoverAtIndex(*this, centerCoverIndex_);
    // Without a large picture the present one is set again but marked as detailed, so the source
    // is not asked again for this layer. The large picture lives only on the layer: a cover that
    // leaves the slots and returns starts from its thumbnail.
    layer.setImage(image ? image : layer.image(), true);
}

// --- touches ---------------------------------------------------------------------------------

void FVCoverFlowView::touchesBegan(const std::vector<ui::Touch>& touches) {
    if (touches.empty()) return;
    // No picture is loaded while the touch is down; touchFinished() starts both timers again, also
    // after a cancelled touch.
    cancelImageTimer();
    cancelDetailTimer();
}

void FVCoverFlowView::touchesMoved(const std::vector<ui::Touch>& touches) {
    if (touches.empty()) return;
    cancelStillTimer();
    const ui::Touch& touch = touches.front();
    const float dx = static_cast<float>(touch.location.x - touch.previousLocation.x);
    // The speed is the distance of one move event. Any value from 0 up also tells touchFinished()
    // that this was a slide and not a click.
    slideSpeed_ = std::fabs(dx);
    // Moves add up in the offset: at width 700, an offset of 90 and a move of 20 make 110, which
    // is one shift with 10 left. The frames follow the touch at once, without a glide.
    offset_ = shiftCovers(0, offset_ + dx, true, false);
    std::weak_ptr<ui::View> weak = weak_from_this();
    stillTimer_ = core::Timer::scheduled(kStillTouchDelay, false, [weak](core::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        auto* view = static_cast<FVCoverFlowView*>(self.get());
        view->stillTimer_.reset();
        view->offset_ = view->shiftCovers(0, view->offset_, true, false);
    });
}

void FVCoverFlowView::touchesEnded(const std::vector<ui::Touch>& touches) {
    touchFinished(touches.empty() ? nullptr : &touches.front());
}

void FVCoverFlowView::touchesCancelled(const std::vector<ui::Touch>&) { touchFinished(nullptr); }

void FVCoverFlowView::touchFinished(const ui::Touch* touch) {
    // A repeat of the last position after the release would cut the snap's glide short.
    cancelStillTimer();
    scheduleImageTimer(kImageDelayAfterTouch, 0);
    scheduleDetailTimer();
    const float speed = slideSpeed_;
    // Must be reset before the row is moved: positionLayers() tests it, and after a fast slide the
    // covers would otherwise not take their turn. The offset of 0 then lets the row glide home
    // around the present centre.
    slideSpeed_ = -1.0f;
    if (speed >= 0) {
        offset_ = shiftCovers(0, 0, true, true);
        return;
    }
    if (touch) tap(touch->location);
}

int FVCoverFlowView::slotOf(const anim::Layer* layer) const {
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].get() == layer) return static_cast<int>(i);
    return -1;
}

void FVCoverFlowView::tap(ui::Point location) {
    if (layers_.empty()) return;
    // The hit may be a layer inside a cover, so the search climbs to the cover that holds it. A
    // hit outside all covers ends as null, for which slotOf() gives -1.
    anim::Layer* hit = root_->hitTest(location);
    while (hit && !dynamic_cast<FVCoverLayer*>(hit)) hit = hit->superlayer();
    int slot = slotOf(hit);
    if (slot < 0) return;
    auto* cover = static_cast<FVCoverLayer*>(hit);
    // The point is taken into the cover's own coordinates, so the picture's plain rectangle can be
    // compared with it although the cover is turned and set back.
    const ui::Point p = cover->convertPointFromLayer(location, root_.get());
    const ui::Rect picture = cover->imageFrame();
    if (!picture.contains(p)) {
        // On the reflection: nothing. In the empty part of the box: the neighbour on that side.
        if (p.y >= picture.maxY()) return;
        slot += p.x >= cover->size().width / 2 ? 1 : -1;
        if (slot < 0 || slot >= static_cast<int>(layers_.size()) || layers_[slot]->isHidden()) return;
    }
    if (slot == sideLayerCount_) {
        if (delegate_) delegate_->coverFlowViewDidSelectCoverAtIndex(*this, centerCoverIndex_);
    } else {
        // A click on a side cover only brings it to the centre and does not choose it: one slot to
        // the right of the centre is a shift of -1, which raises the centre index by 1.
        offset_ = shiftCovers(sideLayerCount_ - slot, 0, true, true);
    }
}
