/*
 * Feeds a table with books, either as a flat list or as groups with their books, and loads the
 * rows' thumbnails little by little. One of the two setGroups calls chooses the mode, and a
 * non-null groups_ marks grouping everywhere else. Rows are mapped to item indexes through
 * firstItemIndexPath_, which leaves room above for the controller's own rows, and through sections
 * computed on demand from a title selector. A cell whose picture is not cached shows a placeholder
 * and starts a one-shot timer, which fills the visible rows in short turns. Changing contents,
 * position or appearance cancels that timer, because the row it was to start from may no longer
 * fit.
 */
#include "FVBookTableHelper.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "FVBookThumbnailCache.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVDeviceAdditions.h"
#include "FVInfoTableViewCell.h"
#include "FVLibrary.h"
#include "FVPieView.h"
#include "FVTableManager.h"
#include "FVTableViewController.h"
#include "FolivoDefaults.h"
#include "platform/core/Strings.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace {

// Packs a path as a two-element array, section then row, the form in which a timer's user info and
// a pie's tap state carry it; indexPathFromValue reads it back.
core::Value indexPathValue(const ui::IndexPath& ip) {
    return core::Value(core::Array{core::Value(static_cast<long long>(ip.section)),
                                   core::Value(static_cast<long long>(ip.row))});
}

std::optional<ui::IndexPath> indexPathFromValue(const core::Value& v) {
    // Anything but a two-element array means no path. The thumbnail timer relies on this:
    // scheduled without a start it carries an empty value.
    if (!v.isArray() || v.array().size() != 2) return std::nullopt;
    return ui::IndexPath{static_cast<std::size_t>(v.array()[0].numberAsInteger()),
                         static_cast<std::size_t>(v.array()[1].numberAsInteger())};
}

// The array itself when nobody else holds it (a caller that handed its only reference over), else a
// copy of it: the helper edits its arrays in place, and a caller's own array must not change.
template <class T>
std::shared_ptr<T> ownedArray(std::shared_ptr<const T>&& array) {
    if (!array) return nullptr;
    // A count of 1 means this parameter is the last holder, which is only reached if every caller
    // on the way moved its pointer along. One forgotten std::move costs a copy of the whole array.
    if (array.use_count() == 1) return std::const_pointer_cast<T>(std::move(array));
    return std::make_shared<T>(*array);
}

// A long list holds many books; freeing them takes a few milliseconds that the screen replacing the
// list should not wait for. They go once the main loop has nothing more urgent (after the next
// frame).
void releaseWhenIdle(std::shared_ptr<const void> data) {
    // With other holders left, dropping this reference frees nothing, so there is no work to put
    // off.
    if (!data || data.use_count() > 1) return;
    // The idle callback does nothing but end the source. The list is freed by the destroy
    // function, which GLib runs when it removes the source.
    g_idle_add_full(
        G_PRIORITY_LOW, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
        new std::shared_ptr<const void>(std::move(data)),
        [](gpointer held) { delete static_cast<std::shared_ptr<const void>*>(held); });
}

}  // namespace

FVBookTableHelper::FVBookTableHelper(FVTableViewController* controller)
    : controller_(controller), thumbSize_(floorThumbnailSize()) {
    // Made before our observers, so that it drops a changed thumbnail before we ask for it.
    FVBookThumbnailCache::sharedThumbnailCache();
    auto& center = core::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(FVLibrary::UpdatedBookImageNotification, nullptr,
                                            [this](const core::Notification& n) { bookImageDidUpdate(n); }));
    observers_.push_back(center.addObserver(FolivoDefaults::ChangedApplicationAppearanceNotification, nullptr,
                                            [this](const core::Notification&) { thumbnailDefaultsDidChange(); }));
}

// The shared flag is cleared first, so a timer or pie closure that outlives the helper finds it
// false and returns before using the dead pointer.
FVBookTableHelper::~FVBookTableHelper() {
    *alive_ = false;
    observers_.clear();
    cancelThumbnailTimer();
    // These point to the same arrays as the const members below. They must go first, or
    // releaseWhenIdle would see a second holder and the arrays would be freed right here.
    mutableGroups_.reset();
    mutableGroupBooks_.reset();
    mutableBooks_.reset();
    releaseWhenIdle(std::move(groups_));
    releaseWhenIdle(std::move(groupBooks_));
    releaseWhenIdle(std::move(books_));
}

double FVBookTableHelper::floorThumbnailSize() {
    // Whole pixels, and never below zero; checkHasThumbnails takes 0 as thumbnails being off.
    return std::max(0.0, std::floor(static_cast<double>(FolivoDefaults::sharedDefaults().thumbnailSize())));
}

ui::TableView* FVBookTableHelper::loadedTableView() const {
    // Null until the controller's view is loaded. Timers and notifications can arrive before that,
    // and their handlers then have no rows to update.
    if (!controller_ || !controller_->isViewLoaded()) return nullptr;
    return controller_->tableView().get();
}

// --- contents -------------------------------------------------------------------------------

void FVBookTableHelper::setGroups(std::shared_ptr<const Groups> groups, std::shared_ptr<const GroupBooks> books) {
    // Being handed the very arrays already in use changes nothing, so the computed sections and a
    // waiting thumbnail timer survive. The two arrays run in parallel: the books at an index
    // belong to the group at that index, and both need the same length.
    if (groups.get() == groups_.get() && books.get() == groupBooks_.get() && groups_) return;
    if (groups.get() != groups_.get()) {
        mutableGroups_ = ownedArray(std::move(groups));
        groups_ = mutableGroups_;
    }
    if (books.get() != groupBooks_.get()) {
        // Missing books are replaced by an empty array when there was one before, so the grouped
        // list then simply has no items.
        mutableGroupBooks_ = books ? ownedArray(std::move(books)) : std::make_shared<GroupBooks>();
        groupBooks_ = mutableGroupBooks_;
    }
    // Only one mode may hold contents at a time, so the flat list is dropped here, as the other
    // overload drops the groups.
    mutableBooks_.reset();
    books_.reset();
    invalidateSections();
    cancelThumbnailTimer();
    // Must follow the replacement of the arrays, since it looks through the new contents for a
    // book with a thumbnail.
    hasThumbs_ = checkHasThumbnails();
}

void FVBookTableHelper::setGroups(std::nullptr_t, std::shared_ptr<const Books> books) {
    if (!groups_ && books_ && books.get() == books_.get()) return;
    // The test for a missing books_ makes a null argument end as an empty list instead of a null
    // pointer, which the code that edits or indexes the flat list counts on.
    if (books.get() != books_.get() || !books_) {
        mutableBooks_ = books ? ownedArray(std::move(books)) : std::make_shared<Books>();
        books_ = mutableBooks_;
    }
    mutableGroups_.reset();
    groups_.reset();
    mutableGroupBooks_.reset();
    groupBooks_.reset();
    invalidateSections();
    cancelThumbnailTimer();
    hasThumbs_ = checkHasThumbnails();
}

std::size_t FVBookTableHelper::itemCount() const {
    // In grouped mode the books array gives the count, while itemAt indexes the groups array; this
    // is where a difference in length would do damage.
    if (groups_) return groupBooks_ ? groupBooks_->size() : 0;
    return books_ ? books_->size() : 0;
}

FVBookTableHelper::Item FVBookTableHelper::itemAt(std::size_t index) const {
    // The index is not checked here; callers pass one below itemCount().
    if (groups_) return Item{(*groups_)[index]};
    return Item{(*books_)[index]};
}

std::string FVBookTableHelper::groupText(const GroupKey& key) {
    // A group is keyed either by plain text or by an album, and a null album has an empty name.
    if (const auto* s = std::get_if<std::string>(&key)) return *s;
    const auto& album = std::get<std::shared_ptr<FVAlbum>>(key);
    return album ? album->name() : std::string();
}

bool FVBookTableHelper::sameItem(const Item& a, const Item& b) {
    if (a.index() != b.index()) return false;
    if (const auto* book = std::get_if<std::shared_ptr<FVBook>>(&a)) {
        const auto& other = std::get<std::shared_ptr<FVBook>>(b);
        // Books are matched by object id, so two objects for the same stored book count as equal.
        // An id of 0 matches nothing, not even the same object.
        return *book && other && (*book)->objectId() == other->objectId() && (*book)->objectId() != 0;
    }
    const auto& ka = std::get<GroupKey>(a);
    const auto& kb = std::get<GroupKey>(b);
    if (ka.index() != kb.index()) return false;
    if (const auto* s = std::get_if<std::string>(&ka)) return *s == std::get<std::string>(kb);
    const auto& x = std::get<std::shared_ptr<FVAlbum>>(ka);
    const auto& y = std::get<std::shared_ptr<FVAlbum>>(kb);
    // The same pointer is enough, which also makes two null albums equal; otherwise the albums
    // compare themselves.
    return x == y || (x && y && x->isEqual(*y));
}

// --- sections -------------------------------------------------------------------------------

void FVBookTableHelper::setSectionTitleExtractionTarget(SectionTitleSelector selector) {
    // Sections built with the old selector are dropped, and the new one is first called when
    // somebody next asks for sections.
    invalidateSections();
    sectionTitleSelector_ = std::move(selector);
}

void FVBookTableHelper::invalidateSections() {
    // No titles at all (nullopt) means not computed yet, which differs from a computed but empty
    // list. Every change to the items or their order must come through here, or the counts would
    // no longer fit the list.
    sectionTitles_.reset();
    sectionCounts_.clear();
}

// Runs of equal titles, not first occurrences: a key that sorts after "z" but files under
// "#" starts a section of its own instead of joining the digits' section far above it.
void FVBookTableHelper::computeSections() {
    // Works once per set of contents. Without a selector the titles stay nullopt and all items
    // form a single section.
    if (sectionTitles_ || !sectionTitleSelector_) return;
    std::vector<std::string> titles;
    std::vector<std::size_t> counts;
    const std::size_t n = itemCount();
    for (std::size_t i = 0; i < n; ++i) {
        std::string title = sectionTitleSelector_(itemAt(i));
        // Items titled A, A, B, A give the sections A, B, A with counts 2, 1, 1. Each section is
        // therefore an unbroken stretch of the list, which the index arithmetic in
        // itemsIndexForIndexPath depends on.
        if (!titles.empty() && titles.back() == title) {
            ++counts.back();
        } else {
            titles.push_back(std::move(title));
            counts.push_back(1);
        }
    }
    sectionTitles_ = std::move(titles);
    sectionCounts_ = std::move(counts);
}

const std::optional<std::vector<std::string>>& FVBookTableHelper::sectionTitles() {
    computeSections();
    return sectionTitles_;
}

std::size_t FVBookTableHelper::sectionCount() {
    computeSections();
    const std::size_t titles = sectionTitles_ ? sectionTitles_->size() : 0;
    // The controller's sections in front are counted too, and there is at least one section for
    // items even when the list is empty. With items starting in section 1, three titles give 4
    // sections and no titles give 2.
    return firstItemIndexPath_.section + (titles > 0 ? titles : 1);
}

std::size_t FVBookTableHelper::numberOfItemsInSection(std::size_t section) {
    // Counts items, not table rows: sections in front hold none, and rows of the controller's own
    // above the items in the first section are left out of the number.
    if (section < firstItemIndexPath_.section) return 0;
    computeSections();
    if (sectionTitles_ && !sectionTitles_->empty()) {
        const std::size_t i = section - firstItemIndexPath_.section;
        return i < sectionCounts_.size() ? sectionCounts_[i] : 0;
    }
    return section == firstItemIndexPath_.section ? itemCount() : 0;
}

std::optional<std::string> FVBookTableHelper::titleForSection(std::size_t section) {
    computeSections();
    if (!sectionTitles_ || section < firstItemIndexPath_.section) return std::nullopt;
    const std::size_t i = section - firstItemIndexPath_.section;
    if (i >= sectionTitles_->size()) return std::nullopt;
    return (*sectionTitles_)[i];
}

std::size_t FVBookTableHelper::sectionForSectionIndexTitle(const std::string& title) {
    computeSections();
    // Looks for the title itself and otherwise settles on the section before the first one that
    // sorts after it. With sections A, C, F, a tap on D stops at F and answers C. This expects the
    // titles in ascending order.
    const std::string wanted = FVBook::lowercaseString(title);
    const std::size_t first = firstItemIndexPath_.section;
    if (sectionTitles_)
        for (std::size_t i = 0; i < sectionTitles_->size(); ++i) {
            const int order = FVBook::compareStrings(FVBook::lowercaseString((*sectionTitles_)[i]), wanted);
            if (order == 0) return first + i;
            if (order > 0) return i == 0 ? first : first + i - 1;
        }
    // Every title sorts before the wanted one, or there are no titles, so the last section is
    // answered.
    return sectionCount() - 1;
}

// --- rows and items ---------------------------------------------------------------------------

void FVBookTableHelper::setFirstItemIndexPath(const ui::IndexPath& ip) {
    if (ip == firstItemIndexPath_) return;
    firstItemIndexPath_ = ip;
    // Item indexes are now offset differently, so a waiting timer's start row is stale. Sections
    // stay valid, since their counts do not depend on where the items begin.
    restartTimerIfPending(cancelThumbnailTimer());
}

void FVBookTableHelper::restartTimerIfPending(bool wasPending) {
    // Restarting without a path lets the pass begin at the first visible row, which is right
    // whatever happened to the old start.
    if (wasPending) scheduleThumbnailTimerWithStartingIndexPath(std::nullopt);
}

std::size_t FVBookTableHelper::itemsIndexForIndexPath(const std::optional<ui::IndexPath>& ip) {
    if (!ip) return core::NotFound;
    const ui::IndexPath& first = firstItemIndexPath_;
    if (ip->section < first.section) return core::NotFound;
    std::size_t index = 0;
    // The row offset applies to the first item section only; later sections start their items at
    // row 0. With items from section 1, row 2, and section counts 3 and 4, the path (1, 3) gives
    // index 1, and (2, 1) gives 3 + 1 = 4.
    if (ip->section == first.section) {
        if (ip->row < first.row) return core::NotFound;
        index = ip->row - first.row;
    } else {
        index = numberOfItemsInSection(first.section);
        for (std::size_t s = first.section + 1; s < ip->section; ++s) index += numberOfItemsInSection(s);
        index += ip->row;
    }
    // Rows past the last item, such as rows the controller adds below the list, answer NotFound.
    return index < itemCount() ? index : core::NotFound;
}

std::optional<FVBookTableHelper::Item> FVBookTableHelper::itemAtIndexPath(const std::optional<ui::IndexPath>& ip) {
    const std::size_t index = itemsIndexForIndexPath(ip);
    if (index == core::NotFound) return std::nullopt;
    return itemAt(index);
}

std::shared_ptr<FVBook> FVBookTableHelper::bookAtIndexPath(const std::optional<ui::IndexPath>& ip) {
    const std::size_t index = itemsIndexForIndexPath(ip);
    if (index == core::NotFound) return nullptr;
    // A group is represented by its first book with a thumbnail, so the answer may be null even
    // for a valid row.
    if (groups_) return firstBookWithThumbnail((*groupBooks_)[index]);
    return (*books_)[index];
}

std::optional<ui::IndexPath> FVBookTableHelper::indexPathForItem(const std::optional<Item>& item) {
    // Before the view is loaded no path is given, even for an item that is in the list.
    if (!item || !controller_ || !controller_->isViewLoaded()) return std::nullopt;
    std::size_t index = core::NotFound;
    for (std::size_t i = 0, n = itemCount(); i < n; ++i)
        if (sameItem(itemAt(i), *item)) {
            index = i;
            break;
        }
    if (index == core::NotFound) return std::nullopt;
    std::size_t section = firstItemIndexPath_.section;
    std::size_t row = firstItemIndexPath_.row;
    const std::size_t sections = sectionCount();
    // The reverse of itemsIndexForIndexPath: each section's count is taken off until the index
    // falls inside one, and the row offset is dropped after the first. With a start of (1, 2) and
    // counts 3 and 4, index 4 leaves 1 in section 2, giving (2, 1).
    for (; section < sections; ++section, row = 0) {
        const std::size_t rows = numberOfItemsInSection(section);
        if (index < rows) return ui::IndexPath{section, row + index};
        index -= rows;
    }
    return std::nullopt;
}

void FVBookTableHelper::removeItemAtIndexPath(const ui::IndexPath& ip) {
    const std::size_t index = itemsIndexForIndexPath(ip);
    if (index == core::NotFound) return;
    // A group and its books leave together, or the two arrays would fall out of step. Only the
    // data changes here; the table row is left to the caller.
    if (mutableGroups_) {
        mutableGroups_->erase(mutableGroups_->begin() + static_cast<std::ptrdiff_t>(index));
        mutableGroupBooks_->erase(mutableGroupBooks_->begin() + static_cast<std::ptrdiff_t>(index));
    } else {
        mutableBooks_->erase(mutableBooks_->begin() + static_cast<std::ptrdiff_t>(index));
    }
    invalidateSections();
    restartTimerIfPending(cancelThumbnailTimer());
}

void FVBookTableHelper::moveItemAtIndexPath(const ui::IndexPath& from, const ui::IndexPath& to) {
    if (from == to) return;
    // Both indexes are worked out before anything moves, while the sections still describe the old
    // order.
    const std::size_t fromIndex = itemsIndexForIndexPath(from);
    std::size_t toIndex = itemsIndexForIndexPath(to);
    if (fromIndex == core::NotFound) return;
    // A target outside the items means the end of the list. The source was found, so there is at
    // least one item and the subtraction cannot wrap.
    if (toIndex == core::NotFound) toIndex = itemCount() - 1;
    // The target is the position after the removal: in A, B, C, D, moving index 0 to 2 gives B, C,
    // A, D. The same steps run on both group arrays to keep them parallel.
    auto move = [&](auto& list) {
        auto value = std::move(list[fromIndex]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(fromIndex));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(toIndex, list.size())), std::move(value));
    };
    if (mutableGroups_) {
        move(*mutableGroups_);
        move(*mutableGroupBooks_);
    } else {
        move(*mutableBooks_);
    }
    invalidateSections();
    restartTimerIfPending(cancelThumbnailTimer());
}

// --- cells ------------------------------------------------------------------------------------

std::optional<std::string> FVBookTableHelper::booksListForIndexPath(const std::optional<ui::IndexPath>& ip) {
    const std::size_t index = itemsIndexForIndexPath(ip);
    // Flat lists and empty groups have no such line. For a group the first five titles are joined,
    // and a group of seven ends in ", ..." after the fifth.
    if (index == core::NotFound || !groups_) return std::nullopt;
    const Books& books = (*groupBooks_)[index];
    if (books.empty()) return std::nullopt;
    std::string text;
    const std::size_t shown = std::min<std::size_t>(books.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += books[i] ? books[i]->title() : std::string();
    }
    if (books.size() > 5) text += ", ...";
    return text;
}

std::shared_ptr<FVPieView> FVBookTableHelper::bookCellAccessoryPieViewForTableViewController(
    FVTableViewController* controller, ui::TableViewCell& cell) {
    const double fontSize = cell.textLabel() ? cell.textLabel()->fontSize() : 17.0;
    // The pie grows with the cell's text: a font size of 17 gives a square of 42.5 a side.
    const double side = 2.5 * fontSize;
    auto pie = std::make_shared<FVPieView>(ui::Rect{0, 0, side, side});
    pie->setPieInsets(ui::EdgeInsets{10, 15, 10, 0});
    pie->setBackgroundColor(gfx::Color::clear());
    // Takes the colour of the navigation bar the controller sits in, falling back to the default
    // when there is no bar or no tint. The empty part gets half the opacity of the filled one.
    gfx::Color tint = ui::NavigationBar::kDefaultTint;
    if (controller)
        if (auto* nav = controller->navigationController())
            if (const auto& t = nav->navigationBar().tintColor()) tint = *t;
    pie->setPieColor(tint.withAlpha(0.3));
    pie->setEmptyColor(tint.withAlpha(0.15));
    return pie;
}

void FVBookTableHelper::pieTapAction(const ui::IndexPath& ip) {
    if (!bookInfoAction_) return;
    // The book is looked up at the moment of the tap, from the row the pie was given when its cell
    // was filled.
    if (auto book = bookAtIndexPath(ip)) bookInfoAction_(book);
}

std::shared_ptr<ui::TableViewCell> FVBookTableHelper::cellForItemAtIndexPath(const ui::IndexPath& ip) {
    ui::TableView* table = controller_ ? controller_->tableView().get() : nullptr;
    std::shared_ptr<FVInfoTableViewCell> cell;
    // A reused cell still carries the look of its previous row, so the branches below set text,
    // count, accessory and image even where the new value is empty.
    if (table) cell = std::dynamic_pointer_cast<FVInfoTableViewCell>(table->dequeueReusableCellWithIdentifier(CellIdentifier));
    if (!cell) {
        cell = std::make_shared<FVInfoTableViewCell>(CellIdentifier, true);
        cell->setEditingAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    const std::size_t index = itemsIndexForIndexPath(ip);
    if (index == core::NotFound) return cell;
    // In a flat list the count is set to 0 and hidden, whereas an empty group does show its 0.
    cell->setHideZeroCount(!groups_);
    if (groups_) {
        cell->textLabel()->setText(groupText((*groups_)[index]));
        cell->detailTextLabel()->setText(booksListForIndexPath(ip).value_or(""));
        cell->setCount(static_cast<int>((*groupBooks_)[index].size()));
        cell->setAccessoryView(nullptr);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    } else {
        const auto& book = (*books_)[index];
        cell->textLabel()->setText(book ? book->title() : std::string());
        cell->detailTextLabel()->setText(book ? book->author() : std::string());
        cell->setCount(0);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
        cell->setAccessoryView(nullptr);
        if (usePieViewCellAccessory_ && book) {
            // A position of 1.0 or more counts as read to the end and gets a checkmark; below
            // that, the pie shows the fraction read.
            if (book->bookPosition() >= 1.0) {
                cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
            } else {
                auto pie = bookCellAccessoryPieViewForTableViewController(controller_, *cell);
                pie->setPiePercent(book->bookPosition());
                if (bookInfoAction_) {
                    // The cell and its pie can live longer than this helper, so the closure checks
                    // the shared flag before it uses the captured pointer.
                    std::weak_ptr<bool> alive = alive_;
                    pie->setTapTarget(
                        [this, alive](const core::Value& state) {
                            auto live = alive.lock();
                            if (!live || !*live) return;
                            if (auto at = indexPathFromValue(state)) pieTapAction(*at);
                        },
                        indexPathValue(ip));
                }
                cell->setAccessoryView(pie);
            }
        }
    }
    if (hasThumbs_) {
        // Each cell built puts a waiting timer off again, so pictures are read once the table
        // stops asking for cells. A missing picture always starts the timer; a cached one restarts
        // it only if other rows were still waiting.
        const bool wasPending = cancelThumbnailTimer();
        auto book = bookAtIndexPath(ip);
        gfx::Image image = FVBookThumbnailCache::sharedThumbnailCache().cachedThumbnailForBook(book.get(), false);
        if (!image) {
            cell->setImage(FVBookThumbnailCache::sharedThumbnailCache().placeholderThumbnail());
            scheduleThumbnailTimerWithStartingIndexPath(std::nullopt);
        } else {
            cell->setImage(image);
            restartTimerIfPending(wasPending);
        }
    } else {
        cell->setImage({});
    }
    return cell;
}

double FVBookTableHelper::heightForCellAtIndexPath(const ui::IndexPath& ip) {
    const double base = FVTableManager::baseRowHeight();
    if (ip < firstItemIndexPath_) return base;
    if (numberOfItemsInSection(ip.section) == 0) return base;
    // Rows grow to the thumbnail but never shrink below the usual height: with a base of 44, a
    // size of 80 gives 80 and a size of 30 gives 44.
    if (hasThumbs_) return std::max(thumbSize_, base);
    return base;
}

// --- thumbnails -------------------------------------------------------------------------------

std::shared_ptr<FVBook> FVBookTableHelper::firstBookWithThumbnail(const Books& books) {
    for (const auto& book : books)
        if (FVBookThumbnailCache::bookHasThumbnail(book.get())) return book;
    return nullptr;
}

bool FVBookTableHelper::checkHasThumbnails() {
    // A size of 0 or the switched-off setting means no pictures whatever the books hold. Otherwise
    // one book with a thumbnail, in any group or in the list, turns pictures on for the whole
    // table.
    if (thumbSize_ <= 0 || !FolivoDefaults::sharedDefaults().displayThumbnails()) return false;
    if (groups_) {
        if (groupBooks_)
            for (const auto& books : *groupBooks_)
                if (firstBookWithThumbnail(books)) return true;
        return false;
    }
    return books_ && firstBookWithThumbnail(*books_) != nullptr;
}

void FVBookTableHelper::scheduleThumbnailTimerWithStartingIndexPath(const std::optional<ui::IndexPath>& ip) {
    // At most one timer waits at a time, so a new schedule replaces the old one together with its
    // start row.
    cancelThumbnailTimer();
    std::weak_ptr<bool> alive = alive_;
    thumbTimer_ = core::Timer::scheduled(
        FVDeviceAdditions::imageTimerInterval(), false,
        [this, alive](core::Timer& timer) {
            auto live = alive.lock();
            if (live && *live) loadBookThumbnailsTimer(timer);
        },
        ip ? indexPathValue(*ip) : core::Value());
}

bool FVBookTableHelper::cancelThumbnailTimer() {
    // Read before the timer is dropped, because callers use the answer to decide whether to start
    // again after their change.
    const bool pending = thumbnailTimerPending();
    if (thumbTimer_) thumbTimer_->invalidate();
    thumbTimer_.reset();
    return pending;
}

std::optional<ui::IndexPath> FVBookTableHelper::incrementIndexPath(const ui::IndexPath& ip) {
    ui::TableView* table = loadedTableView();
    if (!table) return std::nullopt;
    // Asks the table and not this helper for row counts, so the walk also passes over the
    // controller's own rows. Sections without rows are skipped, and the end of the table answers
    // nullopt.
    if (ip.row + 1 < table->numberOfRowsInSection(ip.section)) return ui::IndexPath{ip.section, ip.row + 1};
    for (std::size_t s = ip.section + 1; s < table->numberOfSections(); ++s)
        if (table->numberOfRowsInSection(s) > 0) return ui::IndexPath{s, 0};
    return std::nullopt;
}

void FVBookTableHelper::loadBookThumbnailsTimer(core::Timer& timer) {
    // The start is read before the reference to the timer is let go, since that may be the last
    // one. Once it is gone, a new turn can be scheduled from below.
    const auto start = indexPathFromValue(timer.userInfo());
    thumbTimer_.reset();
    ui::TableView* table = loadedTableView();
    const std::vector<ui::IndexPath> visible = table ? table->indexPathsForVisibleRows() : std::vector<ui::IndexPath>{};
    // There is nothing to load when no row is visible or when the visible ones all lie above the
    // first item.
    if (visible.empty() || visible.back() < firstItemIndexPath_) return;
    const ui::IndexPath last = visible.back();
    // Only rows on screen: a start the user has scrolled past begins at the first visible row.
    std::optional<ui::IndexPath> ip = start && *start > visible.front() ? *start : visible.front();
    // As many pictures as a few milliseconds read, then a pause for the rest: the pictures of one turn show in one frame,
    // where one a turn drew the window once a picture (a whole window each time where GL is a software rasteriser).
    const std::int64_t began = g_get_monotonic_time();
    for (; ip && *ip <= last; ip = incrementIndexPath(*ip)) {
        if (*ip < firstItemIndexPath_) continue;
        // The time limit is looked at only after a picture that was not cached, so cached rows go
        // by without ending the turn. At least one picture is read per turn, however long it
        // takes, and the pass always moves forward.
        if (loadThumbnailForBookAtIndexPath(*ip) && g_get_monotonic_time() - began >= ThumbnailTurnMicroseconds) {
            const auto next = incrementIndexPath(*ip);
            // The rest continues from the next row after another timer interval, provided that row
            // is still within the rows seen at the start of this turn.
            if (next && *next <= last) scheduleThumbnailTimerWithStartingIndexPath(next);
            return;
        }
    }
}

bool FVBookTableHelper::loadThumbnailForBookAtIndexPath(const ui::IndexPath& ip) {
    if (ip < firstItemIndexPath_) return false;
    auto& cache = FVBookThumbnailCache::sharedThumbnailCache();
    ui::TableView* table = loadedTableView();
    auto* cell = table ? dynamic_cast<FVInfoTableViewCell*>(table->cellForRowAtIndexPath(ip)) : nullptr;
    // A cell that already shows a real picture needs no work; a missing image or the placeholder
    // marks one still to be filled.
    if (cell && cell->image() && !cell->image().sameAs(cache.placeholderThumbnail())) return false;
    bool wasInCache = false;
    auto book = bookAtIndexPath(ip);
    gfx::Image image = cache.thumbnailForBook(book.get(), &wasInCache, true);
    // While a pass over the shared folder brings in books, covers arrive with every batch of rows: each fade would
    // keep the window drawing frame after frame (a whole window each where GL is a software rasteriser), so they go
    // in at once then.
    if (cell) cell->setImage(image, !FVCatalogEntryDownloadManager::sharedManager().sharedFolderImportRunning());
    // True means the picture had to be fetched beyond the cache, which is what the caller counts
    // as work against its time limit.
    return !wasInCache;
}

void FVBookTableHelper::bookImageDidUpdate(const core::Notification& notification) {
    const bool wasPending = cancelThumbnailTimer();
    ui::TableView* table = loadedTableView();
    const bool has = checkHasThumbnails();
    bool reloaded = false;
    // The first cover added or the last one removed changes the height and layout of every row, so
    // a single cell's update would not do.
    if (has != hasThumbs_) {
        hasThumbs_ = has;
        if (table) {
            table->reloadData();
            reloaded = true;
        }
    }
    if (!hasThumbs_) return;
    bool reset = false;
    // The pointer form of any_cast gives null for a payload of another type, and no single row is
    // then singled out.
    const auto* changed = std::any_cast<std::shared_ptr<FVBook>>(&notification.payload);
    if (table && changed && *changed) {
        for (const auto& ip : table->indexPathsForVisibleRows()) {
            auto book = bookAtIndexPath(ip);
            // Compared by object id, since the notification may carry another object for the same
            // book. In grouped mode this tests the book whose picture stands for the group.
            if (!book || book->objectId() != (*changed)->objectId()) continue;
            if (auto* cell = dynamic_cast<FVInfoTableViewCell*>(table->cellForRowAtIndexPath(ip))) {
                // Putting the placeholder back is what gets the new cover read:
                // loadThumbnailForBookAtIndexPath passes over cells that show anything else.
                cell->setImage(FVBookThumbnailCache::sharedThumbnailCache().placeholderThumbnail());
                reset = true;
            }
        }
    }
    if (wasPending || reloaded || reset) scheduleThumbnailTimerWithStartingIndexPath(std::nullopt);
}

void FVBookTableHelper::thumbnailDefaultsDidChange() {
    cancelThumbnailTimer();
    // The size must be refreshed before the check below, which reads it, and both before the
    // reload, which asks for heights and cells based on them.
    thumbSize_ = floorThumbnailSize();
    hasThumbs_ = checkHasThumbnails();
    if (ui::TableView* table = loadedTableView()) {
        table->reloadData();
        // Started after the reload, because building cells cancels and reschedules the timer
        // itself; this covers the case where no cell has asked for a picture yet.
        if (hasThumbs_) scheduleThumbnailTimerWithStartingIndexPath(std::nullopt);
    }
}
