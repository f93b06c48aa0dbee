/*
 * Keeps the program's settings in a core::UserDefaults store and announces changes to them. The
 * generated setters and setObject write first, then call sendNotificationForKey, which stamps book
 * style changes and posts the general notification and that of the key's category. Background
 * pictures are files in the private folder but use the same notifications.
 * setEntriesFromDictionary writes many entries and posts each category once. localizedString looks
 * in a table from the user's Documents folder, read again when its modification time changes,
 * before it asks the bundle.
 */
#include "FolivoDefaults.h"

#include <sys/stat.h>

#include "FolivoAppVersion.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dates.h"
#include "platform/core/Errors.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "FVStringAdditions.h"
#include "FVDeviceAdditions.h"

namespace {

const char* const kCustomLocalizationFile = "FolivoLocalizedStrings.txt";
// Marks a key in the bundled defaults whose value replaces the plain key's on a tablet.
const char* const kTabletSuffix = "~ipad";

}  // namespace

FolivoDefaults& FolivoDefaults::sharedDefaults() {
    // Never deleted, so references to it stay valid until the process ends.
    static FolivoDefaults* shared = new FolivoDefaults(core::UserDefaults::standard());
    return *shared;
}

// sharedDefaults() must not be called from here, directly or through a helper: its static is still
// being initialised, and entering it again is undefined behaviour. uniqueIdentifier is handed the
// store instead. The writes below go straight to defaults_ and so post no notifications.
FolivoDefaults::FolivoDefaults(core::UserDefaults& defaults) : defaults_(defaults) {
    // Built now, before any worker thread can read them.
    bookStyleKeys();
    applicationAppearanceKeys();
    defaults_.registerDefaults(defaultValues());
    defaults_.setObject(core::Value(FolivoAppVersion::currentVersion().description()), "folivoVersion");
    defaults_.setObject(core::Value(FVDeviceAdditions::uniqueIdentifier(defaults_)), "folivoDeviceID");
    core::Paths::createDirectories(
        core::Paths::join(FVStringAdditions::stringWithFolivoSystemPath(), BackgroundImagesDirectory));
}

// sendNotificationForKey looks keys up here by exact text, so each name must be spelled as the
// setting's key is. A style key missing from the set would change without a stamp and without the
// book style notification.
const std::set<std::string>& FolivoDefaults::bookStyleKeys() {
    static const std::set<std::string> keys{
        "fontScale", "lineSpacing", "paragraphSpacing", "paragraphIndent", "hotizontalMargin",
        "verticalMargin", "fontFace", "inverseFontFace", "allowImages", "allowStyles", "hideStatusBar",
        "foregroundColorName", "inverseForegroundColorName", "backgroundColorName",
        "inverseBackgroundColorName", "backgroundImageData", "inverseBackgroundImageData",
        "backgroundImageOpacity", "inverseBackgroundImageOpacity", "linkColorName", "inverseLinkColorName",
        "highlightColorName", "inverseHighlightColorName", "invertColors", "textAlignment",
        "hyphenationLanguage"};
    return keys;
}

// A key belongs in one set only: sendNotificationForKey tests the book style set first and would
// never reach this one.
const std::set<std::string>& FolivoDefaults::applicationAppearanceKeys() {
    static const std::set<std::string> keys{"maxLatestAccessAlbumCount", "recentImportsMinutes",
                                            "displayThumbnails", "thumbnailSize"};
    return keys;
}

// A missing or unreadable list is logged and gives an empty dictionary, so start-up goes on
// without registered defaults.
core::Dictionary FolivoDefaults::defaultValues() {
    auto path = core::Bundle::main().pathForResource("FolivoDefaults", "plist");
    if (!path) {
        core::log("The defaults list FolivoDefaults.plist is missing from the bundle");
        return {};
    }
    auto value = core::PropertyList::readFile(*path);
    if (!value || !value->isDictionary()) {
        core::log("The defaults list " + *path + " cannot be read");
        return {};
    }
    return dictionaryWithDeviceSubstitution(value->dictionary());
}

core::Dictionary FolivoDefaults::dictionaryWithDeviceSubstitution(core::Dictionary dictionary) {
    return dictionaryWithDeviceSubstitution(std::move(dictionary), FVDeviceAdditions::isiPad());
}

// With tablet true, "fontScale~ipad" (14 characters, 5 of them the suffix) is stored as
// "fontScale", replacing a plain entry, and the suffixed key is erased. With tablet false the
// dictionary comes back untouched, suffixed keys included.
core::Dictionary FolivoDefaults::dictionaryWithDeviceSubstitution(core::Dictionary d, bool tablet) {
    if (!tablet) return d;
    std::string suffix = kTabletSuffix;
    // Collected first, because the next loop adds and erases keys, which must not happen while d
    // is being walked.
    std::vector<std::string> suffixed;
    for (const auto& [key, value] : d)
        if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            suffixed.push_back(key);
    for (const auto& key : suffixed) {
        d[key.substr(0, key.size() - suffix.size())] = d[key];
        d.erase(key);
    }
    // Runs after the renaming, so a dictionary that came in under a suffixed key has its own keys
    // substituted as well.
    for (auto& [key, value] : d)
        if (value.isDictionary()) value = core::Value(dictionaryWithDeviceSubstitution(value.dictionary(), true));
    return d;
}

// --- typed settings ------------------------------------------------------------

#define FOLIVO_DEFINE(type, getter, setter, key, read, wrap)                 \
    type FolivoDefaults::getter() const { return read; }                     \
    void FolivoDefaults::setter(type value) {                                \
        wrap;                                                                \
        sendNotificationForKey(key, true);                                   \
    }
// The generated setters write and announce on each call, even when the value is the same;
// setObject skips unchanged values.
#define FOLIVO_DEFINE_BOOL(g, s, k) \
    FOLIVO_DEFINE(bool, g, s, k, defaults_.boolForKey(k), defaults_.setObject(core::Value(value), k))
#define FOLIVO_DEFINE_INTEGER(g, s, k)                                     \
    FOLIVO_DEFINE(std::int64_t, g, s, k, defaults_.integerForKey(k), \
                  defaults_.setObject(core::Value(static_cast<long long>(value)), k))
#define FOLIVO_DEFINE_FLOAT(g, s, k) \
    FOLIVO_DEFINE(float, g, s, k, defaults_.floatForKey(k), defaults_.setObject(core::Value(value), k))
#define FOLIVO_DEFINE_DOUBLE(g, s, k) \
    FOLIVO_DEFINE(double, g, s, k, defaults_.doubleForKey(k), defaults_.setObject(core::Value(value), k))
// nullopt removes the key from the store, here and for arrays; the change is announced either way.
#define FOLIVO_DEFINE_STRING(g, s, k)                                                   \
    FOLIVO_DEFINE(std::optional<std::string>, g, s, k, defaults_.stringForKey(k),        \
                  value ? defaults_.setObject(core::Value(*value), k) : defaults_.removeObject(k))
#define FOLIVO_DEFINE_ARRAY(g, s, k)                                              \
    FOLIVO_DEFINE(std::optional<core::Array>, g, s, k, defaults_.arrayForKey(k), \
                  value ? defaults_.setObject(core::Value(*value), k) : defaults_.removeObject(k))

// Each list hands its entries to the macro given, which defines the getter and setter for every
// entry.
FOLIVO_BOOL_SETTINGS(FOLIVO_DEFINE_BOOL)
FOLIVO_INTEGER_SETTINGS(FOLIVO_DEFINE_INTEGER)
FOLIVO_FLOAT_SETTINGS(FOLIVO_DEFINE_FLOAT)
FOLIVO_DOUBLE_SETTINGS(FOLIVO_DEFINE_DOUBLE)
FOLIVO_STRING_SETTINGS(FOLIVO_DEFINE_STRING)
FOLIVO_ARRAY_SETTINGS(FOLIVO_DEFINE_ARRAY)

bool FolivoDefaults::forceAdobeRenderer() const { return defaults_.boolForKey("forceAdobeRenderer"); }

// This key is in neither category set, so sendNotificationForKey posts only the general
// notification, and the book style stamp has to be written here.
void FolivoDefaults::setForceAdobeRenderer(bool value) {
    defaults_.setObject(core::Value(value), "forceAdobeRenderer");
    sendNotificationForKey("forceAdobeRenderer", true);
    stampBookStyleChange();
}

// --- background images ---------------------------------------------------------

std::string FolivoDefaults::backgroundImagePath() const {
    return core::Paths::join(
        core::Paths::join(FVStringAdditions::stringWithFolivoSystemPath(), BackgroundImagesDirectory), "background");
}

std::string FolivoDefaults::inverseBackgroundImagePath() const {
    return core::Paths::join(core::Paths::join(FVStringAdditions::stringWithFolivoSystemPath(),
                                               BackgroundImagesDirectory),
                             "inverse-background");
}

// nullopt when the file cannot be read, which is also how a picture that was never set reads.
std::optional<core::Data> FolivoDefaults::imageDataForPath(const std::string& path) {
    std::string bytes;
    if (!core::Paths::readFile(path, bytes)) return std::nullopt;
    return core::Data(bytes.begin(), bytes.end());
}

// Missing or empty data means no picture, so the file is removed instead of being written with no
// bytes.
void FolivoDefaults::setImageDataForPath(const std::optional<core::Data>& data, const std::string& path) {
    if (!data || data->empty()) {
        core::Paths::removeAll(path);
        return;
    }
    // Written whole or not at all: the reader never sees half a picture.
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    if (!core::Paths::writeFileAtomically(path, data->data(), data->size()))
        core::log("Could not write the background image " + path);
}

std::optional<core::Data> FolivoDefaults::backgroundImageData() const { return imageDataForPath(backgroundImagePath()); }
std::optional<core::Data> FolivoDefaults::inverseBackgroundImageData() const {
    return imageDataForPath(inverseBackgroundImagePath());
}

// Announced on each call, as the new picture is not compared with the old one.
void FolivoDefaults::setBackgroundImageData(const std::optional<core::Data>& data) {
    setImageDataForPath(data, backgroundImagePath());
    sendNotificationForKey("backgroundImageData", true);
}

void FolivoDefaults::setInverseBackgroundImageData(const std::optional<core::Data>& data) {
    setImageDataForPath(data, inverseBackgroundImagePath());
    sendNotificationForKey("inverseBackgroundImageData", true);
}

// --- generic writes and notifications -------------------------------------------

std::optional<std::string> FolivoDefaults::setObject(const core::Value& value, const std::string& key) {
    return setObject(value, key, true);
}

// Returns the category of the changed key, or nullopt when nothing changed or the key has none.
// With notifyCategory false the category is returned but not posted, which lets a caller gather
// several. A null value removes the key.
std::optional<std::string> FolivoDefaults::setObject(const core::Value& value, const std::string& key,
                                                     bool notifyCategory) {
    // Pictures are files, so these two keys leave before the store is touched. A value that is not
    // data leaves the optional empty, which deletes the file.
    if (key == "backgroundImageData" || key == "inverseBackgroundImageData") {
        std::optional<core::Data> data;
        if (value.isData()) data = value.data();
        setImageDataForPath(data, key == "backgroundImageData" ? backgroundImagePath() : inverseBackgroundImagePath());
        return sendNotificationForKey(key, notifyCategory);
    }
    // An equal value ends here: no write, no stamp and no notification.
    if (defaults_.objectForKey(key) == value) return std::nullopt;
    if (value.isNull())
        defaults_.removeObject(key);
    else
        defaults_.setObject(value, key);
    return sendNotificationForKey(key, notifyCategory);
}

void FolivoDefaults::stampBookStyleChange() {
    // Written straight to the store: stamping is not a change of its own to announce.
    defaults_.setObject(core::Value(core::timeIntervalSinceReferenceDate()), "visualSettingsChanged");
}

// Posts the general notification for any key, with the key as its object, so observers can tell
// which setting changed. The category follows it and carries no key.
std::optional<std::string> FolivoDefaults::sendNotificationForKey(const std::string& key, bool sendCategory) {
    std::optional<std::string> category;
    if (bookStyleKeys().count(key)) {
        // Stamped before anything is posted, so an observer that reads the stamp sees the new one.
        stampBookStyleChange();
        category = ChangedBookStyleNotification;
    } else if (applicationAppearanceKeys().count(key)) {
        category = ChangedApplicationAppearanceNotification;
    }
    auto& center = core::NotificationCenter::defaultCenter();
    center.post(ChangedNotification, core::NotificationObject(key));
    if (category && sendCategory) center.post(*category);
    return category;
}

// Ten changed style keys give ten general notifications but one for the category, so its observers
// react once, after all entries are written. Entries equal to what is stored add no category.
void FolivoDefaults::setEntriesFromDictionary(const core::Dictionary& entries) {
    std::set<std::string> categories;
    for (const auto& [key, value] : entries)
        if (auto category = setObject(value, key, false)) categories.insert(*category);
    // The entries are written in key order, so a "visualSettingsChanged" among them (a reset
    // writes the bundle's 0.0) may land after the style keys stamped their change: stamp last.
    if (categories.count(ChangedBookStyleNotification)) stampBookStyleChange();
    // Unlike the single-key path, these pass this instance as the notification's object.
    for (const auto& category : categories)
        core::NotificationCenter::defaultCenter().post(category, core::NotificationObject(static_cast<const void*>(this)));
}

core::Dictionary FolivoDefaults::dictionaryRepresentation() const { return defaults_.dictionaryRepresentation(); }
core::Value FolivoDefaults::objectForKey(const std::string& key) const { return defaults_.objectForKey(key); }
void FolivoDefaults::save() { defaults_.synchronize(); }

// --- the user's translation table -----------------------------------------------

std::string FolivoDefaults::localizedString(const std::string& key) {
    // With the setting off, the user's file is not even looked at.
    if (!customLocalization()) return core::Bundle::main().localizedString(key);
    std::string path = core::Paths::join(FVStringAdditions::stringWithUserDocumentsPath(), kCustomLocalizationFile);
    // Held through the lookup as well, since another thread may replace the table meanwhile; the
    // found text is copied out before the lock is released.
    std::lock_guard lock(localizationMutex_);
    struct stat st {};
    // If the file cannot be examined, the table read last stays in use.
    if (::stat(path.c_str(), &st) == 0) {
        // Counted in nanoseconds, so two saves within one second can still be told apart: 5 s and
        // 250 ns give 5000000250.
        std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        // Tests for a difference, not for a later time, so a file replaced by an older one is read
        // too.
        if (!customLocalizationLoadTime_ || *customLocalizationLoadTime_ != modified) {
            std::string bytes;
            std::optional<std::map<std::string, std::string>> table;
            if (core::Paths::readFile(path, bytes)) table = core::PropertyList::parseStrings(bytes);
            if (table) {
                customLocalization_ = std::move(table);
                customLocalizationLoadTime_ = modified;
            } else {
                // Unreadable now: an empty table, and the next call tries again.
                customLocalization_ = std::map<std::string, std::string>{};
                customLocalizationLoadTime_.reset();
            }
        }
    }
    if (customLocalization_) {
        // A key the user's table lacks falls through to the bundle, so the table may hold just the
        // texts to be changed.
        auto it = customLocalization_->find(key);
        if (it != customLocalization_->end()) return it->second;
    }
    return core::Bundle::main().localizedString(key);
}
