/*
 * Shows a card of buttons over the key window and reports the user's choice to a delegate. A click
 * on a button or outside the card leads to pressed(), which tells the delegate of the click and
 * then starts the dismissal; the delegate hears of the dismissal once the fade is over. The
 * visible_ flag guards this path, so a second show, press or dismissal of the same showing does
 * nothing.
 */
#include "platform/ui/ActionSheet.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/core/MainLoop.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// Holds a strong reference to each sheet from show() to its dismissal, so a sheet stays alive even
// when its creator lets go of it.
std::vector<std::shared_ptr<ActionSheet>> gVisible;
constexpr double kFade = 0.2;
}  // namespace

ActionSheet::ActionSheet(std::string title, Delegate delegate, std::optional<std::string> cancel,
                         std::optional<std::string> destructive, std::vector<std::string> others)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
    Style::install();
    // The order fixes the indexes: a destructive button, two others and a cancel button get 0, 1
    // and 2, and 3. The cancel index is the size read just before its title is pushed.
    if (destructive) {
        destructiveIndex_ = 0;
        buttons_.push_back(*destructive);
    }
    for (auto& t : others) buttons_.push_back(std::move(t));
    if (cancel) {
        cancelIndex_ = static_cast<int>(buttons_.size());
        buttons_.push_back(*cancel);
    }
    setBackgroundColor(gfx::Color::black().withAlpha(0.4));
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
}

ActionSheet::~ActionSheet() = default;

// Appends after the cancel button, if there is one, so existing indexes stay valid. Widgets are
// made in show(), so a title added while the sheet is up appears at the next showing.
int ActionSheet::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return static_cast<int>(buttons_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<std::size_t>(index)] : std::string();
}

// The widgets are those of the latest show(); before the first one there are none and the result
// is null.
GtkWidget* ActionSheet::buttonWidgetAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(buttonWidgets_.size())
               ? buttonWidgets_[static_cast<std::size_t>(index)]
               : nullptr;
}

void ActionSheet::showFromTabBar(TabBar&) { show(Origin::TabBar); }
void ActionSheet::showFromToolbar(Toolbar&) { show(Origin::Toolbar); }
void ActionSheet::showInView(View&) { show(Origin::View); }

void ActionSheet::show(Origin origin) {
    if (visible_) return;
    Window* w = Window::keyWindow();
    visible_ = true;
    origin_ = origin;
    // shared_from_this() requires the sheet to be owned by a shared_ptr already.
    gVisible.push_back(std::static_pointer_cast<ActionSheet>(shared_from_this()));

    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_add_css_class(card, "folivo-alert");
    gtk_widget_add_css_class(card, "folivo-sheet");
    if (style_ == ActionSheetStyle::BlackTranslucent) gtk_widget_add_css_class(card, "black-translucent");
    if (style_ == ActionSheetStyle::BlackOpaque) gtk_widget_add_css_class(card, "black-opaque");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, origin == Origin::View ? GTK_ALIGN_CENTER : GTK_ALIGN_END);
    gtk_widget_set_size_request(card, 320, -1);
    if (!title_.empty()) {
        GtkWidget* t = gtk_label_new(title_.c_str());
        gtk_label_set_wrap(GTK_LABEL(t), TRUE);
        gtk_label_set_justify(GTK_LABEL(t), GTK_JUSTIFY_CENTER);
        gtk_box_append(GTK_BOX(card), t);
    }
    // The card is built anew at each showing, so the pointers to the previous card's buttons are
    // dropped first.
    buttonWidgets_.clear();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        GtkWidget* b = gtk_button_new_with_label(buttons_[i].c_str());
        if (static_cast<int>(i) == destructiveIndex_) gtk_widget_add_css_class(b, "destructive");
        if (static_cast<int>(i) == cancelIndex_) gtk_widget_add_css_class(b, "cancel");
        // The handler is a plain function without captures, so the button itself carries its
        // index.
        g_object_set_data(G_OBJECT(b), "folivo-button-index", GINT_TO_POINTER(static_cast<int>(i)));
        g_signal_connect(b, "clicked", G_CALLBACK(+[](GtkWidget* button, ActionSheet* self) {
                             const int index =
                                 GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "folivo-button-index"));
                             core::guardCallback([&] { self->pressed(index); });
                         }),
                         this);
        gtk_box_append(GTK_BOX(card), b);
        buttonWidgets_.push_back(b);
    }
    setContentWidget(card);
    card_ = card;
    // The gesture belongs to the sheet's own widget, which outlasts the card. The flag keeps a
    // second showing from adding another gesture, which would report each click twice.
    if (!outsideClick_) {
        // A click on the dimmed window outside the card is the cancel button, as on a tablet.
        GtkGesture* click = gtk_gesture_click_new();
        g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, ActionSheet* self) {
                             core::guardCallback([&] { self->clickedAt(x, y); });
                         }),
                         this);
        gtk_widget_add_controller(widget(), GTK_EVENT_CONTROLLER(click));
        outsideClick_ = true;
    }
    // Without a key window the sheet still counts as visible but is not attached, and a later
    // dismissal finishes at once.
    if (w) {
        setFrame(w->bounds());
        w->addSubview(shared_from_this());
        setAlpha(0.0);
        View::animate(kFade, [this] { setAlpha(1.0); });
    }
}

void ActionSheet::clickedAt(double x, double y) {
    // A sheet without a cancel button ignores clicks outside the card.
    if (!visible_ || !card_ || cancelIndex_ < 0) return;
    graphene_rect_t bounds{};
    const graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    // The bounds are computed relative to widget(), the same space as the gesture's x and y.
    if (gtk_widget_compute_bounds(card_, widget(), &bounds) && graphene_rect_contains_point(&bounds, &at)) return;
    pressed(cancelIndex_);
}

void ActionSheet::pressed(int index) {
    // Keeps the sheet alive to the end, since the delegate may dismiss it and release the last
    // other reference.
    auto keep = shared_from_this();
    if (!visible_) return;
    if (auto d = delegate_.lock()) d->actionSheetClickedButtonAtIndex(*this, index);
    // If the delegate has already dismissed the sheet, this returns at once and the delegate's own
    // index is the one reported.
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    visible_ = false;
    // Taken before the erase, which may drop the last other reference; finish captures it, so the
    // sheet survives until the fade ends.
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    gVisible.erase(std::remove(gVisible.begin(), gVisible.end(), self), gVisible.end());
    for (GtkWidget* b : buttonWidgets_) gtk_widget_set_sensitive(b, FALSE);
    // While it fades out it takes no more input: keys and clicks go to the screen again.
    setUserInteractionEnabled(false);
    auto finish = [self, index](bool) {
        self->removeFromSuperview();
        // Alpha and input are restored before the delegate is told, so it may show the same sheet
        // again from there.
        self->setAlpha(1.0);
        self->setUserInteractionEnabled(true);
        if (auto d = self->delegate_.lock()) d->actionSheetDidDismissWithButtonIndex(*self, index);
    };
    if (animated && superview())
        View::animate(kFade, [this] { setAlpha(0.0); }, finish);
    else
        finish(true);
}

// Returns a copy, so a caller can dismiss sheets while looping over it.
std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() { return gVisible; }

}  // namespace ui
