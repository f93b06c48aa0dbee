/*
 * Offers the hyphenation languages as a choice list and keeps the pick in the user defaults. One
 * table, built once from the dictionary files in the bundle, maps shown names to stored
 * identifiers. Rows and settings passed in and out are shown names, while the defaults hold
 * identifiers.
 */
#include "FVDefaultsHyphenationTableDelegate.h"

#include <algorithm>

#include "FVDefaultsController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Locale.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

std::string FVDefaultsHyphenationTableDelegate::defaultLanguageName() { return core::L("System Language"); }
std::string FVDefaultsHyphenationTableDelegate::noneLanguageName() { return core::L("None"); }

const std::map<std::string, std::string>& FVDefaultsHyphenationTableDelegate::hyphenationLanguages() {
    static const std::map<std::string, std::string> languages = [] {
        std::map<std::string, std::string> table{{defaultLanguageName(), "default"}, {noneLanguageName(), "none"}};
        // The English dictionary only serves to find the directory; without it the two fixed
        // choices are all there is.
        auto sample = core::Bundle::main().pathForResource("hyph_en", "dic");
        if (!sample) return table;
        for (const auto& file : core::Paths::contentsOfDirectory(core::Paths::deletingLastComponent(*sample))) {
            // Prefix and suffix take 9 characters, so a longer file name leaves at least one for
            // the identifier: "hyph_en.dic" has 11 and gives "en".
            if (file.size() <= 9 || file.rfind("hyph_", 0) != 0 || file.substr(file.size() - 4) != ".dic") continue;
            const std::string identifier = file.substr(5, file.size() - 9);
            if (auto name = core::Locale::displayName(identifier)) table[*name] = identifier;
        }
        return table;
    }();
    return languages;
}

std::string FVDefaultsHyphenationTableDelegate::hyphenationLanguageName(const std::string& value) {
    // Searches the table in reverse, from identifier to name; an empty or unknown value shows as
    // the system language.
    for (const auto& [name, stored] : hyphenationLanguages())
        if (stored == value) return name;
    return defaultLanguageName();
}

FVDefaultsHyphenationTableDelegate::FVDefaultsHyphenationTableDelegate(FVDefaultsTabController* controller)
    : FVDefaultsPopupTableDelegate(controller) {
    for (const auto& entry : hyphenationLanguages()) rows_.push_back(entry.first);
    std::sort(rows_.begin(), rows_.end(), [](const std::string& a, const std::string& b) {
        return core::Locale::compareCaseInsensitive(a, b) < 0;
    });
    // Brings one row to the front and moves those before it down by one, keeping their order. The
    // last call therefore ends up first: none, system language, the user's own language if the
    // table has it under the current identifier, then the sorted rest.
    auto moveToTop = [this](const std::string& name) {
        auto it = std::find(rows_.begin(), rows_.end(), name);
        if (it != rows_.end()) std::rotate(rows_.begin(), it, it + 1);
    };
    const auto& languages = hyphenationLanguages();
    if (auto own = core::Locale::displayName(core::Locale::currentIdentifier()); own && languages.count(*own))
        if (languages.at(*own) == core::Locale::currentIdentifier()) moveToTop(*own);
    moveToTop(defaultLanguageName());
    moveToTop(noneLanguageName());
}

std::optional<std::string> FVDefaultsHyphenationTableDelegate::setting() const {
    return hyphenationLanguageName(core::Coerce::toString(defaults().objectForKey("hyphenationLanguage")).value_or(""));
}

void FVDefaultsHyphenationTableDelegate::setSetting(const std::string& value) {
    const auto& languages = hyphenationLanguages();
    auto it = languages.find(value);
    // A name that is not in the table is stored as "default".
    defaults().setObject(it == languages.end() ? std::string("default") : it->second, "hyphenationLanguage");
}

std::optional<std::string> FVDefaultsHyphenationTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    if (ip.row >= rows_.size()) return std::nullopt;
    return rows_[ip.row];
}

std::shared_ptr<ui::TableViewCell> FVDefaultsHyphenationTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = listCell(table, CellIdentifier);
    if (auto* label = cell->textLabel()) label->setText(rows_[ip.row]);
    setAccessoryTypeForTableViewCell(*cell, ip);
    return cell;
}
