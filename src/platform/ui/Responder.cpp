#include "platform/ui/Responder.h"

#include <gtk/gtk.h>

#include "platform/ui/View.h"

namespace ui {

namespace {
Responder* gFirstResponder = nullptr;
}

Responder::~Responder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
    stopWatchingRoot();
    if (focus_) {
        g_signal_handlers_disconnect_by_data(focus_, this);
        g_object_unref(focus_);
    }
}

bool Responder::canPerformAction(EditAction, const void*) const { return false; }

bool Responder::performAction(EditAction action, const void* sender) {
    if (!canPerformAction(action, sender)) return false;
    switch (action) {
        case EditAction::Copy: copy(); break;
        case EditAction::SelectAll: selectAll(); break;
    }
    return true;
}

Responder* Responder::current() { return gFirstResponder; }

bool Responder::becomeFirstResponder() {
    GtkWidget* widget = responderView().widget();
    if (!widget) return false;
    if (!focus_ || widget_ != widget) {
        if (focus_) {
            g_signal_handlers_disconnect_by_data(focus_, this);
            g_object_unref(focus_);
        }
        widget_ = widget;
        focus_ = gtk_event_controller_focus_new();
        g_object_ref(focus_);
        g_signal_connect(focus_, "leave", G_CALLBACK(+[](GtkEventControllerFocus*, Responder* self) { self->focusLeft(); }),
                         this);
        gtk_widget_add_controller(widget, focus_);
    }
    gtk_widget_set_focusable(widget, TRUE);
    if (gFirstResponder && gFirstResponder != this) gFirstResponder->stopWatchingRoot();
    gFirstResponder = this;
    // The focus may also move while this widget never had it (a window not shown yet, or a
    // grab refused): the window's focus widget tells.
    stopWatchingRoot();
    if (GtkRoot* root = gtk_widget_get_root(widget)) {
        root_ = root;
        g_object_add_weak_pointer(G_OBJECT(root), &root_);
        rootHandler_ = g_signal_connect(root, "notify::focus-widget",
                                        G_CALLBACK(+[](GObject*, GParamSpec*, Responder* self) { self->focusLeft(); }), this);
    }
    // Under a window that is not shown yet the grab fails; the view is first responder all the
    // same, as the menu asks us and not GTK.
    gtk_widget_grab_focus(widget);
    return true;
}

void Responder::stopWatchingRoot() {
    if (root_) {
        if (rootHandler_) g_signal_handler_disconnect(root_, rootHandler_);
        g_object_remove_weak_pointer(G_OBJECT(root_), &root_);
    }
    root_ = nullptr;
    rootHandler_ = 0;
}

void Responder::resignFirstResponder() {
    if (gFirstResponder != this) return;
    gFirstResponder = nullptr;
    stopWatchingRoot();
    if (widget_ && gtk_widget_has_focus(widget_)) {
        if (GtkRoot* root = gtk_widget_get_root(widget_)) gtk_root_set_focus(root, nullptr);
    }
}

void Responder::focusLeft() {
    if (gFirstResponder != this || !widget_) return;
    // A window that merely stops being active keeps its focus widget: only a focus that moved
    // to another widget of the window ends the first responder.
    GtkRoot* root = gtk_widget_get_root(widget_);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (focus && focus != widget_ && !gtk_widget_is_ancestor(focus, widget_)) {
        gFirstResponder = nullptr;
        stopWatchingRoot();
    }
}

}  // namespace ui
