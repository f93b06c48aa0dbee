/*
 * Builds a table of authors from the library's author values, each paired with that author's
 * books. reloadAuthors fills the table helper, and the data source methods, the scroll methods and
 * row selection then read from it, so the helper must be filled before they can answer. With no
 * authors at all, the counting, cell, height and selection methods switch together to a single
 * placeholder row. The constructor loads the list, and library notifications load it again; a
 * tapped row leads to the author's books or, in edit mode, to the rename editor.
 */
#include "FVAuthorsTableManager.h"

#include "FVAlbumController.h"
#include "FVAlbumTableManager.h"
#include "FVCriteriaAlbum.h"
#include "FVEditBookPropertyController.h"
#include "FVLibrary.h"
#include "FVTableViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/ui/LocalizedIndexedCollation.h"

namespace {

// Dereferences the shared library without a test, so it may only be called while one exists;
// reloadAuthors checks for that first.
FVLibrary& library() { return *FVLibrary::sharedLibrary(); }

}  // namespace

FVAuthorsTableManager::FVAuthorsTableManager(FVTableViewController* controller)
    : FVTableManager(controller), tableHelper_(std::make_unique<FVBookTableHelper>(controller)) {
    // Fills the helper without touching the table, so the data source has its rows before the
    // first notification.
    reloadAuthors(false);
    auto& center = core::NotificationCenter::defaultCenter();
    for (const char* name :
         {FVLibrary::ImportedBookNotification, FVLibrary::DeletedBookNotification, FVLibrary::EditedBookNotification})
        observers_.push_back(
            center.addObserver(name, nullptr, [this](const core::Notification&) { reloadAuthors(true); }));
}

FVAuthorsTableManager::~FVAuthorsTableManager() {
    *alive_ = false;
    // The observers' callbacks hold a bare this, so their tokens go before the members that
    // reloadAuthors uses.
    observers_.clear();
}

// Takes the letter from the comparison form of the name, not from the name as shown, and shares
// firstLetterOfKey with the book table.
std::string FVAuthorsTableManager::firstLetterOfComparisonAuthor(const std::string& author) {
    return FVAlbumTableManager::firstLetterOfKey(FVBook::comparisonAuthorForAuthor(author));
}

// Values and books run in parallel: the books at index i belong to the author at index i. The
// model is replaced even when updateTable is false or the view is not loaded; only the redraw is
// skipped then.
void FVAuthorsTableManager::reloadAuthors(bool updateTable) {
    if (!FVLibrary::sharedLibrary()) return;
    std::vector<core::Value> values;
    FVBookTableHelper::GroupBooks books;
    library().getBookValues(values, books, FVLibrary::PropertyAuthor);
    auto groups = std::make_shared<FVBookTableHelper::Groups>();
    groups->reserve(values.size());
    // A value that is not a string becomes an empty name instead of being left out, which would
    // shift later authors away from their books.
    for (const auto& value : values) groups->emplace_back(value.isString() ? value.string() : std::string());
    // Gives both lists the same length, since topScrollBook and setTopScrollBook use an index from
    // one in the other. With 3 authors and 2 book lists, the third author gets an empty list.
    books.resize(groups->size());
    tableHelper_->setGroups(std::move(groups), std::make_shared<const FVBookTableHelper::GroupBooks>(std::move(books)));
    // Must follow setGroups, because sectioned() counts the authors now in the helper. With 20
    // authors the selector is null and the list stays plain; with 21 each row gets a letter.
    tableHelper_->setSectionTitleExtractionTarget(
        sectioned() ? FVBookTableHelper::SectionTitleSelector([](const FVBookTableHelper::Item& item) -> std::string {
            const auto* key = std::get_if<FVBookTableHelper::GroupKey>(&item);
            const auto* author = key ? std::get_if<std::string>(key) : nullptr;
            return author ? firstLetterOfComparisonAuthor(*author) : std::string();
        })
                    : nullptr);
    ui::TableView* table = loadedTableView();
    if (!updateTable || !table) return;
    // Runs after the model has changed, so a list that has just become empty leaves edit mode
    // before its placeholder is drawn.
    updateStatus();
    // A reload keeps the place the user scrolled to.
    const double offset = table->contentOffsetY();
    table->reloadData();
    table->setContentOffsetY(offset);
}

void FVAuthorsTableManager::updateStatus() {
    if (!editable()) setEditing(false);
    tellDelegateStatusDidChange();
}

// An item is a variant whose group key is itself a variant, hence two steps; anything but a string
// key gives no author.
std::optional<std::string> FVAuthorsTableManager::authorAtIndexPath(const ui::IndexPath& ip) {
    const auto item = tableHelper_->itemAtIndexPath(ip);
    const auto* key = item ? std::get_if<FVBookTableHelper::GroupKey>(&*item) : nullptr;
    const auto* author = key ? std::get_if<std::string>(key) : nullptr;
    if (!author) return std::nullopt;
    return *author;
}

// --- editing ------------------------------------------------------------------------------------

bool FVAuthorsTableManager::editing() const {
    ui::TableView* table = loadedTableView();
    return table && table->isEditing();
}

void FVAuthorsTableManager::setEditing(bool editing) {
    ui::TableView* table = loadedTableView();
    // An empty list refuses to enter edit mode but can still leave it, which updateStatus relies
    // on when the last author goes.
    if (!table || editing == this->editing() || (editing && !editable())) return;
    table->setEditing(editing, true);
    tellDelegateStatusDidChange();
}

// --- scrolling ----------------------------------------------------------------------------------

std::shared_ptr<FVBook> FVAuthorsTableManager::topScrollBook() {
    ui::TableView* table = loadedTableView();
    if (!table || authorCount() == 0) return nullptr;
    const ui::Rect first = table->rectForRowAtIndexPath(tableHelper_->firstItemIndexPath());
    // Without a laid-out row height the probe point below would mean nothing.
    if (first.height() <= 0) return nullptr;
    const ui::Rect visible = table->visibleRect();
    // Probes three quarters of a row below the visible top, so a row stops counting once a quarter
    // of it has scrolled off. With plain rows 60 high, a top at 70 probes 115 and finds row 1; a
    // top at 80 probes 125 and finds row 2.
    const std::size_t index =
        tableHelper_->itemsIndexForIndexPath(table->indexPathForRowAtPoint({0, visible.y() + 0.75 * first.height()}));
    if (index == core::NotFound) return nullptr;
    const auto& books = (*tableHelper_->groupBooks())[index];
    return books.empty() ? nullptr : books.front();
}

void FVAuthorsTableManager::setTopScrollBook(const std::shared_ptr<FVBook>& book) {
    ui::TableView* table = loadedTableView();
    if (!table || !book || authorCount() == 0) return;
    // By the book itself rather than its author's name, which the list may show trimmed.
    const auto& groupBooks = *tableHelper_->groupBooks();
    // The first author holding the book wins; a book under no author leaves the scroll position
    // alone.
    for (std::size_t i = 0; i < groupBooks.size(); ++i)
        for (const auto& b : groupBooks[i])
            if (b && b->objectId() == book->objectId()) {
                const auto ip = tableHelper_->indexPathForItem(FVBookTableHelper::Item{(*tableHelper_->groups())[i]});
                if (ip) table->setContentOffsetY(table->rectForRowAtIndexPath(*ip).y());
                return;
            }
}

// --- table --------------------------------------------------------------------------------------

std::size_t FVAuthorsTableManager::numberOfSectionsInTableView(ui::TableView&) {
    // An empty list still reports one section, or the placeholder row would have nowhere to
    // appear.
    return authorCount() == 0 ? 1 : tableHelper_->sectionCount();
}

std::size_t FVAuthorsTableManager::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    if (authorCount() == 0) return section == 0 ? 1 : 0;
    return tableHelper_->numberOfItemsInSection(section);
}

std::shared_ptr<ui::TableViewCell> FVAuthorsTableManager::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                         const ui::IndexPath& ip) {
    if (authorCount() == 0)
        return oneLineCell(table, PlaceholderCellIdentifier, core::L("No Authors in Library"), false);
    auto cell = tableHelper_->cellForItemAtIndexPath(ip);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

std::optional<std::string> FVAuthorsTableManager::tableViewTitleForHeaderInSection(ui::TableView&,
                                                                                   std::size_t section) {
    if (!sectioned()) return std::nullopt;
    return tableHelper_->titleForSection(section);
}

// These are the collation's own titles, not the sections present, so a letter may have no authors;
// tableViewSectionForSectionIndexTitle lets the helper choose the section.
std::vector<std::string> FVAuthorsTableManager::sectionIndexTitlesForTableView(ui::TableView&) {
    if (!sectioned()) return {};
    return ui::LocalizedIndexedCollation::currentCollation().sectionIndexTitles();
}

std::size_t FVAuthorsTableManager::tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title,
                                                                        std::size_t) {
    return tableHelper_->sectionForSectionIndexTitle(title);
}

double FVAuthorsTableManager::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (authorCount() == 0) return baseRowHeight();
    return tableHelper_->heightForCellAtIndexPath(ip);
}

std::optional<ui::IndexPath> FVAuthorsTableManager::tableViewWillSelectRowAtIndexPath(ui::TableView&,
                                                                                      const ui::IndexPath& ip) {
    // Returning no path keeps the placeholder row from being selected.
    if (authorCount() == 0) return std::nullopt;
    return ip;
}

void FVAuthorsTableManager::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    const auto author = authorAtIndexPath(ip);
    if (!author) return;
    // Nothing here refreshes the list after a rename; that is left to the library's notifications.
    if (editing()) {
        auto editor =
            std::make_shared<FVEditBookPropertyController>(*author, FVLibrary::PropertyAuthor, core::L("Author"));
        std::weak_ptr<bool> alive = alive_;
        editor->setDismissTarget([this, alive](FVEditBookPropertyController&) {
            if (auto live = alive.lock(); live && *live) popScreen();
        });
        pushScreen(editor);
        return;
    }
    // The album is made for this one visit, from the books whose author value equals the row's,
    // sorted by title.
    auto album = library().createTransientAlbumWithBookValue(*author, FVLibrary::PropertyAuthor, FVLibrary::SortTitle);
    auto screen = std::make_shared<FVAlbumController>(album, false);
    screen->setPlaceholderText(core::fillPlaceholders(core::L("No Books by %@"), {*author}));
    pushScreen(screen);
}
