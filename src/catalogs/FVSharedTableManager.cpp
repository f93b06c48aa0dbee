/*
 * Fills a two-section table: the user's book sources from the library, and the computers that
 * network browsing finds. Library notifications keep the first section in step, and its icons are
 * fetched in the background in up to two downloads per source, tied together by a tag made from
 * the source's id. Browser callbacks fill the second section; tapping a computer resolves it, and
 * the answer opens its catalog. While the table is editing, an extra "Add" row at the top shifts
 * the sources down by one, so code that maps rows to sources must allow for that offset. Callbacks
 * that may outlive the manager check the shared alive_ flag first.
 */
#include "FVSharedTableManager.h"

#include <glib.h>

#include <algorithm>

#include "FVActivityIndicatorTableViewCell.h"
#include "FVCatalog.h"
#include "FVDataAdditions.h"
#include "FVDataDownloadManager.h"
#include "FVDeviceAdditions.h"
#include "FVEditBookSourceController.h"
#include "FVCatalogController.h"
#include "FVInfoTableViewCell.h"
#include "FVLibrary.h"
#include "FVNetwork.h"
#include "FVTableViewController.h"
#include "FVURLAdditions.h"
#include "FVWebBrowserController.h"
#include "FVWebPageCatalog.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dates.h"
#include "platform/core/Errors.h"
#include "platform/core/Locale.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"

namespace FVNetServiceAdditions {

// Negative, zero or positive, like strcmp. Names that differ only in case give zero, and the
// stable sort in didUpdateServices then leaves them in the order they had.
int localizedCaseInsensitiveCompareByName(const net::NetService& a, const net::NetService& b) {
    return core::Locale::compareCaseInsensitive(a.name(), b.name());
}

}  // namespace FVNetServiceAdditions

namespace {

const gfx::Color kPlaceholderGrey = gfx::Color::white(0.67);
// Icons are shown small; a larger picture is decoded straight at this size.
constexpr int kIconSide = 128;

// A function-local static is built on first use, so it is ready whenever it is asked for. While it
// holds no function, currentTime() reads the real clock.
FVSharedTableManager::Clock& testingClock() {
    static FVSharedTableManager::Clock c;
    return c;
}

double currentTime() { return testingClock() ? testingClock()() : core::timeIntervalSinceReferenceDate(); }

// The id, not the pointer, identifies a source: reloadSources replaces the whole list, and a
// finished download must still find its source in the new one.
core::Tag tagFor(const FVBookSource& source) { return core::Tag(static_cast<long long>(source.objectId())); }

// Two missing values count as equal, which lets two unresolved sightings match; a missing and a
// present value do not.
bool sameValue(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// Two sightings of one computer: the same name, domain and (once resolved) host, addresses
// and record. Unresolved sightings under two types are one computer.
bool sameService(const net::NetService& a, const net::NetService& b) {
    // A resolved sighting has a host name and an unresolved one may have none yet, so the two can
    // count as different even with the same name and domain.
    return a.name() == b.name() && a.domain() == b.domain() && sameValue(a.hostName(), b.hostName()) &&
           a.addresses() == b.addresses() && sameValue(a.TXTRecordData(), b.TXTRecordData());
}

}  // namespace

// Passing an empty function brings the real clock back.
void FVSharedTableManager::setClockForTesting(Clock c) { testingClock() = std::move(c); }

// The icon manager is made in the initialiser list because reloadSources uses it at once. The
// first load passes false, so it leaves the table and the delegate alone.
FVSharedTableManager::FVSharedTableManager(FVTableViewController* controller)
    : FVTableManager(controller), iconMgr_(std::make_unique<FVDataDownloadManager>()) {
    iconMgr_->setQueuePolicy(FVDataDownloadManager::FirstInFirstOut);
    defaultIcon_ = gfx::Image::named("star-icon");
    reloadSources(false);
    searchForServices();
    auto& center = core::NotificationCenter::defaultCenter();
    // A created or edited source may change a name, an address or the order, so both lead to a
    // full reload. A deletion has its own handler below, which can animate the single row away.
    for (const char* name : {FVLibrary::CreatedUserSourceNotification, FVLibrary::EditedUserSourceNotification})
        observers_.push_back(center.addObserver(name, nullptr, [this](const core::Notification&) { bookSourcesDidChange(); }));
    observers_.push_back(center.addObserver(FVLibrary::DeletedUserSourceNotification, nullptr,
                                            [this](const core::Notification& n) { libraryDidDeleteBookSource(n); }));
    // Listens without naming a sender, so reports from other download managers arrive too; the
    // handler compares the payload with iconMgr_ to drop those.
    observers_.push_back(center.addObserver(FVDataDownloadManager::StatusChangeNotification, nullptr,
                                            [this](const core::Notification& n) { iconDownloadStatusDidChange(n); }));
}

FVSharedTableManager::~FVSharedTableManager() {
    *alive_ = false;
    // The observers hold a plain this, so they go before the downloads are cancelled: a status
    // report sent during the cancelling then finds no handler here.
    observers_.clear();
    stopCurrentResolve();
    if (searchingTimer_) searchingTimer_->invalidate();
    searchingTimer_.reset();
    iconMgr_->cancelAllDownloads();
    // Each delegate is cleared before its browser stops, so that stopping cannot call back into an
    // object being destroyed.
    for (auto& browser : netServiceBrowsers_) {
        browser->setDelegate(nullptr);
        browser->stop();
    }
    // A service is shared and may outlive this object, so none may keep a pointer to it.
    for (auto& service : services_) service->setDelegate(nullptr);
}

// --- flags --------------------------------------------------------------------------------

bool FVSharedTableManager::editing() const {
    // The table holds the only editing flag. Without a loaded table the answer is false, and rows
    // then map to sources without an offset.
    ui::TableView* table = loadedTableView();
    return table && table->isEditing();
}

void FVSharedTableManager::setEditing(bool on) {
    ui::TableView* table = loadedTableView();
    // Switching off is allowed whenever editing is on; switching on also needs editable(). Asking
    // for the state already in force does nothing, which avoids inserting the "Add" row twice.
    if (!table || on == table->isEditing() || (on && !editable())) return;
    table->setEditing(on, true);
    // The flag was changed first because the row count depends on it. With three sources,
    // switching on takes the count from 3 to 4, which matches the one inserted row. With no
    // sources the count is 1 both ways, so row 0 is only redrawn as "Add Book Source" or "No Book
    // Sources".
    if (!sources_.empty()) {
        if (on)
            table->insertRowsAtIndexPaths({ui::IndexPath::forRow(0, 0)}, ui::TableViewRowAnimation::Fade);
        else
            table->deleteRowsAtIndexPaths({ui::IndexPath::forRow(0, 0)}, ui::TableViewRowAnimation::Fade);
    } else {
        table->reloadRowsAtIndexPaths({ui::IndexPath::forRow(0, 0)}, ui::TableViewRowAnimation::None);
    }
    tellDelegateStatusDidChange();
}

// The repeating timer lives only while there is a delegate. The old one is stopped first, so
// setting a delegate again never leaves two running.
void FVSharedTableManager::setDelegate(FVTableManagerDelegate* delegate) {
    FVTableManager::setDelegate(delegate);
    if (searchingTimer_) searchingTimer_->invalidate();
    searchingTimer_.reset();
    if (!delegate) return;
    std::weak_ptr<bool> alive = alive_;
    searchingTimer_ = core::Timer::scheduled(SearchingInterval, true, [this, alive](core::Timer&) {
        // Two checks in one: the lock fails once the flag itself is gone, and the flag is false
        // from the moment destruction begins.
        if (auto a = alive.lock(); a && *a) searchingTimerCallback();
    });
}

void FVSharedTableManager::searchingTimerCallback() {
    ui::TableView* table = loadedTableView();
    // The tick redraws the placeholder so that its text follows the network state. Once a computer
    // is listed, row 0 is a real row and needs no refresh; during editing the table is left
    // undisturbed.
    if (!services_.empty() || !table || table->isEditing()) return;
    table->reloadRowsAtIndexPaths({ui::IndexPath::forRow(0, 1)}, ui::TableViewRowAnimation::None);
}

// --- rows and cells -----------------------------------------------------------------------

bool FVSharedTableManager::usePlaceholderCellInSection(std::size_t section) const {
    // In the first section the placeholder cell has two uses: the "Add" row while editing, and the
    // "No Book Sources" row when the list is empty.
    if (section == 0) return editing() || sources_.empty();
    if (section == 1) return services_.empty();
    return false;
}

std::shared_ptr<FVBookSource> FVSharedTableManager::sourceAtRow(std::size_t row) const {
    // While editing, row 2 is sources_[1] and row 0, the "Add" row, has no source. The test for
    // row < offset must come first, because the subtraction is unsigned and would wrap round.
    const std::size_t offset = editing() ? 1 : 0;
    if (row < offset || row - offset >= sources_.size()) return nullptr;
    return sources_[row - offset];
}

std::size_t FVSharedTableManager::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    // Three sources give 3 rows, or 4 while editing. No sources give 1 row in either state, since
    // the "Add" row and the empty notice share that place.
    if (section == 0) return std::max<std::size_t>(1, sources_.size() + (editing() ? 1 : 0));
    return std::max<std::size_t>(1, services_.size());
}

std::optional<std::string> FVSharedTableManager::tableViewTitleForHeaderInSection(ui::TableView&,
                                                                                  std::size_t section) {
    return core::L(section == 0 ? "Book Sources" : "Computers Sharing Books");
}

// Both sections reuse cells under one identifier, so every branch sets the text, colour, selection
// style and activity. A setting left out would carry over from the cell's last use.
void FVSharedTableManager::stylePlaceholderCell(ui::TableViewCell& cell, std::size_t section) const {
    const bool pad = FVDeviceAdditions::isiPad();
    cell.textLabel()->setBold(true);
    cell.textLabel()->setFontSize(pad ? 24 : 16);
    if (cell.detailTextLabel()) cell.detailTextLabel()->setFontSize(pad ? 21 : 14);
    auto* activityCell = dynamic_cast<FVActivityIndicatorTableViewCell*>(&cell);
    if (section == 0 && editing()) {
        cell.textLabel()->setText(core::L("Add Book Source"));
        cell.textLabel()->setTextColor(gfx::Color::black());
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        if (activityCell) activityCell->setActivity(false);
    } else if (section == 0) {
        cell.textLabel()->setText(core::L("No Book Sources"));
        cell.textLabel()->setTextColor(kPlaceholderGrey);
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        if (activityCell) activityCell->setActivity(false);
    } else {
        cell.textLabel()->setText(core::L(FVNetwork::defaultNetwork().reachable() ? "Searching..."
                                                                                  : "Network Unreachable"));
        cell.textLabel()->setTextColor(kPlaceholderGrey);
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        if (activityCell) activityCell->setActivity(true);
    }
}

std::shared_ptr<ui::TableViewCell> FVSharedTableManager::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                       const ui::IndexPath& ip) {
    // Tested before the sections are told apart, so the code below deals with real sources and
    // computers. While editing, the sources begin at row 1 and pass this test.
    if (ip.row == 0 && usePlaceholderCellInSection(ip.section)) {
        auto cell = table.dequeueReusableCellWithIdentifier(PlaceholderCellIdentifier);
        if (!cell)
            cell = std::make_shared<FVActivityIndicatorTableViewCell>(ui::TableViewCellStyle::Default,
                                                                      PlaceholderCellIdentifier);
        stylePlaceholderCell(*cell, ip.section);
        return cell;
    }
    if (ip.section == 0) {
        auto cell = std::dynamic_pointer_cast<FVInfoTableViewCell>(table.dequeueReusableCellWithIdentifier(SourceCellIdentifier));
        if (!cell) cell = std::make_shared<FVInfoTableViewCell>(SourceCellIdentifier, true);
        auto source = sourceAtRow(ip.row);
        if (!source) return cell;
        cell->textLabel()->setText(source->name());
        // Decoded here, so only for rows shown; a stored icon that is no picture gives the star.
        gfx::Image icon;
        if (!source->icon().empty())
            if (auto bytes = FVDataAdditions::dataWithBase64EncodedString(source->icon())) {
                bool scaled = false;
                // Counts attempts to decode, including those that turn out not to be a picture.
                ++iconDecodes_;
                icon = gfx::Image::fromData(*bytes, kIconSide, &scaled);
            }
        // One fallback covers three cases: no stored icon, text that is not base64, and bytes that
        // are not a picture.
        cell->setImage(icon.isNull() ? defaultIcon_ : icon);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setEditingAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<FVActivityIndicatorTableViewCell>(
        table.dequeueReusableCellWithIdentifier(BonjourCellIdentifier));
    if (!cell)
        cell = std::make_shared<FVActivityIndicatorTableViewCell>(ui::TableViewCellStyle::Default, BonjourCellIdentifier);
    if (ip.row < services_.size()) {
        const auto& service = services_[ip.row];
        cell->textLabel()->setText(service->name());
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        // The activity sign marks the computer being resolved. That is why the methods that start
        // or finish a resolve also reload the table.
        cell->setActivity(service == currentResolve_);
    }
    return cell;
}

// --- selection ----------------------------------------------------------------------------

std::optional<ui::IndexPath> FVSharedTableManager::tableViewWillSelectRowAtIndexPath(ui::TableView&,
                                                                                    const ui::IndexPath& ip) {
    // The "Add" row is the one placeholder that can be tapped; returning nullopt refuses the
    // selection for the empty and searching notices.
    if (ip.row == 0 && usePlaceholderCellInSection(ip.section)) {
        if (ip.section == 0 && editing()) return ip;
        return std::nullopt;
    }
    return ip;
}

void FVSharedTableManager::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section == 1) {
        if (ip.row >= services_.size()) return;
        // One resolve runs at a time. Tapping a second computer drops the first, so a late answer
        // cannot open a catalog the user has turned away from.
        stopCurrentResolve();
        currentResolve_ = services_[ip.row];
        // Set before the resolve starts, so that an early answer has somewhere to go.
        currentResolve_->setDelegate(this);
        currentResolve_->resolveWithTimeout(0.0);
        table.reloadData();
        return;
    }
    // While editing, a tap opens the form instead of the source: row 0 passes null, which makes
    // the form for a new source.
    if (editing()) {
        editBookSource(ip.row == 0 ? nullptr : sourceAtRow(ip.row));
        return;
    }
    auto source = sourceAtRow(ip.row);
    auto* nav = tableViewController() ? tableViewController()->navigationController() : nullptr;
    if (!source || !nav) return;
    auto url = FVURLAdditions::URLWithStringEscapingSpaces(source->location());
    std::shared_ptr<ui::ViewController> screen;
    if (url && source->type() == FVBookSource::TypeCatalog)
        screen = std::make_shared<FVCatalogController>(FVCatalog::catalogWithURL(url));
    else if (url && source->type() == FVBookSource::TypeWebPage)
        screen = std::make_shared<FVWebBrowserController>(*url);
    // Reached when the address makes no URL or the type is neither of the two known ones. Nothing
    // is opened, so the row must not stay highlighted.
    if (!screen) {
        table.deselectRowAtIndexPath(ip, false);
        return;
    }
    screen->setTitle(source->name());
    nav->pushViewController(screen, true);
}

// Null opens an empty form for a new source. The result is not read back here: saving changes the
// library, and its notification reloads the list.
void FVSharedTableManager::editBookSource(const std::shared_ptr<FVBookSource>& source) {
    auto* nav = tableViewController() ? tableViewController()->navigationController() : nullptr;
    if (!nav) return;
    auto editor = std::make_shared<FVEditBookSourceController>(source);
    std::weak_ptr<bool> alive = alive_;
    editor->setDismissTarget([this, alive](FVEditBookSourceController&) {
        // The form belongs to the navigation stack and can outlive this manager, which is replaced
        // when the mode changes, so the action checks the flag before using this.
        if (auto a = alive.lock(); a && *a) dismissEditController();
    });
    nav->pushViewController(editor, true);
}

void FVSharedTableManager::dismissEditController() {
    if (auto* nav = tableViewController() ? tableViewController()->navigationController() : nullptr)
        nav->popViewControllerAnimated(true);
}

// --- editing ------------------------------------------------------------------------------

bool FVSharedTableManager::tableViewCanEditRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    return table.isEditing() && ip.section == 0;
}

ui::TableViewCellEditingStyle FVSharedTableManager::tableViewEditingStyleForRowAtIndexPath(ui::TableView&,
                                                                                         const ui::IndexPath& ip) {
    if (ip.section != 0) return ui::TableViewCellEditingStyle::None;
    // The style chosen here decides what tableViewCommitEditingStyle receives: Insert for the
    // "Add" row and Delete for the sources.
    if (ip.row == 0 && editing()) return ui::TableViewCellEditingStyle::Insert;
    return ui::TableViewCellEditingStyle::Delete;
}

void FVSharedTableManager::showError(const std::string& reason) {
    ui::AlertView::make(core::L("Error!"), reason, nullptr, core::L("OK"))->show();
}

void FVSharedTableManager::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                       const ui::IndexPath& ip) {
    if (style == ui::TableViewCellEditingStyle::Insert) {
        // The insert button on the "Add" row takes the same path as a tap on it, so both open the
        // form for a new source.
        tableViewDidSelectRowAtIndexPath(table, ip);
        return;
    }
    auto source = sourceAtRow(ip.row);
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (style != ui::TableViewCellEditingStyle::Delete || !source || !library) return;
    // The row goes when the library announces the deletion; a refused one keeps it.
    try {
        // sources_ is not touched here. The library's notification reaches
        // libraryDidDeleteBookSource, which removes the entry and its row together.
        library->deleteUserSource(source);
    } catch (const core::Exception& e) {
        showError(e.reason());
    }
}

bool FVSharedTableManager::tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // Moving needs at least two sources. The "Add" row has no source, so it cannot be dragged.
    return ip.section == 0 && sources_.size() >= 2 && sourceAtRow(ip.row) != nullptr;
}

ui::IndexPath FVSharedTableManager::tableViewTargetIndexPathForMoveFromRowAtIndexPath(ui::TableView& table,
                                                                                     const ui::IndexPath&,
                                                                                     const ui::IndexPath& proposed) {
    // Keeps a dragged row among the sources. With three sources while editing there are 4 rows: a
    // drop in the other section lands on row 3, and a drop on row 0 is pushed to row 1, below the
    // "Add" row.
    const std::size_t first = editing() ? 1 : 0;
    if (proposed.section != 0)
        return ui::IndexPath::forRow(tableViewNumberOfRowsInSection(table, 0) - 1, 0);
    if (proposed.row < first) return ui::IndexPath::forRow(first, 0);
    return proposed;
}

void FVSharedTableManager::tableViewMoveRowAtIndexPath(ui::TableView& table, const ui::IndexPath& from,
                                                       const ui::IndexPath& to) {
    const std::size_t first = editing() ? 1 : 0;
    if (from.row < first || to.row < first) return;
    // Turns table rows into list positions. While editing, moving row 1 to row 3 gives a = 0 and b
    // = 2, so A, B, C becomes B, C after the erase and B, C, A after the insert. The target counts
    // positions after the removal, so b is still a valid place to insert.
    const std::size_t a = from.row - first, b = to.row - first;
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (a >= sources_.size() || b >= sources_.size() || !library) return;
    try {
        // The library goes first: if it throws, the local list has not been changed yet. On
        // success no reload is needed, since the table has already moved the row.
        library->moveUserSource(*sources_[a], static_cast<int>(a), static_cast<int>(b));
        auto moved = sources_[a];
        sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(a));
        sources_.insert(sources_.begin() + static_cast<std::ptrdiff_t>(b), moved);
    } catch (const core::Exception& e) {
        showError(e.reason());
        // The list shows the order the library kept.
        sources_ = library->userSources();
        table.reloadData();
    }
}

// --- the library's sources ----------------------------------------------------------------

void FVSharedTableManager::bookSourcesDidChange() { reloadSources(true); }

void FVSharedTableManager::libraryDidDeleteBookSource(const core::Notification& n) {
    // The pointer form of any_cast gives null for a payload of another type instead of throwing,
    // so an unexpected notification is ignored.
    const auto* deleted = std::any_cast<std::shared_ptr<FVBookSource>>(&n.payload);
    if (!deleted || !*deleted) return;
    // Compared by id, since the announced object need not be the same instance as the one in the
    // list.
    auto it = std::find_if(sources_.begin(), sources_.end(),
                           [&](const auto& s) { return s->objectId() == (*deleted)->objectId(); });
    if (it == sources_.end()) return;
    const std::size_t position = static_cast<std::size_t>(it - sources_.begin());
    ui::TableView* table = loadedTableView();
    const bool wasEditing = editing();
    sources_.erase(it);
    if (!table) return;
    // One batch, so the counts agree: section 0 never has fewer than one row.
    table->beginUpdates();
    // Position 1 is row 2 while editing and row 1 otherwise. When the last source goes outside
    // editing, one row is deleted and the notice inserted, so the count stays 1. While editing it
    // drops from 2 to 1, leaving the "Add" row.
    table->deleteRowsAtIndexPaths({ui::IndexPath::forRow(position + (wasEditing ? 1 : 0), 0)},
                                  ui::TableViewRowAnimation::Right);
    if (sources_.empty() && !wasEditing)
        table->insertRowsAtIndexPaths({ui::IndexPath::forRow(0, 0)}, ui::TableViewRowAnimation::Fade);
    table->endUpdates();
    // With nothing left to edit, editing ends. setEditing tells the delegate itself, so the other
    // branch does so only when it is not called.
    if (sources_.empty() && wasEditing)
        setEditing(false);
    else
        tellDelegateStatusDidChange();
}

void FVSharedTableManager::reloadSources(bool notify) {
    FVLibrary* library = FVLibrary::sharedLibrary();
    sources_ = library ? library->userSources() : std::vector<std::shared_ptr<FVBookSource>>{};
    // New downloads reuse the same tags, so the old ones are cleared away before any are started.
    iconMgr_->cancelAllDownloads();
    // Read once, so all sources are measured against the same moment.
    const double t = currentTime();
    // Only icons whose age has reached the interval are fetched. The first download is the
    // source's own address, not a picture: its content tells iconDownloadStatusDidChange where the
    // icon is. An address that makes no URL is passed over.
    for (const auto& source : sources_)
        if (t - source->iconTime() >= IconRefreshInterval)
            if (auto url = FVURLAdditions::URLWithStringEscapingSpaces(source->location()))
                iconMgr_->startDownloadDataAtURL(url, tagFor(*source));
    ui::TableView* table = loadedTableView();
    if (!notify || !table) return;
    // Uses the table's own switch and not setEditing() above, because the full reload below makes
    // single row changes needless.
    if (table->isEditing() && !editable()) table->setEditing(false, true);
    tellDelegateStatusDidChange();
    table->reloadData();
}

// A refused write goes to the log and not to an alert, unlike a refused deletion or move, as icon
// fetching runs in the background.
void FVSharedTableManager::storeIcon(const std::shared_ptr<FVBookSource>& source,
                                     const std::optional<std::string>& icon) {
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (!library) return;
    // An icon that cannot be stored is fetched again at the next refresh; the list goes on.
    try {
        library->updateUserSource(source, icon);
    } catch (const core::Exception& e) {
        core::log("Cannot store the icon of a book source: " + e.reason());
    }
}

// Handles both steps of an icon fetch. First the source's page or feed arrives and is searched for
// an icon address; then the icon itself is requested under the same tag and, when it arrives,
// stored. Which step it is follows from the requested URL.
void FVSharedTableManager::iconDownloadStatusDidChange(const core::Notification& n) {
    const auto* owner = std::any_cast<const FVDataDownloadManager*>(&n.payload);
    // The payload names the manager that reports. Tags are plain ids, so another manager's
    // download could carry the same one.
    if (!owner || *owner != iconMgr_.get()) return;
    const auto tag = n.object.tag();
    if (!tag) return;
    const int status = iconMgr_->downloadStatusForDataWithTag(*tag);
    // Only a finished or failed download is handled; reports of progress are ignored.
    if (status != FVDataDownloadManager::StatusDone && status != FVDataDownloadManager::StatusFailed) return;
    const auto id = tag->integer();
    auto it = std::find_if(sources_.begin(), sources_.end(),
                           [&](const auto& s) { return id && static_cast<std::int64_t>(s->objectId()) == *id; });
    // The source was removed while its download ran, so the result is dropped.
    if (it == sources_.end()) {
        iconMgr_->clearDataWithTag(*tag);
        return;
    }
    // A copy of the pointer, not the iterator: storing an icon goes through the library, and a
    // reload of sources_ would leave the iterator invalid.
    auto source = *it;
    // The URL and data are taken before the tag is cleared. Clearing it frees the tag for the
    // second download.
    const auto requested = iconMgr_->URLForDataWithTag(*tag);
    const auto data = iconMgr_->dataWithTag(*tag);
    iconMgr_->clearDataWithTag(*tag);
    const auto own = FVURLAdditions::URLWithStringEscapingSpaces(source->location());
    // A request for the source's own address marks the first step; any other URL is taken as the
    // icon.
    if (requested && own && requested->absoluteString() == own->absoluteString()) {
        // The source itself came back: find where its icon is.
        std::optional<net::URL> iconURL;
        if (status == FVDataDownloadManager::StatusDone && data) {
            const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
            if (source->type() != FVBookSource::TypeCatalog) {
                iconURL = FVWebPageCatalog::iconLinkInData(bytes, requested);
            } else {
                // A feed that cannot be parsed counts as one that names no icon, so the favicon is
                // tried next.
                try {
                    if (auto feed = FVCatalog::catalogWithData(bytes, requested)) iconURL = feed->iconURL();
                } catch (const std::exception&) {
                    iconURL.reset();
                }
            }
        }
        // The icon is embedded in the address, so no second download is needed. In
        // "data:image/png;base64,AAAA" the marker is found at 14, and skipping its 8 characters
        // leaves "AAAA", the form in which icons are stored. Without the marker, no icon is passed
        // on.
        if (iconURL && iconURL->scheme() == "data") {
            const std::string& text = iconURL->absoluteString();
            const auto marker = text.find(";base64,");
            storeIcon(source, marker == std::string::npos ? std::nullopt
                                                          : std::optional<std::string>(text.substr(marker + 8)));
            return;
        }
        if (!iconURL) {
            // The site's own favicon, on the same host and port as the source.
            std::string host = own->host();
            if (host.find(':') != std::string::npos) host = "[" + host + "]";
            std::string address = own->scheme() + "://" + host;
            if (own->port() > 0) address += ":" + std::to_string(own->port());
            iconURL = net::URL::withString(address + "/favicon.ico");
        }
        // Keeps the tag, so the second result finds the same source. If the download cannot start,
        // the present icon is stored again, as after a failed icon download.
        if (!iconMgr_->startDownloadDataAtURL(iconURL, *tag)) storeIcon(source, source->icon());
        return;
    }
    // The icon itself came back. A failure keeps the icon there was and only stamps the time,
    // so an hour offline does not wipe a good icon.
    if (status == FVDataDownloadManager::StatusDone && data && !data->empty())
        storeIcon(source, FVDataAdditions::base64Encoding(*data));
    else
        storeIcon(source, source->icon());
}

// --- computers on the local network -------------------------------------------------------

void FVSharedTableManager::searchForServices() {
    auto& defaults = FolivoDefaults::sharedDefaults();
    const std::string domain = defaults.bonjourDomain().value_or("");
    // One browser runs per type, and both report to this object. A computer that offers both types
    // is therefore found twice, which the duplicate test in netServiceBrowserDidFindService takes
    // care of.
    for (const std::string& type : {defaults.bonjourServiceType().value_or(""), std::string(OPDSServiceType)}) {
        auto browser = std::make_unique<net::NetServiceBrowser>();
        browser->setDelegate(this);
        // A configured type that is no service type is passed over; the OPDS type still runs.
        if (!browser->searchForServicesOfType(type, domain)) continue;
        // The list owns the browsers, and the destructor stops them through it. One that did not
        // start is not added and is destroyed at the end of its turn.
        netServiceBrowsers_.push_back(std::move(browser));
    }
}

void FVSharedTableManager::netServiceBrowserDidFindService(net::NetServiceBrowser&,
                                                          const std::shared_ptr<net::NetService>& service,
                                                          bool moreComing) {
    const bool duplicate = std::any_of(services_.begin(), services_.end(),
                                       [&](const auto& s) { return s == service || sameService(*s, *service); });
    if (!duplicate) services_.push_back(service);
    // Services arrive in batches, so sorting and reloading wait for the last of a batch.
    if (!moreComing) didUpdateServices();
}

void FVSharedTableManager::netServiceBrowserDidRemoveService(net::NetServiceBrowser&,
                                                            const std::shared_ptr<net::NetService>& service,
                                                            bool moreComing) {
    auto matches = [&](const std::shared_ptr<net::NetService>& s) {
        // Here the type counts, unlike in sameService, while host and addresses do not: the entry
        // in the list may have been resolved since it was found.
        return s == service ||
               (s->name() == service->name() && s->type() == service->type() && s->domain() == service->domain());
    };
    // A computer that has gone must not open a catalog later, so its resolve is stopped before the
    // entry is erased.
    if (currentResolve_ && matches(currentResolve_)) stopCurrentResolve();
    services_.erase(std::remove_if(services_.begin(), services_.end(), matches), services_.end());
    if (!moreComing) didUpdateServices();
}

void FVSharedTableManager::didUpdateServices() {
    // Sorting can move any row, so the whole table is reloaded afterwards.
    std::stable_sort(services_.begin(), services_.end(), [](const auto& a, const auto& b) {
        return FVNetServiceAdditions::localizedCaseInsensitiveCompareByName(*a, *b) < 0;
    });
    if (ui::TableView* table = loadedTableView()) table->reloadData();
}

void FVSharedTableManager::stopCurrentResolve() {
    if (!currentResolve_) return;
    // The member is emptied before stop() is called, so a callback made from there sees no resolve
    // in progress. The local pointer keeps the service alive until both calls are done.
    auto service = std::move(currentResolve_);
    currentResolve_.reset();
    service->stop();
    service->setDelegate(nullptr);
}

void FVSharedTableManager::netServiceDidResolveAddress(net::NetService& service) {
    // The service passed in may be held by currentResolve_ alone, for example after its entry left
    // the list. This copy keeps the reference valid until the method ends.
    auto keep = currentResolve_;
    stopCurrentResolve();
    const bool opened = didResolveService(service);
    ui::TableView* table = loadedTableView();
    if (!table) return;
    // No screen was pushed, so the highlighted row is released; the reload below then clears the
    // activity sign.
    if (!opened)
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, false);
    table->reloadData();
}

void FVSharedTableManager::netServiceDidNotResolve(net::NetService&, const core::Error&) {
    // Holds the service until the callback returns, as stopCurrentResolve() lets go of the member.
    auto keep = currentResolve_;
    stopCurrentResolve();
    if (ui::TableView* table = loadedTableView()) table->reloadData();
}

std::optional<std::string> FVSharedTableManager::stringFromTXTDict(const std::map<std::string, std::string>& dict,
                                                                   const std::string& which) {
    auto it = dict.find(which);
    if (it == dict.end()) return std::nullopt;
    // A record may carry any bytes. Text that is not valid UTF-8, or that contains a zero byte, is
    // treated as missing.
    if (!g_utf8_validate(it->second.data(), static_cast<gssize>(it->second.size()), nullptr)) return std::nullopt;
    return it->second;
}

std::optional<net::URL> FVSharedTableManager::catalogURLForService(const net::NetService& service) {
    const auto& record = service.TXTRecordData();
    if (!record || !service.hostName()) return std::nullopt;
    const auto dict = net::NetService::dictionaryFromTXTRecordData(*record);
    const auto user = stringFromTXTDict(dict, "u");
    const auto password = stringFromTXTDict(dict, "p");
    // Asks whether the keys are there, not whether their text is usable. A password without a user
    // still yields ":password@", and a value that is not valid UTF-8 counts as present but empty.
    const bool hasUser = dict.count("u") > 0, hasPassword = dict.count("p") > 0;
    const int port = service.port();
    // Port 80 is the default for http and is left out, as is a port that is not set.
    const std::string portText = port <= 0 || port == 80 ? std::string() : ":" + std::to_string(port);
    // A missing path becomes "/", and "books" becomes "/books", so the path cannot run into the
    // host or port.
    std::string path = stringFromTXTDict(dict, "path").value_or("");
    if (path.empty())
        path = "/";
    else if (path[0] != '/')
        path = "/" + path;
    // User and password are URL userinfo: an "@", ":" or "/" in them must not move the host.
    std::string address = "http://";
    address += FVURLAdditions::stringByAddingPercentEscapes(user.value_or(""));
    if (hasPassword) address += ":";
    address += FVURLAdditions::stringByAddingPercentEscapes(password.value_or(""));
    if (hasUser || hasPassword) address += "@";
    address += *service.hostName() + portText + path;
    return FVURLAdditions::URLWithStringEscapingSpaces(address);
}

// Returns whether a catalog screen was pushed; on false the caller releases the selected row.
bool FVSharedTableManager::didResolveService(net::NetService& service) {
    if (!service.TXTRecordData()) return false;
    auto url = catalogURLForService(service);
    auto* nav = tableViewController() ? tableViewController()->navigationController() : nullptr;
    if (!url || !nav) return false;
    auto screen = std::make_shared<FVCatalogController>(FVCatalog::catalogWithURL(url));
    screen->setTitle(service.name());
    screen->setEmptyPlaceholder(core::L("No Shared Books"));
    nav->pushViewController(screen, true);
    return true;
}
