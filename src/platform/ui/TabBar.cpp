#include "platform/ui/TabBar.h"

#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"
#include "platform/ui/Style.h"

namespace ui {

namespace {
constexpr int kImageSize = 28;
}

TabBar::TabBar(const Rect& frame) : View(frame) {
    Style::install();
    box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_set_homogeneous(GTK_BOX(box_), TRUE);
    gtk_widget_set_halign(box_, GTK_ALIGN_CENTER);
    setContentWidget(box_);
    setBackgroundColor(gfx::Color::white(0.1));
}

TabBar::~TabBar() {
    for (auto& item : items_)
        if (item) item->setChangeHandler(nullptr);
}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items) {
    for (auto& item : items_)
        if (item) item->setChangeHandler(nullptr);
    while (GtkWidget* c = gtk_widget_get_first_child(box_)) gtk_box_remove(GTK_BOX(box_), c);
    items_ = std::move(items);
    tabs_.assign(items_.size(), Tab{});
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Tab& tab = tabs_[i];
        tab.button = gtk_button_new();
        gtk_widget_add_css_class(tab.button, "folivo-tab");
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
        tab.image = gtk_image_new();
        gtk_image_set_pixel_size(GTK_IMAGE(tab.image), kImageSize);
        tab.title = gtk_label_new("");
        gtk_widget_add_css_class(tab.title, "folivo-tab-title");
        gtk_box_append(GTK_BOX(column), tab.image);
        gtk_box_append(GTK_BOX(column), tab.title);
        // The badge sits on the tab's top right corner, over the image.
        GtkWidget* overlay = gtk_overlay_new();
        gtk_overlay_set_child(GTK_OVERLAY(overlay), column);
        tab.badge = gtk_label_new("");
        gtk_widget_add_css_class(tab.badge, "folivo-badge");
        gtk_widget_set_halign(tab.badge, GTK_ALIGN_END);
        gtk_widget_set_valign(tab.badge, GTK_ALIGN_START);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), tab.badge);
        gtk_button_set_child(GTK_BUTTON(tab.button), overlay);
        g_object_set_data(G_OBJECT(tab.button), "folivo-tab-index", GSIZE_TO_POINTER(i));
        g_signal_connect(tab.button, "clicked", G_CALLBACK(onClicked), this);
        gtk_box_append(GTK_BOX(box_), tab.button);
        if (items_[i]) items_[i]->setChangeHandler([this, i] { refresh(i); });
        refresh(i);
    }
    if (selected_ >= items_.size()) selected_ = static_cast<std::size_t>(-1);
    setSelectedIndex(selected_);
}

void TabBar::refresh(std::size_t i) {
    if (i >= tabs_.size()) return;
    const Tab& tab = tabs_[i];
    const TabBarItem* item = items_[i].get();
    gtk_label_set_text(GTK_LABEL(tab.title), item ? item->title().c_str() : "");
    if (item && item->image()) {
        gtk_image_set_from_paintable(GTK_IMAGE(tab.image), GDK_PAINTABLE(item->image().texture()));
        gtk_widget_set_visible(tab.image, TRUE);
    } else {
        gtk_image_clear(GTK_IMAGE(tab.image));
        gtk_widget_set_visible(tab.image, FALSE);
    }
    const bool badge = item && item->badgeValue().has_value();
    gtk_label_set_text(GTK_LABEL(tab.badge), badge ? item->badgeValue()->c_str() : "");
    gtk_widget_set_visible(tab.badge, badge);
    gtk_widget_set_sensitive(tab.button, !item || item->isEnabled());
}

void TabBar::setSelectedIndex(std::size_t index) {
    selected_ = index;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (i == index)
            gtk_widget_add_css_class(tabs_[i].button, "selected");
        else
            gtk_widget_remove_css_class(tabs_[i].button, "selected");
    }
}

GtkWidget* TabBar::buttonWidgetAtIndex(std::size_t index) const {
    return index < tabs_.size() ? tabs_[index].button : nullptr;
}

std::string TabBar::titleAtIndex(std::size_t index) const {
    return index < tabs_.size() ? gtk_label_get_text(GTK_LABEL(tabs_[index].title)) : "";
}

std::string TabBar::badgeTextAtIndex(std::size_t index) const {
    if (index >= tabs_.size() || !gtk_widget_get_visible(tabs_[index].badge)) return {};
    return gtk_label_get_text(GTK_LABEL(tabs_[index].badge));
}

void TabBar::onClicked(GtkWidget* button, TabBar* self) {
    core::guardCallback([&] {
        const std::size_t i = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "folivo-tab-index"));
        if (auto pressed = self->pressed_) pressed(i);
    });
}

}  // namespace ui
