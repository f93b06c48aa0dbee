#pragma once
// The cover-flow row: up to 25 cover layers in perspective on black, recycled as the row
// moves, with the centre book's title and author below. Covers are read lazily from the data
// source, one per tick of the image timer, nearest first, inside a window of 75 around the
// centre; the centre's full cover follows once the row has been at rest for a while.
// The pointer drags the row; a click brings a side cover to the centre or, on the centre
// cover, tells the delegate. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVCoverLayer.h"
#include "platform/core/MainLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

class FVCoverFlowView;

class FVCoverFlowDataSource {
public:
    virtual ~FVCoverFlowDataSource() = default;
    virtual int numberOfCoversInCoverFlowView(FVCoverFlowView& view) = 0;
    // The small cover; a null image for none.
    virtual gfx::Image coverFlowViewCoverAtIndex(FVCoverFlowView& view, int index) = 0;
    // The full cover; a null image for none.
    virtual gfx::Image coverFlowViewDetailedCoverAtIndex(FVCoverFlowView& view, int index) = 0;
    virtual std::optional<std::string> coverFlowViewTextForCoverAtIndex(FVCoverFlowView&, int) {
        return std::nullopt;
    }
    virtual std::optional<std::string> coverFlowViewSecondaryTextForCoverAtIndex(FVCoverFlowView&, int) {
        return std::nullopt;
    }
    // A source that names its covers (so loaded covers survive a reload) answers true here
    // and gives each cover's key.
    virtual bool answersCoverKeys() const { return false; }
    virtual std::optional<std::uint64_t> coverFlowViewKeyForCoverAtIndex(FVCoverFlowView&, int) {
        return std::nullopt;
    }
};

class FVCoverFlowDelegate {
public:
    virtual ~FVCoverFlowDelegate() = default;
    virtual void coverFlowViewDidSelectCoverAtIndex(FVCoverFlowView& view, int index) = 0;
};

class FVCoverFlowView : public ui::View, public ui::TouchResponder {
public:
    static constexpr int kSideLayerCount = 12;
    static constexpr int kNearLayerDistance = 9;
    static constexpr float kCoverSize = 220.0f;
    static constexpr float kRowTop = 18.0f;
    static constexpr float kLabelTop = 258.0f;
    static constexpr float kLabelGap = 8.0f;
    static constexpr float kFirstStep = 132.0f;
    // Just under 88 in single precision, as the row has always been laid out.
    static constexpr float kStep = 87.99999f;
    static constexpr float kSideAngle = 65.0f;
    static constexpr float kFastSlide = 10.0f;
    static constexpr double kDetailDelay = 0.75;
    static constexpr double kImageDelayAfterTouch = 0.3;
    static constexpr double kStillTouchDelay = 0.2;

    explicit FVCoverFlowView(const ui::Rect& frame = {});
    ~FVCoverFlowView() override;

    FVCoverFlowDataSource* dataSource() const { return dataSource_; }
    // Drops the loaded covers.
    void setDataSource(FVCoverFlowDataSource* dataSource);
    FVCoverFlowDelegate* delegate() const { return delegate_; }
    void setDelegate(FVCoverFlowDelegate* delegate) { delegate_ = delegate; }
    const gfx::Image& placeholderCover() const { return placeholder_; }
    void setPlaceholderCover(const gfx::Image& image) { placeholder_ = image; }

    int centerCoverIndex() const { return centerCoverIndex_; }
    // Limited to the covers there are; before the first layout only remembered.
    void setCenterCoverIndex(int index);
    // Glides the row by whole covers (positive: to higher indices), as a click on a
    // neighbouring cover does; false at either end.
    bool moveByCovers(int step);
    // Asks for a new layout, which reads the covers again (loaded ones are kept by key).
    void reloadCovers();
    // Forgets the loaded image of that cover, so the image timer reads it again.
    void invalidateCoverAtIndex(int index);
    void animateInCenterCover();
    void animateOutCenterCoverFromInterfaceOrientation(int orientation);

    void layoutSubviews() override;

    // The row moves by whole covers (positive: to the right, lower indices come to the
    // centre) and by an offset in points; answers the offset left over.
    float shiftCovers(int shift, float offset, bool animated, bool motion);
    // Loads one cover into the window; true only when the source gave a real image.
    bool loadImageAtCoverIndex(int index);
    // What a layer slot shows: the loaded image, the placeholder, or nothing outside the window.
    gfx::Image imageForLayerAtIndex(int slot) const;

    // Touches in this view's coordinates; on the desktop the pointer's, through the feed.
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;
    void touchesCancelled(const std::vector<ui::Touch>& touches) override;
    ui::PointerTouchFeed& touchFeed() const { return *feed_; }

    // State, for tests and the controller.
    int count() const { return count_; }
    int layerCount() const { return static_cast<int>(layers_.size()); }
    const std::vector<std::shared_ptr<FVCoverLayer>>& coverLayers() const { return layers_; }
    ui::Rect homeFrame(int slot) const;
    anim::Layer& rootLayer() const { return *root_; }
    anim::Layer& containerLayer() const { return *container_; }
    float offset() const { return offset_; }
    float slideSpeed() const { return slideSpeed_; }
    int imageCount() const { return imageCount_; }
    const std::vector<std::optional<gfx::Image>>& imageWindow() const { return images_; }
    const std::vector<std::optional<std::uint64_t>>& keyWindow() const { return keys_; }
    bool hasKeys() const { return hasKeys_; }
    // Null while the row is not laid out.
    ui::Label* textLabel() const { return labelsShown_ ? textLabel_.get() : nullptr; }
    ui::Label* secondaryLabel() const { return labelsShown_ ? secondaryLabel_.get() : nullptr; }
    bool imageTimerPending() const { return imageTimer_ != nullptr; }
    bool detailTimerPending() const { return detailTimer_ != nullptr; }
    // How far the row stands below the top: the row keeps its place in the middle of a tall view.
    double verticalShift() const;

protected:
    void snapshotContent(GtkSnapshot* snapshot, const ui::Rect& bounds) override;

private:
    struct HomeFrame {
        float x, y, width, height;
    };

    void restackLayers();
    void positionLayers(float offset, bool forAnimation, bool animated, bool motion);
    void updateText();
    void scheduleImageTimer(double delay, int distance);
    void scheduleDetailTimer();
    void cancelImageTimer();
    void cancelDetailTimer();
    void cancelStillTimer();
    void loadImagesTimer(int distance);
    void loadDetail();
    void tap(ui::Point location);
    void touchFinished(const ui::Touch* touch);
    int slotOf(const anim::Layer* layer) const;

    FVCoverFlowDataSource* dataSource_ = nullptr;
    FVCoverFlowDelegate* delegate_ = nullptr;
    gfx::Image placeholder_;
    int count_ = 0;
    int centerCoverIndex_ = 0;
    int imageCount_;
    int sideImageCount_;
    std::vector<std::optional<gfx::Image>> images_;
    std::vector<std::optional<std::uint64_t>> keys_;
    bool hasKeys_ = false;
    int sideLayerCount_ = 0;
    std::vector<std::shared_ptr<FVCoverLayer>> layers_;
    std::vector<HomeFrame> frames_;
    float slideSpeed_ = -1.0f;
    float offset_ = 0.0f;
    bool laidOut_ = false;

    std::shared_ptr<anim::Layer> root_;
    std::shared_ptr<anim::Layer> container_;
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Label> secondaryLabel_;
    bool labelsShown_ = false;

    std::shared_ptr<core::Timer> imageTimer_;
    std::shared_ptr<core::Timer> detailTimer_;
    std::shared_ptr<core::Timer> stillTimer_;

    std::unique_ptr<ui::PointerTouchFeed> feed_;
};
