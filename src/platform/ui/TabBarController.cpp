/*
 * Keeps a list of child controllers behind a tab bar and shows the selected one's view in a
 * content area above the bar. Presses reach userPressedTab, which asks the delegate before calling
 * select; the setters call select directly after checking the index or finding the controller.
 * Replacing the list ends in select(0) unless the new list is empty. The bar and content area
 * exist only after loadView, so code that needs them calls view() first.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/core/Strings.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace ui {

TabBarController::~TabBarController() {
    // Children are shared and may outlive this controller, so their tie to it is undone here.
    for (auto& vc : controllers_) releaseChild(vc.get());
}

void TabBarController::loadView() {
    const Rect area = Screen::mainBounds();
    auto view = std::make_shared<View>(area);
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    view->setBackgroundColor(gfx::Color::black());
    content_ = std::make_shared<View>(Rect{0, 0, area.width(), area.height() - TabBar::kHeight});
    content_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    content_->setClipsToBounds(true);
    tabBar_ = std::make_shared<TabBar>(Rect{0, area.height() - TabBar::kHeight, area.width(), TabBar::kHeight});
    tabBar_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    // The bar is owned by this controller, so a strong pointer in its handler would form a cycle
    // and keep both alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    tabBar_->setPressHandler([weakSelf](std::size_t i) {
        if (auto self = std::static_pointer_cast<TabBarController>(weakSelf.lock())) self->userPressedTab(i);
    });
    view->addSubview(content_);
    view->addSubview(tabBar_);
    setView(view);
}

TabBar& TabBarController::tabBar() {
    view();
    return *tabBar_;
}

View& TabBarController::contentView() {
    view();
    return *content_;
}

std::vector<ViewController*> TabBarController::childrenForAppearance() const {
    // The "no selection" value is larger than any list size, so this one test covers it too.
    if (selected_ >= controllers_.size()) return {};
    return {controllers_[selected_].get()};
}

void TabBarController::refreshItems() {
    std::vector<std::shared_ptr<TabBarItem>> items;
    for (auto& vc : controllers_) items.push_back(vc->sharedTabBarItem());
    tabBar_->setItems(std::move(items));
    tabBar_->setSelectedIndex(selected_);
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
    view();
    auto oldSelected = selectedViewController();
    const bool visible = isAppearing();
    if (oldSelected && visible) oldSelected->beginAppearanceTransition(false, false);
    if (oldSelected && oldSelected->isViewLoaded()) oldSelected->view()->removeFromSuperview();
    if (oldSelected && visible) oldSelected->endAppearanceTransition();
    // Must come before the parent check below, or a controller that is in both the old and the new
    // list could still count as owned and be dropped.
    for (auto& vc : controllers_) releaseChild(vc.get());

    controllers_.clear();
    for (auto& vc : controllers)
        if (vc && !vc->parentViewController()) controllers_.push_back(vc);
    for (auto& vc : controllers_) adoptChild(vc.get());
    // Without this reset, select(0) would return early when tab 0 was selected before, and the new
    // first view would not be placed.
    selected_ = core::NotFound;
    refreshItems();
    if (!controllers_.empty()) select(0);
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    return selected_ < controllers_.size() ? controllers_[selected_] : nullptr;
}

void TabBarController::setSelectedIndex(std::size_t index) {
    if (index < controllers_.size()) select(index);
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
    auto it = std::find(controllers_.begin(), controllers_.end(), controller);
    if (it != controllers_.end()) select(static_cast<std::size_t>(it - controllers_.begin()));
}

// Callers guarantee that index is below controllers_.size(); it is not checked again here.
void TabBarController::select(std::size_t index) {
    view();
    if (index == selected_) return;
    auto from = selectedViewController();
    auto to = controllers_[index];
    const bool visible = isAppearing();
    if (visible) {
        if (from) from->beginAppearanceTransition(false, false);
        to->beginAppearanceTransition(true, false);
    }
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    // Set before updateTabBarHidden, which reads the selected controller to decide whether the bar
    // shows.
    selected_ = index;
    const auto& toView = to->view();
    toView->setFrame(content_->bounds());
    toView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    content_->addSubview(toView);
    tabBar_->setSelectedIndex(index);
    updateTabBarHidden();
    if (visible) {
        if (from) from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
}

void TabBarController::updateTabBarHidden() {
    if (!isViewLoaded()) return;
    bool hide = false;
    if (auto* nav = dynamic_cast<NavigationController*>(selectedViewController().get())) {
        const auto& stack = nav->viewControllers();
        // Starts at 1 because the root screen was not pushed. A screen deeper in the stack counts
        // too: if stack[1] asks for hiding, the bar stays hidden with stack[2] on top.
        for (std::size_t i = 1; i < stack.size() && !hide; ++i) hide = stack[i]->hidesBottomBarWhenPushed();
    }
    if (hide == tabBarHidden_) return;
    tabBarHidden_ = hide;
    const Rect b = view()->bounds();
    tabBar_->setHidden(hide);
    // With bounds 640 high, the content is 584 high while the 56-high bar shows and 640 while it
    // is hidden.
    content_->setFrame({0, 0, b.width(), hide ? b.height() : b.height() - TabBar::kHeight});
}

void TabBarController::userPressedTab(std::size_t index) {
    if (index >= controllers_.size()) return;
    auto vc = controllers_[index];
    if (delegate_ && !delegate_->tabBarControllerShouldSelectViewController(*this, *vc)) return;
    select(index);
    // Also told when the pressed tab was already selected, although select then changes nothing.
    if (delegate_) delegate_->tabBarControllerDidSelectViewController(*this, *vc);
}

}  // namespace ui
