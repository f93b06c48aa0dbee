#include "Object.h"

namespace pdf {

// qpdf throws on damaged objects it reads late (a stream whose data is gone, a reference
// into a broken cross-reference table): every accessor answers "nothing there" instead.
namespace {
template <class F, class T>
T guarded(F&& f, T fallback) {
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}
}  // namespace

Object::Object(QPDFObjectHandle handle) : handle_(std::move(handle)) {}

bool Object::isNull() const {
    return guarded([&] { return !handle_.isInitialized() || handle_.isNull(); }, true);
}
bool Object::isDictionary() const {
    return guarded([&] { return handle_.isInitialized() && handle_.isDictionary(); }, false);
}
bool Object::isArray() const {
    return guarded([&] { return handle_.isInitialized() && handle_.isArray(); }, false);
}
bool Object::isName() const {
    return guarded([&] { return handle_.isInitialized() && handle_.isName(); }, false);
}
bool Object::isNumber() const {
    return guarded([&] { return handle_.isInitialized() && handle_.isNumber(); }, false);
}
bool Object::isString() const {
    return guarded([&] { return handle_.isInitialized() && handle_.isString(); }, false);
}
bool Object::isStream() const {
    return guarded([&] { return handle_.isInitialized() && handle_.isStream(); }, false);
}

Object Object::get(const std::string& key) const {
    return guarded(
        [&] {
            if (!handle_.isInitialized()) return Object();
            // qpdf keeps a name's slash in its keys.
            const std::string name = "/" + key;
            if (handle_.isStream()) return Object(handle_.getDict().getKey(name));
            if (!handle_.isDictionary()) return Object();
            return Object(handle_.getKey(name));
        },
        Object());
}

bool Object::hasKey(const std::string& key) const { return !get(key).isNull(); }

std::vector<std::string> Object::keys() const {
    return guarded(
        [&] {
            std::vector<std::string> out;
            if (!isDictionary()) return out;
            for (const auto& k : handle_.getKeys()) out.push_back(k.size() > 1 ? k.substr(1) : std::string());
            return out;
        },
        std::vector<std::string>());
}

std::size_t Object::count() const {
    return guarded([&] { return isArray() ? static_cast<std::size_t>(handle_.getArrayNItems()) : std::size_t(0); },
                   std::size_t(0));
}

Object Object::at(std::size_t index) const {
    return guarded(
        [&] {
            if (index >= count()) return Object();
            return Object(handle_.getArrayItem(static_cast<int>(index)));
        },
        Object());
}

std::optional<std::string> Object::name() const {
    return guarded(
        [&]() -> std::optional<std::string> {
            if (!isName()) return std::nullopt;
            std::string n = handle_.getName();
            return n.empty() ? n : n.substr(1);
        },
        std::optional<std::string>());
}

std::optional<double> Object::number() const {
    return guarded(
        [&]() -> std::optional<double> {
            if (!isNumber()) return std::nullopt;
            return handle_.getNumericValue();
        },
        std::optional<double>());
}

std::optional<std::string> Object::string() const {
    return guarded(
        [&]() -> std::optional<std::string> {
            if (!isString()) return std::nullopt;
            return handle_.getStringValue();
        },
        std::optional<std::string>());
}

std::optional<std::string> Object::textString() const {
    return guarded(
        [&]() -> std::optional<std::string> {
            if (!isString()) return std::nullopt;
            return handle_.getUTF8Value();
        },
        std::optional<std::string>());
}

Object::Identity Object::identity() const {
    return guarded(
        [&] {
            if (!handle_.isInitialized()) return Identity();
            QPDFObjGen og = handle_.getObjGen();
            return Identity{og.getObj(), og.getGen()};
        },
        Identity());
}

}  // namespace pdf
