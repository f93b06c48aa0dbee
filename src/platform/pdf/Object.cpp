/*
 * Turns qpdf handles into values that can be queried without checks or exceptions. get() and at()
 * wrap what they find, so a miss part-way down a chain just yields null objects to its end. Copies
 * of an Object share one handle through handle_, and an empty handle_ reads the same as a PDF
 * null. parseContents() passes content-stream tokens on as Objects too, which isOperator() lets
 * the receiver sort into operators and operands.
 */
#include "Object.h"

// Has to be defined before the qpdf headers, which read it as they are included.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace pdf {

// qpdf throws on damaged objects it reads late (a stream whose data is gone, a reference
// into a broken cross-reference table): every accessor answers "nothing there" instead.
namespace {
// T is deduced from the fallback alone, so the fallback must have the exact return type: a bare 0
// instead of std::size_t(0) would make the result an int.
template <class F, class T>
T guarded(F&& f, T fallback) {
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

// Hands each operand and operator of a content stream on as an object.
class ContentCallbacks : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit ContentCallbacks(const std::function<void(Object)>& each) : each_(each) {}
    void handleObject(QPDFObjectHandle object) override { each_(Object::wrapping(std::move(object))); }
    void handleEOF() override {}

private:
    // Only a reference, so the function must outlive the parse; parseContents() keeps both within
    // one call.
    const std::function<void(Object)>& each_;
};

}  // namespace

Object Object::wrapping(QPDFObjectHandle handle) {
    Object object;
    if (handle.isInitialized()) object.handle_ = std::make_shared<QPDFObjectHandle>(std::move(handle));
    return object;
}

bool Object::isNull() const {
    // Null is the one test that falls back to true: an object that cannot be read is null and has
    // no type.
    return guarded([&] { return !handle_ || handle_->isNull(); }, true);
}
bool Object::isDictionary() const {
    return guarded([&] { return handle_ && handle_->isDictionary(); }, false);
}
bool Object::isArray() const {
    return guarded([&] { return handle_ && handle_->isArray(); }, false);
}
bool Object::isName() const {
    return guarded([&] { return handle_ && handle_->isName(); }, false);
}
bool Object::isNumber() const {
    return guarded([&] { return handle_ && handle_->isNumber(); }, false);
}
bool Object::isString() const {
    return guarded([&] { return handle_ && handle_->isString(); }, false);
}
bool Object::isStream() const {
    return guarded([&] { return handle_ && handle_->isStream(); }, false);
}

Object Object::get(const std::string& key) const {
    return guarded(
        [&] {
            if (!handle_) return Object();
            // qpdf keeps a name's slash in its keys.
            const std::string name = "/" + key;
            // qpdf does not count a stream as a dictionary, so streams are handled before that
            // test.
            if (handle_->isStream()) return wrapping(handle_->getDict().getKey(name));
            if (!handle_->isDictionary()) return Object();
            return wrapping(handle_->getKey(name));
        },
        Object());
}

// A key stored with a null value counts as absent.
bool Object::hasKey(const std::string& key) const { return !get(key).isNull(); }

std::vector<std::string> Object::keys() const {
    return guarded(
        [&] {
            std::vector<std::string> out;
            if (!isDictionary()) return out;
            // The slash goes, so a key can be passed straight back to get(): "/Type" becomes
            // "Type".
            for (const auto& k : handle_->getKeys()) out.push_back(k.size() > 1 ? k.substr(1) : std::string());
            return out;
        },
        std::vector<std::string>());
}

std::size_t Object::count() const {
    return guarded([&] { return isArray() ? static_cast<std::size_t>(handle_->getArrayNItems()) : std::size_t(0); },
                   std::size_t(0));
}

Object Object::at(std::size_t index) const {
    return guarded(
        [&] {
            // count() is 0 for anything but an array, so this one check covers both type and
            // range.
            if (index >= count()) return Object();
            return wrapping(handle_->getArrayItem(static_cast<int>(index)));
        },
        Object());
}

std::optional<std::string> Object::name() const {
    return guarded(
        [&]() -> std::optional<std::string> {
            if (!isName()) return std::nullopt;
            std::string n = handle_->getName();
            // "/Page" gives "Page"; substr(1) would throw on an empty string, hence the test.
            return n.empty() ? n : n.substr(1);
        },
        std::optional<std::string>());
}

std::optional<double> Object::number() const {
    return guarded(
        [&]() -> std::optional<double> {
            if (!isNumber()) return std::nullopt;
            return handle_->getNumericValue();
        },
        std::optional<double>());
}

std::optional<std::string> Object::string() const {
    return guarded(
        [&]() -> std::optional<std::string> {
            if (!isString()) return std::nullopt;
            // The bytes stay undecoded, as an identifier needs; textString() is the one that
            // converts to UTF-8.
            return handle_->getStringValue();
        },
        std::optional<std::string>());
}

std::optional<std::string> Object::textString() const {
    return guarded(
        [&]() -> std::optional<std::string> {
            if (!isString()) return std::nullopt;
            return handle_->getUTF8Value();
        },
        std::optional<std::string>());
}

Object::Identity Object::identity() const {
    return guarded(
        [&] {
            if (!handle_) return Identity();
            QPDFObjGen og = handle_->getObjGen();
            return Identity{og.getObj(), og.getGen()};
        },
        Identity());
}

bool Object::isOperator() const {
    return guarded([&] { return handle_ && handle_->isOperator(); }, false);
}

std::optional<std::string> Object::operatorName() const {
    return guarded(
        [&]() -> std::optional<std::string> {
            if (!isOperator()) return std::nullopt;
            return handle_->getOperatorValue();
        },
        std::optional<std::string>());
}

bool Object::parseContents(const std::function<void(Object)>& each) const {
    if (!isDictionary()) return false;
    ContentCallbacks callbacks(each);
    try {
        // An exception thrown by each lands in the same catch, so it ends the walk and reads as a
        // parse failure.
        QPDFPageObjectHelper(*handle_).parseContents(&callbacks);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace pdf
