/*
 * Tests the settings from the stored values up: coercion, the preferences file, the typed and
 * generic setters of FolivoDefaults with their notifications, the application state kept as one
 * list, and version numbers. DefaultsTest gives each test its own preferences file and collects
 * the posted notifications in their order. Its tests clear that list just before the step they
 * measure, as earlier setters post too. The tests outside the fixture work directly on a store, on
 * the shipped list or on versions.
 */
#include <gtest/gtest.h>
#include <utime.h>

#include <thread>

#include "FolivoAppState.h"
#include "FolivoAppVersion.h"
#include "FolivoDefaults.h"
#include "FVStringAdditions.h"
#include "TestSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Strings.h"

namespace {

// Copied out of the notification, so that it can be compared after the observer has returned.
struct Posted {
    std::string name;
    core::NotificationObject object;
};

// The order of the members matters because they are destroyed in reverse. token goes first, before
// the list its observer writes to, then defaults before the store it was built on, and the
// directory last.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, so that the documents and system folders already lie inside dir when
        // FolivoDefaults is created.
        container = std::make_unique<testsupport::ContainerRootForTest>(dir.path());
        store = std::make_unique<core::UserDefaults>(dir.file("prefs.plist"));
        defaults = std::make_unique<FolivoDefaults>(*store);
        // A single observer feeds a single list, which keeps the order between notifications of
        // different names. It is added last, so nothing posted while the objects are built gets
        // in.
        token = core::NotificationCenter::defaultCenter().addObserver(
            "", {}, [this](const core::Notification& n) { posted.push_back({n.name, n.object}); });
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : posted) out.push_back(p.name);
        return out;
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ContainerRootForTest> container;
    std::unique_ptr<core::UserDefaults> store;
    std::unique_ptr<FolivoDefaults> defaults;
    std::vector<Posted> posted;
    core::ObserverToken token;
};

const std::string kChanged = "FolivoDefaultsChangedNotification";
const std::string kStyle = "FVDefaultsChangedBookStyleNotification";
const std::string kAppearance = "FVDefaultsChangedApplicationAppearanceNotification";

TEST_F(DefaultsTest, TypedSettersPostTheKeyThenTheirCategory) {
    struct Case {
        std::function<void(FolivoDefaults&)> set;
        std::string key;
        std::vector<std::string> expected;
        // Separate from the expected names, because the two do not always go together:
        // forceAdobeRenderer stamps the time but posts no book style notification.
        bool stampsStyleTime;
    };
    const std::vector<Case> cases = {
        {[](FolivoDefaults& d) { d.setFontScale(1.5f); }, "fontScale", {kChanged, kStyle}, true},
        {[](FolivoDefaults& d) { d.setThumbnailSize(80.f); }, "thumbnailSize", {kChanged, kAppearance}, false},
        {[](FolivoDefaults& d) { d.setRestoreBook(false); }, "restoreBook", {kChanged}, false},
        {[](FolivoDefaults& d) { d.setHorizontalMargin(0.1f); }, "hotizontalMargin", {kChanged, kStyle}, true},
        {[](FolivoDefaults& d) { d.setInvertTheme(true); }, "invertColors", {kChanged, kStyle}, true},
        {[](FolivoDefaults& d) { d.setForceAdobeRenderer(true); }, "forceAdobeRenderer", {kChanged}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Put back to zero straight in the store, so that a stamp left by the row before cannot
        // pass for this one's.
        store->setObject(core::Value(0.0), "visualSettingsChanged");
        posted.clear();
        c.set(*defaults);
        EXPECT_EQ(names(), c.expected);
        ASSERT_FALSE(posted.empty());
        // The first notification carries the key that changed. The category that may follow
        // carries no object here, whereas setEntriesFromDictionary sends the defaults object with
        // it.
        EXPECT_EQ(posted[0].object.string(), c.key);
        if (posted.size() > 1) EXPECT_TRUE(posted[1].object.isNull());
        EXPECT_EQ(defaults->lastBookStyleChangeTime() > 0, c.stampsStyleTime);
    }
    EXPECT_FLOAT_EQ(defaults->horizontalMargin(), 0.1f);
    // The store uses this odd spelling of the key, and the shipped list below has the same one.
    // Changing it in one place would cut the setter off from the default and from values already
    // saved.
    EXPECT_TRUE(store->objectForKey("hotizontalMargin").isNumber());
}

TEST_F(DefaultsTest, EqualValuesPostNothingThroughSetObjectButTypedSettersPostAnyway) {
    defaults->setTextAlignment(std::string("left"));
    posted.clear();
    // The generic setter compares with the current value first and returns nullopt when they are
    // equal. After a change it returns the name of the category concerned, as the night image
    // below shows.
    EXPECT_EQ(defaults->setObject(core::Value("left"), "textAlignment"), std::nullopt);
    EXPECT_TRUE(posted.empty());
    defaults->setTextAlignment(std::string("left"));
    // The typed setter makes no such comparison, so a caller that repeats a value still sets off
    // both notifications.
    EXPECT_EQ(names(), (std::vector<std::string>{kChanged, kStyle}));
}

TEST_F(DefaultsTest, SetEntriesPostsEachChangedKeyAndEachCategoryOnce) {
    // Filled with the current values, so the first call has nothing to change and must stay
    // silent.
    core::Dictionary entries;
    for (const char* key : {"fontScale", "lineSpacing", "paragraphSpacing", "paragraphIndent", "hotizontalMargin",
                            "verticalMargin", "fontFace", "allowImages", "allowStyles", "textAlignment"})
        entries[key] = defaults->objectForKey(key);
    posted.clear();
    defaults->setEntriesFromDictionary(entries);
    EXPECT_TRUE(posted.empty()) << "nothing changed, nothing posted";

    entries["fontScale"] = core::Value(2.0);
    entries["lineSpacing"] = core::Value(2.0);
    entries["fontFace"] = core::Value("Serif");
    defaults->setEntriesFromDictionary(entries);
    // Three keys really changed, which gives three key notifications. They share one category, so
    // that one follows once, after the last key; the seven unchanged entries add nothing.
    ASSERT_EQ(names(), (std::vector<std::string>{kChanged, kChanged, kChanged, kStyle}));
    EXPECT_EQ(posted[3].object.pointer(), defaults.get());

    // Keys of both categories: each category once, after every key.
    posted.clear();
    // Takes one key from each category and one, recentImportsMinutes, from neither: three key
    // notifications and two categories make five.
    defaults->setEntriesFromDictionary({{"thumbnailSize", core::Value(99.0)},
                                        {"fontScale", core::Value(3.0)},
                                        {"recentImportsMinutes", core::Value(5)}});
    auto n = names();
    ASSERT_EQ(n.size(), 5u);
    // Counts instead of comparing whole lists, so neither the order of the keys nor that of the
    // two categories is fixed. Starting at begin() + 3 still requires both categories to come
    // after every key.
    EXPECT_EQ(std::count(n.begin(), n.end(), kChanged), 3);
    EXPECT_EQ(std::count(n.begin() + 3, n.end(), kStyle), 1);
    EXPECT_EQ(std::count(n.begin() + 3, n.end(), kAppearance), 1);
}

TEST_F(DefaultsTest, BackgroundImagesAreFilesAndEmptyDataRemovesThem) {
    core::Data png{0x89, 'P', 'N', 'G'};
    defaults->setBackgroundImageData(png);
    EXPECT_EQ(defaults->backgroundImageData(), png);
    EXPECT_EQ(defaults->backgroundImagePath(),
              FVStringAdditions::stringWithFolivoSystemPath() + "/BackgroundImages/background");
    posted.clear();
    // Empty data means removal: the file goes, and reading gives nullopt instead of empty data.
    // The change is announced just like a new image.
    defaults->setBackgroundImageData(core::Data{});
    EXPECT_FALSE(core::Paths::exists(defaults->backgroundImagePath()));
    EXPECT_EQ(defaults->backgroundImageData(), std::nullopt);
    ASSERT_EQ(names(), (std::vector<std::string>{kChanged, kStyle}));
    EXPECT_EQ(posted[0].object.string(), "backgroundImageData");

    // Through the generic path the night image is written and announced the same way.
    posted.clear();
    EXPECT_EQ(defaults->setObject(core::Value(png), "inverseBackgroundImageData"), kStyle);
    EXPECT_EQ(defaults->inverseBackgroundImageData(), png);
    EXPECT_TRUE(core::Paths::isDirectory(FVStringAdditions::stringWithFolivoSystemPath() + "/BackgroundImages"));
}

TEST_F(DefaultsTest, TabletValuesReplaceTheirPlainKeysAtEveryDepth) {
    // A value under a "~ipad" key takes over its plain key, and the marked key disappears.
    // fontScale goes from 1.0 to 1.5, and margin inside theme from 1 to 2.
    core::Dictionary list{{"fontScale", core::Value(1.0)},
                          {"fontScale~ipad", core::Value(1.5)},
                          {"theme", core::Value(core::Dictionary{{"margin", core::Value(1)}, {"margin~ipad", core::Value(2)}})}};
    auto tablet = FolivoDefaults::dictionaryWithDeviceSubstitution(list, true);
    EXPECT_EQ(tablet, (core::Dictionary{{"fontScale", core::Value(1.5)},
                                        {"theme", core::Value(core::Dictionary{{"margin", core::Value(2)}})}}));
    // On other devices the list comes back as it was, marked keys included.
    EXPECT_EQ(FolivoDefaults::dictionaryWithDeviceSubstitution(list, false), list);
}

TEST_F(DefaultsTest, SubtabsGrowTheStateListWithZeros) {
    FolivoAppState state(*defaults);
    // Nothing has been stored yet, and a slot beyond the end of the list reads as 0.
    EXPECT_EQ(state.selectedSubtabForTab(3), 0);
    state.setSelectedSubtab(3, 2);
    // Writing slot 4 of an empty list fills slots 0 to 3 with zeros, so the positions of the other
    // values stay fixed.
    EXPECT_EQ(defaults->applicationState(), (core::Array{0, 0, 0, 0, 3}));
    state.setReading(true);
    state.setSelectedTab(1);
    EXPECT_EQ(defaults->applicationState(), (core::Array{1, 1, 0, 0, 3}));
    posted.clear();
    state.setSelectedTab(1);
    EXPECT_TRUE(posted.empty()) << "an unchanged slot writes nothing";
    state.setCrashed(true);
    EXPECT_TRUE(state.crashed());
    // The crashed mark is on disk at once.
    core::UserDefaults reread(dir.file("prefs.plist"));
    EXPECT_EQ(reread.arrayForKey("applicationState"), (core::Array{1, 1, 0, 0, 3, 0, 0, 1}));
}

TEST_F(DefaultsTest, UserTranslationTableReloadsWhenItsDateChanges) {
    std::string path = FVStringAdditions::stringWithUserDocumentsPath() + "/FolivoLocalizedStrings.txt";
    // Builds UTF-16 with the byte order mark FF FE and the low byte of each unit first. The letter
    // "ü", U+00FC, becomes the bytes FC 00.
    auto utf16 = [](const std::string& text) {
        std::u16string u = core::toUtf16(text);
        std::string bytes = "\xFF\xFE";
        for (char16_t c : u) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        return bytes;
    };
    // The date is set by hand because writes that follow each other this quickly could share a
    // date or not, and the test depends on which it is.
    auto setDate = [&](long seconds) {
        struct utimbuf t {seconds, seconds};
        ::utime(path.c_str(), &t);
    };
    testsupport::writeFile(path, utf16("/* ours */\n\"Library\" = \"Bücher\";\n"));
    setDate(1000);
    EXPECT_EQ(defaults->localizedString("Library"), "Library") << "off: the bundle's table";
    defaults->setCustomLocalization(true);
    EXPECT_EQ(defaults->localizedString("Library"), "Bücher");
    // A key that the user's table lacks does not fail; here the text comes out as the key itself.
    EXPECT_EQ(defaults->localizedString("Info"), "Info");

    testsupport::writeFile(path, utf16("\"Library\" = \"Regal\";"));
    // The content is new but the date is the old one, so the table in memory must stay in use.
    // Only the date is compared, not the text.
    setDate(1000);
    EXPECT_EQ(defaults->localizedString("Library"), "Bücher") << "same date: the kept table";
    setDate(2000);
    EXPECT_EQ(defaults->localizedString("Library"), "Regal");

    testsupport::writeFile(path, "\"Library\" = ");  // broken
    // The new date forces a reload, and the table that cannot be read must not leave the previous
    // one in place: the result is "Library", not "Regal".
    setDate(3000);
    EXPECT_EQ(defaults->localizedString("Library"), "Library");
}

TEST(SettingsStore, ShippedDefaultsHoldEverySettingButTheRunRecords) {
    auto path = core::Bundle::main().pathForResource("FolivoDefaults", "plist");
    ASSERT_TRUE(path);
    auto list = core::PropertyList::readFile(*path);
    ASSERT_TRUE(list && list->isDictionary());
    const auto& d = list->dictionary();
    // A registered default is returned wherever nothing has been stored. With one for these keys,
    // the program could no longer tell that no earlier run had written them.
    for (const char* key : {"applicationState", "folivo2InstallTime", "lastLaunchVersion"})
        EXPECT_EQ(d.count(key), 0u) << key << " must never be registered";
    // A setting that is renamed or left out of the shipped list shows up here by name. A new
    // setting has to be added to this list by hand to be covered.
    for (const char* key : {"customLocalization", "forceAdobeRenderer", "bookToolbarItems", "embeddedBookID",
                            "visualSettingsChanged", "hyphenationLanguage", "coverFlow", "thumbnailSize",
                            "displayThumbnails", "restoreBook", "orientation", "recentImportsMinutes",
                            "maxLatestAccessAlbumCount", "bonjourServiceType", "bonjourDomain", "libraryCacheSize",
                            "downloadTimeout", "textAlignment", "heldTapDuration", "gestureAdjustsBrightness",
                            "gestureAdjustsSize", "invertColors", "tipIndex", "exportBooks", "enableTips",
                            "enableNotifications", "dimScreenWhenIdle", "primaryCatalog", "highlightColorName",
                            "inverseHighlightColorName", "linkColorName", "inverseLinkColorName",
                            "foregroundColorName", "inverseForegroundColorName", "backgroundColorName",
                            "inverseBackgroundColorName", "backgroundImageOpacity", "inverseBackgroundImageOpacity",
                            "hideStatusBar", "allowStyles", "allowImages", "pageEffect", "fontFace",
                            "inverseFontFace", "paragraphIndent", "paragraphSpacing", "lineSpacing",
                            "verticalMargin", "hotizontalMargin", "fontScale", "transitionDuration",
                            "touchRightDirection", "touchLeftDirection", "primaryCatalogAddress",
                            "announcementFeedAddress", "serviceDomain", "outsideBookStoreHost"})
        EXPECT_EQ(d.count(key), 1u) << key;
    EXPECT_EQ(d.at("primaryCatalog"), d.at("primaryCatalogAddress"));
}

TEST(SettingsStore, CoercionTable) {
    using core::Value;
    struct Case {
        Value v;
        bool b;
        std::int64_t i;
        double d;
        std::optional<std::string> s;
    };
    // Text gives the number it starts with: "12px" is 12, and "YES" is 0 although it is true as a
    // bool. Fractions are cut off, so 2.9 becomes 2. Only text converts to a string; numbers give
    // nullopt. Null and arrays fall back to false and zero.
    const std::vector<Case> cases = {
        {Value(), false, 0, 0.0, std::nullopt},
        {Value(true), true, 1, 1.0, std::nullopt},
        {Value(0), false, 0, 0.0, std::nullopt},
        {Value(7), true, 7, 7.0, std::nullopt},
        {Value(2.9), true, 2, 2.9, std::nullopt},
        {Value("YES"), true, 0, 0.0, "YES"},
        {Value("no"), false, 0, 0.0, "no"},
        {Value("true"), true, 0, 0.0, "true"},
        {Value("12px"), true, 12, 12.0, "12px"},
        {Value("1.5"), true, 1, 1.5, "1.5"},
        {Value(core::Array{1}), false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugDescription());
        EXPECT_EQ(core::Coerce::toBool(c.v), c.b);
        EXPECT_EQ(core::Coerce::toInteger(c.v), c.i);
        EXPECT_DOUBLE_EQ(core::Coerce::toDouble(c.v), c.d);
        EXPECT_EQ(core::Coerce::toString(c.v), c.s);
    }
}

TEST(SettingsStore, ValuesPersistAndADamagedFileGivesTheDefaults) {
    testsupport::TempDir dir;
    std::string path = dir.file("Library/Preferences/prefs.plist");
    {
        // Lives in a block of its own, so it is gone before the next store opens the same path and
        // has to read the file.
        core::UserDefaults store(path);
        store.registerDefaults({{"fontScale", core::Value(1.0)}});
        store.setObject(core::Value(1.75), "fontScale");
        store.setObject(core::Value(core::Array{1, 2}), "applicationState");
        EXPECT_TRUE(store.synchronize());
    }
    {
        core::UserDefaults store(path);
        // No defaults are registered on this store, so 1.75 can only come from the file.
        EXPECT_DOUBLE_EQ(store.doubleForKey("fontScale"), 1.75);
        EXPECT_EQ(store.arrayForKey("applicationState"), (core::Array{1, 2}));
    }
    // Cut off in the middle, so it cannot be parsed. Opening it must not fail: the registered 1.0
    // applies again in place of the saved 1.75.
    testsupport::writeFile(path, "<plist><dict><key>x</key>");
    core::UserDefaults damaged(path);
    damaged.registerDefaults({{"fontScale", core::Value(1.0)}});
    EXPECT_DOUBLE_EQ(damaged.doubleForKey("fontScale"), 1.0);
    EXPECT_TRUE(core::Paths::exists(path + ".damaged")) << "the damaged file is kept aside";
}

TEST(AppVersion, ParsesAndPrints) {
    struct Case {
        std::string text;
        int major, minor, bugfix, beta;
        std::string printed;
    };
    // Missing parts count as 0, and text without numbers gives 0.0. Printing leaves out a bugfix
    // or beta of 0, so "2.0.0b2" comes back as "2.0b2" and "3.0.0" as "3.0".
    const std::vector<Case> cases = {
        {"2.1.3b4", 2, 1, 3, 4, "2.1.3b4"}, {"2.0", 2, 0, 0, 0, "2.0"},   {"2.0.0b2", 2, 0, 0, 2, "2.0b2"},
        {"2.1", 2, 1, 0, 0, "2.1"},         {"", 0, 0, 0, 0, "0.0"},      {"x.y", 0, 0, 0, 0, "0.0"},
        {"3.0.0", 3, 0, 0, 0, "3.0"},       {"2.10.1", 2, 10, 1, 0, "2.10.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FolivoAppVersion v(c.text);
        EXPECT_EQ(v.major(), c.major);
        EXPECT_EQ(v.minor(), c.minor);
        EXPECT_EQ(v.bugfix(), c.bugfix);
        EXPECT_EQ(v.beta(), c.beta);
        EXPECT_EQ(v.description(), c.printed);
    }
    // The number holds only major and minor: 2.1.3 gives 2.1, so it cannot tell bugfix releases
    // apart.
    EXPECT_FLOAT_EQ(FolivoAppVersion("2.1.3").versionNumber(), 2.1f);
    // Has to be raised together with the version of the program.
    EXPECT_EQ(FolivoAppVersion::currentVersion().description(), "3.0");
}

TEST(AppVersion, OrdersReleasesAfterTheirBetas) {
    // Each version is older than every one after it.
    const std::vector<std::string> ordered = {"0.0", "1.9.9", "2.0b1", "2.0b2", "2.0", "2.1b3", "2.1", "2.1.1", "2.10", "3.0"};
    for (std::size_t i = 0; i < ordered.size(); ++i)
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            // Every pair is tried in both directions and each version against itself, so compare
            // must also change its sign when the sides are swapped and give 0 for equal versions.
            int expected = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(FolivoAppVersion(ordered[i]).compare(FolivoAppVersion(ordered[j])), expected)
                << ordered[i] << " vs " << ordered[j];
        }
}

}  // namespace
