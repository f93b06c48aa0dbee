/*
 * Stores the radii in one map keyed by view address; a view without an entry has radius 0, so only
 * positive radii take up an entry.
 */
#include "platform/ui/CornerRadius.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <unordered_map>

#include "platform/ui/View.h"

namespace ui {

namespace {
std::unordered_map<const View*, double>& radii() {
    static auto* map = new std::unordered_map<const View*, double>();
    return *map;
}
}  // namespace

void setCornerRadius(View& view, double radius) {
    radius = std::max(0.0, radius);
    if (radius == cornerRadius(view)) return;
    if (radius > 0.0)
        radii()[&view] = radius;
    else
        radii().erase(&view);
    gtk_widget_queue_draw(view.widget());
}

double cornerRadius(const View& view) {
    const auto& map = radii();
    if (map.empty()) return 0.0;
    const auto it = map.find(&view);
    return it == map.end() ? 0.0 : it->second;
}

namespace detail {
// Without this, a later view allocated at the same address would start with the old view's radius.
void forgetCornerRadius(const View* view) {
    if (!radii().empty()) radii().erase(view);
}
}  // namespace detail

}  // namespace ui
