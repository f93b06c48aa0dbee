/*
 * Keeps settings in two layers, stored values over registered defaults, and writes only the stored
 * layer to disk. Typed reads fetch through objectForKey and convert through Coerce. A change sets
 * dirty_ and arms a single GLib timer, whose callback calls synchronize. The mutex is not
 * recursive, so each method lets go of it before calling another that locks it.
 */
#include "platform/core/UserDefaults.h"

#include <glib.h>

#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Strings.h"

namespace core {

// How the typed reads turn a stored value into the type asked for. One table for the
// whole program, so every setting coerces alike:
//
//   asked  | bool        | integer      | real          | string                          | other
//   -------+-------------+--------------+---------------+---------------------------------+------
//   bool   | itself      | != 0         | != 0          | "YES"/"true" (any case) or a     | NO
//          |             |              |               | leading integer != 0            |
//   integer| 1 / 0       | itself       | truncated     | leading integer ("12px" -> 12)  | 0
//   real   | 1.0 / 0.0   | itself       | itself        | number in the C locale, else 0  | 0
//   string | nil         | nil          | nil           | itself                          | nil
//   array  | nil         | nil          | nil           | nil                             | itself if array
namespace Coerce {

bool toBool(const Value& v) {
    // Numbers and text differ on fractions: the number 0.5 is true, but the text "0.5" is false
    // because only its leading integer, 0, is read.
    if (v.isNumber()) return v.numberAsDouble() != 0.0;
    if (v.isString()) {
        std::string s = toLower(v.string());
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
        if (hasPrefix(s, "yes") || hasPrefix(s, "true")) return true;
        return leadingIntegerValue(s) != 0;
    }
    return false;
}

std::int64_t toInteger(const Value& v) {
    if (v.isNumber()) return v.numberAsInteger();
    if (v.isString()) return leadingIntegerValue(v.string());
    return 0;
}

double toDouble(const Value& v) {
    if (v.isNumber()) return v.numberAsDouble();
    if (v.isString()) return parseDouble(v.string()).value_or(0.0);
    return 0.0;
}

std::optional<std::string> toString(const Value& v) {
    if (v.isString()) return v.string();
    return std::nullopt;
}

}  // namespace Coerce

namespace {
constexpr guint kSaveDelayMs = 750;
}

// The object is never deleted, so its destructor does not flush it; a change still waiting for the
// timer at exit needs a call to synchronize().
UserDefaults& UserDefaults::standard() {
    // Kept for the whole process; the application saves it at termination.
    static UserDefaults* store = new UserDefaults(Paths::preferencesFile());
    return *store;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { load(); }

UserDefaults::~UserDefaults() {
    // The timer holds a bare pointer to this object, so it must go first; the changes it would
    // have saved are then written here.
    if (saveSource_) g_source_remove(saveSource_);
    if (dirty_) synchronize();
}

void UserDefaults::load() {
    std::lock_guard lock(mutex_);
    // Clearing first means a missing file leaves an empty store. Unsaved changes are dropped,
    // while registered defaults stay.
    stored_.clear();
    dirty_ = false;
    std::string bytes;
    if (!Paths::readFile(path_, bytes)) return;  // first run: nothing stored yet
    auto value = PropertyList::parse(bytes);
    // A readable property list whose root is not a dictionary is treated as damaged too.
    if (value && value->isDictionary()) {
        stored_ = value->dictionary();
        return;
    }
    // Keep the damaged file for the user to look at; carry on with the defaults.
    std::string aside = path_ + ".damaged";
    // Clears the name for the move, so just the latest damaged file is kept.
    Paths::removeAll(aside);
    Paths::move(path_, aside);
    log("The settings file " + path_ + " is damaged; the defaults are used (the file was kept as " + aside + ")");
}

void UserDefaults::reload() { load(); }

void UserDefaults::setPathForTesting(std::string path) {
    {
        std::lock_guard lock(mutex_);
        path_ = std::move(path);
    }
    load();
}

void UserDefaults::resetForTesting() {
    std::lock_guard lock(mutex_);
    stored_.clear();
    // With the flag down, a timer already armed finds nothing to save and does not bring the file
    // back.
    dirty_ = false;
    Paths::removeAll(path_);
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    // Merges into earlier registrations, the newer value winning for a repeated key. The store is
    // not marked dirty, as defaults are not saved.
    for (const auto& [k, v] : defaults) registered_[k] = v;
}

Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return Value();
}

void UserDefaults::setObject(const Value& value, const std::string& key) {
    // Null means removal, so the registered default shows through again instead of being hidden by
    // a stored null.
    if (value.isNull()) {
        removeObject(key);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stored_[key] = value;
        dirty_ = true;
    }
    scheduleSave();
}

void UserDefaults::removeObject(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        // Removing a key that was not stored causes no write, even if it has a registered default.
        if (stored_.erase(key) == 0) return;
        dirty_ = true;
    }
    scheduleSave();
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    Dictionary all = registered_;
    for (const auto& [k, v] : stored_) all[k] = v;
    return all;
}

bool UserDefaults::boolForKey(const std::string& key) const { return Coerce::toBool(objectForKey(key)); }
std::int64_t UserDefaults::integerForKey(const std::string& key) const { return Coerce::toInteger(objectForKey(key)); }
float UserDefaults::floatForKey(const std::string& key) const {
    return static_cast<float>(Coerce::toDouble(objectForKey(key)));
}
double UserDefaults::doubleForKey(const std::string& key) const { return Coerce::toDouble(objectForKey(key)); }
std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    return Coerce::toString(objectForKey(key));
}
std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (v.isArray()) return v.array();
    return std::nullopt;
}

void UserDefaults::scheduleSave() {
    std::lock_guard lock(mutex_);
    // A waiting timer is not restarted, so the delay runs from the first change: changes at 0 and
    // 500 ms are both saved by the timer due at about 750 ms.
    if (saveSource_) return;
    saveSource_ = g_timeout_add_full(
        G_PRIORITY_LOW, kSaveDelayMs,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<UserDefaults*>(data);
            {
                std::lock_guard lock(self->mutex_);
                // Reset before saving, so a change made during the write can arm a new timer, and
                // the destructor does not remove a source that has already fired.
                self->saveSource_ = 0;
            }
            self->synchronize();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

bool UserDefaults::synchronize() {
    Dictionary snapshot;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return true;
        snapshot = stored_;
        // Lowered before the write, which runs without the lock: a change arriving meanwhile
        // raises the flag again and is not lost, and readers need not wait for the disk.
        dirty_ = false;
    }
    if (PropertyList::writeFile(path_, Value(std::move(snapshot)))) return true;
    log("Could not write the settings file " + path_);
    std::lock_guard lock(mutex_);
    // The changes count as pending again, so the next synchronize() retries them; no timer is
    // armed here.
    dirty_ = true;
    return false;
}

}  // namespace core
