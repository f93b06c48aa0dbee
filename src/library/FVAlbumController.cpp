/*
 * Shows one collection's table together with a sort bar and a navigation button that follow the
 * table manager's state. The manager holds the album, its sort and the edit mode; the button
 * actions only ask it to change, and its status callback leads back to updateControls, which
 * redraws bar and button. loadView has to build the views before viewDidLoad installs the manager
 * in the table and removes the sort segments the collection has no use for.
 */
#include "FVAlbumController.h"

#include "FVAlbum.h"
#include "FVBook.h"
#include "FVLibrary.h"
#include "FVSegmentedControlAdditions.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"

namespace {
constexpr double kSortBarDuration = 0.3;
constexpr double kControlHeight = 30.0;
constexpr double kControlMargin = 8.0;
}  // namespace

// The manager is given a plain pointer to this controller, as its controller and as its delegate,
// and the observer captures this as well. The destructor has to undo these ties.
FVAlbumController::FVAlbumController(std::shared_ptr<FVAlbum> album, bool isUserAlbum)
    : tableManager_(std::make_shared<FVAlbumTableManager>(this, album, isUserAlbum)) {
    tableManager_->setDelegate(this);
    if (isUserAlbum)
        albumObserver_ = core::NotificationCenter::defaultCenter().addObserver(
            FVLibrary::EditedUserAlbumNotification, nullptr,
            [this](const core::Notification& n) { libraryDidEditAlbum(n); });
    if (album) setTitle(album->name());
}

// The observer goes first, so that no notification reaches a controller being torn down. The
// manager is shared and could outlive this object, so it loses its delegate and its table here.
FVAlbumController::~FVAlbumController() {
    albumObserver_.reset();
    tableManager_->setDelegate(nullptr);
    tableManager_->uninstallFromTableView();
}

void FVAlbumController::libraryDidEditAlbum(const core::Notification& n) {
    // any_cast on a pointer gives null for a payload of another type, so such a notification is
    // ignored by the test below instead of throwing.
    const auto* edited = std::any_cast<std::shared_ptr<FVAlbum>>(&n.payload);
    const auto& shown = tableManager_->album();
    if (!edited || !*edited || !shown || !(*edited)->isEqual(*shown)) return;
    // The new name is taken from the edited album, which may be another object than the equal one
    // shown here.
    setTitle((*edited)->name());
}

void FVAlbumController::loadView() {
    const ui::Rect area = ui::Screen::mainBounds();
    auto view = std::make_shared<ui::View>(area);
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->setClipsToBounds(true);  // the hidden sort bar waits above the top edge
    auto table =
        std::make_shared<ui::TableView>(ui::Rect{0, 0, area.width(), area.height()}, ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // Starts at y -44 with a height of 44, so its bottom edge lies exactly on the view's top edge.
    auto bar = std::make_shared<ui::Toolbar>(ui::Rect{0, -SortBarHeight, area.width(), SortBarHeight});
    bar->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin);
    // The order of the titles must match the initial segment indexes, Title 0 to Expires 4. The
    // control is centred in the bar: (44 - 30) / 2 leaves 7 above and below it.
    sortControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{core::L("Title"), core::L("Author"), core::L("Recent"), core::L("Manual"),
                                 core::L("Expires")},
        ui::Rect{kControlMargin, (SortBarHeight - kControlHeight) / 2, area.width() - 2 * kControlMargin,
                 kControlHeight});
    sortControl_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    bar->addSubview(sortControl_);
    sortView_ = bar;
    view->addSubview(table);
    view->addSubview(sortView_);
    setView(view);
    setTableView(table);
}

void FVAlbumController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    tableManager_->installInTableView();
    // Segments the collection cannot sort by go; a removed segment's index becomes -1 and
    // only the segments after it move down.
    auto drop = [this](int& removed, std::initializer_list<int*> later) {
        // Uses the index as lowered by earlier removals, which is why the sorts are dropped from
        // left to right. For one author's books Author goes first, leaving Recent 1, Manual 2 and
        // Expires 3; then Manual goes and Expires becomes 2; last Expires goes, and Title 0 and
        // Recent 1 remain.
        sortControl_->removeSegmentAtIndex(static_cast<std::size_t>(removed), false);
        removed = -1;
        for (int* index : later)
            if (*index >= 0) --*index;
    };
    if (!tableManager_->supportsSort(FVLibrary::SortAuthor))
        drop(authorSortSegment_, {&recentSortSegment_, &naturalSortSegment_, &expirationSortSegment_});
    if (!tableManager_->supportsSort(FVLibrary::SortNatural)) drop(naturalSortSegment_, {&expirationSortSegment_});
    if (!tableManager_->supportsSort(FVLibrary::SortExpiration)) drop(expirationSortSegment_, {});
    FVSegmentedControlAdditions::resizeAndTitleSegmentsForControlWidth(*sortControl_);
    // Selected before the action is attached: showing the stored sort is not a new choice.
    sortControl_->setSelectedSegmentIndex(segmentForSort(tableManager_->sort()));
    sortControl_->addAction([this] { sortAction(); }, ui::ControlEventValueChanged);
    updateControls();
}

void FVAlbumController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
}

int FVAlbumController::sortForSegment(int segment) const {
    // Tested first, because a removed segment's index is -1 too and a negative argument would
    // match it.
    if (segment < 0) return FVLibrary::SortNatural;
    if (segment == titleSortSegment_) return FVLibrary::SortTitle;
    if (segment == authorSortSegment_) return FVLibrary::SortAuthor;
    if (segment == recentSortSegment_) return FVLibrary::SortLastAccess;
    if (segment == expirationSortSegment_) return FVLibrary::SortExpiration;
    return FVLibrary::SortNatural;
}

int FVAlbumController::segmentForSort(int sort) const {
    switch (sort) {
        case FVLibrary::SortTitle:
            return titleSortSegment_;
        case FVLibrary::SortAuthor:
            return authorSortSegment_;
        case FVLibrary::SortLastAccess:
            return recentSortSegment_;
        case FVLibrary::SortNatural:
            return naturalSortSegment_;
        case FVLibrary::SortExpiration:
            return expirationSortSegment_;
        default:
            return ui::SegmentedControl::NoSegment;
    }
}

void FVAlbumController::sortAction() {
    if (!sortControl_) return;
    const int segment = sortControl_->selectedSegmentIndex();
    // With no segment selected the stored sort stays, rather than falling back to the manual
    // order.
    if (segment != ui::SegmentedControl::NoSegment) tableManager_->setSort(sortForSegment(segment));
}

void FVAlbumController::editAction() { tableManager_->setEditing(true); }

void FVAlbumController::doneAction() { tableManager_->setEditing(false); }

void FVAlbumController::addAction() { tableManager_->add(); }

void FVAlbumController::tableManagerStatusDidChange(FVTableManager&) { updateControls(); }

// With a top of 0, a bar 44 high and a container 460 high, the shown bar lies at 0 and the table
// runs from 44 with a height of 416. Hidden, the bar lies at -44 and the table gets all 460.
bool FVAlbumController::placeSortBar(ui::View& bar, ui::View& table, double top, bool shown) {
    const double h = bar.frame().height();
    const ui::Rect barFrame{bar.frame().x(), shown ? top : top - h, bar.frame().width(), h};
    const double tableTop = shown ? top + h : top;
    const auto container = table.superview();
    // The table reaches down to its container's bottom edge; outside a container it keeps its
    // present bottom edge.
    const double bottom = container ? container->bounds().height() : table.frame().maxY();
    const ui::Rect tableFrame{table.frame().x(), tableTop, table.frame().width(), std::max(0.0, bottom - tableTop)};
    // Lets callers ask again after every status change without starting an animation that moves
    // nothing.
    if (bar.frame() == barFrame && table.frame() == tableFrame) return false;
    ui::View::animate(kSortBarDuration, [&] {
        bar.setFrame(barFrame);
        table.setFrame(tableFrame);
    });
    return true;
}

// May run before the view has loaded, when only the button is updated. The bar shows only while
// editing a list that can be sorted.
void FVAlbumController::updateControls() {
    if (sortView_ && tableView())
        placeSortBar(*sortView_, *tableView(), 0, tableManager_->editing() && tableManager_->sortable());
    using Item = ui::BarButtonItem;
    // Stays null when the list can be neither edited nor added to, which takes the button away.
    // Edit goes before Add, so Add appears only for a list with nothing to edit.
    std::shared_ptr<Item> wanted;
    if (tableManager_->editing())
        wanted = Item::withSystemItem(ui::BarButtonSystemItem::Done, {this, "doneAction:"}, [this] { doneAction(); });
    else if (tableManager_->editable())
        wanted = Item::withSystemItem(ui::BarButtonSystemItem::Edit, {this, "editAction:"}, [this] { editAction(); });
    else if (tableManager_->addable())
        wanted = Item::withSystemItem(ui::BarButtonSystemItem::Add, {this, "addAction:"}, [this] { addAction(); });
    // A new item is made on each call, so actions are compared rather than pointers, and a button
    // that would do the same is left in place.
    if (!Item::sameAction(navigationItem().rightBarButtonItem().get(), wanted.get()))
        navigationItem().setRightBarButtonItem(wanted);
}

std::shared_ptr<FVAlbum> FVAlbumController::albumSortedBy(int& sortedBy) {
    sortedBy = tableManager_->sort();
    return tableManager_->album();
}

std::shared_ptr<FVBook> FVAlbumController::focusBook() { return tableManager_->topScrollBook(); }

void FVAlbumController::setFocusBook(const std::shared_ptr<FVBook>& book) { tableManager_->setTopScrollBook(book); }
