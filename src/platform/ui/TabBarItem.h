#pragma once
// A tab's face in the tab bar: title, image and badge. The tab bar showing it is told
// of changes.
#include <functional>
#include <optional>
#include <string>

#include "platform/gfx/Image.h"

namespace ui {

class TabBarItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const gfx::Image& image() const { return image_; }
    void setImage(gfx::Image image);
    // No value: no badge.
    const std::optional<std::string>& badgeValue() const { return badge_; }
    void setBadgeValue(std::optional<std::string> badge);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void changed() const {
        if (changed_) changed_();
    }
    std::string title_;
    gfx::Image image_;
    std::optional<std::string> badge_;
    int tag_ = 0;
    bool enabled_ = true;
    std::function<void()> changed_;
};

}  // namespace ui
