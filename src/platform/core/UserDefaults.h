#pragma once
// The user-defaults store: values the user stored, over registered defaults, persisted
// as an XML property list in the container. Reads are thread-safe; writes happen on the
// main thread and reach the disk after a short idle delay, at synchronize() and at exit.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace core {

class UserDefaults {
public:
    static UserDefaults& standard();

    // A store over the given file (tests); the standard one uses Paths::preferencesFile().
    explicit UserDefaults(std::string path);
    ~UserDefaults();

    void registerDefaults(const Dictionary& defaults);
    // The stored value, else the registered one, else null.
    Value objectForKey(const std::string& key) const;
    void setObject(const Value& value, const std::string& key);
    void removeObject(const std::string& key);
    // Everything: registered defaults overlaid by stored values.
    Dictionary dictionaryRepresentation() const;

    // Typed reads with the store's coercions (see UserDefaults.cpp for the table).
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;

    // Writes pending changes now. Answers false when the file could not be written.
    bool synchronize();
    // Forgets everything in memory and reads the file again (tests).
    void reload();
    // Forgets every stored value and removes the file (tests simulating a fresh install).
    void resetForTesting();
    // Moves the store to another file and reads it (tests that run on another container).
    void setPathForTesting(std::string path);
    const std::string& path() const { return path_; }

private:
    void load();
    void scheduleSave();

    std::string path_;
    mutable std::mutex mutex_;
    Dictionary stored_;
    Dictionary registered_;
    bool dirty_ = false;
    unsigned saveSource_ = 0;
};

// The coercions of the typed reads, exposed for tests and for the settings store.
namespace Coerce {
bool toBool(const Value& v);
std::int64_t toInteger(const Value& v);
double toDouble(const Value& v);
std::optional<std::string> toString(const Value& v);
}  // namespace Coerce

}  // namespace core
