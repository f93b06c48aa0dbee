#pragma once
// A button of a navigation bar or toolbar: a title, an image or a system item, with an
// action. The bar that shows the item asks it for its widget; the item keeps that
// widget in step with its title and enabled state.
#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/Image.h"

typedef struct _GtkWidget GtkWidget;

namespace ui {

class View;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

// The platform's numbering of the system items.
enum class BarButtonSystemItem {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Compose = 7,
    Reply = 8,
    Action = 9,
    Organize = 10,
    Bookmarks = 11,
    Search = 12,
    Refresh = 13,
    Stop = 14,
    Camera = 15,
    Trash = 16,
    Play = 17,
    Pause = 18,
    Rewind = 19,
    FastForward = 20,
};

class BarButtonItem {
public:
    using Action = std::function<void()>;
    // What an action does: its target and the name of the operation ("editAction:"). A
    // std::function cannot be compared, so a screen that replaces a button only when its
    // action changes compares these.
    struct ActionName {
        const void* target = nullptr;
        std::string selector;
        bool operator==(const ActionName&) const = default;
        bool empty() const { return selector.empty(); }
    };

    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(gfx::Image image, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, ActionName name, Action action);
    // An item that shows a view of its own at the view's frame size.
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& customView() const { return customView_; }
    ~BarButtonItem();

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const gfx::Image& image() const { return image_; }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style);
    bool isSystemItem() const { return system_; }
    BarButtonSystemItem systemItem() const { return systemItem_; }
    bool isSpace() const;
    // Width of a fixed space (0: a default gap).
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    void setAction(ActionName name, Action action) {
        actionName_ = std::move(name);
        action_ = std::move(action);
    }
    // Empty for an action given without a name.
    const ActionName& actionName() const { return actionName_; }
    // Both absent, or both with the same named action. Unnamed actions never compare equal.
    static bool sameAction(const BarButtonItem* a, const BarButtonItem* b);

    // The widget that shows the item now (a button or a spacer), or null. Tests press it.
    GtkWidget* widget() const { return widget_; }
    // Makes a new widget for a bar; the item then follows that one.
    GtkWidget* makeWidget();

private:
    BarButtonItem() = default;
    void update();
    static void onClicked(GtkWidget* button, BarButtonItem* self);

    std::string title_;
    gfx::Image image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    bool system_ = false;
    BarButtonSystemItem systemItem_ = BarButtonSystemItem::Done;
    double width_ = 0.0;
    bool enabled_ = true;
    int tag_ = 0;
    Action action_;
    ActionName actionName_;
    std::shared_ptr<View> customView_;
    GtkWidget* widget_ = nullptr;  // weak pointer: cleared when GTK frees it
};

}  // namespace ui
