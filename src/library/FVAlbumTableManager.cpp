/*
 * Fills a table with the books of one album and keeps it in step with the library and the
 * downloads. reloadBooks reads the books into the table helper; the table's questions are then
 * answered from the helper's rows plus a placeholder row and, for recent imports, a section of
 * unfinished downloads. Placeholder and letter sections are not stored but worked out from counts,
 * sort and edit mode. Code that changes one of these therefore notes the state before, compares it
 * with the state after, and renews the first book's index path before the table asks again.
 */
#include "FVAlbumTableManager.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "FVBookInfoController.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCatalogEntryHelper.h"
#include "FVCriteriaAlbum.h"
#include "FVEditBookController.h"
#include "FVInfoTableViewCell.h"
#include "FVInputStringController.h"
#include "FVLibrary.h"
#include "FVSelectBooksController.h"
#include "FVTableViewController.h"
#include "FVTimedAlbum.h"
#include "FVBookPresenting.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/LocalizedIndexedCollation.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/core/DelegateRef.h"

namespace {

// One presenter shared by all managers. While it is empty, presentBook turns to the application's
// delegate.
FVAlbumTableManager::BookPresenter& bookPresenter() {
    static FVAlbumTableManager::BookPresenter presenter;
    return presenter;
}

// Follows the shared pointer without a test, so a library must exist. The constructor and
// reloadBooks check for one before they come here.
FVLibrary& library() { return *FVLibrary::sharedLibrary(); }

}  // namespace

FVAlbumTableManager::FVAlbumTableManager(FVTableViewController* controller, std::shared_ptr<FVAlbum> album,
                                         bool isUserAlbum)
    : FVTableManager(controller),
      album_(std::move(album)),
      user_(isUserAlbum),
      addText_(core::L("Add Books")),
      placeholderText_(core::L("No Books in Collection")),
      tableHelper_(std::make_unique<FVBookTableHelper>(controller)) {
    // Asking the library for its recent imports would restart their period: the album's kind tells.
    recent_ = dynamic_cast<FVTimedAlbum*>(album_.get()) != nullptr;
    // Compared by pointer, not by isEqual. The library is tested first because library() needs
    // one.
    latest_ = FVLibrary::sharedLibrary() && album_ == library().latestAccessAlbum();
    // Closures that can outlast the manager hold this flag weakly and test it before they touch
    // this.
    std::weak_ptr<bool> alive = alive_;
    tableHelper_->setBookInfoTarget([this, alive](const std::shared_ptr<FVBook>& book) {
        if (auto live = alive.lock(); live && *live) bookInfoAction(book);
    });
    if (recent_) incompleteHelper_ = std::make_unique<FVCatalogEntryHelper>();
    // Fills the model only; the table is left alone while the manager is still being built.
    reloadBooks(false);
    // While a pass over the shared folder brings in books one after another, the list
    // reads the library again a few times a second, not once a book.
    reloadLater_ = std::make_unique<core::FrameCoalescer>([this] { reloadBooks(true, true); },
                                                         FVCatalogEntryDownloadManager::PassRefreshMicroseconds);

    // Observers are added last, since their handlers use the helper and the coalescer made above.
    auto& center = core::NotificationCenter::defaultCenter();
    // Only the list of recent imports shows downloads, so other lists need not follow their
    // status.
    if (recent_)
        observers_.push_back(center.addObserver(FVCatalogEntryDownloadManager::StatusChangeNotification, nullptr,
                                                [this](const core::Notification& n) { downloadStatusDidChange(n); }));
    observers_.push_back(center.addObserver(FVLibrary::ImportedBookNotification, nullptr,
                                            [this](const core::Notification&) { libraryDidImportBook(); }));
    observers_.push_back(center.addObserver(FVLibrary::DeletedBookNotification, nullptr,
                                            [this](const core::Notification& n) { libraryDidDeleteBook(n); }));
    observers_.push_back(center.addObserver(FVLibrary::EditedBookNotification, nullptr,
                                            [this](const core::Notification& n) { libraryDidEditBook(n); }));
}

FVAlbumTableManager::~FVAlbumTableManager() {
    *alive_ = false;
    // The flag above is set to false as well as released later, because until the members are
    // destroyed a closure could still lock it. The observers go next, as their handlers capture
    // this unguarded.
    observers_.clear();
    // A sheet or alert still on screen answers nobody once we are gone.
    if (shownSheet_ && shownSheet_->delegate() == this) shownSheet_->setDelegate(nullptr);
    if (shownAlert_ && shownAlert_->delegate() == this) shownAlert_->setDelegate(nullptr);
}

void FVAlbumTableManager::setBookPresenterForTesting(BookPresenter presenter) {
    bookPresenter() = std::move(presenter);
}

void FVAlbumTableManager::setAddText(std::string text) { addText_ = std::move(text); }
void FVAlbumTableManager::setPlaceholderText(std::string text) { placeholderText_ = std::move(text); }

std::size_t FVAlbumTableManager::bookCount() const { return tableHelper_->itemCount(); }

// --- flags ------------------------------------------------------------------------------------

int FVAlbumTableManager::sort() const { return album_ ? album_->sort() : 0; }

void FVAlbumTableManager::setSort(int sort) {
    // The sort is kept in the album, not here. The library changes the album, and the reload then
    // works out books and letter sections from it.
    if (sort == this->sort() || !album_) return;
    library().updateAlbum(*album_, sort);
    reloadBooks(true);
}

// Recent imports and last read books have a fixed order and support no sort. One author's books
// refuse Author and Manual, the loans refuse Manual but are alone in having Expires, and a user
// collection has all but Expires.
bool FVAlbumTableManager::supportsSort(int sort) const {
    if (recent_ || latest_) return false;
    const auto* criteria = dynamic_cast<const FVCriteriaAlbum*>(album_.get());
    if (sort == FVLibrary::SortNatural) return !criteria;
    if (sort == FVLibrary::SortAuthor) return !criteria || criteria->property() != FVLibrary::PropertyAuthor;
    if (sort == FVLibrary::SortExpiration) return criteria && criteria->property() == FVLibrary::PropertyExpiration;
    return true;
}

// A single book has no order to choose.
bool FVAlbumTableManager::sortable() const { return !recent_ && !latest_ && bookCount() >= 2; }

// Unfinished downloads count too, as they can be removed in edit mode even when no book is listed.
bool FVAlbumTableManager::editable() const { return !incomplete_.empty() || bookCount() > 0; }

bool FVAlbumTableManager::editing() const {
    // The table itself holds the edit mode, so without a loaded table the answer is false.
    ui::TableView* table = loadedTableView();
    return table && table->isEditing();
}

bool FVAlbumTableManager::addable() const {
    if (recent_) return true;
    // A user collection with 3 of the library's 10 books can take more; with all 10 there is
    // nothing left to offer.
    return user_ && allBookCount_ > static_cast<std::int64_t>(bookCount());
}

void FVAlbumTableManager::add() {
    if (recent_)
        addDownload();
    else
        addBooks();
}

// Takes the mode as an argument so that setEditing can ask about the mode it leaves and the one it
// enters. In edit mode the placeholder is the row for adding; otherwise it is the text that stands
// in for an empty list.
bool FVAlbumTableManager::usePlaceholderCellForEditing(bool editing) const {
    if (editing) return recent_ || (user_ && allBookCount_ > static_cast<std::int64_t>(bookCount()));
    return bookCount() == 0 && incomplete_.empty();
}

bool FVAlbumTableManager::isPlaceholderRow(const ui::IndexPath& ip) const {
    // The placeholder is the very first row in every layout, whether it shares a section with
    // books or has one to itself.
    return ip.section == 0 && ip.row == 0 && usePlaceholderCellForEditing(editing());
}

bool FVAlbumTableManager::indexSectionsOn() const {
    // The count of books plays a part, so one arrival or removal can switch the letter sections on
    // or off and shift all the index paths.
    return !recent_ && bookCount() >= MinimumIndexedBooks &&
           (sort() == FVLibrary::SortTitle || sort() == FVLibrary::SortAuthor);
}

// --- sections ---------------------------------------------------------------------------------

std::string FVAlbumTableManager::firstLetterOfKey(const std::string& key) {
    if (key.empty()) return {};
    int32_t at = 0;
    UChar32 c = 0;
    // Decodes one whole character, not one byte, and gives a negative value for malformed UTF-8.
    // So "élan" gives "É", while "1984" and broken text give "#".
    U8_NEXT(reinterpret_cast<const uint8_t*>(key.data()), at, static_cast<int32_t>(key.size()), c);
    if (c < 0 || !u_isalpha(c)) return "#";
    // A mapping from one character to one character: a letter whose capital form would take two,
    // such as "ß", stays as it is.
    c = u_toupper(c);
    std::string out;
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    // Writes the character back as one to four bytes of UTF-8 and moves length along to tell how
    // many.
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, c, error);
    if (error) return "#";
    out.assign(buffer, static_cast<std::size_t>(length));
    return out;
}

std::string FVAlbumTableManager::firstLetterOfComparisonTitle(const FVBook& book) {
    // Uses the comparison title rather than the plain one, so articles or the like that the
    // comparison form leaves out do not decide the section.
    return firstLetterOfKey(book.comparisonTitle());
}

std::string FVAlbumTableManager::firstLetterOfComparisonAuthor(const FVBook& book) {
    return firstLetterOfKey(book.comparisonAuthor());
}

// Null stands for a list without letter sections. The closure keeps the sort it was made with, so
// it has to be made and set anew whenever the sort changes or the sections come or go.
FVBookTableHelper::SectionTitleSelector FVAlbumTableManager::sectionTitleExtractionSelector() const {
    if (!indexSectionsOn()) return nullptr;
    const bool byAuthor = sort() == FVLibrary::SortAuthor;
    return [byAuthor](const FVBookTableHelper::Item& item) -> std::string {
        const auto* book = std::get_if<std::shared_ptr<FVBook>>(&item);
        if (!book || !*book) return {};
        return byAuthor ? firstLetterOfComparisonAuthor(**book) : firstLetterOfComparisonTitle(**book);
    };
}

// --- reloading ----------------------------------------------------------------------------------

void FVAlbumTableManager::reloadBooks(bool updateTable, bool onlyArrivals) {
    // Reads everything afresh, then updates the table in the lightest way that fits: inserted rows
    // if books were only added, else a full reload. What the table shows now has to be noted
    // before the helper is given the new books. Without a library or an album the present rows
    // stay.
    if (!FVLibrary::sharedLibrary() || !album_) return;
    ui::TableView* table = loadedTableView();
    // What the rows on screen show, for telling whether only new books came in. A list of downloads (its other
    // section changes as books arrive) and one being edited always reload whole.
    onlyArrivals = onlyArrivals && updateTable && table && !recent_ && !editing();
    const auto before = onlyArrivals ? tableHelper_->books() : nullptr;
    // Asked for the mode without editing, which the condition above has made sure of.
    const bool placeholderBefore = onlyArrivals && usePlaceholderCellForEditing(false);
    const std::optional<std::vector<std::string>> sectionsBefore =
        onlyArrivals ? tableHelper_->sectionTitles() : std::nullopt;
    const bool thumbsBefore = tableHelper_->hasThumbs();
    if (recent_) incomplete_ = FVCatalogEntryDownloadManager::sharedManager().incompleteEntries();
    // Needed only to tell whether a user collection lacks some of the library's books.
    if (user_) allBookCount_ = library().countForAlbum(*library().allAlbum());
    auto books = library().booksInAlbum(*album_);
    // A missing answer becomes an empty list rather than a null one, because other methods follow
    // the helper's list pointer without a test.
    tableHelper_->setGroups(nullptr, std::make_shared<const FVBookTableHelper::Books>(
                                         books ? std::move(*books) : FVBookTableHelper::Books{}));
    // Comes after setGroups, as the number of books decides whether there are letter sections.
    tableHelper_->setSectionTitleExtractionTarget(sectionTitleExtractionSelector());
    if (updateTable && table) {
        // Must come before the table is touched: it leaves edit mode if nothing can be edited and
        // renews the first book's index path, from which the rows are counted.
        updateStatus(true);
        if (before && insertArrivedRows(*table, *before, placeholderBefore, sectionsBefore, thumbsBefore)) return;
        // A reload keeps the place the user scrolled to.
        const double offset = table->contentOffsetY();
        table->reloadData();
        table->setContentOffsetY(offset);
    } else {
        // No table shows these books yet, so only the index path has to be right; the delegate is
        // not told.
        updateFirstBookIndexPath();
    }
}

// Inserts rows for new books in place of a full reload. The checks all come before the first
// change to the table, so an answer of false leaves it as it was and the caller can still reload.
bool FVAlbumTableManager::insertArrivedRows(ui::TableView& table, const FVBookTableHelper::Books& before,
                                            bool placeholderBefore,
                                            const std::optional<std::vector<std::string>>& sectionsBefore,
                                            bool thumbsBefore) {
    const auto after = tableHelper_->books();
    // A list that did not grow has no arrivals to insert, or has lost books as well.
    if (!after || after->size() <= before.size() || editing()) return false;
    // The placeholder row, the letter sections and the rows' height (thumbnails or not) all as they were.
    if (usePlaceholderCellForEditing(false) != placeholderBefore || tableHelper_->hasThumbs() != thumbsBefore ||
        tableHelper_->sectionTitles() != sectionsBefore)
        return false;
    // The books shown before, each still there and in the same order among the new ones.
    std::unordered_set<std::int64_t> shown;
    for (const auto& book : before) {
        // Books are matched by id, so an empty entry or an id of 0 ends the attempt.
        if (!book || book->objectId() == 0) return false;
        shown.insert(book->objectId());
    }
    std::vector<std::size_t> arrived;
    std::size_t next = 0;
    for (std::size_t i = 0; i < after->size(); ++i) {
        const auto& book = (*after)[i];
        if (!book) return false;
        // Both lists are walked side by side. From A, B to A, X, B: A matches, X is new at index
        // 1, B matches, and next ends at 2. From A, B to B, A, X: B is not the A expected but was
        // shown before, so it has moved and the attempt ends.
        if (next < before.size() && book->objectId() == before[next]->objectId()) {
            ++next;
        } else {
            if (shown.count(book->objectId()) != 0) return false;  // moved
            arrived.push_back(i);
        }
    }
    // An old book that was never met again has left the list, as when A, B becomes A, X, Y.
    if (next != before.size()) return false;
    // Where each new item lands: the sections are the same, so only their counts grew.
    std::vector<ui::IndexPath> rows;
    rows.reserve(arrived.size());
    // Counting starts at the first book, which may lie below a placeholder row or behind other
    // sections.
    std::size_t section = tableHelper_->firstItemIndexPath().section;
    std::size_t row = tableHelper_->firstItemIndexPath().row;
    std::size_t start = 0;  // the items index of the section's first item
    const std::size_t sections = tableHelper_->sectionCount();
    for (std::size_t index : arrived) {
        // The helper already counts the new books. If the first section holds 3 and starts at
        // section 1, index 4 passes it: start becomes 3, the section 2 and the row 4 - 3 = 1. The
        // new indexes ascend, so the search only goes forward.
        while (section < sections && index >= start + tableHelper_->numberOfItemsInSection(section)) {
            start += tableHelper_->numberOfItemsInSection(section);
            ++section;
            // Only the first section can begin with a placeholder; later ones start at row 0.
            row = 0;
        }
        if (section >= sections) return false;
        rows.push_back(ui::IndexPath{section, row + (index - start)});
    }
    // As a reload does, the place the user scrolled to stays.
    const double offset = table.contentOffsetY();
    table.beginUpdates();
    table.insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
    table.endUpdates();
    table.setContentOffsetY(offset);
    return true;
}

// Leaves edit mode first, because the placeholder, and with it the first book's index path,
// depends on the mode. setEditing tells the delegate as well, so one call can reach it twice.
void FVAlbumTableManager::updateStatus(bool updateTable) {
    if (!editable()) setEditing(false, updateTable);
    updateFirstBookIndexPath();
    tellDelegateStatusDidChange();
}

// Recent imports have the placeholder in section 0, downloads in 1 and books from 2. With letter
// sections the placeholder has section 0 to itself and books start in section 1. A plain list
// keeps both in section 0, with books from row 1. Has to run after a change of sort, counts or
// edit mode.
void FVAlbumTableManager::updateFirstBookIndexPath() {
    const bool placeholder = usePlaceholderCellForEditing(editing());
    ui::IndexPath first{0, 0};
    if (recent_)
        first = {2, 0};
    else if (indexSectionsOn())
        first = {placeholder ? 1u : 0u, 0};
    else
        first = {0, placeholder ? 1u : 0u};
    tableHelper_->setFirstItemIndexPath(first);
}

// --- editing ------------------------------------------------------------------------------------

void FVAlbumTableManager::setEditing(bool editing, bool updateTable) {
    ui::TableView* table = loadedTableView();
    // Nothing happens without a table, without a change of mode, or when edit mode is asked for
    // and there is nothing to edit.
    if (!table || editing == this->editing() || (editing && !editable())) return;
    // The test above has shown that the table is in the opposite mode, so !editing is the state on
    // screen.
    const bool hadPlaceholder = usePlaceholderCellForEditing(!editing);
    const bool sections = indexSectionsOn();
    table->setEditing(editing, true);
    updateFirstBookIndexPath();
    const bool placeholder = usePlaceholderCellForEditing(editing);
    // False for a caller that changes the rows itself, as removeRowAtIndexPath does within its own
    // batch.
    if (updateTable) {
        if (hadPlaceholder && placeholder) {
            // The row stays but its meaning changes, for instance from the offer to add books to
            // the text for an empty list.
            table->reloadRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::None);
        } else if (!hadPlaceholder && placeholder) {
            // With letter sections the placeholder is a section of its own, so a whole section
            // comes or goes instead of a row.
            if (sections)
                table->insertSections({0}, ui::TableViewRowAnimation::Fade);
            else
                table->reloadData();
        } else if (hadPlaceholder && !placeholder) {
            if (sections)
                table->deleteSections({0}, ui::TableViewRowAnimation::Fade);
            else
                table->deleteRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::Fade);
        }
    }
    tellDelegateStatusDidChange();
}

// Takes one row off the table after its book has left the helper. The arguments describe the state
// before that: whether there were a placeholder and letter sections, and how many books the
// section held.
void FVAlbumTableManager::removeRowAtIndexPath(const ui::IndexPath& ip, bool hadPlaceholder, bool hadSections,
                                               std::size_t sectionCount) {
    ui::TableView* table = loadedTableView();
    if (!table) {
        updateFirstBookIndexPath();
        return;
    }
    // The removal took the list below the number of books that brings letter sections, so no index
    // path holds any longer and only a full reload fits.
    if (indexSectionsOn() != hadSections) {
        reloadBooks(true);
        return;
    }
    // May leave edit mode, but without touching rows: the placeholder's change belongs in the
    // batch below.
    updateStatus(false);
    const bool placeholder = usePlaceholderCellForEditing(editing());
    table->beginUpdates();
    // The last book under a letter takes the letter's section with it.
    if (sectionCount == 1 && hadSections)
        table->deleteSections({ip.section}, ui::TableViewRowAnimation::Fade);
    else
        table->deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
    // Removing the last book of a collection in edit mode turns the row for adding into the text
    // for an empty list, so it is reloaded. Removing one from a collection that held the whole
    // library makes the row for adding appear, so it is inserted.
    if (placeholder) {
        if (hadPlaceholder)
            table->reloadRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::None);
        else if (hadSections)
            table->insertSections({0}, ui::TableViewRowAnimation::Fade);
        else
            table->insertRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::Fade);
    }
    table->endUpdates();
}

void FVAlbumTableManager::removeBookRow(const std::shared_ptr<FVBook>& book) {
    ui::TableView* table = loadedTableView();
    if (!table) {
        // Without a view only the model follows; the table is made afresh when it loads.
        const auto& books = *tableHelper_->books();
        auto it = std::find_if(books.begin(), books.end(),
                               [&](const auto& b) { return b && b->objectId() == book->objectId(); });
        // The book was not listed here, so the library need not be read again.
        if (it == books.end()) return;
        reloadBooks(false);
        return;
    }
    const auto ip = tableHelper_->indexPathForItem(FVBookTableHelper::Item{book});
    // A deletion anywhere in the library arrives here; a list without the book has nothing to do.
    if (!ip) return;
    // These three are read before the book leaves the helper, since its removal can change them
    // all.
    const bool hadPlaceholder = usePlaceholderCellForEditing(editing());
    const bool hadSections = indexSectionsOn();
    const std::size_t count = tableHelper_->numberOfItemsInSection(ip->section);
    tableHelper_->removeItemAtIndexPath(*ip);
    // Only when the removal switched the letter sections does the helper need a new selector;
    // otherwise the present one still fits.
    if (indexSectionsOn() != hadSections)
        tableHelper_->setSectionTitleExtractionTarget(sectionTitleExtractionSelector());
    removeRowAtIndexPath(*ip, hadPlaceholder, hadSections, count);
}

// --- notifications ------------------------------------------------------------------------------

void FVAlbumTableManager::libraryDidImportBook() {
    // While a pass over the shared folder runs, the reload is put off and joined with others;
    // otherwise it runs at once.
    reloadLater_->requestOrRunNow(FVCatalogEntryDownloadManager::sharedManager().sharedFolderImportRunning());
}

void FVAlbumTableManager::libraryDidDeleteBook(const core::Notification& n) {
    const auto* book = std::any_cast<std::shared_ptr<FVBook>>(&n.payload);
    // Without a book in the notification there is no telling which row to remove, so the whole
    // list is read again.
    if (!book || !*book) {
        reloadBooks(true);
        return;
    }
    // A screen about the deleted book is closed before its row goes from the list beneath.
    popScreenShowingBook(**book);
    removeBookRow(*book);
}

void FVAlbumTableManager::libraryDidEditBook(const core::Notification& n) {
    const auto* book = std::any_cast<std::shared_ptr<FVBook>>(&n.payload);
    // A change across books (a renamed author) names no book: every list may show it.
    if (!book || !*book || !user_) {
        reloadBooks(true);
        return;
    }
    // An edit can take the book out of this collection. Then only its row goes; if it is still
    // listed, its title or place may have changed and the list is read again.
    const auto albums = library().userAlbumsWithBook(**book);
    const bool stillListed =
        std::any_of(albums.begin(), albums.end(), [&](const auto& a) { return a && album_ && a->isEqual(*album_); });
    if (stillListed)
        reloadBooks(true);
    else
        removeBookRow(*book);
}

void FVAlbumTableManager::downloadStatusDidChange(const core::Notification& n) {
    const auto* entry = std::any_cast<std::shared_ptr<FVCatalogEntry>>(&n.payload);
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    const auto it = entry ? std::find(incomplete_.begin(), incomplete_.end(), *entry) : incomplete_.end();
    // An unknown entry, or a list that differs from the manager's, means rows have come or gone,
    // so updating a single cell would not do.
    if (it == incomplete_.end() || incomplete_ != manager.incompleteEntries()) {
        reloadLater_->requestOrRunNow(manager.sharedFolderImportRunning());
        return;
    }
    if (ui::TableView* table = loadedTableView()) {
        // The section's title tells running downloads from failed ones.
        if (incompleteTitle_ != incompleteSectionTitle()) {
            reloadBooks(true);
            return;
        }
        // Downloads are in section 1, in the same order as in incomplete_.
        const ui::IndexPath ip{1, static_cast<std::size_t>(it - incomplete_.begin())};
        auto* cell = dynamic_cast<FVActivityIndicatorTableViewCell*>(table->cellForRowAtIndexPath(ip));
        // A cast of a null cell gives null, so a row without a cell skips the label.
        if (auto* info = dynamic_cast<FVInfoTableViewCell*>(cell))
            info->detailTextLabel()->setText(incompleteDetail(**entry));
        incompleteHelper_->updateCell(cell, tableViewController(), *entry, false);
    }
    updateStatus(true);
}

// Closes the info or edit screen of a deleted book, along with whatever was opened on top of it.
// Only the screen directly above this list is looked at.
void FVAlbumTableManager::popScreenShowingBook(const FVBook& book) {
    FVTableViewController* controller = tableViewController();
    ui::NavigationController* nav = controller ? controller->navigationController() : nullptr;
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    auto at = std::find_if(stack.begin(), stack.end(), [&](const auto& vc) { return vc.get() == controller; });
    // Either this controller is not on the stack or nothing lies above it.
    if (at == stack.end() || at + 1 == stack.end()) return;
    std::shared_ptr<FVBook> shown;
    if (auto* info = dynamic_cast<FVBookInfoController*>((at + 1)->get()))
        shown = info->book();
    else if (auto* editor = dynamic_cast<FVEditBookController*>((at + 1)->get()))
        shown = editor->book();
    if (!shown || shown->objectId() != book.objectId()) return;
    // The second condition keeps the root screen and ends the loop even if this controller never
    // comes to the top.
    while (nav->topViewController().get() != controller && nav->viewControllers().size() > 1)
        nav->popViewControllerAnimated(true);
}

// Downloads that failed are not in progress: while nothing runs the section says so, and
// a failed row shows why in place of its author.
std::string FVAlbumTableManager::incompleteSectionTitle() const {
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    // all_of is true for an empty list, so the title means something only while there are entries;
    // the header asks for it only then.
    const bool allFailed = std::all_of(incomplete_.begin(), incomplete_.end(), [&](const auto& entry) {
        return manager.downloadStatusForEntry(entry) == FVCatalogEntryDownloadManager::StatusFailed;
    });
    return core::L(allFailed ? "Failed" : "In-Progress");
}

std::string FVAlbumTableManager::incompleteDetail(const FVCatalogEntry& entry) const {
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    // The manager is asked with a shared pointer, so the one that owns this entry is looked up by
    // address. An entry not in the list gets its author as detail.
    auto shared =
        std::find_if(incomplete_.begin(), incomplete_.end(), [&](const auto& e) { return e.get() == &entry; });
    if (shared != incomplete_.end() &&
        manager.downloadStatusForEntry(*shared) == FVCatalogEntryDownloadManager::StatusFailed)
        return core::fillPlaceholders(core::L("Failed: %@"), {manager.downloadErrorForEntry(*shared).value_or("")});
    return entry.author();
}

// --- table answers ------------------------------------------------------------------------------

std::size_t FVAlbumTableManager::numberOfSectionsInTableView(ui::TableView&) { return tableHelper_->sectionCount(); }

std::size_t FVAlbumTableManager::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) {
    // The placeholder is counted here because the helper knows only books. With letter sections
    // on, section 0 holds no book while the placeholder shows, so it has exactly one row.
    const bool placeholder = usePlaceholderCellForEditing(editing());
    if (recent_) {
        if (section == 0) return placeholder ? 1 : 0;
        if (section == 1) return incomplete_.size();
        return tableHelper_->numberOfItemsInSection(section);
    }
    return tableHelper_->numberOfItemsInSection(section) + (section == 0 && placeholder ? 1 : 0);
}

std::optional<std::string> FVAlbumTableManager::tableViewTitleForHeaderInSection(ui::TableView&, std::size_t section) {
    if (recent_) {
        // Keeps the title as it is shown, so that downloadStatusDidChange can tell when the header
        // has gone stale.
        if (section == 1 && !incomplete_.empty()) return incompleteTitle_ = incompleteSectionTitle();
        if (section >= 2 && bookCount() > 0) return core::L("Recent");
        return std::nullopt;
    }
    return tableHelper_->titleForSection(section);
}

std::vector<std::string> FVAlbumTableManager::sectionIndexTitlesForTableView(ui::TableView&) {
    if (!indexSectionsOn()) return {};
    // Gives the collation's whole alphabet, not just the letters in use. Finding a section for a
    // letter without books is left to the helper.
    return ui::LocalizedIndexedCollation::currentCollation().sectionIndexTitles();
}

std::size_t FVAlbumTableManager::tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title,
                                                                      std::size_t) {
    return tableHelper_->sectionForSectionIndexTitle(title);
}

std::shared_ptr<ui::TableViewCell> FVAlbumTableManager::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                       const ui::IndexPath& ip) {
    // Tested before the rest, because the placeholder sits in the first row, where a book or
    // nothing would be otherwise.
    if (isPlaceholderRow(ip))
        return oneLineCell(table, PlaceholderCellIdentifier, editing() ? addText_ : placeholderText_, editing());
    if (recent_ && ip.section == 1) {
        auto cell = std::dynamic_pointer_cast<FVInfoTableViewCell>(
            table.dequeueReusableCellWithIdentifier(IncompleteCellIdentifier));
        if (!cell) cell = std::make_shared<FVInfoTableViewCell>(IncompleteCellIdentifier, true);
        // Guards the vector against a row beyond its end; such a row gets a cell without an
        // entry's data.
        if (ip.row < incomplete_.size()) {
            const auto& entry = incomplete_[ip.row];
            cell->textLabel()->setText(entry->title());
            cell->detailTextLabel()->setText(incompleteDetail(*entry));
            cell->setHideZeroCount(true);
            cell->setCount(0);
            incompleteHelper_->updateCell(cell.get(), tableViewController(), entry, false);
        }
        return cell;
    }
    return tableHelper_->cellForItemAtIndexPath(ip);
}

double FVAlbumTableManager::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    return tableHelper_->heightForCellAtIndexPath(ip);
}

std::optional<ui::IndexPath> FVAlbumTableManager::tableViewWillSelectRowAtIndexPath(ui::TableView&,
                                                                                    const ui::IndexPath& ip) {
    // The text for an empty list cannot be selected, but the row for adding, shown in edit mode,
    // can.
    if (!editing() && isPlaceholderRow(ip)) return std::nullopt;
    return ip;
}

// A tap means something different per row: the placeholder adds, a download offers what its state
// allows, and a book opens, in edit mode in its editor.
void FVAlbumTableManager::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (isPlaceholderRow(ip)) {
        if (!editing()) return;
        table.deselectRowAtIndexPath(ip, true);
        add();
        return;
    }
    if (recent_ && ip.section == 1) {
        table.deselectRowAtIndexPath(ip, true);
        if (ip.row >= incomplete_.size()) return;
        // A copy of the pointer, since incomplete_ can be replaced while the sheet is on screen.
        auto entry = incomplete_[ip.row];
        auto& manager = FVCatalogEntryDownloadManager::sharedManager();
        std::shared_ptr<ui::ActionSheet> sheet;
        switch (manager.downloadStatusForEntry(entry)) {
            case FVCatalogEntryDownloadManager::StatusQueued:
            case FVCatalogEntryDownloadManager::StatusDownloading:
                sheet = incompleteHelper_->cancelActionSheetForEntry(*entry, false);
                // The tag tells the click handler whether the first button cancels or starts the
                // download.
                sheet->setTag(CancelSheetTag);
                break;
            case FVCatalogEntryDownloadManager::StatusImporting:
                sheet = incompleteHelper_->cancelActionSheetForEntry(*entry, true);
                sheet->setTag(CancelSheetTag);
                break;
            case FVCatalogEntryDownloadManager::StatusImported:
                // The book may have been deleted since; then there is nothing to open.
                if (auto book = manager.importedBookForEntry(entry)) presentBook(book);
                return;
            case FVCatalogEntryDownloadManager::StatusFailed: {
                auto alert = incompleteHelper_->failAlertViewForEntry(*entry, manager.downloadErrorForEntry(entry));
                alert->setDelegate(core::weakDelegate<ui::AlertViewDelegate>(this));
                // The answer comes later and names only the alert and its button, so the entry it
                // concerns is kept here.
                incompleteActionTarget_ = entry;
                shownAlert_ = alert;
                alert->show();
                return;
            }
            // An entry that is neither under way, finished nor failed is offered for download.
            default:
                sheet = incompleteHelper_->downloadActionSheetForEntry(*entry);
                sheet->setTag(DownloadSheetTag);
                break;
        }
        sheet->setDelegate(core::weakDelegate<ui::ActionSheetDelegate>(this));
        incompleteActionTarget_ = entry;
        // Kept so that the destructor can take the delegate off a sheet that is still open.
        shownSheet_ = sheet;
        if (FVTableViewController* controller = tableViewController()) sheet->showInView(*controller->view());
        return;
    }
    const std::size_t index = tableHelper_->itemsIndexForIndexPath(ip);
    if (index == core::NotFound) return;
    auto book = (*tableHelper_->books())[index];
    if (editing())
        editBook(book);
    else
        presentBook(book);
}

ui::TableViewCellEditingStyle FVAlbumTableManager::tableViewEditingStyleForRowAtIndexPath(ui::TableView& table,
                                                                                          const ui::IndexPath& ip) {
    // The second test confirms that section 0 really counts a row more than it has books; only
    // then is its first row the one for adding.
    if (isPlaceholderRow(ip) && tableViewNumberOfRowsInSection(table, 0) > tableHelper_->numberOfItemsInSection(0))
        return ui::TableViewCellEditingStyle::Insert;
    return ui::TableViewCellEditingStyle::Delete;
}

std::string FVAlbumTableManager::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView& table,
                                                                                            const ui::IndexPath& ip) {
    // Matches tableViewCommitEditingStyle: a user collection only lets go of the book, while other
    // lists delete it from the library.
    if (user_) return core::L("Remove");
    return FVTableManager::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(table, ip);
}

void FVAlbumTableManager::showError(const std::string& reason) {
    auto alert = ui::AlertView::make(core::L("Error!"), reason, nullptr, core::L("OK"));
    alert->show();
}

void FVAlbumTableManager::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle,
                                                      const ui::IndexPath& ip) {
    if (isPlaceholderRow(ip)) {
        // The insert button of the row for adding does the same as a tap on the row.
        tableViewDidSelectRowAtIndexPath(table, ip);
        return;
    }
    if (recent_ && ip.section == 1) {
        if (ip.row >= incomplete_.size()) return;
        // Copied before the erase, because the manager still needs the entry. The vector and the
        // table shrink together, so the row count the table asks for agrees with the row deleted.
        auto entry = incomplete_[ip.row];
        incomplete_.erase(incomplete_.begin() + static_cast<std::ptrdiff_t>(ip.row));
        table.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
        FVCatalogEntryDownloadManager::sharedManager().removeIncompleteEntry(entry);
        updateStatus(true);
        return;
    }
    const std::size_t index = tableHelper_->itemsIndexForIndexPath(ip);
    if (index == core::NotFound) return;
    auto book = (*tableHelper_->books())[index];
    // A failed removal leaves the row; the library's notification removes it on success.
    try {
        // The row is not touched here: a successful change comes back as a notification, whose
        // handler removes it.
        if (user_)
            library().removeBook(book, *album_);
        else
            library().deleteBook(book);
    } catch (const core::Exception& e) {
        showError(e.reason());
    }
}

bool FVAlbumTableManager::tableViewCanMoveRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    // Dragging makes sense only in the manual order, with at least two books; in the other orders
    // the sort decides the place.
    if (!sortable() || sort() != FVLibrary::SortNatural || !supportsSort(FVLibrary::SortNatural)) return false;
    return !(isPlaceholderRow(ip) &&
             tableViewEditingStyleForRowAtIndexPath(table, ip) == ui::TableViewCellEditingStyle::Insert);
}

ui::IndexPath FVAlbumTableManager::tableViewTargetIndexPathForMoveFromRowAtIndexPath(ui::TableView&,
                                                                                     const ui::IndexPath&,
                                                                                     const ui::IndexPath& proposed) {
    // While a placeholder holds the first row, a book dropped there goes just below it.
    if (proposed.section == 0 && proposed.row == 0 && usePlaceholderCellForEditing(editing())) return {0, 1};
    return proposed;
}

void FVAlbumTableManager::tableViewMoveRowAtIndexPath(ui::TableView& table, const ui::IndexPath& from,
                                                      const ui::IndexPath& to) {
    if (from == to) return;
    // Rows are turned into places among the books. With the first book at row 1, a move from row 3
    // to row 1 goes from item 2 to item 0.
    const std::size_t fromIndex = tableHelper_->itemsIndexForIndexPath(from);
    const std::size_t toIndex = tableHelper_->itemsIndexForIndexPath(to);
    if (fromIndex == core::NotFound || toIndex == core::NotFound) {
        reloadBooks(true);
        return;
    }
    auto book = (*tableHelper_->books())[fromIndex];
    try {
        // The library goes first: if it throws, the helper keeps the old order, which is still the
        // stored one.
        library().moveBook(*book, static_cast<int>(fromIndex), static_cast<int>(toIndex), *album_);
        tableHelper_->moveItemAtIndexPath(from, to);
    } catch (const core::Exception& e) {
        showError(e.reason());
        // The table already shows the new order: bring back the stored one.
        core::runOnMainThread([alive = std::weak_ptr<bool>(alive_), this] {
            if (auto live = alive.lock(); live && *live) reloadBooks(true);
        });
    }
    (void)table;
}

// --- sheets and alerts --------------------------------------------------------------------------

void FVAlbumTableManager::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Taken out of the member before anything else, so that an entry is acted on once and a sheet
    // opened later starts with none.
    auto entry = std::move(incompleteActionTarget_);
    incompleteActionTarget_.reset();
    if (shownSheet_.get() == &sheet) shownSheet_.reset();
    // Button 0 is the one that acts; the others just close the sheet.
    if (index != 0 || !entry) return;
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    if (sheet.tag() != CancelSheetTag)
        manager.startDownloadEntry(entry);
    else
        manager.cancelDownloadEntry(entry);
}

void FVAlbumTableManager::alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int) {
    auto entry = std::move(incompleteActionTarget_);
    incompleteActionTarget_.reset();
    if (shownAlert_.get() == &alert) shownAlert_.reset();
    // The button's index is ignored: once the failure has been read, the entry is cleared
    // whichever button closed the alert.
    if (entry) FVCatalogEntryDownloadManager::sharedManager().clearEntry(entry);
}

// --- scrolling ----------------------------------------------------------------------------------

std::shared_ptr<FVBook> FVAlbumTableManager::topScrollBook() {
    ui::TableView* table = loadedTableView();
    if (!table) return nullptr;
    const ui::Rect first = table->rectForRowAtIndexPath(tableHelper_->firstItemIndexPath());
    // A first row without height means there is no book row to measure by.
    if (first.height() <= 0) return nullptr;
    const ui::Rect visible = table->visibleRect();
    // Looks three quarters of a row below the visible top, so a row counts as the top one until a
    // quarter of it has scrolled away. With rows 80 high the point lies 60 down: scrolled by 10 it
    // hits row 0 at 70, scrolled by 30 it hits row 1 at 90.
    const auto ip = table->indexPathForRowAtPoint({0, visible.y() + 0.75 * first.height()});
    const auto item = tableHelper_->itemAtIndexPath(ip);
    if (!item) return nullptr;
    const auto* book = std::get_if<std::shared_ptr<FVBook>>(&*item);
    return book ? *book : nullptr;
}

void FVAlbumTableManager::setTopScrollBook(const std::shared_ptr<FVBook>& book) {
    ui::TableView* table = loadedTableView();
    // A book that is not in this list leaves the table where it is.
    if (!table || !book) return;
    // Placed at once (not after the next layout), so that reading it back right away agrees.
    if (const auto ip = tableHelper_->indexPathForItem(FVBookTableHelper::Item{book}))
        table->setContentOffsetY(table->rectForRowAtIndexPath(*ip).y());
}

// --- downloads ----------------------------------------------------------------------------------

std::optional<net::URL> FVAlbumTableManager::validateURLString(const std::string& text) {
    // Serves both the check of the typed text and the download itself, so what passes the one is
    // read alike by the other. Text without a scheme is taken as http. White space is refused even
    // at the ends, as nothing is trimmed.
    if (text.empty()) return std::nullopt;
    std::string s = text;
    if (s.find("://") == std::string::npos) s = "http://" + s;
    if (s.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    return net::URL::withString(s);
}

bool FVAlbumTableManager::downloadEntryWithURL(const std::optional<net::URL>& url,
                                               const std::optional<net::URLRequest>& request) {
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    auto entry = manager.downloadEntryWithURL(url, request);
    const int status = entry ? manager.downloadStatusForEntry(entry) : 0;
    if (status == FVCatalogEntryDownloadManager::StatusUnknown) return false;
    // The book has been brought in before. The user is told so only if it is still in the library,
    // and the answer is false because no download starts.
    if (status == FVCatalogEntryDownloadManager::StatusImported) {
        if (auto book = manager.importedBookForEntry(entry)) {
            auto alert = ui::AlertView::make(
                core::L("Alert"), core::fillPlaceholders(core::L("'%@' is already in your library."), {book->title()}),
                nullptr, core::L("OK"));
            alert->show();
        }
        return false;
    }
    return true;
}

void FVAlbumTableManager::addDownload() {
    auto input = std::make_shared<FVInputStringController>();
    input->setTitle(core::L("Download Book"));
    input->setPromptLabel(
        core::fillPlaceholders(core::L("Valid %@ URL"), {core::L("ePub") + core::L(" / eReader") + core::L(" / PDF") +
                                                         core::L(" / DjVu") + core::L(" / CBR") + core::L(" / CBZ")}));
    input->setPrefillText(core::L("Enter URL"));
    input->setSaveLabel(core::L("Download"));
    input->setKeyboardType(FVInputStringController::kKeyboardTypeURL);
    input->setValidateAction([](const std::string& text) { return validateURLString(text).has_value(); });
    std::weak_ptr<bool> alive = alive_;
    input->setDismissAction([this, alive](FVInputStringController& controller) {
        auto live = alive.lock();
        if (!live || !*live) return;
        // Without text there is nothing to download, but the screen is closed all the same.
        if (controller.string() && !controller.string()->empty())
            if (auto url = validateURLString(*controller.string())) downloadEntryWithURL(url);
        popScreen();
    });
    pushScreen(input);
}

// --- other screens ------------------------------------------------------------------------------

void FVAlbumTableManager::presentBook(const std::shared_ptr<FVBook>& book) {
    if (!book) return;
    // A presenter that has been set takes the place of the application's delegate.
    if (bookPresenter()) {
        bookPresenter()(book, true);
        return;
    }
    if (auto* app = ui::Application::shared())
        if (auto* delegate = dynamic_cast<FVBookPresenting*>(app->delegate())) delegate->presentBook(book, true);
}

// Shows the info page only if it has something to show, a cover or a description; for a book with
// neither it goes straight to the editor.
void FVAlbumTableManager::bookInfoAction(const std::shared_ptr<FVBook>& book) {
    if (!book) return;
    std::error_code ec;
    // With the error code passed in, a failing file system query counts as no cover instead of
    // throwing.
    const bool cover = std::filesystem::is_regular_file(library().imageFileForBook(*book, false), ec);
    const auto description = library().descriptionForBook(*book);
    if (cover || (description && !description->empty())) {
        auto info = std::make_shared<FVBookInfoController>(book);
        // The page about a book offers to read it, as the one cover flow opens does.
        std::weak_ptr<bool> alive = alive_;
        // The closure holds the book itself, so the page can still open it after the list has
        // dropped it.
        info->setReadAction([this, alive, book] {
            if (auto live = alive.lock(); live && *live) presentBook(book);
        });
        pushScreen(info);
        return;
    }
    editBook(book);
}

void FVAlbumTableManager::editBook(const std::shared_ptr<FVBook>& book) {
    auto editor = std::make_shared<FVEditBookController>(book);
    std::weak_ptr<bool> alive = alive_;
    editor->setDismissTarget([this, alive](FVEditBookController& shown) {
        auto live = alive.lock();
        if (!live || !*live) return;
        // An editor that deleted its book has already been popped with it: pop only an editor still on top.
        auto* nav = tableViewController() ? tableViewController()->navigationController() : nullptr;
        if (nav && nav->topViewController().get() == &shown) nav->popViewControllerAnimated(true);
    });
    pushScreen(editor);
}

void FVAlbumTableManager::addBooks() {
    FVTableViewController* controller = tableViewController();
    if (!controller) return;
    // The picker gets the books already in the collection along with the album. It is shown
    // modally, so it needs a navigation controller of its own to have a bar.
    auto picker = std::make_shared<FVSelectBooksController>(album_, *tableHelper_->books());
    auto nav = std::make_shared<ui::NavigationController>(picker);
    if (auto* own = controller->navigationController())
        nav->navigationBar().setTintColor(own->navigationBar().tintColor());
    std::weak_ptr<bool> alive = alive_;
    picker->setDismissTarget([this, alive](FVSelectBooksController&) {
        auto live = alive.lock();
        if (!live || !*live) return;
        // The controller is asked for again rather than captured, since the manager may have lost
        // it while the picker was open.
        if (FVTableViewController* c = tableViewController()) c->dismissModalViewControllerAnimated(true);
    });
    controller->presentModalViewController(nav, true);
}
