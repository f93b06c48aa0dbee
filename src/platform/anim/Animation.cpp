/*
 * Keeps values by key, builds property animations, turns progress into a key-frame animation's
 * number and copies groups in depth; nothing here keeps time.
 */
#include "platform/anim/Animation.h"

#include <algorithm>

namespace anim {

const core::Value& Animation::valueForKey(const std::string& key) const {
    static const core::Value null;
    auto it = values_.find(key);
    return it == values_.end() ? null : it->second;
}

void Animation::setValue(const std::string& key, core::Value value) {
    // Null is not stored, so a key set to null reads the same as one never set.
    if (value.isNull())
        values_.erase(key);
    else
        values_[key] = std::move(value);
}

std::shared_ptr<BasicAnimation> BasicAnimation::make(std::string keyPath, double from, double to) {
    auto a = std::make_shared<BasicAnimation>();
    a->setKeyPath(std::move(keyPath));
    a->from_ = from;
    a->to_ = to;
    return a;
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::make(std::string keyPath, std::vector<double> values,
                                                           std::vector<double> keyTimes) {
    auto a = std::make_shared<KeyframeAnimation>();
    a->setKeyPath(std::move(keyPath));
    a->values_ = std::move(values);
    a->keyTimes_ = std::move(keyTimes);
    return a;
}

double KeyframeAnimation::valueAt(double t) const {
    const std::size_t n = values_.size();
    if (n == 0) return 0.0;
    if (n == 1) return values_[0];
    // Key times that do not match the values (count or order) are treated as absent.
    bool usable = keyTimes_.size() == n && std::is_sorted(keyTimes_.begin(), keyTimes_.end());
    auto timeOf = [&](std::size_t i) {
        return usable ? keyTimes_[i] : static_cast<double>(i) / static_cast<double>(n - 1);
    };
    if (t <= timeOf(0)) return values_[0];
    // The first key time not below t ends the segment: values 0, 10, 30 without key times at t =
    // 0.75 use 0.5 to 1, so k = 0.5 gives 20. Two equal key times make a jump just after that
    // time.
    for (std::size_t i = 1; i < n; ++i) {
        const double t1 = timeOf(i);
        if (t > t1) continue;
        const double t0 = timeOf(i - 1);
        const double k = t1 > t0 ? (t - t0) / (t1 - t0) : 1.0;
        return values_[i - 1] + (values_[i] - values_[i - 1]) * k;
    }
    // Reached when t lies past the last key time; the last value holds.
    return values_[n - 1];
}

std::shared_ptr<Animation> AnimationGroup::copy() const {
    // This copies only the pointers, so both groups share their animations until the loop replaces
    // each with its own copy.
    auto g = std::make_shared<AnimationGroup>(*this);
    for (auto& a : g->animations_)
        if (a) a = a->copy();
    return g;
}

}  // namespace anim
