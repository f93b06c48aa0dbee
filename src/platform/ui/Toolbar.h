/*
 * Declares a view that keeps its button items and optional tint beside the GTK box that shows
 * them.
 */
#pragma once
// A bar of buttons (a navigation controller's toolbar), on the tint colour.
#include <memory>
#include <optional>
#include <vector>

#include "platform/gfx/Color.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace ui {

class Toolbar : public View {
public:
    static constexpr double kHeight = 44.0;

    explicit Toolbar(const Rect& frame = {});

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    // Replaces the whole row; the items are shared with the caller.
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    const std::optional<gfx::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> tint);

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    // Empty means the navigation bar's default tint is shown.
    std::optional<gfx::Color> tint_;
    // Not owned here: the base view holds it as its content widget.
    GtkWidget* box_ = nullptr;
};

}  // namespace ui
