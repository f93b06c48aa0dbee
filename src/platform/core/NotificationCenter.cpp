/*
 * Hands each posted notification to the handlers whose name and object filters fit it.
 * addObserver() stores an entry under a fresh id and returns a token that points back weakly;
 * resetting or destroying the token takes the entry out again. post() copies the matching entries
 * under the lock and calls their handlers after its own lock is released. The alive flag, shared
 * by a stored entry and its copies, lets a removal reach a delivery already under way.
 */
#include "platform/core/NotificationCenter.h"

#include <algorithm>

namespace core {

const void* NotificationObject::pointer() const {
    if (auto p = std::get_if<const void*>(&v_)) return *p;
    return nullptr;
}
std::optional<std::string> NotificationObject::string() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    return std::nullopt;
}
std::optional<double> NotificationObject::number() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    return std::nullopt;
}

std::optional<Tag> NotificationObject::tag() const {
    if (auto p = std::get_if<Tag>(&v_)) return *p;
    return std::nullopt;
}

// Zeroing the source's id hands over the duty to remove: reset() does nothing for id 0, so the
// moved-from token leaves the observer in place when it dies.
ObserverToken::ObserverToken(ObserverToken&& other) noexcept : center_(std::move(other.center_)), id_(other.id_) {
    other.id_ = 0;
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::move(other.center_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

ObserverToken::~ObserverToken() { reset(); }

void ObserverToken::reset() {
    if (id_ == 0) return;
    // The token may outlive its center; the lock then fails and there is nothing left to remove.
    if (auto c = center_.lock()) c->remove(id_);
    id_ = 0;
    center_.reset();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers in static objects may unhook at exit.
    static std::shared_ptr<NotificationCenter>* center = new std::shared_ptr<NotificationCenter>(make());
    return **center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::make() {
    return std::shared_ptr<NotificationCenter>(new NotificationCenter());
}

ObserverToken NotificationCenter::addObserver(std::string name, NotificationObject object, Handler handler) {
    std::lock_guard lock(mutex_);
    // Ids start at 1, which keeps 0 free to mean a token without an observer.
    unsigned long id = nextId_++;
    entries_.push_back(Entry{id, std::move(name), std::move(object), std::make_shared<Handler>(std::move(handler)),
                             std::make_shared<bool>(true)});
    return ObserverToken(weak_from_this(), id);
}

void NotificationCenter::remove(unsigned long id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it != entries_.end()) {
        *it->alive = false;
        entries_.erase(it);
    }
}

void NotificationCenter::post(const Notification& n) {
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (!e.name.empty() && e.name != n.name) continue;
            if (!e.object.isNull() && !(e.object == n.object)) continue;
            // The copy shares ownership of the handler, so a handler that removes itself is not
            // destroyed while it runs.
            matching.push_back(e);
        }
    }
    for (const auto& e : matching) {
        if (!*e.alive) continue;  // removed by an earlier observer of this same post
        (*e.handler)(n);
    }
}

void NotificationCenter::post(const std::string& name, NotificationObject object, Dictionary userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo), {}});
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace core
