#pragma once
// The row of tabs at the bottom of a tab bar controller: each tab shows its item's
// image, title and badge; the selected one is highlighted. A press is reported to the
// owner, which decides whether the selection changes.
//
// Customising: while the user arranges the tabs, a panel above the bar (over the bar's
// superview) shows the items that may stand on the bar. Dragging one onto a tab puts it
// there (an item already on the bar trades places with the tab's), and dragging a tab
// onto another moves it there. Tabs whose item is not offered stay where they are, and
// the number of tabs never changes. Presses are not reported while arranging.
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

    // Starts arranging with the items offered in the panel.
    void beginCustomizingItems(std::vector<std::shared_ptr<TabBarItem>> items);
    // Ends arranging; the handler hears the bar's items and whether they changed.
    void endCustomizingAnimated(bool animated);
    bool isCustomizing() const { return customizing_; }
    using CustomizingHandler = std::function<void(const std::vector<std::shared_ptr<TabBarItem>>& items, bool changed)>;
    void setDidEndCustomizingHandler(CustomizingHandler handler) { didEndCustomizing_ = std::move(handler); }
    // The panel shown while arranging, else null.
    const std::shared_ptr<View>& customizingPanel() const { return panel_; }
    const std::vector<std::shared_ptr<TabBarItem>>& customizingItems() const { return offered_; }
    // What the user does by dragging (the drag targets call these, tests may too): the
    // offered item at itemIndex dropped on a tab, a tab dropped on another. False when
    // refused (not arranging, an index out of range, a tab that stays in place).
    bool userDropCustomizingItem(std::size_t itemIndex, std::size_t tabIndex);
    bool userMoveTab(std::size_t from, std::size_t to);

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
    void watchItem(std::size_t index);
    bool isOffered(const std::shared_ptr<TabBarItem>& item) const;
    void installDrag(GtkWidget* button, std::size_t index);
    void layoutPanel();
    static void onClicked(GtkWidget* button, TabBar* self);

    std::vector<std::shared_ptr<TabBarItem>> items_;
    std::vector<Tab> tabs_;
    std::size_t selected_ = static_cast<std::size_t>(-1);
    std::function<void(std::size_t)> pressed_;
    GtkWidget* box_ = nullptr;

    bool customizing_ = false;
    std::vector<std::shared_ptr<TabBarItem>> offered_;
    std::vector<std::shared_ptr<TabBarItem>> itemsBeforeCustomizing_;
    std::shared_ptr<View> panel_;
    CustomizingHandler didEndCustomizing_;
};

}  // namespace ui
