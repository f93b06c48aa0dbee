#pragma once
// The shared edit menu: a small bar of buttons ("Copy", "Select All") that points at a
// rectangle of a view. It offers the commands that the first responder (Responder::current())
// can perform now; a choice hides the menu and sends the command to the first responder. It
// stands in the window above everything, popovers included, and is not a popover: dismissing
// the popovers leaves it alone, but it goes when the view it points at leaves the screen.
// Main thread only.
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

typedef struct _GtkWidget GtkWidget;

namespace ui {

class View;
class Button;

class MenuController {
public:
    static constexpr double kAnimationDuration = 0.15;

    static MenuController& sharedMenuController();

    // Where the menu points: `rect` in the view's coordinates.
    void setTargetRect(const Rect& rect, View& view);
    // Showing asks the first responder what it offers; with nothing offered no menu shows.
    void setMenuVisible(bool visible, bool animated);
    bool isMenuVisible() const { return visible_; }
    // Asks the first responder again (a shown menu changes its buttons).
    void update();

    // What the shown menu offers, in order; empty while hidden.
    const std::vector<EditAction>& offeredActions() const { return offered_; }
    // The menu's frame and the rectangle it points at, in the window's coordinates.
    Rect menuFrame() const;
    Rect targetRectInWindow() const { return targetInWindow_; }
    // The GTK button of a shown command (tests press it), or null.
    GtkWidget* buttonWidget(EditAction action) const;
    // Escape while the menu shows hides it: the menu is the window's edit menu for Escape
    // (Window::setEditMenuEscapeHook), asked before popovers and screens. Fading out, it takes
    // no clicks.
    // A choice: hides the menu, then sends the command to the first responder.
    void choose(EditAction action);

private:
    MenuController() = default;
    void build();
    void place();

    std::shared_ptr<View> menu_;
    std::vector<std::pair<EditAction, std::shared_ptr<Button>>> buttons_;
    std::vector<EditAction> offered_;
    std::weak_ptr<View> targetView_;
    Rect targetRect_;
    Rect targetInWindow_;
    unsigned long unmapHandler_ = 0;
    bool visible_ = false;
};

}  // namespace ui
