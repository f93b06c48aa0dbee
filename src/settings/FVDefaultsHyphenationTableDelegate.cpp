/*
 * Maps the display names of hyphenation languages to the values kept under "hyphenationLanguage",
 * and offers those names as rows. The table comes from the dictionary files in the bundle plus two
 * fixed entries, and the constructor turns it into an ordered row list. Reading and writing the
 * setting both go through that table, with the system language as the answer for anything it does
 * not hold.
 */
#include "FVDefaultsHyphenationTableDelegate.h"

#include <algorithm>
#include <optional>

#include "FVDefaultsController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Locale.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

std::string FVDefaultsHyphenationTableDelegate::defaultLanguageName() { return core::L("System Language"); }
std::string FVDefaultsHyphenationTableDelegate::noneLanguageName() { return core::L("None"); }

const std::map<std::string, std::string>& FVDefaultsHyphenationTableDelegate::hyphenationLanguages() {
    // Built once for the dictionary folder and the locale that names its languages; neither
    // changes while the program runs, so in practice it is built once per process.
    struct Cached {
        // Needed because a missing folder and an empty locale would otherwise match the fresh
        // cache and return its empty table.
        bool built = false;
        std::optional<std::string> folder;
        std::string locale;
        std::map<std::string, std::string> table;
    };
    static Cached cache;
    // The English dictionary serves only to locate the folder; without it the table holds just the
    // two fixed entries.
    auto sample = core::Bundle::main().pathForResource("hyph_en", "dic");
    std::optional<std::string> folder;
    if (sample) folder = core::Paths::deletingLastComponent(*sample);
    const std::string locale = core::Locale::currentIdentifier();
    if (cache.built && cache.folder == folder && cache.locale == locale) return cache.table;
    std::map<std::string, std::string> table{{defaultLanguageName(), "default"}, {noneLanguageName(), "none"}};
    if (folder) {
        for (const auto& file : core::Paths::contentsOfDirectory(*folder)) {
            // Prefix and suffix take 5 + 4 = 9 characters, so only a longer name leaves an
            // identifier: "hyph_en.dic" has 11, and substr(5, 2) gives "en".
            if (file.size() <= 9 || file.rfind("hyph_", 0) != 0 || file.substr(file.size() - 4) != ".dic") continue;
            const std::string identifier = file.substr(5, file.size() - 9);
            if (auto name = core::Locale::displayName(identifier)) table[*name] = identifier;
        }
    }
    cache = Cached{true, std::move(folder), locale, std::move(table)};
    return cache.table;
}

std::string FVDefaultsHyphenationTableDelegate::hyphenationLanguageName(const std::string& value) {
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
    // Rotating just the found element to the front keeps the order of the others.
    auto moveToTop = [this](const std::string& name) {
        auto it = std::find(rows_.begin(), rows_.end(), name);
        if (it != rows_.end()) std::rotate(rows_.begin(), it, it + 1);
    };
    const auto& languages = hyphenationLanguages();
    // The user's own language moves up only if its name maps to exactly the current locale
    // identifier, so a dictionary for "en" does not count for "en_US".
    if (auto own = core::Locale::displayName(core::Locale::currentIdentifier()); own && languages.count(*own))
        if (languages.at(*own) == core::Locale::currentIdentifier()) moveToTop(*own);
    // Each move goes to the very front, so the last one wins: "None", then the system language,
    // then the user's own language if it was found.
    moveToTop(defaultLanguageName());
    moveToTop(noneLanguageName());
}

std::optional<std::string> FVDefaultsHyphenationTableDelegate::setting() const {
    return hyphenationLanguageName(core::Coerce::toString(defaults().objectForKey("hyphenationLanguage")).value_or(""));
}

void FVDefaultsHyphenationTableDelegate::setSetting(const std::string& value) {
    const auto& languages = hyphenationLanguages();
    auto it = languages.find(value);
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
