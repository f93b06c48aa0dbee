/*
 * Each setter stores its value before it runs the change handler, so the handler reads the new
 * state; it runs even when the value is the same, and the animated flags are ignored.
 */
#include "platform/ui/NavigationItem.h"

namespace ui {

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    left_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    right_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBackButton_ = hides;
    changed();
}

void NavigationItem::setBackButtonTitle(std::string title) {
    backButtonTitle_ = std::move(title);
    changed();
}

}  // namespace ui
