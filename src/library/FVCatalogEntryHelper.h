#pragma once
// What the user can do with one catalog entry, wherever it is listed: the accessory that
// shows its download status in a row, the sheets that ask to download, purchase or cancel,
// the alert of a failed download, whether the entry has anything worth a page of its own,
// its links that may be shown, and the recognition of purchase entries. Titles and error
// texts from feeds are filled into the texts as plain values, never read as formats.
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertViewDelegate.h"

class FVCatalogEntry;
class FVCatalogLink;
class FVTableViewController;
class FVActivityIndicatorTableViewCell;

class FVCatalogEntryHelper : public ui::AlertViewDelegate {
public:
    // The badges are read once here.
    FVCatalogEntryHelper();

    const gfx::Image& detailBadge() const { return detailBadge_; }
    const gfx::Image& downloadBadge() const { return downloadBadge_; }
    const gfx::Image& failBadge() const { return failBadge_; }
    std::string detailActionString() const;
    std::string failActionString() const;

    static bool isPurchaseEntry(const FVCatalogEntry& entry);
    // The first purchase link's title when it has 1 to 24 characters, else "Purchase".
    static std::string purchaseTitle(const FVCatalogEntry& entry);
    static std::string downloadActionStringForEntry(const FVCatalogEntry& entry);
    // Nil when the entry has links and none may be shown; an entry without links gives its
    // empty list.
    static std::optional<std::vector<std::shared_ptr<FVCatalogLink>>> displayableLinksForEntry(
        const FVCatalogEntry& entry);
    static bool entryHasContent(const FVCatalogEntry& entry);

    // No delegate yet: the caller sets itself.
    std::shared_ptr<ui::ActionSheet> downloadActionSheetForEntry(const FVCatalogEntry& entry) const;
    std::shared_ptr<ui::ActionSheet> cancelActionSheetForEntry(const FVCatalogEntry& entry, bool exploding) const;
    // Made with the helper as its delegate; every caller sets itself before showing it.
    std::shared_ptr<ui::AlertView> failAlertViewForEntry(const FVCatalogEntry& entry,
                                                         const std::optional<std::string>& error);

    // The row accessory for the entry's download status; nothing for a null cell.
    void updateCell(FVActivityIndicatorTableViewCell* cell, FVTableViewController* controller,
                    const std::shared_ptr<FVCatalogEntry>& entry, bool viewContent) const;

private:
    gfx::Image detailBadge_;
    gfx::Image downloadBadge_;
    gfx::Image failBadge_;
};
