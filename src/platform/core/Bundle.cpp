/*
 * Chooses the resource folder at construction, by probing candidates for a marker file, and
 * answers lookups of files and translated strings from it. Translations are loaded on the first
 * localizedString call, under a once-flag that setStringsForTesting also uses up; after that,
 * lookups read the table without a lock.
 */
#include "platform/core/Bundle.h"

#include <glib.h>
#include <unistd.h>

#include <climits>

#include "BuildConfig.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"

namespace core {

namespace {

const char* const kSystemHyphenationFolder = "/usr/share/hyphen";
std::string& hyphenationFolderOverride() {
    static std::string folder;
    return folder;
}

std::string executableDirectory() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it. A failed call gives an empty
    // folder.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return Paths::deletingLastComponent(buf);
}

bool looksLikeBundle(const std::string& dir) {
    return !dir.empty() && Paths::exists(Paths::join(dir, "FolivoDefaults.plist"));
}

std::string findResourcePath() {
    std::string exe = executableDirectory();
    // The build tree links resources/ beside the program; test programs sit one or two
    // folders deeper; an installed program finds share/folivo beside its bin/.
    const std::string candidates[] = {
        Paths::join(exe, "resources"),
        Paths::join(exe, "../resources"),
        Paths::join(exe, "../../resources"),
        Paths::join(exe, "../share/folivo"),
        FOLIVO_INSTALL_DATADIR,
        FOLIVO_SOURCE_RESOURCES_DIR,
    };
    // Order decides: the first folder holding FolivoDefaults.plist wins. The source tree's folder
    // is returned even when none of them does.
    for (const auto& c : candidates)
        if (looksLikeBundle(c)) return c;
    return FOLIVO_SOURCE_RESOURCES_DIR;
}

}  // namespace

Bundle& Bundle::main() {
    // Never deleted, so references to it stay valid while other statics are destroyed at exit.
    static Bundle* bundle = new Bundle();
    return *bundle;
}

Bundle::Bundle() : resourcePath_(findResourcePath()), version_(FOLIVO_VERSION) {}

void Bundle::setSystemHyphenationFolderForTesting(const std::string& folder) { hyphenationFolderOverride() = folder; }

void Bundle::setResourcePathForTesting(const std::string& path) { resourcePath_ = path; }

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    std::string file = type.empty() ? name : name + "." + type;
    std::string path = Paths::join(resourcePath_, file);
    if (Paths::exists(path)) return path;
    // Hyphenation dictionaries are the system's (Debian's hyphen-* packages), not ours: the
    // hyphenator and the settings' language list both find them here.
    if (type == "dic") {
        const std::string& folder = hyphenationFolderOverride();
        path = Paths::join(folder.empty() ? std::string(kSystemHyphenationFolder) : folder, file);
        if (Paths::exists(path)) return path;
    }
    return std::nullopt;
}

void Bundle::loadStrings() const {
    std::vector<std::string> folders;
    // GLib lists languages by preference, so a German user may get de_DE.lproj tried, then
    // de.lproj, then en.lproj. The first table that parses is taken whole: a key it lacks is not
    // looked up in the next one.
    for (const gchar* const* l = g_get_language_names(); l && *l; ++l) {
        std::string lang = *l;
        if (lang == "C" || lang == "POSIX") continue;
        folders.push_back(lang + ".lproj");
    }
    folders.push_back("en.lproj");
    folders.push_back("");
    for (const auto& folder : folders) {
        std::string path = Paths::join(Paths::join(resourcePath_, folder), "Localizable.strings");
        std::string bytes;
        if (!Paths::readFile(path, bytes)) continue;
        if (auto table = PropertyList::parseStrings(bytes)) {
            strings_ = std::move(*table);
            return;
        }
    }
}

void Bundle::setStringsForTesting(std::optional<std::map<std::string, std::string>> table) {
    // Uses up the once-flag, so that a later localizedString does not load the bundle's table over
    // this one.
    std::call_once(stringsOnce_, [] {});
    // loadStrings leaves strings_ as it was when no file parses, so the old table must go first.
    strings_.clear();
    if (table)
        strings_ = std::move(*table);
    else
        loadStrings();
}

std::string Bundle::localizedString(const std::string& key, const std::string& value) const {
    std::call_once(stringsOnce_, [this] { loadStrings(); });
    auto it = strings_.find(key);
    if (it != strings_.end()) return it->second;
    return value.empty() ? key : value;
}

}  // namespace core
