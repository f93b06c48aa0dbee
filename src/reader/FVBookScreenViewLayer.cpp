/*
 * Derives the whole look of the turning page from one percent. geometry computes positions,
 * lengths, rotation and opacities; layout applies them to the sublayers, and the animation
 * builders sample the same function at the start, the bends and the target, so an animated turn
 * follows the path of the still one. Shade and back are sublayers of the page and move with it,
 * while the shadow lies beside the page in this layer's own coordinates. The gradients are redrawn
 * at a fixed percent when size, direction or darkness changes, and are stretched in between.
 */
#include "FVBookScreenViewLayer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/anim/Transaction.h"
#include "platform/anim/Transform3D.h"
#include "platform/ui/Device.h"

namespace {

constexpr double kFoldEnd = 0.85;         // the page has folded over; it slides out after this
// 0.6 * 0.85 = 0.51, where the back's formula in geometry crosses zero; below it the one-point
// minimum holds.
constexpr double kBackShows = 0.51;       // the page's back shows from here (turn 0.6)
// Both opacities level off at turn 1/3: 3 * 1/3 = 1 for the shade and (1 - 1/3) * 0.6 = 0.4 for
// the shadow. As a percent that is 0.85 / 3.
constexpr double kShadeFull = 0.2833333;  // the shade is full and the shadow faint from here
constexpr double kMaxRotation = 20.0 * M_PI / 180.0;

// Rounds down to whole points. A float percent such as 0.85f lies a hair above 0.85, which
// would put the page a point off where it lies flush; the tolerance keeps such values whole.
double floorPoints(double v) { return std::floor(v + 1e-4); }

}  // namespace

// How one property runs over the percent: its value, where its course bends, and the ranges in
// which it does not change at all.
struct FVBookScreenViewLayer::Course {
    // Key paths for the two turn directions. They reach the sublayers by the names set in the
    // constructor, so a name has to change in both places.
    const char* horizontal;
    const char* vertical;
    // In ascending order: animationAlong collects them as listed and reverses them when the
    // percent falls.
    std::vector<double> breakpoints;
    double constantUpTo;  // constant for every percent up to this one (below 0: nowhere)
    double constantFrom;  // constant for every percent from this one on (above 1: nowhere)
    // A plain function pointer, so the lambdas given for it cannot capture anything.
    double (*value)(const Geometry&);
};

FVBookScreenViewLayer::Geometry FVBookScreenViewLayer::geometry(double p, double length, bool vertical) {
    Geometry g{};
    p = std::clamp(p, 0.0, 1.0);
    // The turn has two phases. Up to 0.85 turn runs from 0 to 1 and offset stays 0; after that
    // turn stays at 1 and offset runs, so 0.925 gives turn 1 and offset 0.5.
    g.turn = std::min(1.0, p / kFoldEnd);
    g.offset = std::clamp((p - kFoldEnd) / (1.0 - kFoldEnd), 0.0, 1.0);
    // For length 400 at 0.7, turn is about 0.8235: the page is 70 long, the back 97, and the back
    // stands at 70 - 97 = -27 in the page's coordinates.
    g.pageLength = floorPoints(length * (1.0 - g.turn));
    g.pagePosition = floorPoints(-g.offset * floorPoints(0.15 * length));
    // The minimum of one point replaces the negative values below turn 0.6. At turn 1 the back
    // reaches 0.25 * 1.75 = 0.4375 of the length, 175 points of 400.
    g.backLength = std::max(1.0, floorPoints(0.25 * length * (g.turn - 0.6) / 0.4 * 1.75));
    // The back is a sublayer of the page, so it stands in the page's coordinates: at the free
    // edge, whose distance from the page's origin is the page length.
    g.backPosition = g.pageLength - g.backLength;
    // The shadow starts shadowOffset short of the free edge and reaches 0.15 of the length beyond
    // it. With length 400 and offset 50, at percent 1 it starts at -60 + 0 - 50 = -110 and is 110
    // long, so it ends exactly at the layer's edge.
    g.shadowPosition = g.pagePosition + g.pageLength - shadowOffset();
    g.shadowLength = 0.15 * length + shadowOffset();
    g.shadowOpacity = std::max(0.4, (1.0 - g.turn) * 0.6);
    g.shadeOpacity = std::min(1.0, 3.0 * g.turn);
    // By the right-handed rule a positive angle about x and a negative one about y move the free
    // edge the same way in depth, hence the opposite signs.
    g.rotation = g.turn * kMaxRotation * (vertical ? 1.0 : -1.0);
    return g;
}

double FVBookScreenViewLayer::shadowOffset() { return ui::Device::current().isiPad() ? 130.0 : 50.0; }

std::shared_ptr<FVBookScreenViewLayer> FVBookScreenViewLayer::make() {
    return std::shared_ptr<FVBookScreenViewLayer>(new FVBookScreenViewLayer());
}

FVBookScreenViewLayer::FVBookScreenViewLayer() {
    anim::Transform3D perspective;
    // The perspective term of the matrix. Without it the rotated page would merely look narrower,
    // with no depth.
    perspective.m[11] = static_cast<float>(-1.0 / kEyeDistance);
    setSublayerTransform(perspective);

    shadowLayer_ = FVBookScreenShadowLayer::make();
    shadowLayer_->setName("shadowLayer");
    imageLayer_ = anim::Layer::make();
    imageLayer_->setName("imageLayer");
    // With the anchor at the origin the page rotates about its fixed edge, and its position equals
    // its frame's origin, so the position animations can use the values from geometry unchanged.
    imageLayer_->setAnchorPoint({0, 0});
    imageLayer_->setContentsGravity(anim::ContentsGravity::Resize);
    shadeLayer_ = FVBookScreenShadeLayer::make();
    shadeLayer_->setName("shadeLayer");
    flippedLayer_ = anim::Layer::make();
    flippedLayer_->setName("flippedLayer");
    flippedLayer_->setAnchorPoint({0, 0});
    flippedShadeLayer_ = FVBookScreenFlippedShadeLayer::make();
    flippedShadeLayer_->setName("flippedShadeLayer");

    // The order of adding is the stacking order: the shadow lies under the page, and the back
    // covers the shade.
    addSublayer(shadowLayer_);
    addSublayer(imageLayer_);
    imageLayer_->addSublayer(shadeLayer_);
    imageLayer_->addSublayer(flippedLayer_);
    flippedLayer_->addSublayer(flippedShadeLayer_);

    // The same percent at which rerender draws; it remains the layer's percent until a caller sets
    // another.
    percent_ = 0.7f;
    layout();
}

const gfx::Image& FVBookScreenViewLayer::screenImage() const { return imageLayer_->contents(); }

void FVBookScreenViewLayer::setScreenImage(const gfx::Image& image) { imageLayer_->setContents(image); }

std::optional<gfx::Color> FVBookScreenViewLayer::screenColor() const { return imageLayer_->backgroundColor(); }

void FVBookScreenViewLayer::setScreenColor(std::optional<gfx::Color> color) {
    imageLayer_->setBackgroundColor(color);
    // The back carries no image, so it needs the page colour itself.
    flippedLayer_->setBackgroundColor(color);
}

bool FVBookScreenViewLayer::darkScreenColor() const { return flippedShadeLayer_->darkBackground(); }

void FVBookScreenViewLayer::setDarkScreenColor(bool dark) {
    if (dark == flippedShadeLayer_->darkBackground()) return;
    flippedShadeLayer_->setDarkBackground(dark);
    // The flag alone would leave the redraw to whatever size the back has at the current percent;
    // rerender draws it at a useful one.
    rerender();
}

void FVBookScreenViewLayer::setPageTurnPercent(float percent) {
    if (std::isnan(percent)) percent = 0.0f;
    percent = std::clamp(percent, 0.0f, 1.0f);
    if (percent == percent_) return;
    percent_ = percent;
    layout();
}

void FVBookScreenViewLayer::setVerticalPageTurn(bool vertical) {
    if (vertical == vertical_) return;
    vertical_ = vertical;
    // The gradients run along the turn direction through the middle of the layer, left to right or
    // top to bottom.
    const ui::Point start = vertical ? ui::Point{0.5, 0} : ui::Point{0, 0.5};
    const ui::Point end = vertical ? ui::Point{0.5, 1} : ui::Point{1, 0.5};
    shadeLayer_->setShadeStartPoint(start, end);
    shadowLayer_->setShadeStartPoint(start, end);
    flippedShadeLayer_->setShadeStartPoint(start, end);
    rerender();
}

void FVBookScreenViewLayer::rerender() {
    // Recorded before the layouts below, so that layoutSublayers does not take this size for a new
    // one and draw again.
    renderedSize_ = size();
    shadeLayer_->setNeedsDisplay();
    shadowLayer_->setNeedsDisplay();
    flippedShadeLayer_->setNeedsDisplay();
    // Drawn where each gradient has a size of its own (at 0 the back is one point wide and the
    // page at 1 none at all); the layers stretch the drawing at every other percent.
    anim::Transaction::Scope noActions(true);
    // The drawing has to happen between the two layouts: the first gives the layers their sizes at
    // 0.7, the second returns them to the percent on show. Both run without implicit animations,
    // so the detour is not seen as movement.
    const float shown = percent_;
    percent_ = 0.7f;
    layout();
    shadeLayer_->displayIfNeeded();
    shadowLayer_->displayIfNeeded();
    flippedShadeLayer_->displayIfNeeded();
    percent_ = shown;
    layout();
}

void FVBookScreenViewLayer::layoutSublayers() {
    // A new size draws the gradients for it; otherwise they would be stretched from the size of
    // the first drawing, which may have been a single point.
    if (size() != renderedSize_)
        rerender();
    else
        layout();
}

double FVBookScreenViewLayer::turnLength() const { return vertical_ ? size().height : size().width; }

void FVBookScreenViewLayer::layout() {
    anim::Transaction::Scope noActions(true);
    const ui::Size bounds = size();
    const Geometry g = geometry(percent_, turnLength(), vertical_);
    // Places a stretch of the turn axis across the full other side. In a 400 by 600 layer,
    // position 20 and length 110 give x 20, width 110, height 600 horizontally, and y 20, height
    // 110, width 400 vertically.
    auto along = [&](double position, double length, const ui::Size& across) -> ui::Rect {
        return vertical_ ? ui::Rect{0, position, across.width, length} : ui::Rect{position, 0, length, across.height};
    };
    imageLayer_->setTransform(vertical_ ? anim::Transform3D::makeRotation(g.rotation, 1, 0, 0)
                                        : anim::Transform3D::makeRotation(g.rotation, 0, 1, 0));
    imageLayer_->setFrame(along(g.pagePosition, g.pageLength, bounds));
    shadowLayer_->setFrame(along(g.shadowPosition, g.shadowLength, bounds));
    shadowLayer_->setOpacity(g.shadowOpacity);
    flippedLayer_->setFrame(along(g.backPosition, g.backLength, bounds));
    shadeLayer_->setOpacity(g.shadeOpacity);
    // Takes the size the page was given above, so it must come after the page's frame; the back's
    // shade depends on the back's frame in the same way.
    shadeLayer_->setFrame({{0, 0}, imageLayer_->size()});
    flippedShadeLayer_->setFrame({{0, 0}, flippedLayer_->size()});
}

// --- the animation group -------------------------------------------------------------------

std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::animationAlong(const Course& course,
                                                                               float target) const {
    // The path starts at the layer's own percent, so the view must set the percent at which an
    // interrupted turn stands before it asks for a new group.
    const double c = percent_;
    const double t = std::clamp(static_cast<double>(target), 0.0, 1.0);
    if (c == t) return nullptr;
    // Both ends lie in the same flat range, so there is nothing to animate: the back's length from
    // 0.2 to 0.4 is one point throughout.
    if ((c <= course.constantUpTo && t <= course.constantUpTo) ||
        (c >= course.constantFrom && t >= course.constantFrom))
        return nullptr;
    const double length = turnLength();
    auto f = [&](double p) { return course.value(geometry(p, length, vertical_)); };
    std::vector<double> passed;
    // Strictly between the ends, because start and target are added separately and would otherwise
    // appear twice.
    for (double k : course.breakpoints)
        if (std::min(c, t) < k && k < std::max(c, t)) passed.push_back(k);
    if (c > t) std::reverse(passed.begin(), passed.end());
    const std::string keyPath = vertical_ ? course.vertical : course.horizontal;
    if (passed.empty()) {
        const double from = f(c), to = f(t);
        // Rounding to whole points can make a short move come out as no change.
        if (from == to) return nullptr;
        return anim::BasicAnimation::make(keyPath, from, to);
    }
    // Apart from rounding, a course is nearly straight between its breakpoints, so values at the
    // bends are enough to describe it.
    std::vector<double> values{f(c)}, times{0.0};
    for (double k : passed) {
        values.push_back(f(k));
        // As k lies between c and t, the sum is the whole distance and the percent itself moves
        // evenly in time. From 1 to 0.6 the bend at 0.85 comes at 0.15 / 0.4 = 0.375.
        times.push_back(std::abs(c - k) / (std::abs(c - k) + std::abs(t - k)));
    }
    values.push_back(f(t));
    times.push_back(1.0);
    if (std::all_of(values.begin(), values.end(), [&](double v) { return v == values.front(); })) return nullptr;
    return anim::KeyframeAnimation::make(keyPath, std::move(values), std::move(times));
}

// The page stops tilting at the fold. A horizontal turn from 0 to 1 gives 0, -20 and -20 degrees
// at times 0, 0.85 and 1.
std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::imageRotationAnimationToPercent(float p) const {
    static const Course course{"sublayers.imageLayer.transform.rotation.y",
                               "sublayers.imageLayer.transform.rotation.x",
                               {kFoldEnd},
                               -1.0,
                               kFoldEnd,
                               [](const Geometry& g) { return g.rotation; }};
    return animationAlong(course, p);
}

std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::pageLengthAnimationToPercent(float p) const {
    static const Course course{"sublayers.imageLayer.bounds.size.width",
                               "sublayers.imageLayer.bounds.size.height",
                               {kFoldEnd},
                               -1.0,
                               kFoldEnd,
                               [](const Geometry& g) { return g.pageLength; }};
    return animationAlong(course, p);
}

// The reverse of the page length: still until the fold, then sliding out. For length 400, 0 to 1
// gives 0, 0 and -60; the 2.0 is out of reach, so no upper range counts as constant.
std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::pagePositionAnimationToPercent(float p) const {
    static const Course course{"sublayers.imageLayer.position.x",
                               "sublayers.imageLayer.position.y",
                               {kFoldEnd},
                               kFoldEnd,
                               2.0,
                               [](const Geometry& g) { return g.pagePosition; }};
    return animationAlong(course, p);
}

// layout gives the shade the page's size, so it needs the same course as the page length;
// otherwise it would keep its old width while the page shrinks.
std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::shadeWidthAnimationToPercent(float p) const {
    static const Course course{"sublayers.imageLayer.sublayers.shadeLayer.bounds.size.width",
                               "sublayers.imageLayer.sublayers.shadeLayer.bounds.size.height",
                               {kFoldEnd},
                               -1.0,
                               kFoldEnd,
                               [](const Geometry& g) { return g.pageLength; }};
    return animationAlong(course, p);
}

// Opacity has no axis, so both directions share one key path. From 0 to 1 it rises to full by
// 0.2833 and stays there.
std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::shadeOpacityAnimationToPercent(float p) const {
    static const Course course{"sublayers.imageLayer.sublayers.shadeLayer.opacity",
                               "sublayers.imageLayer.sublayers.shadeLayer.opacity",
                               {kShadeFull},
                               -1.0,
                               kShadeFull,
                               [](const Geometry& g) { return g.shadeOpacity; }};
    return animationAlong(course, p);
}

// Moves in both phases, first with the free edge and then with the sliding page: 350, -50 and -110
// for length 400 and offset 50. The shadow's length does not depend on the percent and so has no
// animation.
std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::shadowPositionAnimationToPercent(float p) const {
    static const Course course{"sublayers.shadowLayer.position.x",
                               "sublayers.shadowLayer.position.y",
                               {kFoldEnd},
                               -1.0,
                               2.0,
                               [](const Geometry& g) { return g.shadowPosition; }};
    return animationAlong(course, p);
}

// Falls from 0.6 to 0.4 by 0.2833 and then holds.
std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::shadowOpacityAnimationToPercent(float p) const {
    static const Course course{"sublayers.shadowLayer.opacity",
                               "sublayers.shadowLayer.opacity",
                               {kShadeFull},
                               -1.0,
                               kShadeFull,
                               [](const Geometry& g) { return g.shadowOpacity; }};
    return animationAlong(course, p);
}

// For length 400, 0 to 1 passes 399, 159, -175 and -175 at 0, 0.51, 0.85 and 1.
std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::flippedPositionAnimationToPercent(float p) const {
    // The back's length is constant up to 0.51, but it rides on the free edge, which moves with
    // the page length there: only past the fold does its position stay put.
    static const Course course{"sublayers.imageLayer.sublayers.flippedLayer.position.x",
                               "sublayers.imageLayer.sublayers.flippedLayer.position.y",
                               {kBackShows, kFoldEnd},
                               -1.0,
                               kFoldEnd,
                               [](const Geometry& g) { return g.backPosition; }};
    return animationAlong(course, p);
}

// For length 400, 0 to 1 passes 1, 1, 175 and 175 at the same four points, which keeps the back's
// far end on the free edge at each of them.
std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::flippedLengthAnimationToPercent(float p) const {
    static const Course course{"sublayers.imageLayer.sublayers.flippedLayer.bounds.size.width",
                               "sublayers.imageLayer.sublayers.flippedLayer.bounds.size.height",
                               {kBackShows, kFoldEnd},
                               kBackShows,
                               kFoldEnd,
                               [](const Geometry& g) { return g.backLength; }};
    return animationAlong(course, p);
}

// The back's shade fills the back, so its course has to stay equal to that of the back's length.
std::shared_ptr<anim::PropertyAnimation> FVBookScreenViewLayer::flippedShadeLengthAnimationToPercent(float p) const {
    static const Course course{
        "sublayers.imageLayer.sublayers.flippedLayer.sublayers.flippedShadeLayer.bounds.size.width",
        "sublayers.imageLayer.sublayers.flippedLayer.sublayers.flippedShadeLayer.bounds.size.height",
        {kBackShows, kFoldEnd},
        kBackShows,
        kFoldEnd,
        [](const Geometry& g) { return g.backLength; }};
    return animationAlong(course, p);
}

std::shared_ptr<anim::AnimationGroup> FVBookScreenViewLayer::animationToPageTurnPercent(float percent) const {
    auto group = anim::AnimationGroup::make();
    // FVBookScreenView checks this name when the group stops, and ignores a stop without it.
    group->setValue("name", core::Value(kAnimationKey));
    // Held at its end and not removed by itself, the group keeps the final picture until the view
    // has set the percent and removes it.
    group->setFillMode(anim::FillMode::Forwards);
    group->setRemovedOnCompletion(false);
    const std::shared_ptr<anim::PropertyAnimation> parts[] = {
        imageRotationAnimationToPercent(percent), pageLengthAnimationToPercent(percent),
        pagePositionAnimationToPercent(percent),  shadeWidthAnimationToPercent(percent),
        shadeOpacityAnimationToPercent(percent),  shadowPositionAnimationToPercent(percent),
        shadowOpacityAnimationToPercent(percent), flippedPositionAnimationToPercent(percent),
        flippedLengthAnimationToPercent(percent), flippedShadeLengthAnimationToPercent(percent),
    };
    for (const auto& part : parts) {
        // A null part is a property that does not change. If the percent is already at the target
        // all parts are null, and the empty group is still returned for the caller to run.
        if (!part) continue;
        // Each part lasts as long as the group and holds its end with it.
        part->setFillMode(anim::FillMode::Forwards);
        group->addAnimation(part);
    }
    return group;
}
