#pragma once
// Delegates and targets that the platform calls later (after a fade, on a click outside, on a
// reply from the network, when a timer fires) are never owned by what calls them, and may be
// gone by the time the call comes: a screen closed while its sheet fades out. A DelegateRef
// holds such a delegate weakly and answers null once it is gone, so the late call is dropped.
//
// A raw pointer is still accepted, for a delegate that unhooks itself in its destructor or
// that no shared_ptr owns (an object on the stack); it is called as long as it is set.
#include <cstddef>
#include <memory>
#include <utility>

#include "platform/core/MainLoop.h"

namespace core {

template <class T>
class DelegateRef {
public:
    DelegateRef() = default;
    DelegateRef(std::nullptr_t) {}
    DelegateRef(T* raw) : raw_(raw) {}
    DelegateRef(std::weak_ptr<T> weak) : weak_(std::move(weak)), weakHeld_(true) {}
    template <class U>
    DelegateRef(const std::weak_ptr<U>& weak) : weak_(weak), weakHeld_(true) {}
    template <class U>
    DelegateRef(const std::shared_ptr<U>& strong) : weak_(strong), weakHeld_(true) {}

    // A hold on the delegate for the length of a call; null when there is none or it is gone.
    // A raw delegate comes in a handle that owns nothing.
    std::shared_ptr<T> lock() const {
        if (weakHeld_) return weak_.lock();
        return std::shared_ptr<T>(std::shared_ptr<T>(), raw_);
    }
    // The delegate as it is now (null when gone), for comparisons and getters.
    T* get() const { return weakHeld_ ? weak_.lock().get() : raw_; }
    explicit operator bool() const { return get() != nullptr; }
    bool isWeak() const { return weakHeld_; }

private:
    std::weak_ptr<T> weak_;
    T* raw_ = nullptr;
    bool weakHeld_ = false;
};

// The delegate side T of owner as a weak reference, for owner's own methods
// (`weakDelegate<ui::AlertViewDelegate>(this)`). An owner that no shared_ptr holds (on the
// stack, or still in its constructor) is handed over raw.
template <class T, class Owner>
DelegateRef<T> weakDelegate(Owner* owner) {
    auto strong = owner->weak_from_this().lock();
    if (!strong) return DelegateRef<T>(static_cast<T*>(owner));
    return DelegateRef<T>(std::weak_ptr<T>(std::shared_ptr<T>(strong, static_cast<T*>(owner))));
}

// Wraps fn(target, args...) so that it runs only while target lives: for timers' callbacks,
// animations' completions and replies that may come after their target is gone.
template <class T, class F>
auto weakly(std::weak_ptr<T> target, F fn) {
    return [target = std::move(target), fn = std::move(fn)](auto&&... args) {
        if (auto t = target.lock()) fn(*t, std::forward<decltype(args)>(args)...);
    };
}

// A timer with a target that it does not keep alive: the action is dropped once the target
// has gone, and a repeating timer then stops.
template <class T>
std::shared_ptr<Timer> scheduledTimerWithTarget(double interval, bool repeats, std::weak_ptr<T> target,
                                                void (T::*action)(Timer&), Value userInfo = {}) {
    return Timer::scheduled(
        interval, repeats,
        [target = std::move(target), action](Timer& timer) {
            if (auto t = target.lock())
                ((*t).*action)(timer);
            else
                timer.invalidate();
        },
        std::move(userInfo));
}

}  // namespace core
