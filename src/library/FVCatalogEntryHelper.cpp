/*
 * Answers what one catalog entry offers and builds the views that say so. Recognising a purchase
 * entry picks between purchase and download wording in the button text, the question sheet and the
 * failure alert. The link filter feeds the test for content, and that test decides in updateCell()
 * whether a row without a known download state opens a page or shows the download badge. The state
 * itself is asked of the shared download manager at each update, and nothing about an entry is
 * kept between calls.
 */
#include "FVCatalogEntryHelper.h"

#include "FVActivityIndicatorTableViewCell.h"
#include "FVBookTableHelper.h"
#include "FVBookTranslator.h"
#include "FVCatalog.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCatalogLink.h"
#include "FVLibrary.h"
#include "FVPieView.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/ui/ImageView.h"

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return FVBook::lowercaseString(a) == FVBook::lowercaseString(b);
}

// Asks by title and author alone, not by file or address. With no shared library the answer is
// false, and the sheet puts its ordinary question.
bool alreadyHeld(const FVCatalogEntry& entry) {
    FVLibrary* library = FVLibrary::sharedLibrary();
    return library && library->hasBookWithTitle(entry.title(), entry.author());
}

}  // namespace

FVCatalogEntryHelper::FVCatalogEntryHelper()
    : detailBadge_(gfx::Image::named("detail-accessory")),
      downloadBadge_(gfx::Image::named("down-accessory")),
      failBadge_(gfx::Image::named("error-accessory")) {}

std::string FVCatalogEntryHelper::detailActionString() const { return core::L("Read Now"); }
std::string FVCatalogEntryHelper::failActionString() const { return core::L("  Error!  "); }

// Either rel is enough: the plain word, or the OPDS buy relation put together from the namespace.
// Null links and links without a rel are passed over before the dereference.
bool FVCatalogEntryHelper::isPurchaseEntry(const FVCatalogEntry& entry) {
    const std::string buy = std::string(FVCatalog::OPDSNamespace) + "acquisition/buy";
    for (const auto& link : entry.links())
        if (link && link->rel() && (*link->rel() == "purchase" || *link->rel() == buy)) return true;
    return false;
}

// Considers only links whose rel is the plain word, so an entry recognised by its OPDS buy link
// alone gets the default text. A purchase link whose title is missing or does not fit is passed
// over and the next one is tried.
std::string FVCatalogEntryHelper::purchaseTitle(const FVCatalogEntry& entry) {
    for (const auto& link : entry.links()) {
        if (!link || link->rel() != "purchase" || !link->title()) continue;
        // The length is in UTF-16 units, so a character outside the basic plane counts as two: 12
        // such emoji just fit into 24, and 13 make 26 and are refused.
        const std::size_t length = core::utf16Length(*link->title());
        if (length >= 1 && length <= 24) return *link->title();
    }
    return core::L("Purchase");
}

std::string FVCatalogEntryHelper::downloadActionStringForEntry(const FVCatalogEntry& entry) {
    return isPurchaseEntry(entry) ? purchaseTitle(entry) : core::L("Download");
}

std::optional<std::vector<std::shared_ptr<FVCatalogLink>>> FVCatalogEntryHelper::displayableLinksForEntry(
    const FVCatalogEntry& entry) {
    if (entry.links().empty()) return entry.links();
    std::vector<std::shared_ptr<FVCatalogLink>> kept;
    for (const auto& link : entry.links()) {
        // Links are kept only with an address and a title, so entryHasContent() can compare the
        // address of a kept link without meeting an empty one.
        if (!link || !link->href() || link->href()->empty() || !link->title() || link->title()->empty()) continue;
        if (link->rel() == "purchase") continue;
        // A missing type becomes the empty string and is left to the translator's answer. The XML
        // types are matched by prefix because parameters may follow them, as in
        // application/atom+xml;profile=opds-catalog.
        const std::string type = core::toLower(link->type().value_or(""));
        if (type == "text/html" || core::hasPrefix(type, "application/xhtml+xml") ||
            core::hasPrefix(type, "application/atom+xml") || FVBookTranslator::supportLevelForBookMIMEType(type) > 0)
            kept.push_back(link);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

// Goes from the cheap answers to the dear one: text or a content image settles it before the links
// are filtered. An empty list and a nullopt from the filter both mean that there is nothing to
// show.
bool FVCatalogEntryHelper::entryHasContent(const FVCatalogEntry& entry) {
    if (!entry.content().empty()) return true;
    if (entry.contentImageURL()) return true;
    const auto links = displayableLinksForEntry(entry);
    if (!links || links->empty()) return false;
    // Two links are always worth a page. A single one counts only if it leads away from the entry:
    // when its address equals the entry's own URL or location, apart from case, the page would
    // merely point back at itself.
    if (links->size() >= 2) return true;
    const std::string href = links->front()->href().value_or("");
    if (entry.URL() && equalIgnoringCase(entry.URL()->absoluteString(), href)) return false;
    if (entry.location().empty()) return true;
    return !equalIgnoringCase(entry.location(), href);
}

std::shared_ptr<ui::ActionSheet> FVCatalogEntryHelper::downloadActionSheetForEntry(const FVCatalogEntry& entry) const {
    const bool purchase = isPurchaseEntry(entry);
    std::string title, button;
    if (alreadyHeld(entry)) {
        // The pattern is translated first and filled afterwards, so the lookup key stays the same
        // for every title and a translation may put the title where its language needs it.
        title = core::fillPlaceholders(
            core::L(purchase ? "Your library already contains '%@'. Are you sure you want to purchase this copy?"
                             : "Your library already contains '%@'. Are you sure you want to download this copy?"),
            {entry.title()});
        button = core::L(purchase ? "Purchase Anyway" : "Download Anyway");
    } else {
        title = core::fillPlaceholders(
            core::L(purchase ? "Purchase '%@' for your library?" : "Download '%@' to your library?"), {entry.title()});
        button = core::L(purchase ? "Purchase" : "Download");
    }
    // Getting a book destroys nothing: an ordinary button, not a red one.
    return ui::ActionSheet::make(title, nullptr, core::L("Cancel"), std::nullopt, {button});
}

// Here the cancel button means going on: it carries the Continue text, and the button that stops
// the work takes the place that downloadActionSheetForEntry() leaves empty. Code that handles the
// answer must not take the cancel button for a wish to cancel the download.
std::shared_ptr<ui::ActionSheet> FVCatalogEntryHelper::cancelActionSheetForEntry(const FVCatalogEntry& entry,
                                                                                bool exploding) const {
    if (exploding)
        return ui::ActionSheet::make(
            core::fillPlaceholders(core::L("'%@' has already been downloaded in compressed form and is being expanded "
                                           "for import.  This process typically takes less than a minute.  Are you "
                                           "sure you want to cancel?"),
                                   {entry.title()}),
            nullptr, core::L("Continue Import"), core::L("Cancel Import"));
    return ui::ActionSheet::make(core::fillPlaceholders(core::L("Cancel download of '%@'?"), {entry.title()}), nullptr,
                                 core::L("Continue Download"), core::L("Cancel Download"));
}

std::shared_ptr<ui::AlertView> FVCatalogEntryHelper::failAlertViewForEntry(const FVCatalogEntry& entry,
                                                                          const std::optional<std::string>& error) {
    // A file of the user's own was never downloaded: it is named as the user named it.
    if (const auto file = entry.localFileName())
        return ui::AlertView::make(
            core::L("Import Failed"),
            core::fillPlaceholders(core::L("Could not import '%@': %@"), {*file, error.value_or("")}), this,
            core::L("OK"));
    // Both patterns take the title first and the error second. Without an error text the second
    // place is filled with nothing, and the message ends after the colon.
    const char* pattern =
        isPurchaseEntry(entry) ? "Failed to purchase '%@': %@" : "Failed to download and import '%@': %@";
    return ui::AlertView::make(core::L("Import Failed"),
                               core::fillPlaceholders(core::L(pattern), {entry.title(), error.value_or("")}), this,
                               core::L("OK"));
}

void FVCatalogEntryHelper::updateCell(FVActivityIndicatorTableViewCell* cell, FVTableViewController* controller,
                                      const std::shared_ptr<FVCatalogEntry>& entry, bool viewContent) const {
    if (!cell) return;
    // A row's cell may have shown another entry before, so every accessory and the activity sign
    // are cleared first. Each case below then sets only what it needs; without this, a failed
    // entry's badge could stay on a row that is now downloading.
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setEditingAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setActivity(false);
    cell->setAccessoryView(nullptr);
    cell->setEditingAccessoryView(nullptr);
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    // A null entry is never passed to the manager's status lookup; it stands as 0.
    switch (entry ? manager.downloadStatusForEntry(entry) : 0) {
    case FVCatalogEntryDownloadManager::StatusQueued:
    case FVCatalogEntryDownloadManager::StatusDownloading:
    case FVCatalogEntryDownloadManager::StatusImporting:
        cell->setActivity(true);
        break;
    case FVCatalogEntryDownloadManager::StatusImported: {
        auto pie = FVBookTableHelper::bookCellAccessoryPieViewForTableViewController(controller, *cell);
        // The pie shows how far the imported book has been read, as the manager reports it. In
        // editing mode the row gets a disclosure arrow instead.
        pie->setPiePercent(manager.bookPositionForEntry(entry));
        cell->setAccessoryView(pie);
        cell->setEditingAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        break;
    }
    case FVCatalogEntryDownloadManager::StatusFailed:
        // The normal and the editing accessory each get an image view of their own over the same
        // badge.
        cell->setAccessoryView(std::make_shared<ui::ImageView>(failBadge_));
        cell->setEditingAccessoryView(std::make_shared<ui::ImageView>(failBadge_));
        break;
    default:
        // The arrow is shown only if the caller wants content pages and this entry has one.
        // Otherwise the badge offers the download directly, also for a null entry, which is tested
        // before it is dereferenced.
        if (viewContent && entry && entryHasContent(*entry)) {
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        } else {
            cell->setAccessoryView(std::make_shared<ui::ImageView>(downloadBadge_));
            cell->setEditingAccessoryView(std::make_shared<ui::ImageView>(downloadBadge_));
        }
        break;
    }
}
