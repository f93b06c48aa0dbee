#include "FVLibraryController.h"

#include <algorithm>

#include "FVAlbumController.h"
#include "FVAlbumTableManager.h"
#include "FVAuthorsTableManager.h"
#include "FVGroupsTableManager.h"
#include "FVLibrary.h"
#include "FVSegmentedControlAdditions.h"
#include "FVToolbarScreen.h"
#include "FVViewControllerAdditions.h"
#include "FolivoAppState.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"

namespace {

// Segment order of the Books mode's sort control.
constexpr int kSortSegments[] = {FVLibrary::SortTitle, FVLibrary::SortAuthor, FVLibrary::SortLastAccess,
                                 FVLibrary::SortNatural};

}  // namespace

FVLibraryController::FVLibraryController() = default;

FVLibraryController::~FVLibraryController() { releaseView(); }

int FVLibraryController::sortForSegment(int segment) {
    if (segment < 0 || segment >= static_cast<int>(std::size(kSortSegments))) return FVLibrary::SortNatural;
    return kSortSegments[segment];
}

int FVLibraryController::segmentForSort(int sort) {
    for (int i = 0; i < static_cast<int>(std::size(kSortSegments)); ++i)
        if (kSortSegments[i] == sort) return i;
    return ui::SegmentedControl::NoSegment;
}

int FVLibraryController::mode() const {
    const int selected = modeControl_ ? modeControl_->selectedSegmentIndex() : ui::SegmentedControl::NoSegment;
    return selected >= BooksMode && selected <= GroupsMode ? selected : BooksMode;
}

// --- view ---------------------------------------------------------------------------------------

void FVLibraryController::loadView() {
    auto parts = FVToolbarScreen::makeView();
    const double width = parts.root->bounds().width();
    setView(parts.root);
    setTableView(parts.table);
    toolbar_ = parts.toolbar;

    // Hidden, the sort bar lies behind the toolbar; it slides down from there.
    sortView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kBarHeight});
    sortView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    sortView_->setBackgroundColor(gfx::Color::white(0.9));
    sortControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{core::L("Title"), core::L("Author"), core::L("Recent"), core::L("Manual")});
    const double sortWidth = std::min(width - 20.0, FVSegmentedControlAdditions::maximumWidthInToolbarWithEditButton());
    sortControl_->setFrame({(width - sortWidth) / 2.0, 7.0, sortWidth, kBarHeight - 14.0});
    sortControl_->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin);
    sortView_->addSubview(sortControl_);
    parts.root->insertSubviewBelow(sortView_, toolbar_.get());

    modeControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{core::L("Books"), core::L("Authors"), core::L("Groups")});
    modeControl_->setFrame(
        {0, 0, FVSegmentedControlAdditions::maximumWidthInToolbarWithEditButton(), kBarHeight - 14.0});
    modeItem_ = ui::BarButtonItem::withCustomView(modeControl_);

    auto action = [this](void (FVLibraryController::*method)()) { return FVToolbarScreen::action(*this, method); };
    editControl_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Edit, action(&FVLibraryController::editAction));
    doneControl_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, action(&FVLibraryController::doneAction));
    addControl_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, action(&FVLibraryController::addAction));
    spaceControl_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace);
    modeControl_->addAction(action(&FVLibraryController::modeAction), ui::ControlEventValueChanged);
    sortControl_->addAction(action(&FVLibraryController::sortAction), ui::ControlEventValueChanged);
}

void FVLibraryController::viewDidLoad() {
    tableView()->setAllowsSelectionDuringEditing(true);
    FVSegmentedControlAdditions::resizeAndTitleSegmentsForControlWidth(*modeControl_);
    toolbar_->setItems({ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), modeItem_,
                        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), spaceControl_});
    // A damaged state may hold any number: only a real mode reaches the control.
    std::int64_t saved = FolivoAppState::sharedState().selectedSubtabForTab(FVViewControllerAdditions::tabIndex(*this));
    if (saved < BooksMode || saved > GroupsMode) saved = BooksMode;
    // The control reports the selection as a change: modeAction builds the first manager.
    modeControl_->setSelectedSegmentIndex(static_cast<int>(saved));
}

void FVLibraryController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true, animated);
        nav->setToolbarHidden(true, animated);
        if (toolbar_) toolbar_->setTintColor(nav->navigationBar().tintColor());
    }
}

void FVLibraryController::releaseView() {
    if (auto table = tableView()) {
        if (table->dataSource() == tableManager_.get()) table->setDataSource(nullptr);
        if (table->delegate() == tableManager_.get()) table->setDelegate(nullptr);
    }
    if (tableManager_) tableManager_->setDelegate(nullptr);
    tableManager_.reset();
    if (modeControl_) modeControl_->removeAllActions();
    if (sortControl_) sortControl_->removeAllActions();
    for (auto* item : {&editControl_, &doneControl_, &addControl_})
        if (*item) (*item)->setAction({});
    modeItem_.reset();
    editControl_.reset();
    doneControl_.reset();
    addControl_.reset();
    spaceControl_.reset();
    modeControl_.reset();
    sortControl_.reset();
    sortView_.reset();
    toolbar_.reset();
}

// --- actions ------------------------------------------------------------------------------------

void FVLibraryController::modeAction() {
    if (!modeControl_) return;
    if (tableManager_) tableManager_->setEditing(false);
    const int m = mode();
    navigationItem().setTitle(modeControl_->titleForSegmentAtIndex(static_cast<std::size_t>(m)));
    updateTableManager();
    updateControls();
    FolivoAppState::sharedState().setSelectedSubtab(m, FVViewControllerAdditions::tabIndex(*this));
}

void FVLibraryController::updateTableManager() {
    auto table = tableView();
    if (!table) return;
    // The old manager answers nobody from now on; it goes, with its observers, once the table
    // answers to the new one (a table without a data source would reload empty first).
    auto old = std::move(tableManager_);
    if (old) old->setDelegate(nullptr);
    table->setDelegate(nullptr);

    std::shared_ptr<FVAlbumTableManager> books;
    switch (mode()) {
        case AuthorsMode:
            tableManager_ = std::make_shared<FVAuthorsTableManager>(this);
            break;
        case GroupsMode:
            tableManager_ = std::make_shared<FVGroupsTableManager>(this);
            break;
        default: {
            auto all = FVLibrary::sharedLibrary() ? FVLibrary::sharedLibrary()->allAlbum() : nullptr;
            books = std::make_shared<FVAlbumTableManager>(this, all, false);
            books->setPlaceholderText(core::L("No Books in Library"));
            tableManager_ = books;
            break;
        }
    }
    tableManager_->setDelegate(this);
    table->setDelegate(tableManager_.get());
    // Setting the data source reloads the table.
    table->setDataSource(tableManager_.get());
    old.reset();
    table->setContentOffsetY(0);
    // Only now, with the new manager in place: the control reports this selection too.
    if (books && sortControl_) sortControl_->setSelectedSegmentIndex(segmentForSort(books->sort()));
}

void FVLibraryController::sortAction() {
    auto* books = dynamic_cast<FVAlbumTableManager*>(tableManager_.get());
    // No segment (a sort the bar does not offer) changes nothing.
    if (!books || !sortControl_ || sortControl_->selectedSegmentIndex() == ui::SegmentedControl::NoSegment) return;
    books->setSort(sortForSegment(sortControl_->selectedSegmentIndex()));
}

void FVLibraryController::editAction() {
    if (tableManager_) tableManager_->setEditing(true);
}

void FVLibraryController::doneAction() {
    if (tableManager_) tableManager_->setEditing(false);
}

void FVLibraryController::addAction() {
    if (tableManager_) tableManager_->add();
}

void FVLibraryController::tableManagerStatusDidChange(FVTableManager&) { updateControls(); }

void FVLibraryController::updateControls() {
    if (!isViewLoaded() || !tableManager_ || !toolbar_) return;
    // The bar slides out from behind the toolbar, the same way as on a collection's screen.
    FVAlbumController::placeSortBar(*sortView_, *tableView(), kBarHeight,
                                    tableManager_->editing() && tableManager_->sortable());

    std::shared_ptr<ui::BarButtonItem> last = spaceControl_;
    if (tableManager_->editing())
        last = doneControl_;
    else if (tableManager_->editable())
        last = editControl_;
    else if (tableManager_->addable())
        last = addControl_;
    FVToolbarScreen::setLastItem(*toolbar_, last);
}

// --- cover flow ---------------------------------------------------------------------------------

std::shared_ptr<FVAlbum> FVLibraryController::albumSortedBy(int& sortedBy) {
    auto library = FVLibrary::sharedLibrary();
    auto all = library ? library->allAlbum() : nullptr;
    switch (mode()) {
        case AuthorsMode:
            sortedBy = FVLibrary::SortAuthor;
            break;
        case GroupsMode:
            sortedBy = FVLibrary::SortTitle;
            break;
        default:
            sortedBy = all ? all->sort() : FVLibrary::SortTitle;
            break;
    }
    return all;
}

std::shared_ptr<FVBook> FVLibraryController::focusBook() {
    if (auto* books = dynamic_cast<FVAlbumTableManager*>(tableManager_.get())) return books->topScrollBook();
    if (auto* authors = dynamic_cast<FVAuthorsTableManager*>(tableManager_.get())) return authors->topScrollBook();
    return nullptr;
}

void FVLibraryController::setFocusBook(const std::shared_ptr<FVBook>& book) {
    if (auto* books = dynamic_cast<FVAlbumTableManager*>(tableManager_.get()))
        books->setTopScrollBook(book);
    else if (auto* authors = dynamic_cast<FVAuthorsTableManager*>(tableManager_.get()))
        authors->setTopScrollBook(book);
}
