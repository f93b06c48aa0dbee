#pragma once
// The reading screen's bottom toolbar: the reader's chosen commands as icon buttons, each
// followed by a flexible space, and "More" always last. The commands are numbered 1 to
// 13 ("bookToolbarItems" holds the chosen ones in order) and "More" is 100; the reading
// screen registers what each does. Every toolbar rebuilds its buttons when
// "bookToolbarItems" or "orientation" (which picks the rotation icon) changes.
// Main thread only.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/NotificationCenter.h"
#include "platform/core/Value.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Toolbar.h"

class FVBookToolbarActionsController;

// The command numbers.
enum FVBookToolbarItem : int {
    FVBookToolbarItemNone = 0,
    FVBookToolbarItemDeleteBook = 1,
    FVBookToolbarItemSettings = 2,
    FVBookToolbarItemSwapTheme = 3,
    FVBookToolbarItemBookmarks = 4,
    FVBookToolbarItemFind = 5,
    FVBookToolbarItemFindNext = 6,
    FVBookToolbarItemBookRotation = 7,
    FVBookToolbarItemDownloads = 8,
    FVBookToolbarItemDictionary = 9,
    FVBookToolbarItemEditInfo = 10,
    FVBookToolbarItemFontSizeUp = 11,
    FVBookToolbarItemFontSizeDown = 12,
    FVBookToolbarItemShare = 13,
    FVBookToolbarItemMore = 100,
};

class FVBookToolbar : public ui::Toolbar {
public:
    static constexpr int CommandCount = 13;
    using Action = std::function<void(FVBookToolbar&)>;

    explicit FVBookToolbar(const ui::Rect& frame = {});
    ~FVBookToolbar() override;

    // The commands chosen for the toolbar, in order: the setting read as numbers from 1 to
    // 13, each kept at its first place; anything else in the stored list is dropped.
    static std::vector<int> bookToolbarItems();
    static std::vector<int> sanitizedBookToolbarItems(const std::optional<core::Array>& stored);
    // Stores a new order (every toolbar rebuilds through the settings notification).
    static void setBookToolbarItems(const std::vector<int>& items);

    // The command's localised label and icon; none for an unknown number.
    static std::optional<std::string> labelForBookToolbarItem(int item);
    static std::optional<std::string> imageNameForBookToolbarItem(int item);
    static gfx::Image imageForBookToolbarItem(int item);

    // What a command does (an empty action: nothing), and whether it opens a screen of its
    // own. Numbers other than 1 to 13 and 100 are ignored.
    void setTarget(Action action, int item, bool navigational);
    // Performs the command with this toolbar as the argument; 0, unknown numbers and
    // commands without an action do nothing.
    void invokeActionForBookToolbarItem(int item);
    bool actionForBookToolbarItemIsNavigational(int item) const;
    // A button's press: the command of its tag.
    void barButtonItemAction(const ui::BarButtonItem& sender);
    // The first button with the tag, or null.
    std::shared_ptr<ui::BarButtonItem> barButtonItemWithTag(int tag) const;
    // A new action list for this toolbar (the toolbar must be owned by a shared_ptr).
    std::shared_ptr<FVBookToolbarActionsController> moreActionsController();

    // Rebuilds the buttons from the setting.
    void updateItems();

private:
    void defaultsDidChange(const core::Notification& notification);

    std::array<Action, CommandCount> actions_;
    unsigned navigational_ = 0;
    Action moreAction_;
    bool moreNavigational_ = false;
    core::ObserverToken defaultsObserver_;
    // The buttons' presses reach the toolbar only while it lives.
    std::shared_ptr<FVBookToolbar*> alive_;
};
