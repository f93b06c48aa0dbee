#pragma once
// A table cell with the program's fonts: a bold 16-point title and a 14-point detail text.
#include <string>

#include "platform/ui/TableViewCell.h"

class FVBaseTableViewCell : public ui::TableViewCell {
public:
    FVBaseTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
};
