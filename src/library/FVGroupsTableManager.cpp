/*
 * Feeds a table with two sections, collections and subjects, from one flat list of groups held by
 * the table helper. The list runs in a fixed order: the latest-access collection, Loans if there
 * are any, the user's collections, then the subjects; builtins_ marks where the user's own begin.
 * Library notifications rebuild the list, except that a deleted collection has its single row
 * removed. In edit mode an "Add Collection" row sits at the top of section 0, which shifts the
 * other rows there by one, so row arithmetic has to allow for it. Taps open book lists normally
 * and editors while editing.
 */
#include "FVGroupsTableManager.h"

#include "FVAlbum.h"
#include "FVAlbumController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCriteriaAlbum.h"
#include "FVEditAlbumController.h"
#include "FVEditBookPropertyController.h"
#include "FVLibrary.h"
#include "FVTableViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/ui/AlertView.h"

namespace {

// Dereferences without a check, so it may be used only once the shared library exists;
// reloadGroups tests for it first.
FVLibrary& library() { return *FVLibrary::sharedLibrary(); }

// Null means either no key at all or a key that holds a subject, so one test covers both cases.
const std::shared_ptr<FVAlbum>* albumOf(const std::optional<FVBookTableHelper::GroupKey>& key) {
    return key ? std::get_if<std::shared_ptr<FVAlbum>>(&*key) : nullptr;
}

const std::string* subjectOf(const std::optional<FVBookTableHelper::GroupKey>& key) {
    return key ? std::get_if<std::string>(&*key) : nullptr;
}

}  // namespace

FVGroupsTableManager::FVGroupsTableManager(FVTableViewController* controller)
    : FVTableManager(controller), tableHelper_(std::make_unique<FVBookTableHelper>(controller)) {
    // Only the list is built here; passing false leaves the table alone.
    reloadGroups(false);
    // While a pass over the shared folder brings in books one after another, the counts are
    // read again a few times a second, not once a book.
    reloadLater_ = std::make_unique<core::FrameCoalescer>([this] { reloadGroups(true); },
                                                         FVCatalogEntryDownloadManager::PassRefreshMicroseconds);
    auto& center = core::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(FVLibrary::ImportedBookNotification, nullptr, [this](const core::Notification&) {
        reloadLater_->requestOrRunNow(FVCatalogEntryDownloadManager::sharedManager().sharedFolderImportRunning());
    }));
    for (const char* name : {FVLibrary::DeletedBookNotification, FVLibrary::EditedBookNotification,
                             FVLibrary::CreatedUserAlbumNotification, FVLibrary::EditedUserAlbumNotification})
        observers_.push_back(
            center.addObserver(name, nullptr, [this](const core::Notification&) { reloadGroups(true); }));
    // Deletion has a handler of its own so that the one row can fade out instead of the whole
    // table being reloaded.
    observers_.push_back(center.addObserver(FVLibrary::DeletedUserAlbumNotification, nullptr,
                                            [this](const core::Notification& n) { libraryDidDeleteAlbum(n); }));
}

// Closures given to pushed editors, and the reload queued after a failed move, hold a weak
// reference to alive_ and test it before they use this object.
FVGroupsTableManager::~FVGroupsTableManager() {
    *alive_ = false;
    observers_.clear();
}

// --- groups -------------------------------------------------------------------------------------

std::string FVGroupsTableManager::sectionTitleForItem(const FVBookTableHelper::Item& item) const {
    const auto* key = std::get_if<FVBookTableHelper::GroupKey>(&item);
    if (key && std::holds_alternative<std::string>(*key)) return core::L("Subjects");
    return core::L("Collections");
}

// Subjects are appended after the collections, so the kind of the last group tells whether there
// are any.
bool FVGroupsTableManager::hasSubjects() const {
    const auto groups = tableHelper_->groups();
    return groups && !groups->empty() && std::holds_alternative<std::string>(groups->back());
}

// Counts collections past the built-in ones and skips subjects. With the latest-access group,
// Loans, three user collections and two subjects, builtins_ is 2 and the result is 3.
std::size_t FVGroupsTableManager::userAlbumCount() const {
    const auto groups = tableHelper_->groups();
    if (!groups) return 0;
    std::size_t count = 0;
    for (std::size_t i = builtins_; i < groups->size(); ++i)
        if (std::holds_alternative<std::shared_ptr<FVAlbum>>((*groups)[i])) ++count;
    return count;
}

// Builds groups and groupBooks side by side: entry i of one belongs to entry i of the other, so
// each push to the first needs a matching push to the second.
void FVGroupsTableManager::reloadGroups(bool updateTable) {
    if (!FVLibrary::sharedLibrary()) return;
    auto& lib = library();
    auto groups = std::make_shared<FVBookTableHelper::Groups>();
    auto groupBooks = std::make_shared<FVBookTableHelper::GroupBooks>();

    auto latest = lib.latestAccessAlbum();
    groups->emplace_back(latest);
    // A missing result counts as an empty list, so this collection keeps its row even without
    // books.
    groupBooks->push_back(lib.booksInAlbum(*latest).value_or(FVLibrary::Books{}));

    // The library names a criteria collection after its value; this one reads "Loans".
    auto loans =
        lib.createTransientAlbumWithBookValue(LoansCondition, FVLibrary::PropertyExpiration, FVLibrary::SortExpiration);
    auto loanBooks = lib.booksInAlbum(*loans).value_or(FVLibrary::Books{});
    // Set afresh on each reload, because the Loans group comes and goes with its books. The value
    // is 1 without loans and 2 with them, and the row tests depend on it matching the list.
    builtins_ = 1;
    if (!loanBooks.empty()) {
        loans->setName(core::L("Loans"));
        groups->emplace_back(std::shared_ptr<FVAlbum>(loans));
        groupBooks->push_back(std::move(loanBooks));
        builtins_ = 2;
    }

    std::vector<std::shared_ptr<FVAlbum>> albums;
    FVBookTableHelper::GroupBooks albumBooks;
    lib.getUserAlbums(albums, albumBooks);
    // Should the library give fewer book lists than collections, the rest become empty lists and
    // the loop below stays within range.
    albumBooks.resize(albums.size());
    for (std::size_t i = 0; i < albums.size(); ++i) {
        groups->emplace_back(albums[i]);
        groupBooks->push_back(std::move(albumBooks[i]));
    }

    std::vector<core::Value> subjects;
    FVBookTableHelper::GroupBooks subjectBooks;
    lib.getBookValues(subjects, subjectBooks, FVLibrary::PropertySubject);
    subjectBooks.resize(subjects.size());
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        // Skips the book list along with the value. Pushing only one of them would shift the books
        // of the subjects that follow.
        if (!subjects[i].isString()) continue;
        groups->emplace_back(subjects[i].string());
        groupBooks->push_back(std::move(subjectBooks[i]));
    }

    tableHelper_->setGroups(std::move(groups), std::move(groupBooks));
    tableHelper_->setSectionTitleExtractionTarget(
        [this](const FVBookTableHelper::Item& item) { return sectionTitleForItem(item); });
    updateFirstItemIndexPath();

    ui::TableView* table = loadedTableView();
    if (!updateTable || !table) return;
    // Leaves edit mode once nothing is editable. The second argument suppresses the single-row
    // deletion, since reloadData below rebuilds the rows anyway.
    if (!editable()) setEditing(false, false);
    tellDelegateStatusDidChange();
    // The scroll position is saved and put back around the reload, so a notification does not move
    // the list under the user.
    const double offset = table->contentOffsetY();
    table->reloadData();
    table->setContentOffsetY(offset);
}

// Tells the helper where its first item sits: row 1 while the add row is shown, row 0 otherwise.
// It has to be repeated whenever edit mode changes.
void FVGroupsTableManager::updateFirstItemIndexPath() { tableHelper_->setFirstItemIndexPath({0, editing() ? 1u : 0u}); }

// Turns a table row into its group, and gives none for the add row, the "No Subjects" row or a
// path without an item.
std::optional<FVBookTableHelper::GroupKey> FVGroupsTableManager::groupAtIndexPath(const ui::IndexPath& ip) {
    if (isAddRow(ip) || (ip.section == 1 && !hasSubjects())) return std::nullopt;
    const auto item = tableHelper_->itemAtIndexPath(ip);
    const auto* key = item ? std::get_if<FVBookTableHelper::GroupKey>(&*item) : nullptr;
    if (!key) return std::nullopt;
    // A row of the other section's kind is no group of this one.
    if ((ip.section == 1) != std::holds_alternative<std::string>(*key)) return std::nullopt;
    return *key;
}

// Section 0 has its extra row only in edit mode; section 1 has one only when there are no
// subjects.
bool FVGroupsTableManager::usePlaceholderCellInSection(std::size_t section) const {
    return section == 0 ? editing() : !hasSubjects();
}

bool FVGroupsTableManager::isAddRow(const ui::IndexPath& ip) const {
    return ip.section == 0 && ip.row == 0 && editing();
}

// With builtins_ at 2, the built-in rows are 0 and 1 normally, and 1 and 2 while editing, when row
// 0 is the add row.
bool FVGroupsTableManager::isBuiltinRow(const ui::IndexPath& ip) const {
    const std::size_t first = editing() ? 1 : 0;
    return ip.section == 0 && ip.row >= first && ip.row < first + builtins_;
}

void FVGroupsTableManager::libraryDidDeleteAlbum(const core::Notification& notification) {
    const auto* deleted = std::any_cast<std::shared_ptr<FVAlbum>>(&notification.payload);
    ui::TableView* table = loadedTableView();
    // Without a usable payload or a loaded table there is no single row to animate, so the whole
    // list is read again.
    if (!deleted || !*deleted || !table) {
        reloadGroups(true);
        return;
    }
    const auto groups = tableHelper_->groups();
    std::optional<ui::IndexPath> ip;
    // The search starts past the built-in groups and compares with isEqual, so a different object
    // standing for the same collection still finds its row.
    for (std::size_t i = builtins_; groups && i < groups->size(); ++i) {
        const auto* album = std::get_if<std::shared_ptr<FVAlbum>>(&(*groups)[i]);
        if (album && *album && (*album)->isEqual(**deleted)) {
            ip = tableHelper_->indexPathForItem(FVBookTableHelper::Item{(*groups)[i]});
            break;
        }
    }
    // A collection that is not in the list has no row to remove.
    if (!ip) return;
    // The item leaves the helper before the table is told. The table takes its row count from the
    // helper, and the count must already be one lower when the row is deleted.
    tableHelper_->removeItemAtIndexPath(*ip);
    updateFirstItemIndexPath();
    table->deleteRowsAtIndexPaths({*ip}, ui::TableViewRowAnimation::Fade);
    if (!editable()) setEditing(false);
    tellDelegateStatusDidChange();
}

// --- editing ------------------------------------------------------------------------------------

bool FVGroupsTableManager::editing() const {
    ui::TableView* table = loadedTableView();
    return table && table->isEditing();
}

// Does nothing without a loaded table, when the mode is already the one asked for, or when editing
// is requested with nothing editable.
void FVGroupsTableManager::setEditing(bool editing, bool updateTable) {
    ui::TableView* table = loadedTableView();
    if (!table || editing == this->editing() || (editing && !editable())) return;
    // The table's flag is changed first because editing() reads it, and both the row count and the
    // first item's path follow from editing(). Inserting or deleting row 0 below then agrees with
    // the new count.
    table->setEditing(editing, true);
    updateFirstItemIndexPath();
    if (updateTable) {
        if (editing)
            table->insertRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::None);
        else
            table->deleteRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::None);
    }
    tellDelegateStatusDidChange();
}

// --- other screens ------------------------------------------------------------------------------

void FVGroupsTableManager::editAlbum(const std::shared_ptr<FVAlbum>& album) {
    // The add row passes a null collection, which goes on to the editor as it is.
    auto editor = std::make_shared<FVEditAlbumController>(album);
    std::weak_ptr<bool> alive = alive_;
    editor->setDismissTarget([this, alive](FVEditAlbumController&) {
        if (auto live = alive.lock(); live && *live) popScreen();
    });
    pushScreen(editor);
}

void FVGroupsTableManager::presentAlbum(const std::shared_ptr<FVAlbum>& album, bool isUserAlbum,
                                        const std::string& placeholderText) {
    if (!album) return;
    auto screen = std::make_shared<FVAlbumController>(album, isUserAlbum);
    if (!placeholderText.empty()) screen->setPlaceholderText(placeholderText);
    pushScreen(screen);
}

void FVGroupsTableManager::showError(const std::string& reason) {
    ui::AlertView::make(core::L("Error!"), reason, nullptr, core::L("OK"))->show();
}

// --- table --------------------------------------------------------------------------------------

std::size_t FVGroupsTableManager::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    // Three collections give three rows normally and four while editing.
    if (section == 0) return tableHelper_->numberOfItemsInSection(0) + (editing() ? 1 : 0);
    if (section == 1) return hasSubjects() ? tableHelper_->numberOfItemsInSection(1) : 1;
    return 0;
}

std::shared_ptr<ui::TableViewCell> FVGroupsTableManager::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                        const ui::IndexPath& ip) {
    // The add row acts; "No Subjects" only tells.
    if (ip.row == 0 && usePlaceholderCellInSection(ip.section))
        return ip.section == 0 ? oneLineCell(table, PlaceholderCellIdentifier, core::L("Add Collection"), true)
                               : oneLineCell(table, PlaceholderCellIdentifier, core::L("No Subjects"), false);
    auto cell = tableHelper_->cellForItemAtIndexPath(ip);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

std::optional<std::string> FVGroupsTableManager::tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) {
    if (section == 0) return core::L("Collections");
    if (section == 1) return core::L("Subjects");
    return std::nullopt;
}

double FVGroupsTableManager::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // Placeholder rows are not items of the helper, so their height cannot come from it.
    if (ip.row == 0 && usePlaceholderCellInSection(ip.section)) return baseRowHeight();
    return tableHelper_->heightForCellAtIndexPath(ip);
}

std::optional<ui::IndexPath> FVGroupsTableManager::tableViewWillSelectRowAtIndexPath(ui::TableView&,
                                                                                     const ui::IndexPath& ip) {
    // Built-in collections cannot be tapped in edit mode, since they have no editor; the add row
    // stays selectable.
    if (editing() && isBuiltinRow(ip)) return std::nullopt;
    if (ip.section == 1 && !hasSubjects()) return std::nullopt;
    return ip;
}

// Section 1 is dealt with first and returns in each case, so everything after it concerns
// collections. In edit mode a subject opens the renaming screen, otherwise a list of its books.
void FVGroupsTableManager::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == 1) {
        const auto key = groupAtIndexPath(ip);
        const std::string* subject = subjectOf(key);
        if (!subject) return;
        if (editing()) {
            auto editor = std::make_shared<FVEditBookPropertyController>(*subject, FVLibrary::PropertySubject,
                                                                         core::L("Subject"));
            std::weak_ptr<bool> alive = alive_;
            editor->setDismissTarget([this, alive](FVEditBookPropertyController&) {
                if (auto live = alive.lock(); live && *live) popScreen();
            });
            pushScreen(editor);
            return;
        }
        presentAlbum(
            library().createTransientAlbumWithBookValue(*subject, FVLibrary::PropertySubject, FVLibrary::SortTitle),
            false, core::fillPlaceholders(core::L("No Books in %@"), {*subject}));
        return;
    }
    if (editing()) {
        // The add row must be tested before any lookup, because groupAtIndexPath has no group for
        // it.
        if (isAddRow(ip)) {
            editAlbum(nullptr);
            return;
        }
        if (isBuiltinRow(ip)) return;
        if (const auto* album = albumOf(groupAtIndexPath(ip))) editAlbum(*album);
        return;
    }
    // Position in the flat group list, compared with builtins_ to tell the album screen whether
    // the collection is the user's. With builtins_ at 2, index 1 is Loans and index 2 the first
    // user collection.
    const std::size_t index = tableHelper_->itemsIndexForIndexPath(ip);
    if (const auto* album = albumOf(groupAtIndexPath(ip))) presentAlbum(*album, index >= builtins_, std::string());
}

bool FVGroupsTableManager::tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (!editing() || isBuiltinRow(ip)) return false;
    if (ip.section == 1) return hasSubjects();
    return true;
}

ui::TableViewCellEditingStyle FVGroupsTableManager::tableViewEditingStyleForRowAtIndexPath(ui::TableView&,
                                                                                           const ui::IndexPath& ip) {
    // Subject rows fall through to None: they count as editable but show no insert or delete
    // control, and are renamed by tapping.
    if (isAddRow(ip)) return ui::TableViewCellEditingStyle::Insert;
    if (ip.section == 0 && !isBuiltinRow(ip)) return ui::TableViewCellEditingStyle::Delete;
    return ui::TableViewCellEditingStyle::None;
}

void FVGroupsTableManager::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle,
                                                       const ui::IndexPath& ip) {
    if (ip.section != 0) return;
    if (isAddRow(ip)) {
        // The insert control does the same as a tap on the add row.
        tableViewDidSelectRowAtIndexPath(table, ip);
        return;
    }
    if (isBuiltinRow(ip)) return;
    const auto* album = albumOf(groupAtIndexPath(ip));
    if (!album || !*album) return;
    // The library's notification removes the row once the collection is gone.
    try {
        library().deleteUserAlbum(*album);
    } catch (const core::Exception& e) {
        showError(e.reason());
    }
}

bool FVGroupsTableManager::tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // Moving needs at least two user collections, as a single one has nowhere to go.
    if (ip.section != 0 || isAddRow(ip) || isBuiltinRow(ip) || userAlbumCount() < 2) return false;
    return albumOf(groupAtIndexPath(ip)) != nullptr;
}

ui::IndexPath FVGroupsTableManager::tableViewTargetIndexPathForMoveFromRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath&,
                                                                                      const ui::IndexPath& proposed) {
    const std::size_t rows = tableViewNumberOfRowsInSection(table, 0);
    // A drop below the collections lands on the last row of section 0, for example row 4 of five.
    if (proposed.section > 0) return {0, rows > 0 ? rows - 1 : 0};
    // The first row a user collection may take. While editing with two built-in groups it is row
    // 3, so a drop proposed at row 1 is sent to row 3.
    const std::size_t firstUserRow = (editing() ? 1 : 0) + builtins_;
    if (proposed.row < firstUserRow) return {0, firstUserRow};
    return proposed;
}

void FVGroupsTableManager::tableViewMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath& from,
                                                       const ui::IndexPath& to) {
    if (from == to) return;
    const std::size_t fromIndex = tableHelper_->itemsIndexForIndexPath(from);
    const std::size_t toIndex = tableHelper_->itemsIndexForIndexPath(to);
    const auto* album = albumOf(groupAtIndexPath(from));
    // Both ends must lie among the user's collections, or the subtraction of builtins_ below would
    // wrap around. Any other move is undone by reading the stored order again.
    if (fromIndex == core::NotFound || toIndex == core::NotFound || fromIndex < builtins_ || toIndex < builtins_ ||
        !album || !*album) {
        reloadGroups(true);
        return;
    }
    // With builtins_ at 2, a move from index 4 to index 2 reaches the library as 2 to 0.
    try {
        // The library numbers its own collections alone, from 0.
        library().moveUserAlbum(**album, static_cast<int>(fromIndex - builtins_),
                                static_cast<int>(toIndex - builtins_));
        // Runs only after the library has accepted the move; if it throws, the helper keeps the
        // old order.
        tableHelper_->moveItemAtIndexPath(from, to);
    } catch (const core::Exception& e) {
        showError(e.reason());
        // The table already shows the new order: bring back the stored one.
        core::runOnMainThread([alive = std::weak_ptr<bool>(alive_), this] {
            // The manager may be gone by the time this runs, so the flag is checked before the
            // object is used.
            if (auto live = alive.lock(); live && *live) reloadGroups(true);
        });
    }
}
