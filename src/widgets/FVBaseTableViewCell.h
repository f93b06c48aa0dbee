#pragma once
// A table cell with the program's fonts: a bold 16-point title and a 14-point detail text.
#include <string>

#include "platform/ui/TableViewCell.h"

class FVBaseTableViewCell : public ui::TableViewCell {
public:
    FVBaseTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    // The one row of an empty list: the text in light grey without a selection highlight; with
    // grey off, a plain row in black that highlights when chosen.
    void stylePlaceholder(const std::string& text, bool grey);
};
