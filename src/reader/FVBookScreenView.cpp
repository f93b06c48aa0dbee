/*
 * Shows a page turn with two layers, a still background and the turning page above it, and carries
 * a percent change from request to report. An immediate change sets the percent and goes straight
 * to animationDidStop; a timed one starts a group whose stop handler arrives there later. Both
 * then pass through animationDidFinish, which hands the stored delegate its result. The pending
 * percent, delegate and group are shared by these steps, so a new request settles the old one
 * before it stores its own.
 */
#include "FVBookScreenView.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/anim/Transaction.h"
#include "platform/core/MainLoop.h"

namespace {
constexpr const char* kStopID = "pageTurnPercent";
}

FVBookScreenView::FVBookScreenView(const ui::Rect& frame)
    : ui::View(frame), layer_(anim::Layer::make()), turnLayer_(FVBookScreenViewLayer::make()) {
    anim::Transaction::Scope noActions(true);
    layer_->setAnchorPoint({0, 0});
    layer_->setContentsGravity(anim::ContentsGravity::Resize);
    turnLayer_->setAnchorPoint({0.5, 0.5});
    layer_->addSublayer(turnLayer_);
    layer_->setHost(widget());
    setBackgroundColor(gfx::Color::clear());
    layer_->setFrame({{0, 0}, bounds().size});
    turnLayer_->setFrame({{0, 0}, bounds().size});
}

FVBookScreenView::~FVBookScreenView() {
    layer_->setHost(nullptr);
    runningGroup_.reset();
    // A change that never ended is still owed its report.
    core::guardCallback([this] { animationDidFinish(false); });
}

void FVBookScreenView::layoutSubviews() {
    anim::Transaction::Scope noActions(true);
    layer_->setFrame({{0, 0}, bounds().size});
    turnLayer_->setFrame({{0, 0}, bounds().size});
}

void FVBookScreenView::snapshotContent(GtkSnapshot* snapshot, const ui::Rect& bounds) {
    gtk_snapshot_save(snapshot);
    // Bounds with origin (0, 30) move the layer tree by (0, -30); the save and restore keep that
    // shift out of later drawing.
    graphene_point_t shift = GRAPHENE_POINT_INIT(static_cast<float>(-bounds.x()), static_cast<float>(-bounds.y()));
    gtk_snapshot_translate(snapshot, &shift);
    layer_->snapshot(snapshot);
    gtk_snapshot_restore(snapshot);
}

void FVBookScreenView::setPageTurnScreenImage(const gfx::Image& image, bool animated) {
    if (image.sameAs(turnScreenImage_)) return;
    turnScreenImage_ = image;
    // The scope's flag switches implicit animations off, hence the inverse of animated.
    anim::Transaction::Scope transaction(!animated);
    turnLayer_->setScreenImage(image);
}

void FVBookScreenView::setBackgroundScreenImage(const gfx::Image& image, bool animated) {
    if (image.sameAs(bgScreenImage_)) return;
    bgScreenImage_ = image;
    anim::Transaction::Scope transaction(!animated);
    layer_->setContents(image);
}

void FVBookScreenView::setScreenColor(std::optional<gfx::Color> color) {
    if (color == screenColor_) return;
    screenColor_ = color;
    anim::Transaction::Scope noActions(true);
    turnLayer_->setScreenColor(color);
}

bool FVBookScreenView::darkScreenColor() const { return turnLayer_->darkScreenColor(); }

void FVBookScreenView::setDarkScreenColor(bool dark) { turnLayer_->setDarkScreenColor(dark); }

bool FVBookScreenView::verticalPageTurn() const { return turnLayer_->verticalPageTurn(); }

void FVBookScreenView::setVerticalPageTurn(bool vertical) { turnLayer_->setVerticalPageTurn(vertical); }

float FVBookScreenView::pageTurnPercent() const { return turnLayer_->pageTurnPercent(); }

void FVBookScreenView::setPageTurnPercent(float percent) { setPageTurnPercent(percent, {}, 0.0, nullptr, 0); }

float FVBookScreenView::presentedPageTurnPercent() const {
    if (!runningGroup_) return turnLayer_->pageTurnPercent();
    // Estimates the shown percent from the clock as a straight line: from 0.2 to 1.0 over 0.4 s,
    // 0.1 s in gives k = 0.25 and 0.4. The clamp stops it at the target when the stop arrives
    // late.
    const double elapsed = static_cast<double>(g_get_monotonic_time() - groupStart_) / 1e6;
    const double k = animationDuration_ > 0 ? std::clamp(elapsed / animationDuration_, 0.0, 1.0) : 1.0;
    return static_cast<float>(groupFrom_ + (animationPercent_ - groupFrom_) * k);
}

void FVBookScreenView::setPageTurnPercent(float percent, std::weak_ptr<const void> animationDelegate, double duration,
                                          DidStopSelector didStopSelector, std::intptr_t context) {
    // A change still running is superseded: the page goes on from where it shows now, and
    // whoever asked for that change hears that it did not finish, before anyone new is stored.
    if (runningGroup_) {
        // Read while runningGroup_ is still set; without it the function returns the layer's own
        // percent, which still stands where the animation began.
        const float shown = presentedPageTurnPercent();
        // Cleared before the animation is removed, so that a stop caused by the removal fails the
        // identity test in animationDidStop.
        runningGroup_.reset();
        anim::Transaction::Scope noActions(true);
        // The layer takes the shown percent before the animation goes; otherwise the page would
        // jump back to where that animation started.
        turnLayer_->setPageTurnPercent(shown);
        turnLayer_->removeAnimationForKey(FVBookScreenViewLayer::kAnimationKey);
    }
    animationDidFinish(false);

    // Every comparison with NaN is false, so std::clamp would let it through.
    if (std::isnan(percent)) percent = 0.0f;
    animationPercent_ = std::clamp(percent, 0.0f, 1.0f);
    animationDuration_ = duration;
    // Without a live delegate and a selector nothing is stored, and the change ends with no
    // report.
    if (!animationDelegate.expired() && didStopSelector) {
        animationDelegate_ = std::move(animationDelegate);
        animationStopSelector_ = std::move(didStopSelector);
        animationContext_ = context;
    }

    if (duration <= 0.0) {
        {
            anim::Transaction::Scope noActions(true);
            turnLayer_->setPageTurnPercent(percent);
        }
        // Null stands for a change without a group and skips the name and identity tests.
        animationDidStop(nullptr, true);
        return;
    }

    auto group = turnLayer_->animationToPageTurnPercent(percent);
    group->setDuration(duration);
    // The handler holds the view weakly, so a stop that arrives after the view is gone does
    // nothing.
    const std::weak_ptr<ui::View> weak = weak_from_this();
    group->setStopHandler([weak](const anim::Animation& animation, bool finished) {
        if (auto self = weak.lock()) static_cast<FVBookScreenView*>(self.get())->animationDidStop(&animation, finished);
    });
    // The layer's percent stays at the starting value while the group runs, which makes it the
    // base for the estimate in presentedPageTurnPercent.
    groupFrom_ = turnLayer_->pageTurnPercent();
    groupStart_ = g_get_monotonic_time();
    runningGroup_ = turnLayer_->addAnimation(*group, FVBookScreenViewLayer::kAnimationKey);
}

void FVBookScreenView::animationDidStop(const anim::Animation* animation, bool finished) {
    if (animation) {
        const core::Value& name = animation->valueForKey("name");
        if (!name.isString() || name.string() != FVBookScreenViewLayer::kAnimationKey) return;
        // A replaced group's late stop must not end the group that replaced it.
        if (animation != runningGroup_.get()) return;
    }
    runningGroup_.reset();
    {
        anim::Transaction::Scope noActions(true);
        // The group holds its last frame after it ends, so the layer must reach the target percent
        // before the animations are removed, or the old position would flash up.
        turnLayer_->setPageTurnPercent(animationPercent_);
        turnLayer_->removeAllAnimations();
    }
    animationDidFinish(finished);
}

void FVBookScreenView::animationDidFinish(bool finished) {
    if (!animationDelegate_) return;
    // The pending state is moved out and cleared before the selector runs. A selector that starts
    // another change can then store a new delegate without losing it here, and a second call finds
    // nothing to report.
    const auto delegate = std::move(*animationDelegate_);
    const auto selector = std::move(animationStopSelector_);
    const std::intptr_t context = animationContext_;
    animationDelegate_.reset();
    animationStopSelector_ = nullptr;
    animationContext_ = 0;
    // Holding the delegate for the call keeps it alive through it.
    if (auto alive = delegate.lock()) selector(kStopID, finished, context);
}
