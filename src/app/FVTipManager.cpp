/*
 * Shows usage tips in an alert, each chosen by a stored index. showTip() advances the index and
 * makes this manager the alert's delegate; the button pressed then leads to another showTip() or
 * to done(). While an authentication prompt is up, a repeating timer puts the tip off. gShared
 * owns the manager, and both the timer and done() check it before acting.
 */
#include "FVTipManager.h"

#include <array>

#include "FVAuthenticationManager.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/AlertView.h"

namespace {

std::shared_ptr<FVTipManager> gShared;

struct Tip {
    const char* title;
    const char* content;
};

// The first index is -1, so the 19 entries answer to -1 through 17.
constexpr int kFirstTip = -1;
// The texts are the localisation keys; the English table gives the desktop wording.
constexpr std::array<Tip, 19> kTips{{
    {"Getting Started", "Getting Started Tip"},
    {"Turning Pages",
     "Turn pages while reading by sliding your finger across the screen or by tapping the sides of the screen. "
     "Tap the center of the screen to access other reading controls."},
    {"Obtaining Content",
     "You can download a wide variety of free and commercial books using the Catalog section of the Get Books "
     "tab."},
    {"Customization",
     "You can change a book's font, colors, and layout by tapping the center of the screen to show reading "
     "controls, then tapping the gear icon."},
    {"Bookmarks",
     "Your current position in a book is always saved. Bookmark a page by tapping the upper right corner.  Use "
     "the reading controls' book icon to see all of your bookmarks."},
    {"Sharing", "Sharing Tip"},
    {"Downloads", "The Downloads section of the Get Books tab lists in-progress and recent book downloads."},
    {"Collections", "Organize your books into custom collections in the Groups section of the Library tab."},
    {"Sorting", "Sort book listings by tapping the Edit button and choosing from the sort options that appear."},
    {"Catalog Search",
     "If a magnifying glass icon appears in the upper-right corner of any Catalog screen, you can search for a "
     "book by title or author name."},
    {"Tap & Hold",
     "While reading, tap and hold any image or text to enter a detail view with additional actions such as "
     "dictionary lookup, highlighting, and sharing."},
    {"Copy", "After using tap and hold to enter detail view, use the standard gestures to zoom in or copy regions "
             "of text."},
    {"Links", "Tap and hold to follow links in books."},
    {"Screen Brightness", "Slide your finger vertically along the page to dim or brighten the screen while reading."},
    {"Tap Directions",
     "Change the page-turning direction for left and right screen taps by tapping the reading controls' gear icon "
     "and changing the Left Screen Tap and Right Screen Tap preferences."},
    {"Lock Rotation",
     "Prevent the book from rotating when the device is turned by tapping the reading controls' gear icon and "
     "setting the Lock Book Rotation preference."},
    {"Customizable Toolbar",
     "Customize your reading controls toolbar by tapping its \"...\" icon and then tapping the Edit button in the "
     "following Actions view."},
    {"Cover Art",
     "Look up cover art from the internet by tapping the Edit button on a book listing, selecting a book, then "
     "tapping the Cover Image entry."},
    {"Cover Flow",
     "Rotating your device horizontally while in the Library tab will display the current book listing in Cover "
     "Flow mode."},
}};

}  // namespace

FVTipManager& FVTipManager::defaultManager() {
    // After done() has emptied gShared, the next call makes a fresh manager.
    if (!gShared) gShared = std::make_shared<FVTipManager>();
    return *gShared;
}

std::shared_ptr<FVTipManager> FVTipManager::existingManager() { return gShared; }

std::optional<std::string> FVTipManager::tipAtIndex(int index, bool returnContent) {
    // Index 0 gives slot 1, "Turning Pages"; index 18 gives slot 19, past the end, hence nullopt.
    const int slot = index - kFirstTip;
    if (slot < 0 || slot >= static_cast<int>(kTips.size())) return std::nullopt;
    const Tip& tip = kTips[static_cast<std::size_t>(slot)];
    return core::L(returnContent ? tip.content : tip.title);
}

void FVTipManager::showTip() {
    // A login or document password being asked for comes first: a tip over it would hide
    // the form the reader must answer. The tip follows once it is answered.
    if (FVAuthenticationManager::sharedManager().isAsking()) {
        // One timer is enough: a further call during the wait must not start a second.
        if (waiting_) return;
        // The callback captures nothing and looks gShared up on each tick, so the timer does not
        // keep the manager alive.
        waiting_ = core::Timer::scheduled(kAskingPollInterval, true, [](core::Timer& timer) {
            auto self = gShared;
            // Stops a timer whose manager has gone or been replaced, or which is no longer the one
            // being waited on.
            if (!self || self->waiting_.get() != &timer) {
                timer.invalidate();
                return;
            }
            if (FVAuthenticationManager::sharedManager().isAsking()) return;
            timer.invalidate();
            // Cleared before showTip(), which would otherwise return early at its waiting_ check
            // if another prompt had come up.
            self->waiting_.reset();
            self->showTip();
        });
        return;
    }
    auto& defaults = FolivoDefaults::sharedDefaults();
    int index = static_cast<int>(defaults.tipIndex());
    std::optional<std::string> title = tipAtIndex(index, false);
    // The list starts again at 0, so the welcome tip comes only from the stored default.
    if (!title) {
        index = 0;
        title = tipAtIndex(index, false);
    }
    // Stored before the alert shows, so a tip cut short is not repeated. After the last tip, 17,
    // the stored 18 finds no title and the next call wraps to 0.
    defaults.setTipIndex(index + 1);
    std::optional<std::string> content = tipAtIndex(index, true);
    // A blank text ends the run instead of showing an empty alert; the index has already moved
    // past it.
    if (!title || title->empty() || !content || content->empty()) {
        done();
        return;
    }
    // An earlier alert still on screen must no longer report its buttons here.
    if (alert_) alert_->setDelegate(nullptr);
    alert_ = ui::AlertView::make(core::L("Tip: ") + *title, *content, this, core::L("Dismiss"),
                                 {core::L("Show Next Tip"), core::L("Disable Tips")});
    alert_->show();
}

void FVTipManager::done() {
    // Makes a second call harmless: gShared is already empty by then.
    if (gShared.get() != this) return;
    // Called from our own alert's callback: the manager must outlive it, so the last
    // reference goes on the next turn of the loop.
    auto last = std::move(gShared);
    // The queued copy keeps this object alive after the local reference goes, while gShared is
    // empty from the move on.
    core::runOnMainThread([last]() mutable { last.reset(); });
}

void FVTipManager::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    if (&alert != alert_.get()) return;
    // The alert is let go before the switch, so showTip() starts with none. From here on only
    // buttonIndex is used, as the alert may be gone.
    alert_->setDelegate(nullptr);
    alert_.reset();
    switch (buttonIndex) {
        case ShowNextTipButton:
            showTip();
            break;
        case DisableTipsButton:
            // showTip() does not read this flag; start-up checks it before calling.
            FolivoDefaults::sharedDefaults().setEnableTips(false);
            done();
            break;
        // Dismiss and other indexes end this run but leave tips enabled for the next start.
        default:
            done();
            break;
    }
}
