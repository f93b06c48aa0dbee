#include "platform/ui/MenuController.h"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>

#include "platform/core/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/CornerRadius.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
constexpr double kHeight = 36.0;
constexpr double kButtonWidth = 92.0;
constexpr double kPadding = 3.0;
// Space between the menu and what it points at.
constexpr double kGap = 8.0;

const char* titleKey(EditAction action) {
    switch (action) {
        case EditAction::Copy: return "Copy";
        case EditAction::SelectAll: return "Select All";
    }
    return "";
}
}  // namespace

MenuController& MenuController::sharedMenuController() {
    static MenuController* controller = new MenuController();
    return *controller;
}

void MenuController::setTargetRect(const Rect& rect, View& view) {
    const auto old = targetView_.lock();
    targetView_ = view.weak_from_this();
    targetRect_ = rect;
    if (old.get() == &view) return;
    if (old) g_signal_handler_disconnect(old->widget(), unmapHandler_);
    // Whatever takes the view off the screen (its panel closing, its popover going) takes the
    // menu that points at it with it.
    unmapHandler_ = g_signal_connect(view.widget(), "unmap", G_CALLBACK(+[](GtkWidget* widget, MenuController* self) {
                                         const auto target = self->targetView_.lock();
                                         if (target && target->widget() == widget) self->setMenuVisible(false, false);
                                     }),
                                     this);
}

Rect MenuController::menuFrame() const { return visible_ && menu_ ? menu_->frame() : Rect{}; }

GtkWidget* MenuController::buttonWidget(EditAction action) const {
    if (!visible_) return nullptr;
    for (const auto& [a, button] : buttons_)
        if (a == action) return button->buttonWidget();
    return nullptr;
}

void MenuController::build() {
    offered_.clear();
    Responder* responder = Responder::current();
    if (responder) {
        for (EditAction action : {EditAction::Copy, EditAction::SelectAll})
            if (responder->canPerformAction(action, this)) offered_.push_back(action);
    }
    if (!menu_) {
        menu_ = std::make_shared<View>();
        menu_->setBackgroundColor(gfx::Color{0.12, 0.12, 0.12, 0.92});
        setCornerRadius(*menu_, 8.0);
    }
    for (auto& [action, button] : buttons_) button->removeFromSuperview();
    buttons_.clear();
    double x = kPadding;
    for (EditAction action : offered_) {
        auto button = std::make_shared<Button>(Rect{x, kPadding, kButtonWidth, kHeight - 2 * kPadding});
        button->setTitle(core::L(titleKey(action)));
        button->addAction([this, action] { choose(action); });
        // A clicked button that took the focus would end the first responder before its
        // action reached it.
        gtk_widget_set_focus_on_click(button->buttonWidget(), FALSE);
        menu_->addSubview(button);
        buttons_.emplace_back(action, button);
        x += kButtonWidth;
    }
    menu_->setBounds({0, 0, x + kPadding, kHeight});
}

void MenuController::place() {
    auto view = targetView_.lock();
    Window* window = view ? view->window() : nullptr;
    if (!window || !menu_) {
        // Nothing on screen to point at: no menu stays behind where it stood.
        if (menu_) menu_->removeFromSuperview();
        return;
    }
    targetInWindow_ = PopoverController::rectInWindow(*view, targetRect_);
    const Size size = menu_->bounds().size;
    // Inside what shows the target: the nearest enclosing view that clips (a panel's text,
    // scrolled inside it), where that leaves room for the menu; always inside the window.
    Rect area = window->bounds();
    for (auto v = view; v; v = v->superview())
        if (v->clipsToBounds()) {
            const Rect r = PopoverController::rectInWindow(*v, v->bounds());
            const double x0 = std::max(r.minX(), area.minX()), y0 = std::max(r.minY(), area.minY());
            const Rect shown{x0, y0, std::min(r.maxX(), area.maxX()) - x0, std::min(r.maxY(), area.maxY()) - y0};
            if (shown.width() >= size.width && shown.height() >= size.height) area = shown;
            break;
        }
    // Above what it points at, else below it, else over its top.
    double y = targetInWindow_.minY() - kGap - size.height;
    if (y < area.minY()) y = targetInWindow_.maxY() + kGap;
    if (y + size.height > area.maxY()) y = std::max(area.minY(), targetInWindow_.minY());
    double x = std::floor(targetInWindow_.midX() - size.width / 2);
    x = std::clamp(x, area.minX(), std::max(area.minX(), area.maxX() - size.width));
    menu_->setFrame({x, y, size.width, size.height});
    if (menu_->superview().get() != window)
        window->addSubview(menu_);
    else
        window->bringSubviewToFront(menu_.get());
    // Registered at every showing: the hook is the window's one place for the edit menu.
    Window::setEditMenuEscapeHook(
        [this] {
            if (!visible_) return false;
            setMenuVisible(false, true);
            return true;
        },
        menu_);
}

void MenuController::setMenuVisible(bool visible, bool animated) {
    if (visible) {
        build();
        if (offered_.empty()) {
            setMenuVisible(false, false);
            return;
        }
        const bool wasVisible = visible_;
        visible_ = true;
        place();
        if (!menu_->superview()) {
            visible_ = false;
            offered_.clear();
            return;
        }
        menu_->setUserInteractionEnabled(true);
        if (!wasVisible && animated) {
            menu_->setAlpha(0.0);
            View::animate(kAnimationDuration, [menu = menu_] { menu->setAlpha(1.0); });
        } else {
            menu_->setAlpha(1.0);
        }
        return;
    }
    if (!visible_) return;
    visible_ = false;
    offered_.clear();
    auto menu = menu_;
    // A fading menu's buttons choose nothing.
    menu->setUserInteractionEnabled(false);
    if (!animated) {
        menu->removeFromSuperview();
        return;
    }
    View::animate(kAnimationDuration, [menu] { menu->setAlpha(0.0); },
                  [menu, this](bool) {
                      // Shown again meanwhile: it stays.
                      if (!visible_) menu->removeFromSuperview();
                  });
}

void MenuController::update() {
    if (visible_) setMenuVisible(true, false);
}

void MenuController::choose(EditAction action) {
    if (!visible_ || std::find(offered_.begin(), offered_.end(), action) == offered_.end()) return;
    setMenuVisible(false, true);
    if (Responder* responder = Responder::current()) responder->performAction(action, this);
}

}  // namespace ui
