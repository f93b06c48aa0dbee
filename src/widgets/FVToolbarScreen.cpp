/*
 * Builds a view of a table below a toolbar and swaps a toolbar's closing item. makeView hands back
 * the three views in one struct, the root holding the other two as subviews.
 */
#include "FVToolbarScreen.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace FVToolbarScreen {

Parts makeView() {
    const ui::Rect bounds = ui::Screen::mainBounds();
    const double width = bounds.width(), bar = ui::Toolbar::kHeight;
    Parts parts;
    parts.root = std::make_shared<ui::View>(bounds);
    parts.root->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    parts.root->setBackgroundColor(gfx::Color::white());
    parts.table = std::make_shared<ui::TableView>(ui::Rect{0, bar, width, std::max(0.0, bounds.height() - bar)},
                                                  ui::TableViewStyle::Plain);
    parts.table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    parts.root->addSubview(parts.table);
    parts.toolbar = std::make_shared<ui::Toolbar>(ui::Rect{0, 0, width, bar});
    // Flexible in width alone: the bar keeps its height, and the table takes up the change when
    // the root grows taller.
    parts.toolbar->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    parts.root->addSubview(parts.toolbar);
    return parts;
}

void setLastItem(ui::Toolbar& toolbar, const std::shared_ptr<ui::BarButtonItem>& item) {
    auto items = toolbar.items();
    // Items are compared by pointer, so setting the same item again leaves the toolbar untouched;
    // an empty toolbar gains nothing.
    if (items.empty() || items.back() == item) return;
    items.back() = item;
    toolbar.setItems(std::move(items), false);
}

}  // namespace FVToolbarScreen
