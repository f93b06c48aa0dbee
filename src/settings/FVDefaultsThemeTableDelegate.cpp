/*
 * Offers the themes read from the bundle's property lists as rows and writes the settings of the
 * chosen one into the working copy. The current theme's name is not kept here: it is worked out by
 * comparing each theme with the values the copy holds, and no match gives the name "Custom". The
 * constructor builds the rows once, so a Custom row is a snapshot of the values held at that
 * moment. After setSetting has changed the copy, the check mark moves when the cells are built
 * again, because each cell asks setting() afresh.
 */
#include "FVDefaultsThemeTableDelegate.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "FVColorAdditions.h"
#include "FVDefaultsController.h"
#include "FVDeviceAdditions.h"
#include "FVLabeledViewTableViewCell.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Locale.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Fonts.h"

namespace {

enum class KeyType { Bool, Number, String, Other };

// The table is built on the first call by expanding the FOLIVO setting lists, so a setting added
// to one of them gets its type here without further work. Keys in none of the lists are Other, and
// textForm then goes by the value itself.
KeyType typeOfKey(const std::string& key) {
    static const std::map<std::string, KeyType> types = [] {
        std::map<std::string, KeyType> t;
#define FV_TYPE_BOOL(g, s, k) t[k] = KeyType::Bool;
#define FV_TYPE_NUMBER(g, s, k) t[k] = KeyType::Number;
#define FV_TYPE_STRING(g, s, k) t[k] = KeyType::String;
        FOLIVO_BOOL_SETTINGS(FV_TYPE_BOOL)
        FOLIVO_INTEGER_SETTINGS(FV_TYPE_NUMBER)
        FOLIVO_FLOAT_SETTINGS(FV_TYPE_NUMBER)
        FOLIVO_DOUBLE_SETTINGS(FV_TYPE_NUMBER)
        FOLIVO_STRING_SETTINGS(FV_TYPE_STRING)
#undef FV_TYPE_BOOL
#undef FV_TYPE_NUMBER
#undef FV_TYPE_STRING
        return t;
    }();
    auto it = types.find(key);
    return it == types.end() ? KeyType::Other : it->second;
}

// Tries 1 to 9 significant digits and returns the first text that reads back as the same float.
// For 16, one digit gives "2e+01", which is 20, so two digits give "16". Narrowing to float first
// lets a double 0.1 and a 0.1 that was once stored as a float both end as "0.1".
std::string floatText(double value) {
    const float f = static_cast<float>(value);
    for (int digits = 1; digits <= 9; ++digits) {
        std::string text = core::format("%.*g", digits, static_cast<double>(f));
        if (static_cast<float>(core::Coerce::toDouble(core::Value(text))) == f) return text;
    }
    return core::format("%.9g", static_cast<double>(f));
}

// A missing path, an unreadable file or a root that is no dictionary gives an empty list. Entries
// that are not dictionaries are dropped, so callers may call dictionary() on each theme without
// checking it.
core::Dictionary loadThemes(const std::optional<std::string>& path) {
    if (!path) return {};
    auto value = core::PropertyList::readFile(*path);
    if (!value || !value->isDictionary()) return {};
    core::Dictionary out;
    for (const auto& [theme, settings] : value->dictionary())
        if (settings.isDictionary())
            out[theme] = FolivoDefaults::dictionaryWithDeviceSubstitution(settings.dictionary());
    return out;
}

// The sort is stable, so names that compare equal without regard to case keep the dictionary's
// order, and the rows and the first match in themeNameForDefaults follow the same order.
std::vector<std::string> sortedNames(const core::Dictionary& themes) {
    std::vector<std::string> names;
    for (const auto& entry : themes) names.push_back(entry.first);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return core::Locale::compareCaseInsensitive(a, b) < 0;
    });
    return names;
}

// A theme list is read once for the file it comes from; the bundle's file never changes while
// the program runs, so in practice that is once per process.
const core::Dictionary& cachedThemes(const char* name) {
    struct Cached {
        bool read = false;
        std::optional<std::string> path;
        core::Dictionary list;
    };
    static std::map<std::string, Cached> cache;
    // Map entries stay where they are when others are added, so the reference handed out for the
    // day themes survives the loading of the night themes. The contents are replaced only if the
    // path changes.
    Cached& entry = cache[name];
    auto path = core::Bundle::main().pathForResource(name, "plist");
    // The read flag tells "not tried yet" from "no such file": both have an empty path, and
    // without the flag a missing file could not be told from a fresh entry.
    if (!entry.read || entry.path != path) {
        entry.list = loadThemes(path);
        entry.path = std::move(path);
        entry.read = true;
    }
    return entry.list;
}

}  // namespace

const core::Dictionary& FVDefaultsThemeTableDelegate::themes() { return cachedThemes("Themes"); }

const core::Dictionary& FVDefaultsThemeTableDelegate::inverseThemes() { return cachedThemes("InverseThemes"); }

std::string FVDefaultsThemeTableDelegate::customThemeName() { return core::L("Custom"); }

std::string FVDefaultsThemeTableDelegate::textForm(const std::string& key, const core::Value& value) {
    KeyType type = typeOfKey(key);
    // Only a key without a known type is judged by its value. For a known key the type decides, so
    // a number 1 in a property list and a true in the copy both become "YES" for a boolean
    // setting.
    if (type == KeyType::Other) {
        type = value.isBool() ? KeyType::Bool : value.isNumber() ? KeyType::Number : KeyType::String;
    }
    switch (type) {
        case KeyType::Bool:
            return core::Coerce::toBool(value) ? "YES" : "NO";
        case KeyType::Number:
            return floatText(core::Coerce::toDouble(value));
        default:
            return core::Coerce::toString(value).value_or("");
    }
}

std::string FVDefaultsThemeTableDelegate::themeNameForDefaults(const FVDefaultsController& controller) {
    const core::Dictionary& list = controller.invertTheme() ? inverseThemes() : themes();
    for (const auto& name : sortedNames(list)) {
        bool matches = true;
        for (const auto& [key, value] : list.at(name).dictionary()) {
            const core::Value held = controller.objectForKey(key);
            // A setting the copy does not hold counts as a mismatch, even if the theme's own value
            // would have an empty text form. One mismatch is enough to rule out the theme.
            if (held.isNull() || textForm(key, held) != textForm(key, value)) {
                matches = false;
                break;
            }
        }
        if (matches) return name;
    }
    return customThemeName();
}

FVDefaultsThemeTableDelegate::FVDefaultsThemeTableDelegate(FVDefaultsTabController* controller)
    : FVDefaultsPopupTableDelegate(controller) {
    FVDefaultsController& copy = defaults();
    const bool invert = copy.invertTheme();
    // The Custom row exists only if no theme matched at this point. Its values are taken now, so
    // choosing another theme and then Custom again brings them back.
    if (themeNameForDefaults(copy) == customThemeName()) {
        core::Dictionary custom;
        for (const char* key : {"fontFace", "foregroundColorName", "backgroundColorName", "linkColorName"}) {
            std::string k = key;
            // Builds the night key by raising the first letter and adding the prefix:
            // "linkColorName" becomes "inverseLinkColorName". The arithmetic holds only for keys
            // that start with a lower-case ASCII letter, as these four do.
            if (invert) k = "inverse" + std::string(1, static_cast<char>(k[0] - 'a' + 'A')) + k.substr(1);
            custom[k] = copy.objectForKey(k);
        }
        themes_[customThemeName()] = custom;
        themeNames_.push_back(customThemeName());
    }
    const core::Dictionary& list = invert ? inverseThemes() : themes();
    for (const auto& name : sortedNames(list)) {
        themes_[name] = list.at(name);
        themeNames_.push_back(name);
    }
}

std::optional<std::string> FVDefaultsThemeTableDelegate::setting() const { return themeNameForDefaults(defaults()); }

// Unknown names are ignored and leave the copy as it was. Null values are left out, since a Custom
// snapshot can hold them for settings that the copy did not have.
void FVDefaultsThemeTableDelegate::setSetting(const std::string& value) {
    auto it = themes_.find(value);
    if (it == themes_.end() || !it->second.isDictionary()) return;
    core::Dictionary entries;
    for (const auto& [key, v] : it->second.dictionary())
        if (!v.isNull()) entries[key] = v;
    defaults().setEntriesFromDictionary(entries);
}

std::optional<std::string> FVDefaultsThemeTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    if (ip.row >= themeNames_.size()) return std::nullopt;
    return themeNames_[ip.row];
}

std::shared_ptr<ui::TableViewCell> FVDefaultsThemeTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell =
        std::dynamic_pointer_cast<FVLabeledViewTableViewCell>(table.dequeueReusableCellWithIdentifier(CellIdentifier));
    if (!cell) {
        cell = std::make_shared<FVLabeledViewTableViewCell>(CellIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        auto mark = std::make_shared<ui::Label>(ui::Rect{0, 0, 30, 30});
        mark->setText("\u2713");
        mark->setTextAlignment(ui::TextAlignment::Right);
        cell->setView(mark);
    }
    // The row is not checked here, unlike in settingAtIndexPath; it must be below the row count,
    // which is the size of the same vector.
    const std::string& name = themeNames_[ip.row];
    const core::Value& theme = themes_[name];
    const bool invert = defaults().invertTheme();
    auto text = [&](const char* day, const char* night) {
        return core::Coerce::toString(theme[invert ? night : day]).value_or("");
    };
    // Both themes read in the one typeface: a theme shows its colours in it.
    const std::string face = text("fontFace", "fontFace");
    const gfx::Color foreground =
        FVColorAdditions::colorWithHexString(text("foregroundColorName", "inverseForegroundColorName"))
            .value_or(gfx::Color::black());
    auto background =
        FVColorAdditions::colorWithDefaultsString(text("backgroundColorName", "inverseBackgroundColorName"));
    cell->label().setText(name);
    cell->label().setFontFamily(gfx::Fonts::hasFamily(face) ? face : "");
    cell->label().setTextColor(foreground);
    // Pattern and colour are both set each time, because a reused cell still has those of its
    // former theme. A patterned background gets white as its colour, a plain one gets an empty
    // pattern, and a theme without a readable background ends up plain white.
    cell->contentView().setBackgroundPattern(background && background->isPattern() ? background->pattern
                                                                                   : gfx::Image());
    cell->contentView().setBackgroundColor(background && !background->isPattern() ? background->color
                                                                                  : gfx::Color::white());
    if (auto* mark = dynamic_cast<ui::Label*>(cell->view().get())) {
        mark->setTextColor(foreground);
        // Each cell compares its name with a newly computed setting(), so building a cell costs a
        // search through the themes.
        mark->setHidden(name != setting());
    }
    return cell;
}
