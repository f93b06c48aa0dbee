/*
 * Keeps a list of books on offer and an ordered selection, and draws the table from both.
 * reloadBooks builds the list and trims the selection; it runs in the constructor and again on
 * import and delete notices. A tap edits selectedBooks_, the cell code takes its checkmark from
 * the same vector, and updateControls shows or removes Save by whether that vector is empty.
 * saveAction writes to the library before it calls the dismiss action, while cancelAction goes
 * straight to it.
 */
#include "FVSelectBooksController.h"

#include <algorithm>

#include "FVLibrary.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

// The excluded ids are taken once, here, so a book added to the album while the picker is open
// stays on offer. The helper has to exist before reloadBooks, which hands it the rows.
FVSelectBooksController::FVSelectBooksController(std::shared_ptr<FVAlbum> album, const Books& excludedBooks)
    : album_(std::move(album)), bookHelper_(std::make_unique<FVBookTableHelper>(this)) {
    bookHelper_->setUsePieViewCellAccessory(false);
    for (const auto& book : excludedBooks)
        if (book) excludeBooks_.insert(book->objectId());
    reloadBooks(false);
    auto& center = core::NotificationCenter::defaultCenter();
    // Both callbacks hold a bare this, so their tokens are kept in observers_ and must not outlive
    // the picker.
    for (const char* name : {FVLibrary::ImportedBookNotification, FVLibrary::DeletedBookNotification})
        observers_.push_back(
            center.addObserver(name, nullptr, [this](const core::Notification&) { booksDidChange(); }));
    setTitle(core::L("Select Books"));
}

FVSelectBooksController::~FVSelectBooksController() { observers_.clear(); }

bool FVSelectBooksController::isSelected(const FVBook& book) const {
    return std::any_of(selectedBooks_.begin(), selectedBooks_.end(),
                       [&](const auto& b) { return b->objectId() == book.objectId(); });
}

// With no library, or when the read fails, the list comes out empty, and the selection is emptied
// with it.
void FVSelectBooksController::reloadBooks(bool updateTable) {
    Books listed;
    if (FVLibrary* library = FVLibrary::sharedLibrary()) {
        auto all = library->booksInAlbum(*library->allAlbum(), FVLibrary::SortTitle);
        for (auto& book : all.value_or(Books{}))
            if (book && !excludeBooks_.count(book->objectId())) listed.push_back(std::move(book));
    }
    // erase_if keeps the order of what stays, which saveAction relies on: ticks 7, 3, 9 with book
    // 3 deleted become 7, 9.
    std::erase_if(selectedBooks_, [&](const auto& chosen) {
        return std::none_of(listed.begin(), listed.end(),
                            [&](const auto& b) { return b->objectId() == chosen->objectId(); });
    });
    bookHelper_->setGroups(nullptr, std::make_shared<const Books>(std::move(listed)));
    if (updateTable && isViewLoaded() && tableView()) tableView()->reloadData();
}

// The buttons are updated after the reload because the deleted book may have been the last ticked
// one, and Save must then go.
void FVSelectBooksController::booksDidChange() {
    reloadBooks(true);
    updateControls();
}

void FVSelectBooksController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
    updateControls();
}

void FVSelectBooksController::updateControls() {
    using Item = ui::BarButtonItem;
    if (!navigationItem().leftBarButtonItem())
        navigationItem().setLeftBarButtonItem(
            Item::withSystemItem(ui::BarButtonSystemItem::Cancel, {this, "cancelAction:"}, [this] { cancelAction(); }));
    if (selectedBooks_.empty()) {
        navigationItem().setRightBarButtonItem(nullptr);
    } else if (!navigationItem().rightBarButtonItem()) {
        navigationItem().setRightBarButtonItem(
            Item::withSystemItem(ui::BarButtonSystemItem::Save, {this, "saveAction:"}, [this] { saveAction(); }));
    }
}

void FVSelectBooksController::saveAction() {
    // The loop below runs over a copy, since a notice handled during addBook could make
    // reloadBooks trim selectedBooks_ in the middle of it.
    if (FVLibrary* library = FVLibrary::sharedLibrary(); library && album_) {
        // The collection's manual order follows the order of ticking.
        const Books chosen = selectedBooks_;
        for (const auto& book : chosen) library->addBook(book, *album_);
    }
    // Comes last because the owner may let go of the picker in this call.
    if (dismiss_) dismiss_(*this);
}

void FVSelectBooksController::cancelAction() {
    if (dismiss_) dismiss_(*this);
}

std::size_t FVSelectBooksController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) {
    return bookHelper_->itemCount();
}

std::shared_ptr<ui::TableViewCell> FVSelectBooksController::tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                                           const ui::IndexPath& ip) {
    auto cell = bookHelper_->cellForItemAtIndexPath(ip);
    if (!cell) return cell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto book = bookHelper_->bookAtIndexPath(ip);
    cell->setAccessoryType(book && isSelected(*book) ? ui::TableViewCellAccessoryType::Checkmark
                                                     : ui::TableViewCellAccessoryType::None);
    return cell;
}

double FVSelectBooksController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    return bookHelper_->heightForCellAtIndexPath(ip);
}

void FVSelectBooksController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto book = bookHelper_->bookAtIndexPath(ip);
    if (!book) return;
    // Read before the vector changes, so the new mark is the opposite of this value: an unticked
    // book gives false, is appended and gets the checkmark. A row without a cell at the moment
    // takes its mark from isSelected when it is next drawn.
    const bool selected = isSelected(*book);
    if (selected)
        std::erase_if(selectedBooks_, [&](const auto& b) { return b->objectId() == book->objectId(); });
    else
        selectedBooks_.push_back(book);
    if (auto cell = table.cellForRowAtIndexPath(ip))
        cell->setAccessoryType(selected ? ui::TableViewCellAccessoryType::None
                                        : ui::TableViewCellAccessoryType::Checkmark);
    updateControls();
}
