#pragma once
// The turning page's layer tree. Its one number is the page-turn percent p: at 0 the page lies
// flat over everything, by 0.85 it has folded over towards its spine edge (the left edge, or the
// top one for a vertical turn) while its back shows at the free edge, and in the last 15% it
// slides out. The sublayers, each reached by name from animation key paths:
//
//   root (perspective term in the sublayer transform)
//   ├─ "shadowLayer"        the shadow beyond the turning edge
//   └─ "imageLayer"         the page with the snapshot, stretched to the page length
//      ├─ "shadeLayer"      the darkening of the page
//      └─ "flippedLayer"    the page's back, a strip at the free edge
//         └─ "flippedShadeLayer"
//
// Layout changes never animate implicitly; only the explicit group of
// animationToPageTurnPercent moves the tree. Main thread only.
#include <memory>
#include <optional>

#include "FVBookScreenFlippedShadeLayer.h"
#include "FVBookScreenShadeLayer.h"
#include "FVBookScreenShadowLayer.h"
#include "platform/anim/Animation.h"
#include "platform/anim/Layer.h"

class FVBookScreenViewLayer : public anim::Layer {
public:
    // The distance of the eye: the sublayer transform's perspective term is -1/220.
    static constexpr double kEyeDistance = 220.0;
    static constexpr const char* kAnimationKey = "pageTurnAnimation";

    // Where everything stands at one percent, for a page of length L along the turn (points).
    struct Geometry {
        double turn;    // 0..1: how far the page has folded
        double offset;  // 0..1: how far it has slid out
        double pageLength;
        double pagePosition;
        double backLength;    // the page's back
        double backPosition;  // in the page's own coordinates
        double shadowPosition;
        double shadowLength;
        double shadowOpacity;
        double shadeOpacity;
        double rotation;  // radians about the y axis (the x axis for a vertical turn)
    };
    static Geometry geometry(double percent, double length, bool vertical);
    // How far the shadow reaches back under the page: 130 points on a tablet, 50 otherwise.
    static double shadowOffset();

    static std::shared_ptr<FVBookScreenViewLayer> make();

    const gfx::Image& screenImage() const;
    void setScreenImage(const gfx::Image& image);
    // The colour of the page behind its image and of its back.
    std::optional<gfx::Color> screenColor() const;
    void setScreenColor(std::optional<gfx::Color> color);
    bool darkScreenColor() const;
    void setDarkScreenColor(bool dark);
    float pageTurnPercent() const { return percent_; }
    // Clamped to 0..1; lays the tree out only when the value changes.
    void setPageTurnPercent(float percent);
    bool verticalPageTurn() const { return vertical_; }
    void setVerticalPageTurn(bool vertical);

    // Draws the three gradients again, at a percent where each of their layers has a size.
    void rerender();
    void layout();

    // The animation from the current percent to the target: one animation per property that
    // changes, with key frames only where the property's course bends on the way. Empty when
    // the target is the current percent.
    std::shared_ptr<anim::AnimationGroup> animationToPageTurnPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> imageRotationAnimationToPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> pageLengthAnimationToPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> pagePositionAnimationToPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> shadeWidthAnimationToPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> shadeOpacityAnimationToPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> shadowPositionAnimationToPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> shadowOpacityAnimationToPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> flippedPositionAnimationToPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> flippedLengthAnimationToPercent(float percent) const;
    std::shared_ptr<anim::PropertyAnimation> flippedShadeLengthAnimationToPercent(float percent) const;

protected:
    FVBookScreenViewLayer();
    void layoutSublayers() override;

private:
    struct Course;
    std::shared_ptr<anim::PropertyAnimation> animationAlong(const Course& course, float target) const;
    double turnLength() const;

    float percent_ = 0.0f;
    bool vertical_ = false;
    ui::Size renderedSize_;  // the size the gradients were last drawn for
    std::shared_ptr<anim::Layer> imageLayer_;
    std::shared_ptr<FVBookScreenShadeLayer> shadeLayer_;
    std::shared_ptr<FVBookScreenShadowLayer> shadowLayer_;
    std::shared_ptr<anim::Layer> flippedLayer_;
    std::shared_ptr<FVBookScreenFlippedShadeLayer> flippedShadeLayer_;
};
