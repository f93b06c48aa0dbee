/*
 * Turns GTK's focus events on a widget into a single begin and a single end of editing. watch()
 * attaches a focus controller whose handlers run entered() and left(), and both end in
 * setEditing(), where a repeated state is dropped. When focus leaves only because the window
 * became inactive, editing stays on and the window's focus-widget property is watched until the
 * widget is entered again or loses that focus.
 */
#include "platform/ui/TextFocus.h"

#include <gtk/gtk.h>

#include "platform/core/MainLoop.h"

namespace ui {

TextFocus::TextFocus(std::function<void(bool editing)> changed) : changed_(std::move(changed)) {}

TextFocus::~TextFocus() {
    stopWatchingWindow();
    // Controllers of widgets watched earlier stay in this list too. Their handlers carry this as
    // data, so they must come off here, or a widget that lives longer would call into a destroyed
    // object.
    for (GtkEventController* controller : controllers_) {
        g_signal_handlers_disconnect_by_data(controller, this);
        g_object_unref(controller);
    }
}

void TextFocus::watch(GtkWidget* widget) {
    widget_ = widget;
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect_swapped(focus, "enter",
                             G_CALLBACK(+[](TextFocus* self) { core::guardCallback([&] { self->entered(); }); }), this);
    g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventController* controller, TextFocus* self) {
                         core::guardCallback([&] { self->left(gtk_event_controller_get_widget(controller)); });
                     }),
                     this);
    // Held here as well: the handlers are taken off when this goes, whoever holds the widget then.
    controllers_.push_back(GTK_EVENT_CONTROLLER(g_object_ref(focus)));
    // Adding the controller hands the first reference to the widget, which is why the list above
    // took one of its own.
    gtk_widget_add_controller(widget, focus);
}

bool TextFocus::grab() { return widget_ && gtk_widget_grab_focus(widget_); }

void TextFocus::resign() {
    if (!isFocused()) return;
    if (GtkRoot* root = gtk_widget_get_root(widget_)) gtk_root_set_focus(root, nullptr);
    // An inactive window sends no focus events.
    if (!isFocused()) setEditing(false);
}

bool TextFocus::isFocused() const { return holdsFocus(widget_); }

bool TextFocus::holdsFocus(GtkWidget* widget) {
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    if (!root) return false;
    GtkWidget* focus = gtk_root_get_focus(root);
    return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

void TextFocus::entered() {
    stopWatchingWindow();
    setEditing(true);
}

void TextFocus::left(GtkWidget* widget) {
    // Focus that moved on has left the widget already; focus still on it means that the window
    // stopped being the active one.
    if (widget && holdsFocus(widget)) {
        watchInactiveWindow();
        return;
    }
    setEditing(false);
}

void TextFocus::setEditing(bool editing) {
    if (editing == editing_) return;
    // Stored before the call, so isEditing() already gives the new state inside the callback.
    editing_ = editing;
    changed_(editing);
}

void TextFocus::watchInactiveWindow() {
    GtkRoot* root = gtk_widget_get_root(widget_);
    // A second leave in the same inactive window adds no second handler.
    if (!root || root == inactiveRoot_) return;
    stopWatchingWindow();
    inactiveRoot_ = root;
    // If the window is destroyed first, GLib sets inactiveRoot_ to null, and stopWatchingWindow()
    // then does not touch the dead object.
    g_object_add_weak_pointer(G_OBJECT(root), reinterpret_cast<gpointer*>(&inactiveRoot_));
    rootHandler_ = g_signal_connect_swapped(root, "notify::focus-widget", G_CALLBACK(+[](TextFocus* self) {
                                                core::guardCallback([&] {
                                                    if (self->isFocused()) return;
                                                    self->stopWatchingWindow();
                                                    self->setEditing(false);
                                                });
                                            }),
                                            this);
}

void TextFocus::stopWatchingWindow() {
    if (!inactiveRoot_) return;
    g_signal_handler_disconnect(inactiveRoot_, rootHandler_);
    g_object_remove_weak_pointer(G_OBJECT(inactiveRoot_), reinterpret_cast<gpointer*>(&inactiveRoot_));
    inactiveRoot_ = nullptr;
    rootHandler_ = 0;
}

}  // namespace ui
