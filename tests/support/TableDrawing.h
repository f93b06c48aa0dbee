#pragma once
// What GTK really draws for a table: the list items inside the visible area and the views
// each of them holds, read from the widget tree rather than from the table's own records,
// so that a row or title left behind in a reused item shows up.
#include <string>
#include <vector>

namespace ui {
class TableView;
class View;
}  // namespace ui

namespace testsupport {

struct DrawnTableItem {
    double y = 0, height = 0;      // in the list's coordinates
    std::vector<ui::View*> views;  // the shown views inside the item
};

// The list items GTK places inside the table's visible area, top to bottom.
std::vector<DrawnTableItem> drawnTableItems(const ui::TableView& table);

// "" when what is drawn is exactly what the table counts: every placed item holds one view,
// the drawn cells are the cells of indexPathsForVisibleRows(), and the drawn titles are
// visibleSectionTitles(), in order. Otherwise what differs, in words.
std::string drawnRowsMismatch(const ui::TableView& table);

}  // namespace testsupport
