/*
 * Shows a card with a title, a message and buttons over the key window and reports its end to a
 * weakly held delegate. show() enters the alert in gVisible, builds the card and fades it in. A
 * click runs through onClicked and pressed(), which tells the delegate and then dismisses; a
 * dismissal from code skips the click call. visible_ guards both ends, so repeated shows and
 * dismissals do nothing.
 */
#include "platform/ui/AlertView.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/core/MainLoop.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// These are owning pointers: the list keeps a shown alert alive when its creator has let go of it.
std::vector<std::shared_ptr<AlertView>> gVisible;
constexpr double kFadeDuration = 0.2;
constexpr int kCardWidth = 320;
}  // namespace

AlertView::AlertView(std::string title, std::string message, Delegate delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
    Style::install();
    if (cancelButtonTitle) {
        // Cancel goes in first to get number 0: with cancel "No" and others "Yes", "Later" the
        // indices are 0, 1 and 2. Without a cancel button "Yes" is 0 and cancelIndex_ stays -1.
        cancelIndex_ = 0;
        buttons_.push_back(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
    setBackgroundColor(gfx::Color::black().withAlpha(0.4));
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // Modal screens, popovers and login prompts shown while it is up must not hide it.
    setStaysOnTop(true);
}

AlertView::~AlertView() = default;

int AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    // The whole card is made anew, since a third button turns the row into a column.
    if (visible_) build();
    return static_cast<int>(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<std::size_t>(index)] : std::string();
}

GtkWidget* AlertView::buttonWidgetAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(buttonWidgets_.size()) ? buttonWidgets_[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

void AlertView::setTitle(std::string title) {
    title_ = std::move(title);
    // Before the first build there is no label; build() then reads title_.
    if (!titleLabel_) return;
    gtk_label_set_text(GTK_LABEL(titleLabel_), title_.c_str());
    gtk_widget_set_visible(titleLabel_, !title_.empty());
}

void AlertView::build() {
    card_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_add_css_class(card_, "folivo-alert");
    gtk_widget_set_halign(card_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card_, GTK_ALIGN_CENTER);
    gtk_widget_set_size_request(card_, kCardWidth, -1);
    // Always made, hidden while empty, so a progress alert can change its title later.
    titleLabel_ = gtk_label_new(title_.c_str());
    gtk_widget_add_css_class(titleLabel_, "folivo-alert-title");
    gtk_label_set_wrap(GTK_LABEL(titleLabel_), TRUE);
    gtk_label_set_justify(GTK_LABEL(titleLabel_), GTK_JUSTIFY_CENTER);
    gtk_widget_set_visible(titleLabel_, !title_.empty());
    gtk_box_append(GTK_BOX(card_), titleLabel_);
    if (!message_.empty()) {
        GtkWidget* m = gtk_label_new(message_.c_str());
        gtk_label_set_wrap(GTK_LABEL(m), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(m), 40);
        gtk_label_set_justify(GTK_LABEL(m), GTK_JUSTIFY_CENTER);
        gtk_box_append(GTK_BOX(card_), m);
    }
    // Two buttons side by side (cancel first); more in a column with cancel last.
    const bool row = buttons_.size() <= 2;
    GtkWidget* box = gtk_box_new(row ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, 8);
    gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
    // Indexed by button number, not by place on the card, so lookups hold whatever the packing
    // order.
    buttonWidgets_.assign(buttons_.size(), nullptr);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        GtkWidget* b = gtk_button_new_with_label(buttons_[i].c_str());
        // The handler's data is already the alert, so the number travels on the button itself and
        // onClicked reads it back.
        g_object_set_data(G_OBJECT(b), "folivo-button-index", GINT_TO_POINTER(static_cast<int>(i)));
        g_signal_connect(b, "clicked", G_CALLBACK(onClicked), this);
        if (static_cast<int>(i) == cancelIndex_) gtk_widget_add_css_class(b, "cancel");
        buttonWidgets_[i] = b;
    }
    // Cancel is left out here in both layouts and placed below. With cancel 0 and others 1 and 2
    // the column reads 1, 2, 0; with just 0 and 1 the row reads 0, 1.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (static_cast<int>(i) != cancelIndex_ || row) {
            if (row && static_cast<int>(i) == cancelIndex_) continue;
            gtk_box_append(GTK_BOX(box), buttonWidgets_[i]);
        }
    if (cancelIndex_ >= 0) {
        GtkWidget* cancel = buttonWidgets_[static_cast<std::size_t>(cancelIndex_)];
        if (row)
            gtk_box_prepend(GTK_BOX(box), cancel);
        else
            gtk_box_append(GTK_BOX(box), cancel);
    }
    gtk_box_append(GTK_BOX(card_), box);
    setContentWidget(card_);
}

void AlertView::show() {
    if (visible_) return;
    visible_ = true;
    // shared_from_this() needs an alert already owned by a shared_ptr, as make() gives.
    gVisible.push_back(std::static_pointer_cast<AlertView>(shared_from_this()));
    build();
    // Without a key window the alert still counts as visible and is listed, but is put in no
    // window.
    if (Window* w = Window::keyWindow()) {
        setFrame(w->bounds());
        w->addSubview(shared_from_this());
        setAlpha(0.0);
        View::animate(kFadeDuration, [this] { setAlpha(1.0); });
    }
}

void AlertView::pressed(int index) {
    // The delegate may dismiss the alert inside its click call, which drops the list's reference;
    // this one keeps the object alive until the function returns. The dismissal below then finds
    // visible_ false and does nothing.
    auto keep = shared_from_this();
    if (!visible_) return;
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    // Cleared before the delegate hears anything, so a dismissal made from its callback stops at
    // the check above.
    visible_ = false;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    gVisible.erase(std::remove(gVisible.begin(), gVisible.end(), self), gVisible.end());
    for (GtkWidget* b : buttonWidgets_) gtk_widget_set_sensitive(b, FALSE);
    // While it fades out it takes no more input: keys and clicks go to the screen again.
    setUserInteractionEnabled(false);
    if (auto d = delegate_.lock()) d->alertViewWillDismissWithButtonIndex(*this, index);
    // The captured self keeps the alert alive through the fade, now that the list has let it go.
    // Opacity and input are put back so that the same alert can be shown again.
    auto finish = [self, index](bool) {
        self->removeFromSuperview();
        self->setAlpha(1.0);
        self->setUserInteractionEnabled(true);
        if (auto d = self->delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*self, index);
    };
    // With nothing to fade, finish runs here and the delegate hears of the dismissal before this
    // call returns.
    if (animated && superview())
        View::animate(kFadeDuration, [this] { setAlpha(0.0); }, finish);
    else
        finish(true);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return gVisible; }

void AlertView::onClicked(GtkWidget* button, AlertView* self) {
    core::guardCallback([&] { self->pressed(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "folivo-button-index"))); });
}

}  // namespace ui
