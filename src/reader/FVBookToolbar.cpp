/*
 * Turns the stored list of command numbers into toolbar buttons and routes their presses to the
 * actions registered for them. A button carries its command number as its tag; a press goes
 * through barButtonItemAction to invokeActionForBookToolbarItem, which looks the action up at that
 * moment, so actions may be registered or replaced after the buttons were built. The chosen
 * commands live in the shared defaults and not in the toolbar: writing them there sends a
 * notification that makes toolbars rebuild.
 */
#include "FVBookToolbar.h"

#include <cmath>
#include <map>
#include <set>

#include "FVBookToolbarActionsController.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"

namespace {

// One row of the command table, found at command number - 1. A null image marks a command whose
// icon is chosen at run time.
struct Command {
    const char* label;
    const char* image;
};

// Commands 1 to 13; the rotation command's icon depends on the rotation lock.
constexpr Command kCommands[FVBookToolbar::CommandCount] = {
    {"Delete Book", "delete-icon.png"},
    {"Settings", "gear-icon.png"},
    {"Swap Theme", "theme-invert-icon.png"},
    {"Bookmarks", "bookmarks-icon.png"},
    {"Find", "find-icon.png"},
    {"Find Next", "find-next-icon.png"},
    {"Book Rotation", nullptr},
    {"Downloads", "download-icon.png"},
    {"Dictionary", "dictionary-icon.png"},
    {"Edit Info", "edit-icon.png"},
    {"Font Size ↑", "fontsize-up-icon.png"},
    {"Font Size ↓", "fontsize-down-icon.png"},
    {"Share", "share-icon.png"},
};

// Guards the array indexes and bit shifts below; 0 and the "More" number 100 both fail it, so
// "More" is handled apart wherever it is allowed.
bool isCommand(int item) { return item >= 1 && item <= FVBookToolbar::CommandCount; }

// Icons are read once; the toolbars rebuild often (every change of the two settings).
gfx::Image bundleImage(const std::string& fileName) {
    static std::map<std::string, gfx::Image> cache;
    if (auto it = cache.find(fileName); it != cache.end()) return it->second;
    gfx::Image image;
    const auto dot = fileName.rfind('.');
    if (auto path = core::Bundle::main().pathForResource(fileName.substr(0, dot), fileName.substr(dot + 1)))
        image = gfx::Image::fromFile(*path);
    if (!image) core::log("Missing toolbar icon " + fileName);
    // A failed load is cached as well, so a missing icon is looked up and logged once and not on
    // every rebuild.
    cache[fileName] = image;
    return image;
}

}  // namespace

FVBookToolbar::FVBookToolbar(const ui::Rect& frame)
    : ui::Toolbar(frame), alive_(std::make_shared<FVBookToolbar*>(this)) {
    updateItems();
    defaultsObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        FolivoDefaults::ChangedNotification, {}, [this](const core::Notification& n) { defaultsDidChange(n); });
}

FVBookToolbar::~FVBookToolbar() = default;

// Keeps the first occurrence of each whole number from 1 to 13, in stored order: [7, 3, 7, 2.5,
// 14] gives [7, 3]. Callers rely on the result having no duplicates and at most 13 entries. A
// missing list gives an empty one.
std::vector<int> FVBookToolbar::sanitizedBookToolbarItems(const std::optional<core::Array>& stored) {
    std::vector<int> items;
    if (!stored) return items;
    std::set<int> seen;
    for (const core::Value& value : *stored) {
        // Booleans are refused explicitly so that a stored true cannot pass as command 1.
        if (!value.isNumber() || value.isBool()) continue;
        const double number = value.numberAsDouble();
        if (number != std::floor(number) || number < 1 || number > CommandCount) continue;
        const int item = static_cast<int>(number);
        if (seen.insert(item).second) items.push_back(item);
    }
    return items;
}

std::vector<int> FVBookToolbar::bookToolbarItems() {
    return sanitizedBookToolbarItems(FolivoDefaults::sharedDefaults().bookToolbarItems());
}

// Stores the numbers as given; filtering happens when they are read back.
void FVBookToolbar::setBookToolbarItems(const std::vector<int>& items) {
    core::Array array;
    for (int item : items) array.emplace_back(item);
    FolivoDefaults::sharedDefaults().setBookToolbarItems(array);
}

std::optional<std::string> FVBookToolbar::labelForBookToolbarItem(int item) {
    if (item == FVBookToolbarItemMore) return core::L("More");
    if (!isCommand(item)) return std::nullopt;
    return core::L(kCommands[item - 1].label);
}

std::optional<std::string> FVBookToolbar::imageNameForBookToolbarItem(int item) {
    if (item == FVBookToolbarItemMore) return std::string("more-icon.png");
    // This has to come before the table lookup: the rotation entry's image is null, and a
    // std::string must not be built from a null pointer.
    if (item == FVBookToolbarItemBookRotation)
        // The icon shows what a press does: lock while rotation is free, unlock while locked.
        return std::string(FolivoDefaults::sharedDefaults().orientation() == -1 ? "lock-icon.png" : "unlock-icon.png");
    if (!isCommand(item)) return std::nullopt;
    return std::string(kCommands[item - 1].image);
}

gfx::Image FVBookToolbar::imageForBookToolbarItem(int item) {
    auto name = imageNameForBookToolbarItem(item);
    return name ? bundleImage(*name) : gfx::Image();
}

void FVBookToolbar::setTarget(Action action, int item, bool navigational) {
    if (item == FVBookToolbarItemMore) {
        moreAction_ = std::move(action);
        moreNavigational_ = navigational;
        return;
    }
    if (!isCommand(item)) return;
    // Actions are stored from index 0 but the navigational bits are numbered by command: command 7
    // uses actions_[6] and bit 7 (value 128). Bit 0 stays unused.
    actions_[static_cast<std::size_t>(item - 1)] = std::move(action);
    if (navigational)
        navigational_ |= 1u << item;
    else
        navigational_ &= ~(1u << item);
}

void FVBookToolbar::invokeActionForBookToolbarItem(int item) {
    Action action;
    if (item == FVBookToolbarItemMore)
        action = moreAction_;
    else if (isCommand(item))
        action = actions_[static_cast<std::size_t>(item - 1)];
    // Copied: the action may register another one for its own command.
    if (action) action(*this);
}

bool FVBookToolbar::actionForBookToolbarItemIsNavigational(int item) const {
    if (item == FVBookToolbarItemMore) return moreNavigational_;
    // The range check must come first, as shifting an unsigned by 100 would be undefined.
    return isCommand(item) && (navigational_ & (1u << item)) != 0;
}

void FVBookToolbar::barButtonItemAction(const ui::BarButtonItem& sender) {
    invokeActionForBookToolbarItem(sender.tag());
}

std::shared_ptr<ui::BarButtonItem> FVBookToolbar::barButtonItemWithTag(int tag) const {
    for (const auto& item : items())
        if (item && !item->isSpace() && item->tag() == tag) return item;
    return nullptr;
}

std::shared_ptr<FVBookToolbarActionsController> FVBookToolbar::moreActionsController() {
    return std::make_shared<FVBookToolbarActionsController>(
        std::static_pointer_cast<FVBookToolbar>(shared_from_this()));
}

// Replaces the whole button list. Chosen commands 5 and 2 give Find, space, Settings, space, More;
// with none chosen only More is left.
void FVBookToolbar::updateItems() {
    std::vector<std::shared_ptr<ui::BarButtonItem>> buttons;
    std::weak_ptr<FVBookToolbar*> alive = alive_;
    auto addButton = [&](int tag) {
        auto button = ui::BarButtonItem::withImage(imageForBookToolbarItem(tag), ui::BarButtonItemStyle::Plain);
        button->setTag(tag);
        // Held weakly because the button owns this action: a strong pointer would make the button
        // keep itself alive. Locking it during a press keeps the button valid even if the command
        // changes a setting and the rebuild drops it.
        std::weak_ptr<ui::BarButtonItem> weakButton = button;
        button->setAction([alive, weakButton] {
            auto self = alive.lock();
            auto sender = weakButton.lock();
            if (self && sender) (*self)->barButtonItemAction(*sender);
        });
        buttons.push_back(button);
    };
    for (int item : bookToolbarItems()) {
        addButton(item);
        buttons.push_back(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace));
    }
    addButton(FVBookToolbarItemMore);
    setItems(std::move(buttons));
}

void FVBookToolbar::defaultsDidChange(const core::Notification& notification) {
    // The notification's object is taken as the name of the changed setting; other settings, or an
    // object that is no string, cause no rebuild.
    const auto key = notification.object.string();
    if (key && (*key == "bookToolbarItems" || *key == "orientation")) updateItems();
}
