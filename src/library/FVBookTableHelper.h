#pragma once
// The table model of a list of books, or of groups of books (authors, subjects,
// collections): the items fill the table from firstItemIndexPath on (the rows before it
// belong to the owner), fall into sections by a title taken from each item, and show as
// book cells with title, author, thumbnail and a reading-progress pie. Thumbnails are read
// lazily: a one-shot timer walks the visible rows and reads at most one thumbnail file per
// tick; those already in the cache are filled in at once. The owner updates its table view
// itself. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "FVAlbum.h"
#include "FVBook.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/IndexPath.h"

class FVInfoTableViewCell;
class FVPieView;
class FVTableViewController;
namespace ui {
class TableView;
class TableViewCell;
}  // namespace ui

class FVBookTableHelper {
public:
    using Books = std::vector<std::shared_ptr<FVBook>>;
    // A group: an author or a subject (its text), or a collection.
    using GroupKey = std::variant<std::string, std::shared_ptr<FVAlbum>>;
    using Groups = std::vector<GroupKey>;
    using GroupBooks = std::vector<Books>;
    // A row's item: a book (book mode) or a group key (group mode).
    using Item = std::variant<std::shared_ptr<FVBook>, GroupKey>;
    // The section title of an item (the target's selector bound to its target).
    using SectionTitleSelector = std::function<std::string(const Item&)>;
    using BookInfoAction = std::function<void(const std::shared_ptr<FVBook>&)>;

    static constexpr const char* CellIdentifier = "BookTableCell";

    explicit FVBookTableHelper(FVTableViewController* controller);
    ~FVBookTableHelper();
    FVBookTableHelper(const FVBookTableHelper&) = delete;
    FVBookTableHelper& operator=(const FVBookTableHelper&) = delete;

    // Group mode: groups with the books of each. Book mode: no groups (nullptr) and the books.
    // An array is copied unless it is the one already held (by identity), so handing back
    // what groups()/books() gave keeps the computed sections. Does not reload the table.
    void setGroups(std::shared_ptr<const Groups> groups, std::shared_ptr<const GroupBooks> books);
    void setGroups(std::nullptr_t, std::shared_ptr<const Books> books);
    std::shared_ptr<const Groups> groups() const { return groups_; }
    std::shared_ptr<const GroupBooks> groupBooks() const { return groupBooks_; }
    std::shared_ptr<const Books> books() const { return books_; }
    std::size_t itemCount() const;

    // Null: one untitled section.
    void setSectionTitleExtractionTarget(SectionTitleSelector selector);
    // Computed on demand; none without a selector.
    const std::optional<std::vector<std::string>>& sectionTitles();
    std::size_t sectionCount();
    std::size_t numberOfItemsInSection(std::size_t section);
    std::optional<std::string> titleForSection(std::size_t section);
    std::size_t sectionForSectionIndexTitle(const std::string& title);
    void invalidateSections();

    const ui::IndexPath& firstItemIndexPath() const { return firstItemIndexPath_; }
    void setFirstItemIndexPath(const ui::IndexPath& ip);
    // core::NotFound for none or a row before the first item.
    std::size_t itemsIndexForIndexPath(const std::optional<ui::IndexPath>& ip);
    std::optional<Item> itemAtIndexPath(const std::optional<ui::IndexPath>& ip);
    // Group mode: the first book of the group with a thumbnail file, which may be null.
    std::shared_ptr<FVBook> bookAtIndexPath(const std::optional<ui::IndexPath>& ip);
    // None for a null item, without a loaded view, or when the item is not held.
    std::optional<ui::IndexPath> indexPathForItem(const std::optional<Item>& item);

    void removeItemAtIndexPath(const ui::IndexPath& ip);
    void moveItemAtIndexPath(const ui::IndexPath& from, const ui::IndexPath& to);

    std::shared_ptr<ui::TableViewCell> cellForItemAtIndexPath(const ui::IndexPath& ip);
    // The detail text of a group row: at most five titles, then ", ...".
    std::optional<std::string> booksListForIndexPath(const std::optional<ui::IndexPath>& ip);
    double heightForCellAtIndexPath(const ui::IndexPath& ip);

    void setBookInfoTarget(BookInfoAction action) { bookInfoAction_ = std::move(action); }
    bool usePieViewCellAccessory() const { return usePieViewCellAccessory_; }
    void setUsePieViewCellAccessory(bool use) { usePieViewCellAccessory_ = use; }
    bool hasThumbs() const { return hasThumbs_; }
    double thumbSize() const { return thumbSize_; }

    bool checkHasThumbnails();
    static std::shared_ptr<FVBook> firstBookWithThumbnail(const Books& books);
    // Null: from the first visible row.
    void scheduleThumbnailTimerWithStartingIndexPath(const std::optional<ui::IndexPath>& ip);
    // Answers whether a timer was pending.
    bool cancelThumbnailTimer();
    bool thumbnailTimerPending() const { return thumbTimer_ && thumbTimer_->isValid(); }
    void loadBookThumbnailsTimer(core::Timer& timer);
    // How long one turn of the thumbnail timer reads pictures before it leaves the rest to its next turn.
    static constexpr std::int64_t ThumbnailTurnMicroseconds = 8000;
    std::optional<ui::IndexPath> incrementIndexPath(const ui::IndexPath& ip);
    // YES when it read a thumbnail file (a cache miss).
    bool loadThumbnailForBookAtIndexPath(const ui::IndexPath& ip);

    void bookImageDidUpdate(const core::Notification& notification);
    void thumbnailDefaultsDidChange();

    // The reading-progress accessory of a book cell: a square of 2.5 times the cell's title
    // font size, coloured after the screen's navigation bar.
    static std::shared_ptr<FVPieView> bookCellAccessoryPieViewForTableViewController(FVTableViewController* controller,
                                                                                     ui::TableViewCell& cell);

private:
    void computeSections();
    ui::TableView* loadedTableView() const;
    void pieTapAction(const ui::IndexPath& ip);
    void restartTimerIfPending(bool wasPending);
    static double floorThumbnailSize();
    static std::string groupText(const GroupKey& key);
    static bool sameItem(const Item& a, const Item& b);
    Item itemAt(std::size_t index) const;

    FVTableViewController* controller_;
    BookInfoAction bookInfoAction_;
    std::shared_ptr<const Groups> groups_;
    std::shared_ptr<Groups> mutableGroups_;
    std::shared_ptr<const GroupBooks> groupBooks_;
    std::shared_ptr<GroupBooks> mutableGroupBooks_;
    std::shared_ptr<const Books> books_;
    std::shared_ptr<Books> mutableBooks_;
    std::optional<std::vector<std::string>> sectionTitles_;
    std::vector<std::size_t> sectionCounts_;
    SectionTitleSelector sectionTitleSelector_;
    ui::IndexPath firstItemIndexPath_;
    bool usePieViewCellAccessory_ = true;
    bool hasThumbs_ = false;
    std::shared_ptr<core::Timer> thumbTimer_;
    double thumbSize_ = 0;
    std::vector<core::ObserverToken> observers_;
    // Lets a timer or a pie tap that outlives the helper do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
