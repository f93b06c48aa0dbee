#include "platform/ui/ActivityIndicatorView.h"

#include <gtk/gtk.h>

namespace ui {

namespace {
// The two colours of the styles, on the spinner's own style context.
GtkStyleProvider* styleProvider() {
    static GtkCssProvider* provider = [] {
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            p, ".folivo-spinner-white { color: white; } .folivo-spinner-gray { color: rgb(110,110,110); }", -1);
        return p;
    }();
    return GTK_STYLE_PROVIDER(provider);
}
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect{0, 0, style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0,
                style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0}),
      style_(style) {
    GtkWidget* spinner = gtk_spinner_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(spinner), styleProvider(),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    setContentWidget(spinner);
    setUserInteractionEnabled(false);
    setActivityIndicatorViewStyle(style);
    setHidden(true);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    GtkWidget* spinner = contentWidget();
    gtk_widget_remove_css_class(spinner, "folivo-spinner-white");
    gtk_widget_remove_css_class(spinner, "folivo-spinner-gray");
    gtk_widget_add_css_class(spinner, style == ActivityIndicatorViewStyle::Gray ? "folivo-spinner-gray"
                                                                              : "folivo-spinner-white");
}

void ActivityIndicatorView::startAnimating() {
    gtk_spinner_start(GTK_SPINNER(contentWidget()));
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    gtk_spinner_stop(GTK_SPINNER(contentWidget()));
    if (hidesWhenStopped_) setHidden(true);
}

bool ActivityIndicatorView::isAnimating() const { return gtk_spinner_get_spinning(GTK_SPINNER(contentWidget())); }

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    setHidden(hides && !isAnimating());
}

Size ActivityIndicatorView::sizeThatFits(const Size&) const {
    const double side = style_ == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0;
    return {side, side};
}

}  // namespace ui
