#pragma once
// Screens side by side behind a tab bar; one is shown at a time. A tab the user
// presses goes through the delegate (which may refuse it); setting the selection from
// code does not ask the delegate.
#include <memory>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarControllerDelegate.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TabBarController : public ViewController {
public:
    TabBarController() = default;
    ~TabBarController() override;

    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return controllers_; }

    // core::NotFound when there are no tabs.
    std::size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(std::size_t index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& controller);

    // Not retained: a delegate that goes away first sets null.
    void setDelegate(TabBarControllerDelegate* delegate) { delegate_ = delegate; }
    TabBarControllerDelegate* delegate() const { return delegate_; }

    TabBar& tabBar();
    View& contentView();
    // Hidden while the selected tab's navigation stack holds a pushed screen that asks for it
    // (ViewController::setHidesBottomBarWhenPushed); the content then fills the whole height.
    bool isTabBarHidden() const { return tabBarHidden_; }
    // Navigation controllers call this when their stack changes.
    void updateTabBarHidden();

    void loadView() override;

protected:
    std::vector<ViewController*> childrenForAppearance() const override;

private:
    void userPressedTab(std::size_t index);
    void select(std::size_t index);
    void refreshItems();

    std::vector<std::shared_ptr<ViewController>> controllers_;
    std::size_t selected_ = static_cast<std::size_t>(-1);
    TabBarControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<TabBar> tabBar_;
    std::shared_ptr<View> content_;
    bool tabBarHidden_ = false;
};

}  // namespace ui
