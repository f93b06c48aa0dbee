#include "platform/ui/Button.h"

#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"

namespace ui {

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    GtkWidget* button = gtk_button_new();
    if (type == ButtonType::Custom) gtk_widget_add_css_class(button, "flat");
    g_signal_connect(button, "clicked", G_CALLBACK(onClicked), this);
    setContentWidget(button);
}

void Button::setTitle(const std::string& title) {
    title_ = title;
    rebuild();
}

void Button::setImage(const gfx::Image& image) {
    image_ = image;
    rebuild();
}

void Button::rebuild() {
    GtkButton* button = GTK_BUTTON(contentWidget());
    if (!image_) {
        gtk_button_set_label(button, title_.c_str());
        return;
    }
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(image_.texture()));
    gtk_box_append(GTK_BOX(row), picture);
    if (!title_.empty()) gtk_box_append(GTK_BOX(row), gtk_label_new(title_.c_str()));
    gtk_button_set_child(button, row);
}

Size Button::sizeThatFits(const Size&) const {
    int w = 0, h = 0;
    gtk_widget_measure(contentWidget(), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &w, nullptr, nullptr);
    gtk_widget_measure(contentWidget(), GTK_ORIENTATION_VERTICAL, w, nullptr, &h, nullptr, nullptr);
    return {static_cast<double>(w), static_cast<double>(h)};
}

void Button::onClicked(GtkWidget*, Button* self) {
    core::guardCallback([&] {
        if (!self->isEnabled()) return;
        auto keep = self->weak_from_this().lock();  // an action may drop the button
        self->sendActionsForControlEvents(ControlEventTouchUpInside);
    });
}

}  // namespace ui
