/*
 * Shows the bar's items as a row of widgets in a horizontal box, which is the view's content and
 * is emptied and refilled whenever the items are set.
 */
#include "platform/ui/Toolbar.h"

#include <gtk/gtk.h>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Style.h"

namespace ui {

Toolbar::Toolbar(const Rect& frame) : View(frame) {
    Style::install();
    box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_margin_start(box_, 4);
    gtk_widget_set_margin_end(box_, 4);
    setContentWidget(box_);
    setBackgroundColor(NavigationBar::kDefaultTint);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    items_ = std::move(items);
    while (GtkWidget* c = gtk_widget_get_first_child(box_)) gtk_box_remove(GTK_BOX(box_), c);
    // A null item stays in items_ but gets no widget, so positions in the list and in the box can
    // differ.
    for (auto& item : items_)
        if (item) gtk_box_append(GTK_BOX(box_), item->makeWidget());
}

void Toolbar::setTintColor(std::optional<gfx::Color> tint) {
    tint_ = tint;
    setBackgroundColor(tint ? *tint : NavigationBar::kDefaultTint);
}

}  // namespace ui
