#pragma once
// What a navigation bar shows for a view controller: its title and the buttons at
// either side. The bar showing the item is told of changes.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BarButtonItem.h"

namespace ui {

class NavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);
    // The title of the back button that leads back to this item (empty: the title).
    const std::string& backButtonTitle() const { return backButtonTitle_; }
    void setBackButtonTitle(std::string title);

    // Set by the bar that shows the item.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void changed() const {
        if (changed_) changed_();
    }
    std::string title_;
    std::string backButtonTitle_;
    std::shared_ptr<BarButtonItem> left_, right_;
    bool hidesBackButton_ = false;
    std::function<void()> changed_;
};

}  // namespace ui
