/*
 * Draws one navigation item as GTK widgets: a centre box with the title label in the middle and a
 * box for buttons at either end. showItem stores the item, the back title and the back callback
 * and listens for the item's changes; both showItem and a reported change run rebuild, which
 * empties the two button boxes and fills them again from the stored state. A click on the back
 * button goes through onBack to the stored callback.
 */
#include "platform/ui/NavigationBar.h"

#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"
#include "platform/ui/Style.h"

namespace ui {

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    Style::install();
    GtkWidget* box = gtk_center_box_new();
    start_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    end_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    title_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(title_), PANGO_ELLIPSIZE_END);
    gtk_widget_add_css_class(title_, "folivo-bar-title");
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(box), start_);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(box), title_);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(box), end_);
    setContentWidget(box);
    setBackgroundColor(kDefaultTint);
}

NavigationBar::~NavigationBar() {
    // The handler holds a bare pointer to this bar, and the shared item can outlive the bar.
    if (item_) item_->setChangeHandler(nullptr);
}

void NavigationBar::setTintColor(std::optional<gfx::Color> tint) {
    tint_ = tint;
    setBackgroundColor(tint ? *tint : kDefaultTint);
}

void NavigationBar::showItem(std::shared_ptr<NavigationItem> item, std::optional<std::string> backTitle,
                             std::function<void()> back) {
    // The old item is let go before item_ is replaced, or its later changes would still rebuild
    // this bar.
    if (item_) item_->setChangeHandler(nullptr);
    item_ = std::move(item);
    backTitle_ = std::move(backTitle);
    back_ = std::move(back);
    if (item_) item_->setChangeHandler([this] { rebuild(); });
    rebuild();
}

std::string NavigationBar::titleText() const { return gtk_label_get_text(GTK_LABEL(title_)); }

void NavigationBar::rebuild() {
    while (GtkWidget* c = gtk_widget_get_first_child(start_)) gtk_box_remove(GTK_BOX(start_), c);
    while (GtkWidget* c = gtk_widget_get_first_child(end_)) gtk_box_remove(GTK_BOX(end_), c);
    // Cleared before the early return below, so that backButtonWidget() never gives a button that
    // was just removed.
    backButton_ = nullptr;
    gtk_label_set_text(GTK_LABEL(title_), item_ ? item_->title().c_str() : "");
    if (!item_) return;
    if (item_->leftBarButtonItem()) {
        gtk_box_append(GTK_BOX(start_), item_->leftBarButtonItem()->makeWidget());
    } else if (backTitle_ && !item_->hidesBackButton()) {
        backButton_ = gtk_button_new_with_label(backTitle_->c_str());
        gtk_widget_add_css_class(backButton_, "folivo-bar-button");
        gtk_widget_add_css_class(backButton_, "back");
        gtk_widget_set_valign(backButton_, GTK_ALIGN_CENTER);
        g_signal_connect(backButton_, "clicked", G_CALLBACK(onBack), this);
        gtk_box_append(GTK_BOX(start_), backButton_);
    }
    if (item_->rightBarButtonItem()) gtk_box_append(GTK_BOX(end_), item_->rightBarButtonItem()->makeWidget());
}

void NavigationBar::onBack(GtkWidget*, NavigationBar* self) {
    core::guardCallback([&] {
        // A copy is called because going back can reach showItem, which replaces back_ while the
        // callback still runs.
        if (auto back = self->back_) back();
    });
}

}  // namespace ui
