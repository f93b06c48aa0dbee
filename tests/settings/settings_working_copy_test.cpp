// The settings screen's working copy, its style script and the value mappings of its tabs.
#include <clocale>

#include "CommaLocale.h"
#include "FVBookControlsController.h"
#include "FVBookLayoutController.h"
#include "FVDefaultsColorTableDelegate.h"
#include "FVDefaultsHyphenationTableDelegate.h"
#include "FVDefaultsThemeTableDelegate.h"
#include "FVGeneralDefaultsController.h"
#include "platform/core/NotificationCenter.h"
#include "settings_test_support.h"

using settingstest::SettingsTest;

namespace {

// Sets every value that kExpectedStyle spells out, so the result doesn't depend on what the store
// holds. invertColors is set to false because, when it is on, the text and link colours come from
// the inverse keys instead.
std::shared_ptr<FVDefaultsController> styledCopy() {
    auto c = std::make_shared<FVDefaultsController>();
    c->setObject("#333333", "foregroundColorName");
    c->setObject("Serif Test", "fontFace");
    c->setObject(1.5, "fontScale");
    c->setObject(1.2, "lineSpacing");
    c->setObject("left", "textAlignment");
    c->setObject(0.1, "hotizontalMargin");
    c->setObject(0.05, "verticalMargin");
    c->setObject("#0000FF", "linkColorName");
    c->setObject(1.0, "paragraphSpacing");
    c->setObject(20, "paragraphIndent");
    c->setBool(false, "invertColors");
    return c;
}

// The exact script for the values in styledCopy(), tabs included, so a change in spacing or
// statement order fails too. Font scale 1.5 becomes 150%. Margins are fractions of 1024: 0.1 gives
// 102.4000px at the sides and 0.05 gives 51.2000px above and below. A paragraph spacing of 1.0 is
// split into 0.5em under p1 and 0.5em over p2. Lengths carry four decimals, the percentage none.
const char* const kExpectedStyle =
    "var bs = document.body.style;\t\t\tbs.color = '#333333';\t\t\tbs.fontFamily = 'Serif Test, serif';\t\t\t"
    "bs.fontSize = '150%';\t\t\tbs.lineHeight = '1.2000em';\t\t\tbs.textAlign = 'left';\t\t\tbs.marginLeft = "
    "'102.4000px';\t\t\tbs.marginRight = '102.4000px';\t\t\tbs.marginTop = '51.2000px';\t\t\tbs.marginBottom = "
    "'51.2000px';\t\t\tdocument.getElementById('link').style.color = '#0000FF';\t\t\tvar ps1 = "
    "document.getElementById('p1').style;\t\t\tvar ps2 = document.getElementById('p2').style;\t\t\tps2.marginTop = "
    "'0.5000em';\t\t\tps1.marginBottom = '0.5000em';\t\t\tps1.textIndent = '20.0000px';\t\t\tps2.textIndent = "
    "ps1.textIndent;";

}  // namespace

// The expected list is built by walking workingCopyKeys() and keeping the keys the store has a
// value for. The comparison therefore checks both which keys are taken and that they stand in the
// order of that list, not in the store's order.
TEST_F(SettingsTest, WorkingCopyTakesTheScreensKeysInOrder) {
    auto& store = core::UserDefaults::standard();
    store.removeObject("customLocalization");
    // Stored before the copy is made: it shows that the copy picks keys from its own list and
    // doesn't take over whatever the store holds.
    store.setObject(core::Value("extra"), "notAScreenKey");
    auto c = std::make_shared<FVDefaultsController>();
    std::vector<std::string> expected;
    const auto stored = FolivoDefaults::sharedDefaults().dictionaryRepresentation();
    for (const auto& key : FVDefaultsController::workingCopyKeys())
        if (stored.count(key) && !stored.at(key).isNull()) expected.push_back(key);
    // Adding a key to the screen or dropping one means changing this number as well.
    EXPECT_EQ(FVDefaultsController::workingCopyKeys().size(), 42u);
    EXPECT_EQ(c->keys(), expected);
    EXPECT_FALSE(c->workingCopy().count("notAScreenKey"));
    // A key the store has no value for reads as nothing.
    c->setObject(nullptr, "bonjourDomain");
    // After null is set, the untyped getter gives null and the typed ones give false or zero, so
    // callers can read an absent key without checking first.
    EXPECT_TRUE(c->objectForKey("bonjourDomain").isNull());
    EXPECT_FALSE(c->boolForKey("bonjourDomain"));
    EXPECT_EQ(c->integerForKey("bonjourDomain"), 0);
    EXPECT_EQ(c->floatForKey("bonjourDomain"), 0.0f);
    EXPECT_EQ(c->doubleForKey("bonjourDomain"), 0.0);
}

// A typed setter compares with the current value first and writes only on a difference. The stored
// type tells whether it wrote: a boolean put in by setObject stays a boolean when setBool gets the
// same value, but going to false and back to true leaves the text "YES".
TEST_F(SettingsTest, TypedSettersStoreOnlyChanges) {
    auto c = std::make_shared<FVDefaultsController>();
    c->setObject(true, "restoreBook");
    c->setBool(true, "restoreBook");
    EXPECT_TRUE(c->objectForKey("restoreBook").isBool()) << "an unchanged boolean keeps its value";
    c->setBool(false, "restoreBook");
    c->setBool(true, "restoreBook");
    EXPECT_EQ(c->objectForKey("restoreBook"), core::Value("YES"));
    c->setObject(60, "downloadTimeout");
    c->setInteger(60, "downloadTimeout");
    // 60 was already there as an integer, so setInteger had nothing to change and the type stays
    // as it was.
    EXPECT_TRUE(c->objectForKey("downloadTimeout").isInteger());
    c->setFloat(1.25f, "fontScale");
    EXPECT_TRUE(c->objectForKey("fontScale").isReal());
    // 1.25 has an exact binary form, so comparing for equality holds whether the value is kept as
    // a float or as a double.
    EXPECT_EQ(c->floatForKey("fontScale"), 1.25f);
    c->setObject(nullptr, "fontScale");
    // Setting null takes the key out of keys() altogether. Both calls must hand back the same
    // vector, because begin and end taken from two copies would not form a range.
    EXPECT_EQ(std::count(c->keys().begin(), c->keys().end(), "fontScale"), 0);
    // Save leaves the store reading YES.
    c->saveAction();
    EXPECT_TRUE(FolivoDefaults::sharedDefaults().restoreBook());
}

// 4 and -1 lie just outside the valid tabs 0 to 3. Such a value is dropped, not clamped: clamping
// 4 would select tab 3, while here the selection stays at 0.
TEST_F(SettingsTest, SelectDefaultsTabIgnoresValuesOutOfRange) {
    auto c = std::make_shared<FVDefaultsController>();
    for (int bad : {4, -1}) {
        c->selectDefaultsTab(bad);
        EXPECT_EQ(c->selectTab(), 0);
    }
    // A valid value must still get through; without this step a setter that ignored everything
    // would pass.
    c->selectDefaultsTab(1);
    EXPECT_EQ(c->selectTab(), 1);
}

// The same copy is read twice: styleString() works from the current entries at each call, so
// switching invertColors on is enough to bring in the inverse text and link colours.
TEST_F(SettingsTest, StyleStringIsExactAndFollowsTheNightKeys) {
    auto c = styledCopy();
    EXPECT_EQ(c->styleString(), kExpectedStyle);
    c->setObject("#AAAAAA", "inverseForegroundColorName");
    c->setObject("#00FF00", "inverseLinkColorName");
    c->setObject("Night Face", "inverseFontFace");
    c->setBool(true, "invertColors");
    const std::string night = c->styleString();
    EXPECT_NE(night.find("bs.color = '#AAAAAA'"), std::string::npos);
    // A theme changes colours, never the typeface.
    EXPECT_NE(night.find("bs.fontFamily = 'Serif Test, serif'"), std::string::npos) << night;
    EXPECT_EQ(night.find("Night Face"), std::string::npos) << night;
    EXPECT_NE(night.find("style.color = '#00FF00'"), std::string::npos);
}

// Under a locale with a decimal comma, locale-aware formatting would write '1,2000em', which CSS
// doesn't accept. The style is built inside the block while that locale is active and compared
// after it has ended, against the same text as in the plain case.
TEST_F(SettingsTest, StyleStringIgnoresACommaLocale) {
    std::string style;
    {
        testsupport::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << "no comma-decimal locale could be made";
        style = styledCopy()->styleString();
    }
    EXPECT_EQ(style, kExpectedStyle);
}

// The values end up inside single-quoted script literals. An unescaped quote would close the
// literal early and the rest of the value would be read as script, so each ' has to come out as
// \'.
TEST_F(SettingsTest, StyleStringEscapesItsTexts) {
    auto c = styledCopy();
    c->setObject("'); document.body.textContent = 'x'; ('", "textAlignment");
    c->setObject("O'Brien Serif", "fontFace");
    const std::string style = c->styleString();
    EXPECT_NE(style.find("bs.textAlign = '\\'); document.body.textContent = \\'x\\'; (\\'';"), std::string::npos)
        << style;
    // There are two layers here. A family name with an apostrophe is put in double quotes for CSS,
    // which the plain name Serif Test doesn't get, and then both kinds of quote are escaped for
    // the script literal around it.
    EXPECT_NE(style.find("bs.fontFamily = '\\\"O\\'Brien Serif\\\", serif'"), std::string::npos) << style;
}

// The mappings are not exact inverses. Curl and Flip both show as Turn, and Turn goes back to
// Curl, so a stored Flip becomes Curl once it is written back from its text. Unknown input falls
// to a fixed choice on each side, such as None for page effects and justify for alignment.
TEST(SettingsMappings, ControlsTextsBothWays) {
    struct Case {
        std::string stored, shown;
    };
    for (const Case& c : {Case{"None", "None"}, Case{"Curl", "Turn"}, Case{"Flip", "Turn"}, Case{"Slide", "Slide"},
                          Case{"Other", "None"}})
        EXPECT_EQ(FVBookControlsController::stringForPageEffect(c.stored), c.shown) << c.stored;
    EXPECT_EQ(FVBookControlsController::pageEffectForString("Turn"), "Curl");
    EXPECT_EQ(FVBookControlsController::pageEffectForString("Slide"), "Slide");
    EXPECT_EQ(FVBookControlsController::pageEffectForString("x"), "None");
    EXPECT_EQ(FVBookControlsController::stringForGestureAdjustsFontSize(false), "Ignore");
    EXPECT_EQ(FVBookControlsController::stringForGestureAdjustsFontSize(true), "Adjust Font Size");
    EXPECT_TRUE(FVBookControlsController::gestureAdjustsFontSizeForString("Adjust Font Size"));
    EXPECT_FALSE(FVBookControlsController::gestureAdjustsFontSizeForString("Ignore"));
    EXPECT_EQ(FVBookControlsController::stringForGestureAdjustsBrightness(true), "Adjust Screen Brightness");
    EXPECT_TRUE(FVBookControlsController::gestureAdjustsBrightnessForString("Adjust Screen Brightness"));
    EXPECT_FALSE(FVBookControlsController::gestureAdjustsBrightnessForString("other"));
    // The 5 covers a stored number outside -1 to 1: it reads as Next Page, like 1.
    const std::pair<std::int64_t, const char*> directions[] = {
        {-1, "Previous Page"}, {0, "Ignore"}, {1, "Next Page"}, {5, "Next Page"}};
    for (const auto& [value, text] : directions)
        EXPECT_EQ(FVBookControlsController::stringForTouchDirection(value), text);
    EXPECT_EQ(FVBookControlsController::touchDirectionForString("Previous Page"), -1);
    EXPECT_EQ(FVBookControlsController::touchDirectionForString("Ignore"), 0);
    // Text that isn't recognised turns the page forward and is not ignored, unlike the gesture
    // mappings above, where unknown text means false.
    EXPECT_EQ(FVBookControlsController::touchDirectionForString("anything"), 1);
    const std::pair<const char*, const char*> alignments[] = {
        {"justify", "Justify"}, {"left", "Left"}, {"right", "Right"}, {"center", "Center"}, {"foo", "Justify"}};
    for (const auto& [value, text] : alignments) EXPECT_EQ(FVBookLayoutController::stringForJustification(value), text);
    EXPECT_EQ(FVBookLayoutController::justificationForString("Unknown"), "justify");
    EXPECT_EQ(FVBookLayoutController::justificationForString("Center"), "center");
}

// The stored number counts steps of 100 Mb. Below 10 it is shown in Mb, so 9 gives 900 Mb; from 10
// on it is divided by ten and shown in Gb with one decimal, so 329 gives 32.9. At 330 the label
// stops giving a size and says Unlimited. The cases sit on both sides of each switch.
TEST(SettingsMappings, CacheSizeLabel) {
    const std::pair<std::int64_t, const char*> cases[] = {{1, "Library Cache Size (100 Mb)"},
                                                          {9, "Library Cache Size (900 Mb)"},
                                                          {10, "Library Cache Size (1.0 Gb)"},
                                                          {329, "Library Cache Size (32.9 Gb)"},
                                                          {330, "Library Cache Size (Unlimited)"}};
    for (const auto& [stored, label] : cases) EXPECT_EQ(FVGeneralDefaultsController::cacheSizeLabel(stored), label);
}

// The last argument decides whether a Textures group comes before the colour groups. The delegates
// get no controller, so the lists tested here must be available without one.
TEST(SettingsColors, GroupsAndTextures) {
    FVDefaultsColorTableDelegate background(nullptr, "backgroundColorName", true);
    FVDefaultsColorTableDelegate text(nullptr, "foregroundColorName", false);
    ASSERT_EQ(background.sections().front(), "Textures");
    EXPECT_EQ(text.sections().front(), "Grays");
    std::vector<std::size_t> sizes;
    for (const auto& group : text.colors()) sizes.push_back(group.size());
    // Sizes of the groups without textures, in section order, 140 colours in all. Moving a colour
    // to another group fails here even though the total stays the same.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{15, 20, 11, 17, 22, 19, 13, 23}));
    // colors() and names() run in parallel: the same section and row give a value and its name. A
    // value that isn't listed gives an empty string, which fails the comparisons below.
    auto nameOf = [&](const std::string& value) {
        for (std::size_t s = 0; s < text.colors().size(); ++s)
            for (std::size_t r = 0; r < text.colors()[s].size(); ++r)
                if (text.colors()[s][r] == value) return text.names()[s][r];
        return std::string();
    };
    EXPECT_EQ(nameOf("#000000"), "Black");
    EXPECT_EQ(nameOf("#9370D8"), "Medium Purple");
    EXPECT_EQ(nameOf("#FFFACD"), "Lemon Chaffron");
    const auto& textures = background.colors().front();
    ASSERT_FALSE(textures.empty());
    EXPECT_TRUE(std::is_sorted(textures.begin(), textures.end()));
    auto it = std::find(textures.begin(), textures.end(), "texture-old-parchment.png");
    ASSERT_NE(it, textures.end());
    // The position found among the values is used in the names, so the two lists must be sorted
    // together. The name shown has neither the texture- prefix nor the extension, and its words
    // are capitalised.
    EXPECT_EQ(background.names().front()[it - textures.begin()], "Old Parchment");
}

// A theme matches when the entries it lists equal those of the working copy; if none does, the
// name is Custom. The test moves from no match to Alpha, then changes one colour to lose the match
// again.
TEST_F(SettingsTest, ThemesMatchByTheKeysType) {
    testsupport::TempDir dir;
    const std::string original = core::Bundle::main().resourcePath();
    // The resource folder is about to be swapped for this one, so the defaults file has to be
    // there too, next to the test's own themes.
    testsupport::writeFile(dir.file("FolivoDefaults.plist"),
                           testsupport::readFile(core::Paths::join(original, "FolivoDefaults.plist")));
    testsupport::writeFile(dir.file("Themes.plist"), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>Beta</key><dict><key>fontFace</key><string>Beta Face</string><key>foregroundColorName</key><string>#111111</string>
<key>backgroundColorName</key><string>#EEEEEE</string><key>linkColorName</key><string>#0000AA</string>
<key>lineSpacing</key><real>1.8</real></dict>
<key>Alpha</key><dict><key>fontFace</key><string>Alpha Face</string><key>fontFace~ipad</key><string>Alpha Tablet</string>
<key>foregroundColorName</key><string>#222222</string><key>backgroundColorName</key><string>#FFFFFF</string>
<key>linkColorName</key><string>#0000FF</string><key>allowStyles</key><true/><key>fontScale</key><real>1.2</real></dict>
</dict></plist>)");
    core::Bundle::main().setResourcePathForTesting(dir.path());
    auto c = std::make_shared<FVDefaultsController>();
    c->setBool(false, "invertColors");
    c->setObject("Old Face", "fontFace");
    c->setObject("#010101", "foregroundColorName");
    c->setObject("#020202", "backgroundColorName");
    c->setObject("#030303", "linkColorName");
    c->setFloat(1.0f, "lineSpacing");
    EXPECT_EQ(FVDefaultsThemeTableDelegate::themeNameForDefaults(*c), "Custom");
    // Floats set by a slider and "YES" set by a switch match a list's reals and <true/>.
    c->setEntriesFromDictionary({{"fontFace", "Alpha Tablet"},
                                 {"foregroundColorName", "#222222"},
                                 {"backgroundColorName", "#FFFFFF"},
                                 {"linkColorName", "#0000FF"}});
    // Setting false first forces a real change, so the next call stores "YES". If the entry were
    // already true, setBool(true) would leave it alone and the text form would go untested.
    c->setBool(false, "allowStyles");
    c->setBool(true, "allowStyles");
    // 1.2f widened to double is about 1.20000005, not the 1.2 read from the list, so an exact
    // comparison of doubles would miss this theme.
    c->setFloat(1.2f, "fontScale");
    // Alpha matches with the face from fontFace~ipad, so that entry wins over plain fontFace. The
    // lineSpacing of 1.0 set earlier doesn't stand in the way, because Alpha doesn't list that
    // key.
    EXPECT_EQ(FVDefaultsThemeTableDelegate::themeNameForDefaults(*c), "Alpha");
    c->setObject("#223344", "foregroundColorName");
    EXPECT_EQ(FVDefaultsThemeTableDelegate::themeNameForDefaults(*c), "Custom");
    // The main bundle is shared with the other tests in the process, so its path is put back. The
    // checks above are EXPECTs for that reason too: a failing ASSERT would return before this
    // line.
    core::Bundle::main().setResourcePathForTesting(original);
}

TEST_F(SettingsTest, HyphenationLanguagesFromTheDictionaryFolder) {
    testsupport::TempDir dir, system;
    const std::string original = core::Bundle::main().resourcePath();
    testsupport::writeFile(dir.file("FolivoDefaults.plist"),
                           testsupport::readFile(core::Paths::join(original, "FolivoDefaults.plist")));
    // Besides three usable dictionaries there is a file that doesn't follow the hyph_ pattern and
    // one whose code has no language name. Neither may show up as a row.
    for (const char* name : {"hyph_en.dic", "hyph_en_US.dic", "hyph_de.dic", "notes.txt", "hyph_qqq.dic"})
        testsupport::writeFile(dir.file(name), "UTF-8\n");
    core::Bundle::main().setResourcePathForTesting(dir.path());
    // An empty folder stands in for the system's, so dictionaries installed on the machine can't
    // add rows. Both folders must be set before the list is created.
    core::Bundle::setSystemHyphenationFolderForTesting(system.path());
    FVDefaultsHyphenationTableDelegate list(nullptr);
    // The two fixed rows come first. The regional English stands before plain English, which is
    // neither file name order nor alphabetical order of the names, so the comparison pins the
    // sequence as well as the contents.
    EXPECT_EQ(list.rows(),
              (std::vector<std::string>{"None", "System Language", "English (United States)", "English", "German"}));
    // There is no dictionary for fr in the folder, and its name falls back to the system row's
    // text.
    EXPECT_EQ(FVDefaultsHyphenationTableDelegate::hyphenationLanguageName("fr"), "System Language");
    EXPECT_EQ(FVDefaultsHyphenationTableDelegate::hyphenationLanguageName("de"), "German");
    core::Bundle::setSystemHyphenationFolderForTesting("");
    core::Bundle::main().setResourcePathForTesting(original);
}

// With no dictionary in either folder the two fixed rows must remain, so the list is never empty.
TEST_F(SettingsTest, WithoutDictionariesOnlyNoneAndSystemLanguage) {
    testsupport::TempDir dir, system;
    const std::string original = core::Bundle::main().resourcePath();
    testsupport::writeFile(dir.file("FolivoDefaults.plist"),
                           testsupport::readFile(core::Paths::join(original, "FolivoDefaults.plist")));
    core::Bundle::main().setResourcePathForTesting(dir.path());
    core::Bundle::setSystemHyphenationFolderForTesting(system.path());
    FVDefaultsHyphenationTableDelegate list(nullptr);
    EXPECT_EQ(list.rows(), (std::vector<std::string>{"None", "System Language"}));
    core::Bundle::setSystemHyphenationFolderForTesting("");
    core::Bundle::main().setResourcePathForTesting(original);
}

TEST_F(SettingsTest, SavedThumbnailSizeTellsTheLibraryListsOnce) {
    auto c = std::make_shared<FVDefaultsController>();
    int appearance = 0;
    const void* object = nullptr;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        FolivoDefaults::ChangedApplicationAppearanceNotification, nullptr, [&](const core::Notification& n) {
            // Runs during saveAction(): the count is checked straight after that call with no main
            // loop run in between, so a notification posted for later would be missed.
            ++appearance;
            object = n.object.pointer();
        });
    // Adding to the current value guarantees a difference whatever the store holds; setting an
    // equal value would change nothing and leave nothing to announce.
    c->setFloat(c->floatForKey("thumbnailSize") + 10.0f, "thumbnailSize");
    c->saveAction();
    EXPECT_EQ(appearance, 1);
    // Compares addresses: the sender has to be the shared defaults object itself, not the working
    // copy that was saved.
    EXPECT_EQ(object, &FolivoDefaults::sharedDefaults());
}
