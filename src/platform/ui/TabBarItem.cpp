/*
 * Stores what a tab shows; each setter saves its value before running the change handler, and does
 * so even if nothing differs.
 */
#include "platform/ui/TabBarItem.h"

namespace ui {

void TabBarItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void TabBarItem::setImage(gfx::Image image) {
    image_ = std::move(image);
    changed();
}

void TabBarItem::setBadgeValue(std::optional<std::string> badge) {
    badge_ = std::move(badge);
    changed();
}

void TabBarItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    changed();
}

}  // namespace ui
