/*
 * Fills a table with a book's bookmarks and turns taps into either a jump or an edit. Row numbers
 * from the table callbacks go through bookmarkAtRow, which allows for the extra row of editing
 * mode. A choice while browsing is kept in selectedReadPosition_ before dismissAction runs, and
 * the receiver then asks targetPosition for it. Adding and renaming go through a pushed editor
 * that reports back to dismissEditBookmarkAction, which leaves a new bookmark in addedBookmark_
 * for viewWillAppear to scroll to.
 */
#include "FVBookmarksController.h"

#include <algorithm>
#include <cmath>

#include "FVBaseTableViewCell.h"
#include "FVBook.h"
#include "FVBookView.h"
#include "FVBookmark.h"
#include "FVEditBookmarkController.h"
#include "FVInfoTableViewCell.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"

namespace {
constexpr const char* kBookmarkCell = "BookmarkTableCell";
constexpr const char* kNoBookmarksCell = "NoBookmarksTableCell";
}  // namespace

FVBookmarksController::FVBookmarksController() : FVBookMarksListController("Bookmarks", InterfaceName) {}

void FVBookmarksController::setDismissTarget(DismissAction action) {
    // The wrapper holds its own copy of the action and binds this controller as its argument. An
    // empty action is passed on as nullptr rather than wrapped, since calling an empty
    // std::function throws.
    setDismissCall(action ? std::function<void()>([this, action] { action(*this); }) : nullptr);
}

std::optional<FVBookTargetPosition> FVBookmarksController::targetPosition() const {
    // The negated test turns away NaN as well as the initial -1, because any comparison with NaN
    // is false.
    if (!(selectedReadPosition_ >= 0)) return std::nullopt;
    return FVBookTargetPosition::initWithReadPosition(selectedReadPosition_);
}

// While editing, row 0 gives null and row 3 gives bookmark 2; while browsing, row 3 is bookmark 3.
// A row past the end gives null too, so callers can test the result instead of the range.
std::shared_ptr<FVBookmark> FVBookmarksController::bookmarkAtRow(std::size_t row) const {
    if (editing()) {
        if (row == 0) return nullptr;
        --row;
    }
    return row < bookmarkCount() ? (*bookmarks_)[row] : nullptr;
}

std::string FVBookmarksController::detailForBookmark(const FVBookmark& bookmark) const {
    // Without a book view the stored location cannot be turned into a position, so the row shows
    // no detail.
    if (!bookView_) return {};
    const double readPosition = bookView_->readPositionForBookmarkLocation(bookmark.location());
    // A damaged location places nowhere.
    if (!std::isfinite(readPosition) || readPosition < 0) return {};
    return contentsLabelForTarget(FVBookTargetPosition::initWithReadPosition(readPosition));
}

void FVBookmarksController::viewWillAppear(bool animated) {
    FVBookMarksListController::viewWillAppear(animated);
    if (!tableView()) return;
    // Moving the pointer out empties addedBookmark_, so the scroll happens once and later
    // appearances leave the table where it is. The table check comes first, so with no table yet
    // the bookmark stays pending.
    if (auto added = std::move(addedBookmark_)) {
        // The reload made new objects: the added one is found by its record id.
        auto at = std::find_if(bookmarks_->begin(), bookmarks_->end(),
                               [&](const auto& b) { return b && b->objectId() == added->objectId(); });
        if (at == bookmarks_->end()) return;
        // The list index becomes a table row: bookmark 4 is at row 5 while editing and at row 4
        // otherwise.
        const std::size_t row = static_cast<std::size_t>(at - bookmarks_->begin()) + (editing() ? 1 : 0);
        if (row < tableView()->numberOfRowsInSection(0))
            tableView()->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    }
}

void FVBookmarksController::reloadBookmarks() {
    if (!bookmarks_) bookmarks_ = std::make_shared<std::vector<std::shared_ptr<FVBookmark>>>();
    // Cleared before the lookup, so a missing book or library leaves an empty list instead of the
    // previous contents. The assignment below replaces the contents of the shared vector and not
    // the pointer, which keeps other holders of the list up to date.
    bookmarks_->clear();
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (book_ && library) *bookmarks_ = library->bookmarksInBook(*book_);
}

std::shared_ptr<ui::BarButtonItem> FVBookmarksController::emptyListControl() {
    return ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, {this, "addBookmark"},
                                             [this] { addBookmark(); });
}

void FVBookmarksController::editAction() {
    ui::TableView* table = tableView().get();
    if (!table) return;
    const bool entering = !table->isEditing();
    // The mode must change before rows are inserted or deleted, because the row count is computed
    // from isEditing. With 3 bookmarks the table goes from 3 rows to 4 on entering, which matches
    // the one inserted row.
    table->setEditing(entering, true);
    updateControls();
    if (bookmarkCount() > 0) {
        if (entering)
            table->insertRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::Fade);
        else
            table->deleteRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::Fade);
    } else {
        // An empty list has one row in both modes, so nothing is inserted or deleted; the row is
        // reloaded because its text differs between the modes.
        table->reloadRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::None);
    }
}

void FVBookmarksController::stylePlaceholderCell(FVBaseTableViewCell& cell) {
    // The same cell serves two purposes: the row that adds a bookmark while editing, whether or
    // not the list is empty, and the notice of an empty list while browsing.
    if (editing())
        cell.stylePlaceholder(core::L("Bookmark Current Page"), false);
    else
        cell.stylePlaceholder(core::L("No Bookmarks in Book"), true);
}

void FVBookmarksController::addBookmark() {
    std::string location;
    // The location stays empty when there is no book view or it has no location for the current
    // position; the editor opens all the same.
    if (bookView_) location = bookView_->bookmarkLocationForReadPosition(currentReadPosition_).value_or("");
    pushEditor(std::make_shared<FVEditBookmarkController>(book_, defaultName_, location, currentBookPosition_,
                                                          currentReadPosition_));
}

void FVBookmarksController::pushEditor(const std::shared_ptr<FVEditBookmarkController>& editor) {
    auto* nav = navigationController();
    if (!nav) return;
    // The editor holds only a weak pointer to this controller, so it does not keep the tab alive,
    // and a dismissal after the tab is gone does nothing. shared_from_this requires the tab to be
    // owned by a shared_ptr.
    auto weak = std::weak_ptr<ui::ViewController>(shared_from_this());
    editor->setDismissTarget([weak](FVEditBookmarkController& e) {
        if (auto self = weak.lock()) static_cast<FVBookmarksController&>(*self).dismissEditBookmarkAction(e);
    });
    nav->pushViewController(editor, true);
}

void FVBookmarksController::dismissEditBookmarkAction(FVEditBookmarkController& editor) {
    // The new bookmark is only remembered here; viewWillAppear finds it in the reloaded list by
    // its id.
    if (editor.isNew()) {
        bookmarksChanged_ = true;
        addedBookmark_ = editor.bookmark();
    }
    if (auto* nav = navigationController())
        if (nav->topViewController().get() == &editor) nav->popViewControllerAnimated(true);
}

std::size_t FVBookmarksController::tableViewNumberOfRowsInSection(ui::TableView& table, std::size_t) {
    // Editing adds one row to the bookmarks; browsing shows at least one, for the placeholder. An
    // empty list therefore has 1 row either way, and the updates in editAction and
    // tableViewCommitEditingStyle must agree with these counts.
    return table.isEditing() ? bookmarkCount() + 1 : std::max<std::size_t>(bookmarkCount(), 1);
}

std::shared_ptr<ui::TableViewCell> FVBookmarksController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                         const ui::IndexPath& ip) {
    auto bookmark = bookmarkAtRow(ip.row);
    // Null means the add row while editing or the placeholder while browsing; stylePlaceholderCell
    // picks the text.
    if (!bookmark) {
        auto cell = placeholderCell(table, kNoBookmarksCell);
        stylePlaceholderCell(*cell);
        return cell;
    }
    auto cell = markCell(table, kBookmarkCell, false, ui::LineBreakMode::TailTruncation);
    cell->textLabel()->setText(FVStringAdditions::stringOnOneLine(bookmark->name()));
    cell->detailTextLabel()->setText(detailForBookmark(*bookmark));
    return cell;
}

std::optional<ui::IndexPath> FVBookmarksController::tableViewWillSelectRowAtIndexPath(ui::TableView& table,
                                                                                     const ui::IndexPath& ip) {
    // The grey placeholder cannot be chosen.
    if (!table.isEditing() && bookmarkCount() == 0) return std::nullopt;
    return ip;
}

void FVBookmarksController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto bookmark = bookmarkAtRow(ip.row);
    if (table.isEditing()) {
        if (ip.row == 0) {
            addBookmark();
        } else if (bookmark) {
            const double readPosition =
                bookView_ ? bookView_->readPositionForBookmarkLocation(bookmark->location()) : 0.0;
            pushEditor(std::make_shared<FVEditBookmarkController>(bookmark, readPosition));
        }
        return;
    }
    if (!bookmark) return;
    const double readPosition = bookView_ ? bookView_->readPositionForBookmarkLocation(bookmark->location()) : -1.0;
    // A damaged location leads nowhere: the panel closes without a target.
    selectedReadPosition_ = std::isfinite(readPosition) ? readPosition : -1.0;
    dismissAction();
}

ui::TableViewCellEditingStyle FVBookmarksController::tableViewEditingStyleForRowAtIndexPath(ui::TableView& table,
                                                                                          const ui::IndexPath& ip) {
    return table.isEditing() && ip.row == 0 ? ui::TableViewCellEditingStyle::Insert
                                            : ui::TableViewCellEditingStyle::Delete;
}

bool FVBookmarksController::tableViewCanEditRowAtIndexPath(ui::TableView& table, const ui::IndexPath&) {
    // Agrees with the check in tableViewCommitEditingStyle, which ignores edits outside editing
    // mode.
    return table.isEditing();
}

void FVBookmarksController::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                        const ui::IndexPath& ip) {
    if (!table.isEditing()) return;
    // Row 0 is the add row, so it opens the editor and never reaches the deletion below.
    if (ip.row == 0) {
        addBookmark();
        return;
    }
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    auto bookmark = bookmarkAtRow(ip.row);
    if (!bookmark) return;
    if (FVLibrary* library = FVLibrary::sharedLibrary()) library->deleteBookmark(*bookmark);
    // Row 1 is bookmark 0, hence the minus one; the null check above has already shown the index
    // to be in range. The list must shrink before the table deletes its row, because the row count
    // is read from it: deleting the last bookmark takes the table from 2 rows to 1.
    bookmarks_->erase(bookmarks_->begin() + static_cast<std::ptrdiff_t>(ip.row - 1));
    bookmarksChanged_ = true;
    table.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Right);
}
