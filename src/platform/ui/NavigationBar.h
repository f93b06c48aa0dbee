#pragma once
// The bar at the top of a navigation controller: the top item's title in the middle,
// its left button or a back button at the start, its right button at the end, on the
// tint colour.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/Color.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44.0;
    static constexpr gfx::Color kDefaultTint = gfx::Color::rgba(0.42, 0.51, 0.62);

    explicit NavigationBar(const Rect& frame = {});
    ~NavigationBar() override;

    const std::optional<gfx::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> tint);

    // Shows an item; with a back title a back button that calls back (unless the item
    // hides it or has a left button).
    void showItem(std::shared_ptr<NavigationItem> item, std::optional<std::string> backTitle,
                  std::function<void()> back);
    const std::shared_ptr<NavigationItem>& topItem() const { return item_; }

    // What the bar shows now (tests read and press these).
    std::string titleText() const;
    GtkWidget* backButtonWidget() const { return backButton_; }

private:
    void rebuild();
    static void onBack(GtkWidget*, NavigationBar* self);

    std::optional<gfx::Color> tint_;
    std::shared_ptr<NavigationItem> item_;
    std::optional<std::string> backTitle_;
    std::function<void()> back_;
    GtkWidget* start_ = nullptr;
    GtkWidget* end_ = nullptr;
    GtkWidget* title_ = nullptr;
    GtkWidget* backButton_ = nullptr;
};

}  // namespace ui
