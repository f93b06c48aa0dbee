#pragma once
// The program's bundle: resources/ beside the executable (build tree) or under the
// install prefix's share/folivo; its version; its localisation table.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace core {

class Bundle {
public:
    static Bundle& main();

    const std::string& resourcePath() const { return resourcePath_; }
    // Full path of a resource by name and type ("FolivoDefaults", "plist"); nullopt when absent.
    // Type "dic" (hyphenation dictionaries) falls back to the system's /usr/share/hyphen.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;
    // The version text ("3.0.0").
    const std::string& version() const { return version_; }
    // The translation of key from the bundle's Localizable.strings, else value when
    // given and not empty, else the key itself.
    std::string localizedString(const std::string& key, const std::string& value = {}) const;

    // Tests may point the bundle at another folder.
    // The folder where "dic" resources are looked for when the bundle has none; empty: the system's.
    static void setSystemHyphenationFolderForTesting(const std::string& folder);
    void setResourcePathForTesting(const std::string& path);
    // Tests may give the localisation table (main thread, nothing else translating at the
    // time); nullopt reads the bundle's own again.
    void setStringsForTesting(std::optional<std::map<std::string, std::string>> table);

private:
    Bundle();
    void loadStrings() const;

    std::string resourcePath_;
    std::string version_;
    mutable std::once_flag stringsOnce_;
    mutable std::map<std::string, std::string> strings_;
};

// Shorthand for the bundle's localisation of a user-visible string.
inline std::string L(const std::string& key) { return Bundle::main().localizedString(key); }

}  // namespace core
