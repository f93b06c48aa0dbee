#pragma once
// Explicit animations of one number of a layer tree, added to a layer with Layer::addAnimation:
// a basic animation (from, to), a key-frame animation (values at key times) and a group that runs
// several at once. The key path names the number, reached from the layer the animation is added
// to: "opacity", "position.x", "bounds.size.width", "transform.rotation.y", each optionally behind
// "sublayers.<name>." steps ("sublayers.imageLayer.position.x").
//
// Times: a duration of 0 means the group's duration for an animation inside a group, and
// Transaction::kDefaultDuration at the top. Progress is linear unless a timing function is set.
// After its end an animation shows its last value only with FillMode::Forwards; otherwise the
// model value shows again. The stop handler of the animation that was added hears once: finished
// true when it ran to its end, false when it was removed before (that report comes later on the
// main loop). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/anim/TimingFunction.h"
#include "platform/core/Value.h"

namespace anim {

enum class FillMode { Removed, Forwards };

class Animation {
public:
    using StopHandler = std::function<void(const Animation& animation, bool finished)>;

    virtual ~Animation() = default;
    // A deep copy (a group copies its animations); Layer::addAnimation adds a copy.
    virtual std::shared_ptr<Animation> copy() const = 0;

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode) { fillMode_ = mode; }
    // True by default: the layer drops the animation when it ends.
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool removed) { removedOnCompletion_ = removed; }
    const TimingFunction& timingFunction() const { return timing_; }
    void setTimingFunction(const TimingFunction& timing) { timing_ = timing; }

    // Values kept for whoever hears the stop ("name" and the like); null when absent.
    const core::Value& valueForKey(const std::string& key) const;
    void setValue(const std::string& key, core::Value value);

    const StopHandler& stopHandler() const { return stop_; }
    void setStopHandler(StopHandler handler) { stop_ = std::move(handler); }

protected:
    Animation() = default;
    Animation(const Animation&) = default;
    Animation& operator=(const Animation&) = default;

private:
    double duration_ = 0.0;
    FillMode fillMode_ = FillMode::Removed;
    bool removedOnCompletion_ = true;
    TimingFunction timing_ = TimingFunction::linear();
    core::Dictionary values_;
    StopHandler stop_;
};

// An animation of the number at a key path.
class PropertyAnimation : public Animation {
public:
    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
    // The value at progress t (0..1, after the timing function).
    virtual double valueAt(double t) const = 0;

protected:
    PropertyAnimation() = default;
    explicit PropertyAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}

private:
    std::string keyPath_;
};

class BasicAnimation : public PropertyAnimation {
public:
    static std::shared_ptr<BasicAnimation> make(std::string keyPath, double from, double to);
    std::shared_ptr<Animation> copy() const override { return std::make_shared<BasicAnimation>(*this); }
    double valueAt(double t) const override { return from_ + (to_ - from_) * t; }

    double fromValue() const { return from_; }
    double toValue() const { return to_; }
    void setFromValue(double v) { from_ = v; }
    void setToValue(double v) { to_ = v; }

private:
    double from_ = 0.0;
    double to_ = 0.0;
};

// Straight lines between the values; the key times (0..1, rising) say when each value is
// reached. Without key times the values are spread evenly.
class KeyframeAnimation : public PropertyAnimation {
public:
    static std::shared_ptr<KeyframeAnimation> make(std::string keyPath, std::vector<double> values,
                                                   std::vector<double> keyTimes = {});
    std::shared_ptr<Animation> copy() const override { return std::make_shared<KeyframeAnimation>(*this); }
    double valueAt(double t) const override;

    const std::vector<double>& values() const { return values_; }
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setValues(std::vector<double> values) { values_ = std::move(values); }
    void setKeyTimes(std::vector<double> keyTimes) { keyTimes_ = std::move(keyTimes); }

private:
    std::vector<double> values_;
    std::vector<double> keyTimes_;
};

class AnimationGroup : public Animation {
public:
    static std::shared_ptr<AnimationGroup> make() { return std::make_shared<AnimationGroup>(); }
    std::shared_ptr<Animation> copy() const override;

    const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
    void setAnimations(std::vector<std::shared_ptr<Animation>> animations) { animations_ = std::move(animations); }
    void addAnimation(std::shared_ptr<Animation> animation) { animations_.push_back(std::move(animation)); }

private:
    std::vector<std::shared_ptr<Animation>> animations_;
};

}  // namespace anim
