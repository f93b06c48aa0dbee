#pragma once
// Named notifications on the main thread. Observers filter by name and by object;
// objects match by identity, except strings and numbers, which match by value.
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/Tag.h"
#include "platform/core/Value.h"

namespace core {

class NotificationObject {
public:
    NotificationObject() = default;
    NotificationObject(std::nullptr_t) {}
    NotificationObject(const void* identity) : v_(identity) {
        if (!identity) v_ = std::monostate{};
    }
    NotificationObject(const char* s) : v_(std::string(s)) {}
    NotificationObject(std::string s) : v_(std::move(s)) {}
    NotificationObject(double n) : v_(n) {}
    NotificationObject(int n) : v_(static_cast<double>(n)) {}
    NotificationObject(long n) : v_(static_cast<double>(n)) {}
    // A tag matches only an equal tag (not a string or number of the same value).
    NotificationObject(Tag tag) : v_(std::move(tag)) {
        if (std::get<Tag>(v_).isNull()) v_ = std::monostate{};
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    const void* pointer() const;
    std::optional<std::string> string() const;
    std::optional<double> number() const;
    std::optional<Tag> tag() const;
    bool operator==(const NotificationObject& other) const { return v_ == other.v_; }

private:
    std::variant<std::monostate, const void*, std::string, double, Tag> v_;
};

struct Notification {
    std::string name;
    NotificationObject object;
    Dictionary userInfo;
    // Rich payload for in-process observers that need more than a Value (optional).
    std::any payload;
};

class NotificationCenter;

// Removes its observer when destroyed or reset. Movable, not copyable.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();
    void reset();
    bool active() const { return id_ != 0; }

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<NotificationCenter> center, unsigned long id) : center_(std::move(center)), id_(id) {}
    std::weak_ptr<NotificationCenter> center_;
    unsigned long id_ = 0;
};

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    static std::shared_ptr<NotificationCenter> make();

    // An empty name observes every name; a null object observes every object.
    [[nodiscard]] ObserverToken addObserver(std::string name, NotificationObject object, Handler handler);

    // Delivers synchronously on the calling thread, in the order observers were added.
    // Observers may post, add and remove observers while being called (re-entrant):
    // one removed during delivery is not called afterwards; one added is not called
    // for the notification already under way.
    void post(const Notification& n);
    void post(const std::string& name, NotificationObject object = {}, Dictionary userInfo = {});

    std::size_t observerCount() const;

private:
    NotificationCenter() = default;
    friend class ObserverToken;
    void remove(unsigned long id);

    struct Entry {
        unsigned long id;
        std::string name;
        NotificationObject object;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<bool> alive;
    };
    mutable std::recursive_mutex mutex_;
    std::vector<Entry> entries_;
    unsigned long nextId_ = 1;
};

}  // namespace core
