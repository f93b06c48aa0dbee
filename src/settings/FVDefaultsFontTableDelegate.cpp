/*
 * Turns the sorted font family names into rows whose text is also the stored value, so a tap
 * writes the name as it stands under the key given at construction.
 */
#include "FVDefaultsFontTableDelegate.h"

#include <algorithm>

#include "FVDefaultsController.h"
#include "platform/core/Locale.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Fonts.h"

// The key picks the setting this list edits, so the same class can serve more than one font
// setting.
FVDefaultsFontTableDelegate::FVDefaultsFontTableDelegate(FVDefaultsTabController* controller, std::string key)
    : FVDefaultsPopupTableDelegate(controller), key_(std::move(key)) {}

const std::vector<std::string>& FVDefaultsFontTableDelegate::familyNames() {
    static const std::vector<std::string> names = [] {
        auto list = gfx::Fonts::familyNames();
        std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
            return core::Locale::compareCaseInsensitive(a, b) < 0;
        });
        return list;
    }();
    return names;
}

std::optional<std::string> FVDefaultsFontTableDelegate::setting() const {
    return core::Coerce::toString(defaults().objectForKey(key_));
}

void FVDefaultsFontTableDelegate::setSetting(const std::string& value) { defaults().setObject(value, key_); }

std::optional<std::string> FVDefaultsFontTableDelegate::settingAtIndexPath(const ui::IndexPath& ip) const {
    const auto& names = familyNames();
    // A row past the end yields no setting, which the base class neither checks nor lets the user
    // choose.
    if (ip.row >= names.size()) return std::nullopt;
    return names[ip.row];
}

std::shared_ptr<ui::TableViewCell> FVDefaultsFontTableDelegate::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = listCell(table, CellIdentifier);
    // Indexes without a check, since the row count reported to the table is the size of this same
    // list.
    const std::string& family = familyNames()[ip.row];
    if (auto* label = cell->textLabel()) {
        label->setText(family);
        label->setBold(false);
        label->setFontFamily(family);
        label->setAdjustsFontSizeToFitWidth(true);
    }
    setAccessoryTypeForTableViewCell(*cell, ip);
    return cell;
}
