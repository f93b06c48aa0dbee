/*
 * Turns the description of a bar item into a GTK widget and keeps the two in step. The factories
 * fill a bare item's fields, and makeWidget builds a custom view, a spacer or a button from them.
 * The item holds that widget only through the weak pointer widget_, so the widget and the item may
 * go in either order. Setters for title, style and enabled state store their value and call
 * update, which does nothing until a button exists; makeWidget calls update itself to show what
 * was set earlier. Clicks come back through onClicked to the stored action.
 */
#include "platform/ui/BarButtonItem.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// Strings are untranslated keys: withSystemItem passes title through core::L, and update does the
// same with name for an icon's tooltip.
struct SystemFace {
    const char* title;  // shown as text when set
    const char* icon;   // else this symbolic icon, with the title as its tooltip
    const char* name;
};

// No default label, so a compiler that checks switches over enums can point out an item added
// without a face.
SystemFace faceOf(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done:
            return {"Done", nullptr, "Done"};
        case BarButtonSystemItem::Cancel:
            return {"Cancel", nullptr, "Cancel"};
        case BarButtonSystemItem::Edit:
            return {"Edit", nullptr, "Edit"};
        case BarButtonSystemItem::Save:
            return {"Save", nullptr, "Save"};
        case BarButtonSystemItem::Add:
            return {nullptr, "list-add-symbolic", "Add"};
        case BarButtonSystemItem::Compose:
            return {nullptr, "document-edit-symbolic", "Compose"};
        case BarButtonSystemItem::Reply:
            return {nullptr, "mail-reply-sender-symbolic", "Reply"};
        case BarButtonSystemItem::Action:
            return {nullptr, "document-send-symbolic", "Share"};
        case BarButtonSystemItem::Organize:
            return {nullptr, "folder-symbolic", "Organize"};
        case BarButtonSystemItem::Bookmarks:
            return {nullptr, "user-bookmarks-symbolic", "Bookmarks"};
        case BarButtonSystemItem::Search:
            return {nullptr, "system-search-symbolic", "Search"};
        case BarButtonSystemItem::Refresh:
            return {nullptr, "view-refresh-symbolic", "Refresh"};
        case BarButtonSystemItem::Stop:
            return {nullptr, "process-stop-symbolic", "Stop"};
        case BarButtonSystemItem::Camera:
            return {nullptr, "camera-photo-symbolic", "Camera"};
        case BarButtonSystemItem::Trash:
            return {nullptr, "user-trash-symbolic", "Delete"};
        case BarButtonSystemItem::Play:
            return {nullptr, "media-playback-start-symbolic", "Play"};
        case BarButtonSystemItem::Pause:
            return {nullptr, "media-playback-pause-symbolic", "Pause"};
        case BarButtonSystemItem::Rewind:
            return {nullptr, "media-seek-backward-symbolic", "Rewind"};
        case BarButtonSystemItem::FastForward:
            return {nullptr, "media-seek-forward-symbolic", "Fast Forward"};
        case BarButtonSystemItem::FlexibleSpace:
        case BarButtonSystemItem::FixedSpace:
            break;
    }
    // The two spaces end here. makeWidget gives them a box instead of a button, so this empty face
    // is never drawn for them.
    return {nullptr, nullptr, ""};
}

}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
    // The constructor is private, which rules out std::make_shared in all the factories.
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->title_ = std::move(title);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(gfx::Image image, BarButtonItemStyle style, Action action) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->image_ = std::move(image);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->system_ = true;
    item->systemItem_ = system;
    item->style_ = system == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered;
    // Only text items get a title: Edit stores the translated word, while Add leaves title_ empty
    // and is drawn from its icon.
    if (const char* t = faceOf(system).title) item->title_ = core::L(t);
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, ActionName name,
                                                             Action action) {
    auto item = withSystemItem(system, std::move(action));
    item->actionName_ = std::move(name);
    return item;
}

// Names match on target and selector together, so "editAction:" on two different targets is not
// the same action. An item with an unnamed action does not even equal itself.
bool BarButtonItem::sameAction(const BarButtonItem* a, const BarButtonItem* b) {
    if (!a || !b) return !a && !b;
    return !a->actionName_.empty() && a->actionName_ == b->actionName_;
}

// The widget can outlive the item inside a bar. Without these two steps a later click would call
// into a dead item, and GTK would write null into freed memory when the widget goes.
BarButtonItem::~BarButtonItem() {
    if (widget_) {
        g_signal_handlers_disconnect_by_data(widget_, this);
        g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
    }
}

bool BarButtonItem::isSpace() const {
    return system_ &&
           (systemItem_ == BarButtonSystemItem::FlexibleSpace || systemItem_ == BarButtonSystemItem::FixedSpace);
}

void BarButtonItem::setTitle(std::string title) {
    title_ = std::move(title);
    update();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    update();
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    update();
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->customView_ = std::move(view);
    return item;
}

// The previous widget is cut loose first, not destroyed: it may still sit in its old bar, but its
// clicks no longer reach this item. A new button or box comes back with a floating reference,
// which the container that takes it claims.
GtkWidget* BarButtonItem::makeWidget() {
    if (widget_) {
        g_signal_handlers_disconnect_by_data(widget_, this);
        g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
        widget_ = nullptr;
    }
    GtkWidget* w;
    if (customView_) {
        w = customView_->widget();
        // Moves from the bar that showed it before.
        if (GtkWidget* parent = gtk_widget_get_parent(w); parent && GTK_IS_BOX(parent))
            gtk_box_remove(GTK_BOX(parent), w);
        // The frame is read once, here, and fractions are cut: 44.8 by 30.5 asks for at least 44
        // by 30 pixels.
        const Rect frame = customView_->frame();
        gtk_widget_set_size_request(w, static_cast<int>(frame.width()), static_cast<int>(frame.height()));
        gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
    } else if (isSpace()) {
        // An empty box serves as the gap. A flexible one expands into spare width; a fixed one
        // asks for width_ cut to whole pixels (24.7 gives 24), or 10 when width_ is zero or
        // negative. The width is read only here, so a later setWidth counts for the next widget
        // made.
        w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        if (systemItem_ == BarButtonSystemItem::FlexibleSpace)
            gtk_widget_set_hexpand(w, TRUE);
        else
            gtk_widget_set_size_request(w, width_ > 0 ? static_cast<int>(width_) : 10, -1);
    } else {
        w = gtk_button_new();
        gtk_widget_add_css_class(w, "folivo-bar-button");
        gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
        g_signal_connect(w, "clicked", G_CALLBACK(onClicked), this);
    }
    // Must be set before update, which returns at once while widget_ is null. The weak pointer
    // then resets it when GTK disposes of the widget.
    widget_ = w;
    g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer*>(&widget_));
    update();
    return w;
}

// Spacers are boxes, so the button check leaves them alone.
void BarButtonItem::update() {
    if (!widget_ || !GTK_IS_BUTTON(widget_)) return;
    GtkButton* button = GTK_BUTTON(widget_);
    // The face is chosen in order: a system icon, then an image as long as there is no title, then
    // the title as text. An image item that is given a title therefore shows the text.
    const SystemFace face = system_ ? faceOf(systemItem_) : SystemFace{};
    if (face.icon) {
        gtk_button_set_icon_name(button, face.icon);
        gtk_widget_set_tooltip_text(widget_, core::L(face.name).c_str());
    } else if (image_ && title_.empty()) {
        // Shown at the image's own size (GTK would shrink it to a small icon).
        GtkWidget* picture = gtk_image_new_from_paintable(GDK_PAINTABLE(image_.texture()));
        // The pixel size is a single number for both directions, so the longer side is used: an
        // image of 30 by 20 gets 30.
        gtk_image_set_pixel_size(GTK_IMAGE(picture), std::max(image_.width(), image_.height()));
        gtk_button_set_child(button, picture);
        gtk_widget_add_css_class(widget_, "image");
    } else {
        // Setting a label replaces the button's child, so a picture shown before disappears.
        gtk_button_set_label(button, title_.c_str());
    }
    gtk_widget_set_sensitive(widget_, enabled_);
    // Both classes come off before one goes on, or a changed style would keep its old look as
    // well. Bordered has neither class.
    gtk_widget_remove_css_class(widget_, "done");
    gtk_widget_remove_css_class(widget_, "plain");
    if (style_ == BarButtonItemStyle::Done) gtk_widget_add_css_class(widget_, "done");
    if (style_ == BarButtonItemStyle::Plain) gtk_widget_add_css_class(widget_, "plain");
}

// An insensitive button gets no input from GTK, but a "clicked" emitted from code still arrives,
// hence the second look at enabled_. Nothing may read self after the action has run, since the
// item can be gone by then.
void BarButtonItem::onClicked(GtkWidget*, BarButtonItem* self) {
    core::guardCallback([&] {
        if (self->enabled_ && self->action_) {
            auto action = self->action_;  // the action may replace or drop the item
            action();
        }
    });
}

}  // namespace ui
