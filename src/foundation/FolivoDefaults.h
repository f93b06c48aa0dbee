#pragma once
// The settings store: a typed property for every setting over the platform's
// user-defaults store, the defaults shipped in the bundle, the two page background
// images kept as files, and a notification for every change.
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/core/UserDefaults.h"
#include "platform/core/Value.h"

// The typed settings: property, setter, key. Most keys are the property's own name;
// a few are not ("hotizontalMargin" is spelled so in every stored settings file).
#define FOLIVO_BOOL_SETTINGS(X)                                        \
    X(customLocalization, setCustomLocalization, "customLocalization") \
    X(coverFlow, setCoverFlow, "coverFlow")                            \
    X(displayThumbnails, setDisplayThumbnails, "displayThumbnails")    \
    X(restoreBook, setRestoreBook, "restoreBook")                      \
    X(gestureAdjustsBrightness, setGestureAdjustsBrightness, "gestureAdjustsBrightness") \
    X(gestureAdjustsFontSize, setGestureAdjustsFontSize, "gestureAdjustsSize") \
    X(invertTheme, setInvertTheme, "invertColors")                     \
    X(exportBooks, setExportBooks, "exportBooks")                      \
    X(enableTips, setEnableTips, "enableTips")                         \
    X(enableNotifications, setEnableNotifications, "enableNotifications") \
    X(allowSleep, setAllowSleep, "dimScreenWhenIdle")                  \
    X(hideStatusBar, setHideStatusBar, "hideStatusBar")                \
    X(allowStyles, setAllowStyles, "allowStyles")                      \
    X(allowImages, setAllowImages, "allowImages")

#define FOLIVO_INTEGER_SETTINGS(X)                                           \
    X(orientation, setOrientation, "orientation")                            \
    X(recentImportsMinutes, setRecentImportsMinutes, "recentImportsMinutes") \
    X(maxLatestAccessAlbumCount, setMaxLatestAccessAlbumCount, "maxLatestAccessAlbumCount") \
    X(libraryCacheSize, setLibraryCacheSize, "libraryCacheSize")             \
    X(downloadTimeout, setDownloadTimeout, "downloadTimeout")                \
    X(tipIndex, setTipIndex, "tipIndex")                                     \
    X(touchRightDirection, setTouchRightDirection, "touchRightDirection")    \
    X(touchLeftDirection, setTouchLeftDirection, "touchLeftDirection")

#define FOLIVO_FLOAT_SETTINGS(X)                                                   \
    X(thumbnailSize, setThumbnailSize, "thumbnailSize")                            \
    X(backgroundImageOpacity, setBackgroundImageOpacity, "backgroundImageOpacity") \
    X(inverseBackgroundImageOpacity, setInverseBackgroundImageOpacity, "inverseBackgroundImageOpacity") \
    X(paragraphIndent, setParagraphIndent, "paragraphIndent")                      \
    X(paragraphSpacing, setParagraphSpacing, "paragraphSpacing")                   \
    X(lineSpacing, setLineSpacing, "lineSpacing")                                  \
    X(verticalMargin, setVerticalMargin, "verticalMargin")                         \
    X(horizontalMargin, setHorizontalMargin, "hotizontalMargin")                   \
    X(fontScale, setFontScale, "fontScale")

#define FOLIVO_DOUBLE_SETTINGS(X)                                               \
    X(lastBookStyleChangeTime, setLastBookStyleChangeTime, "visualSettingsChanged") \
    X(heldTapDuration, setHeldTapDuration, "heldTapDuration")                   \
    X(transitionDuration, setTransitionDuration, "transitionDuration")          \
    X(folivo2InstallTime, setFolivo2InstallTime, "folivo2InstallTime")

#define FOLIVO_STRING_SETTINGS(X)                                                      \
    X(embeddedBookID, setEmbeddedBookID, "embeddedBookID")                             \
    X(hyphenationLanguage, setHyphenationLanguage, "hyphenationLanguage")              \
    X(bonjourServiceType, setBonjourServiceType, "bonjourServiceType")                 \
    X(bonjourDomain, setBonjourDomain, "bonjourDomain")                                \
    X(textAlignment, setTextAlignment, "textAlignment")                                \
    X(primaryCatalog, setPrimaryCatalog, "primaryCatalog")                             \
    X(highlightColorName, setHighlightColorName, "highlightColorName")                 \
    X(inverseHighlightColorName, setInverseHighlightColorName, "inverseHighlightColorName") \
    X(linkColorName, setLinkColorName, "linkColorName")                                \
    X(inverseLinkColorName, setInverseLinkColorName, "inverseLinkColorName")           \
    X(foregroundColorName, setForegroundColorName, "foregroundColorName")              \
    X(inverseForegroundColorName, setInverseForegroundColorName, "inverseForegroundColorName") \
    X(backgroundColorName, setBackgroundColorName, "backgroundColorName")              \
    X(inverseBackgroundColorName, setInverseBackgroundColorName, "inverseBackgroundColorName") \
    X(pageEffect, setPageEffect, "pageEffect")                                         \
    X(fontFace, setFontFace, "fontFace")                                               \
    X(inverseFontFace, setInverseFontFace, "inverseFontFace")                          \
    X(lastLaunchVersion, setLastLaunchVersion, "lastLaunchVersion")

#define FOLIVO_ARRAY_SETTINGS(X)                                  \
    X(applicationState, setApplicationState, "applicationState") \
    X(bookToolbarItems, setBookToolbarItems, "bookToolbarItems")

class FolivoDefaults {
public:
    static constexpr const char* ChangedNotification = "FolivoDefaultsChangedNotification";
    static constexpr const char* ChangedBookStyleNotification = "FVDefaultsChangedBookStyleNotification";
    static constexpr const char* ChangedApplicationAppearanceNotification =
        "FVDefaultsChangedApplicationAppearanceNotification";
    static constexpr const char* BackgroundImagesDirectory = "BackgroundImages";

    // The one store of the process, made on first use.
    static FolivoDefaults& sharedDefaults();

    // A store over the given user defaults (tests make their own).
    explicit FolivoDefaults(core::UserDefaults& defaults);

    // The bundle's defaults list after the device substitution.
    static core::Dictionary defaultValues();
    // On a tablet a key ending "~ipad" replaces its plain key, in nested dictionaries too.
    static core::Dictionary dictionaryWithDeviceSubstitution(core::Dictionary dictionary);
    static core::Dictionary dictionaryWithDeviceSubstitution(core::Dictionary dictionary, bool tablet);

    static const std::set<std::string>& bookStyleKeys();
    static const std::set<std::string>& applicationAppearanceKeys();

#define FOLIVO_DECLARE(type, getter, setter, key) \
    type getter() const;                          \
    void setter(type value);
#define FOLIVO_DECLARE_BOOL(g, s, k) FOLIVO_DECLARE(bool, g, s, k)
#define FOLIVO_DECLARE_INTEGER(g, s, k) FOLIVO_DECLARE(std::int64_t, g, s, k)
#define FOLIVO_DECLARE_FLOAT(g, s, k) FOLIVO_DECLARE(float, g, s, k)
#define FOLIVO_DECLARE_DOUBLE(g, s, k) FOLIVO_DECLARE(double, g, s, k)
#define FOLIVO_DECLARE_STRING(g, s, k) FOLIVO_DECLARE(std::optional<std::string>, g, s, k)
#define FOLIVO_DECLARE_ARRAY(g, s, k) FOLIVO_DECLARE(std::optional<core::Array>, g, s, k)
    FOLIVO_BOOL_SETTINGS(FOLIVO_DECLARE_BOOL)
    FOLIVO_INTEGER_SETTINGS(FOLIVO_DECLARE_INTEGER)
    FOLIVO_FLOAT_SETTINGS(FOLIVO_DECLARE_FLOAT)
    FOLIVO_DOUBLE_SETTINGS(FOLIVO_DECLARE_DOUBLE)
    FOLIVO_STRING_SETTINGS(FOLIVO_DECLARE_STRING)
    FOLIVO_ARRAY_SETTINGS(FOLIVO_DECLARE_ARRAY)

    // Kept and copied by the settings screen; its setter also stamps the book-style change time.
    bool forceAdobeRenderer() const;
    void setForceAdobeRenderer(bool value);

    // The page background images, day and night, kept as files.
    std::string backgroundImagePath() const;
    std::string inverseBackgroundImagePath() const;
    std::optional<core::Data> backgroundImageData() const;
    std::optional<core::Data> inverseBackgroundImageData() const;
    void setBackgroundImageData(const std::optional<core::Data>& data);
    void setInverseBackgroundImageData(const std::optional<core::Data>& data);

    // Stores a value unless it equals the stored one; answers the category notification
    // name of the key (nil when none, or when nothing changed).
    std::optional<std::string> setObject(const core::Value& value, const std::string& key);
    std::optional<std::string> setObject(const core::Value& value, const std::string& key, bool notifyCategory);
    std::optional<std::string> sendNotificationForKey(const std::string& key, bool sendCategoryNotification);
    // Writes many settings; each changed key posts, then each category once.
    void setEntriesFromDictionary(const core::Dictionary& entries);

    core::Dictionary dictionaryRepresentation() const;
    core::Value objectForKey(const std::string& key) const;
    void save();

    // The user's own translation table when customLocalization is on, else the bundle's.
    std::string localizedString(const std::string& key);

    core::UserDefaults& userDefaults() { return defaults_; }

private:
    static std::optional<core::Data> imageDataForPath(const std::string& path);
    static void setImageDataForPath(const std::optional<core::Data>& data, const std::string& path);
    void stampBookStyleChange();

    core::UserDefaults& defaults_;

    std::mutex localizationMutex_;
    std::optional<std::map<std::string, std::string>> customLocalization_;
    std::optional<std::int64_t> customLocalizationLoadTime_;
};
