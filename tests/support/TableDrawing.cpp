/*
 * Compares what a table has on screen with what it says is visible. drawnTableItems() walks the
 * list's GTK widgets and returns the items inside the visible area from top to bottom, with the
 * views each one shows. drawnRowsMismatch() sets these against the table's visible cells and
 * section titles and describes each difference; an empty string means they agree.
 */
#include "TableDrawing.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <set>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace testsupport {

namespace {

// GTK keeps two flags: the widget's own, and one its parent sets to leave a child out. Either one
// hides it.
bool shown(GtkWidget* w) { return gtk_widget_get_visible(w) && gtk_widget_get_child_visible(w); }

std::string describe(ui::View* view) {
    if (auto* cell = dynamic_cast<ui::TableViewCell*>(view))
        return "row '" + (cell->textLabel() ? cell->textLabel()->text() : std::string()) + "'";
    if (auto* label = dynamic_cast<ui::Label*>(view)) return "title '" + label->text() + "'";
    return view ? "a view" : "a widget of GTK's";
}

}  // namespace

std::vector<DrawnTableItem> drawnTableItems(const ui::TableView& table) {
    std::vector<DrawnTableItem> out;
    GtkWidget* list = table.listWidget();
    // The height and the bounds below both refer to the list's parent, so y 0 is the top edge of
    // the visible area.
    const double height = gtk_widget_get_height(gtk_widget_get_parent(list));
    for (GtkWidget* item = gtk_widget_get_first_child(list); item; item = gtk_widget_get_next_sibling(item)) {
        if (!shown(item) || !gtk_widget_get_mapped(item)) continue;
        graphene_rect_t b;
        if (!gtk_widget_compute_bounds(item, gtk_widget_get_parent(list), &b)) continue;
        // With a height of 400, an item 44 high at y -44 ends at 0 and is dropped, as is one
        // starting at 400; one at -43 still shows a strip and counts.
        if (b.origin.y + b.size.height <= 0 || b.origin.y >= height || b.size.height <= 0) continue;
        GtkWidget* host = gtk_widget_get_first_child(item);
        if (!host) continue;
        DrawnTableItem drawn{b.origin.y, b.size.height, {}};
        for (GtkWidget* child = gtk_widget_get_first_child(host); child; child = gtk_widget_get_next_sibling(child))
            if (shown(child)) drawn.views.push_back(ui::View::fromWidget(child));
        out.push_back(std::move(drawn));
    }
    // Sibling order need not be the order on screen, and the title comparison in
    // drawnRowsMismatch() depends on it.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
    return out;
}

std::string drawnRowsMismatch(const ui::TableView& table) {
    std::string problems;
    std::set<ui::View*> drawnCells;
    std::vector<std::string> drawnTitles;
    for (const auto& item : drawnTableItems(table)) {
        // Zero views means a blank item; two mean that one is drawn over or beside another.
        if (item.views.size() != 1) {
            problems += "the item at y " + std::to_string(static_cast<int>(item.y)) + " draws " +
                        std::to_string(item.views.size()) + " views:";
            for (auto* v : item.views) problems += " " + describe(v);
            problems += "\n";
        }
        for (auto* v : item.views) {
            if (dynamic_cast<ui::TableViewCell*>(v))
                drawnCells.insert(v);
            else if (auto* label = dynamic_cast<ui::Label*>(v))
                drawnTitles.push_back(label->text());
        }
    }
    // Rows are compared as sets in both directions, so their order does not matter.
    std::set<ui::View*> counted;
    for (auto* cell : table.visibleCells()) counted.insert(cell);
    for (auto* v : drawnCells)
        if (!counted.count(v)) problems += "drawn but not a visible row: " + describe(v) + "\n";
    for (auto* v : counted)
        if (!drawnCells.count(v)) problems += "a visible row not drawn: " + describe(v) + "\n";
    // Titles are compared as lists, so order and repeats count: 'A', 'B' against 'B', 'A' is a
    // mismatch.
    const auto titles = table.visibleSectionTitles();
    if (titles != drawnTitles) {
        problems += "titles drawn:";
        for (const auto& t : drawnTitles) problems += " '" + t + "'";
        problems += "; titles counted:";
        for (const auto& t : titles) problems += " '" + t + "'";
        problems += "\n";
    }
    return problems;
}

}  // namespace testsupport
