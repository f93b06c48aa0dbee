#pragma once
// The row of tabs at the bottom of a tab bar controller: each tab shows its item's
// image, title and badge; the selected one is highlighted. A press is reported to the
// owner, which decides whether the selection changes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TabBarItem.h"
#include "platform/ui/View.h"

namespace ui {

class TabBar : public View {
public:
    static constexpr double kHeight = 56.0;

    explicit TabBar(const Rect& frame = {});
    ~TabBar() override;

    void setItems(std::vector<std::shared_ptr<TabBarItem>> items);
    const std::vector<std::shared_ptr<TabBarItem>>& items() const { return items_; }
    void setSelectedIndex(std::size_t index);
    std::size_t selectedIndex() const { return selected_; }
    // Told of a press on a tab (by the user).
    void setPressHandler(std::function<void(std::size_t)> handler) { pressed_ = std::move(handler); }

    // What the tab shows now (tests read and press these).
    GtkWidget* buttonWidgetAtIndex(std::size_t index) const;
    std::string titleAtIndex(std::size_t index) const;
    // The badge text shown, or empty when the tab shows no badge.
    std::string badgeTextAtIndex(std::size_t index) const;

private:
    struct Tab {
        GtkWidget* button = nullptr;
        GtkWidget* image = nullptr;
        GtkWidget* title = nullptr;
        GtkWidget* badge = nullptr;
    };
    void refresh(std::size_t index);
    static void onClicked(GtkWidget* button, TabBar* self);

    std::vector<std::shared_ptr<TabBarItem>> items_;
    std::vector<Tab> tabs_;
    std::size_t selected_ = static_cast<std::size_t>(-1);
    std::function<void(std::size_t)> pressed_;
    GtkWidget* box_ = nullptr;
};

}  // namespace ui
