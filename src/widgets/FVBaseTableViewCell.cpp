/*
 * Sets the title and detail fonts once at construction and restyles a cell as a placeholder row on
 * request.
 */
#include "FVBaseTableViewCell.h"

FVBaseTableViewCell::FVBaseTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    // These are the base class's labels; a subclass that overrides textLabel() has to set its own
    // fonts.
    ui::TableViewCell::textLabel()->setBold(true);
    ui::TableViewCell::textLabel()->setFontSize(16);
    // Not every cell style need have a detail label, hence the null check.
    if (ui::Label* detail = ui::TableViewCell::detailTextLabel()) {
        detail->setBold(false);
        detail->setFontSize(14);
    }
}

void FVBaseTableViewCell::stylePlaceholder(const std::string& text, bool grey) {
    textLabel()->setText(text);
    textLabel()->setTextColor(grey ? gfx::Color::white(2.0 / 3.0) : gfx::Color::black());
    setSelectionStyle(grey ? ui::TableViewCellSelectionStyle::None : ui::TableViewCellSelectionStyle::Blue);
    setAccessoryType(ui::TableViewCellAccessoryType::None);
    setIndentationLevel(0);
}
