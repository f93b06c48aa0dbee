/*
 * Runs the library's list in three modes, books, authors and groups, each served by its own table
 * manager. A change of the mode control leads to updateTableManager, which puts a new manager in
 * place; the sort bar and the cover flow then work on whichever manager is there. Separately, the
 * screen adds up import failures reported by notification and shows them in one alert, as soon as
 * its list is what the reader sees. Both controls report selections made in code as well, so the
 * order of steps around them matters.
 */
#include "FVLibraryController.h"

#include <algorithm>

#include "FVAlbumController.h"
#include "FVAlbumTableManager.h"
#include "FVAuthorsTableManager.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVDownloadsController.h"
#include "FVGroupsTableManager.h"
#include "FVLibrary.h"
#include "FVSegmentedControlAdditions.h"
#include "FVToolbarScreen.h"
#include "FVViewControllerAdditions.h"
#include "FolivoAppState.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"

namespace {

// Segment order of the Books mode's sort control.
constexpr int kSortSegments[] = {FVLibrary::SortTitle, FVLibrary::SortAuthor, FVLibrary::SortLastAccess,
                                 FVLibrary::SortNatural};

}  // namespace

// Counts are added up, not replaced, so several reports that arrive while the list is out of view
// end in one alert.
FVLibraryController::FVLibraryController() {
    failuresObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        FVCatalogEntryDownloadManager::SharedFolderFailuresNotification, {}, [this](const core::Notification& n) {
            // The pointer form of any_cast gives null for a payload of another type, and the
            // counts then stay as they are.
            if (const auto* failures = std::any_cast<FVCatalogEntryDownloadManager::SharedFolderFailures>(&n.payload)) {
                importFailures_.unreadable += failures->unreadable;
                importFailures_.noSpace += failures->noSpace;
                importFailures_.noPermission += failures->noPermission;
            }
            showImportFailuresIfInView();
        });
}

// The observer goes first, as its call uses this object. The alert may still be on screen and
// holds this screen as its delegate, so that link is cut as well.
FVLibraryController::~FVLibraryController() {
    failuresObserver_.reset();
    if (failuresAlert_) failuresAlert_->setDelegate(nullptr);
    releaseView();
}

// Turns a segment into a sort; a number outside the table, below 0 or above 3, gives the manual
// order.
int FVLibraryController::sortForSegment(int segment) {
    if (segment < 0 || segment >= static_cast<int>(std::size(kSortSegments))) return FVLibrary::SortNatural;
    return kSortSegments[segment];
}

// The reverse of sortForSegment: SortAuthor gives segment 1, and segment 1 gives SortAuthor. A
// sort that is not in the table selects no segment.
int FVLibraryController::segmentForSort(int sort) {
    for (int i = 0; i < static_cast<int>(std::size(kSortSegments)); ++i)
        if (kSortSegments[i] == sort) return i;
    return ui::SegmentedControl::NoSegment;
}

// --- view ---------------------------------------------------------------------------------------

void FVLibraryController::loadView() {
    // The titles must stand in the order of the mode values, since viewDidLoad uses the saved mode
    // as the segment's index.
    auto parts = loadModeView({core::L("Books"), core::L("Authors"), core::L("Groups")});
    const double width = parts.root->bounds().width();

    // Hidden, the sort bar lies behind the toolbar; it slides down from there.
    sortView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kBarHeight});
    sortView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    sortView_->setBackgroundColor(gfx::Color::white(0.9));
    // The titles follow the order of kSortSegments; a change to one needs the same change in the
    // other.
    sortControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{core::L("Title"), core::L("Author"), core::L("Recent"), core::L("Manual")});
    // Leaves at least 10 points on either side: a view 320 wide allows 300, and the control then
    // starts at x = 10. A smaller maximum makes it narrower, still centred.
    const double sortWidth = std::min(width - 20.0, FVSegmentedControlAdditions::maximumWidthInToolbarWithEditButton());
    sortControl_->setFrame({(width - sortWidth) / 2.0, 7.0, sortWidth, kBarHeight - 14.0});
    sortControl_->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin);
    sortView_->addSubview(sortControl_);
    parts.root->insertSubviewBelow(sortView_, toolbar_.get());
    sortControl_->addAction(FVToolbarScreen::action(*this, &FVLibraryController::sortAction),
                            ui::ControlEventValueChanged);
}

void FVLibraryController::viewDidLoad() {
    setUpToolbar();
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
        // This screen's own toolbar stands in for the hidden navigation bar and takes over its
        // tint.
        if (toolbar_) toolbar_->setTintColor(nav->navigationBar().tintColor());
    }
}

void FVLibraryController::viewDidAppear(bool animated) {
    FVModeTableScreen::viewDidAppear(animated);
    // Failures reported while the list was out of view get their turn here.
    showImportFailuresIfInView();
}

// Called on a new report and whenever the screen appears; the call that finds the list in view
// shows the alert. While an alert is open new counts stay in importFailures_ for a later call.
void FVLibraryController::showImportFailuresIfInView() {
    if (importFailures_.count() <= 0 || failuresAlert_) return;
    // Only while the list is what the reader sees: not under the reading screen, another tab
    // or a screen pushed over it. Otherwise the notice waits for the tab to come into view.
    auto* tabs = tabBarController();
    auto* nav = navigationController();
    // The tab test needs both a tab bar and a navigation controller, because the tab holds the
    // navigation controller and not this screen. Without them the screen counts as being in front.
    if (!isViewLoaded() || !isAppearing() || modalViewController() || (nav && nav->topViewController().get() != this) ||
        (tabs && nav && tabs->selectedViewController().get() != nav))
        return;
    // One line for each reason: the files' own faults, and the disk's or the folders' (whose
    // files are tried again).
    std::string message;
    // Adds one line for a reason that has a count. With 1 unreadable file and 3 that lacked space,
    // the message is the singular sentence, a line break, and the plural one with "3" in place of
    // "%@".
    auto say = [&](int count, const char* one, const char* many) {
        if (count <= 0) return;
        if (!message.empty()) message += "\n";
        message += count == 1 ? core::L(one) : core::fillPlaceholders(core::L(many), {std::to_string(count)});
    };
    say(importFailures_.unreadable, "1 file in Documents could not be imported.",
        "%@ files in Documents could not be imported.");
    say(importFailures_.noSpace,
        "1 file in Documents could not be imported because the disk is full. It stays in Documents and is tried "
        "again the next time Folivo looks there.",
        "%@ files in Documents could not be imported because the disk is full. They stay in Documents and are tried "
        "again the next time Folivo looks there.");
    say(importFailures_.noPermission,
        "1 file in Documents could not be imported because Folivo was not allowed to use it or its library "
        "folder. It stays in Documents and is tried again the next time Folivo looks there.",
        "%@ files in Documents could not be imported because Folivo was not allowed to use them or its library "
        "folder. They stay in Documents and are tried again the next time Folivo looks there.");
    // Emptied once the message holds the numbers, so that the same files are not reported a second
    // time.
    importFailures_ = {};
    core::log(core::L("Import Failed") + ": " + message);
    failuresAlert_ = ui::AlertView::make(core::L("Import Failed"), message, this, core::L("OK"), {core::L("Show")});
    failuresAlert_->show();
}

// Answers to alerts other than the failure notice are ignored. Letting go of failuresAlert_ is
// what allows showImportFailuresIfInView to put up the next one.
void FVLibraryController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    if (&alert != failuresAlert_.get()) return;
    failuresAlert_->setDelegate(nullptr);
    failuresAlert_.reset();
    if (buttonIndex == alert.cancelButtonIndex()) return;
    // The downloads list names each file with the reason it was refused.
    if (auto* nav = navigationController()) nav->pushViewController(std::make_shared<FVDownloadsController>(), true);
}

// Also runs from the destructor, possibly without a view ever having been loaded, hence the test.
// The control's action is bound to this screen and is removed before the control is let go.
void FVLibraryController::releaseView() {
    releaseModeView();
    if (sortControl_) sortControl_->removeAllActions();
    sortControl_.reset();
    sortView_.reset();
}

// --- actions ------------------------------------------------------------------------------------

void FVLibraryController::updateTableManager() {
    // Filled by the factory below in the books mode and used after the exchange; in the other
    // modes it stays null and the sort control is left alone.
    std::shared_ptr<FVAlbumTableManager> books;
    replaceTableManager([&]() -> std::shared_ptr<FVTableManager> {
        switch (mode()) {
            case AuthorsMode:
                return std::make_shared<FVAuthorsTableManager>(this);
            case GroupsMode:
                return std::make_shared<FVGroupsTableManager>(this);
            default: {
                // Without a shared library the manager is given no album.
                auto all = FVLibrary::sharedLibrary() ? FVLibrary::sharedLibrary()->allAlbum() : nullptr;
                books = std::make_shared<FVAlbumTableManager>(this, all, false);
                books->setPlaceholderText(core::L("No Books in Library"));
                return books;
            }
        }
    });
    // Only now, with the new manager in place: the control reports this selection too.
    if (books && sortControl_) sortControl_->setSelectedSegmentIndex(segmentForSort(books->sort()));
}

void FVLibraryController::sortAction() {
    // Null in the authors and groups modes, which have no sort to choose.
    auto* books = dynamic_cast<FVAlbumTableManager*>(tableManager_.get());
    // No segment (a sort the bar does not offer) changes nothing.
    if (!books || !sortControl_ || sortControl_->selectedSegmentIndex() == ui::SegmentedControl::NoSegment) return;
    books->setSort(sortForSegment(sortControl_->selectedSegmentIndex()));
}

// Brings the bars in line with the manager's state. The sort bar is out just while a list that can
// be sorted is being edited.
void FVLibraryController::updateControls() {
    if (!isViewLoaded() || !tableManager_ || !toolbar_) return;
    // The bar slides out from behind the toolbar, the same way as on a collection's screen.
    FVAlbumController::placeSortBar(*sortView_, *tableView(), kBarHeight,
                                    tableManager_->editing() && tableManager_->sortable());

    FVToolbarScreen::setLastItem(*toolbar_, editingItem());
}

// --- cover flow ---------------------------------------------------------------------------------

std::shared_ptr<FVAlbum> FVLibraryController::albumSortedBy(int& sortedBy) {
    // The whole library's album is returned in every mode, or null without a library; the mode
    // decides just the sort reported through sortedBy. In the books mode that is the album's own
    // sort, or the title when there is no album.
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

// Asks the manager in place for its top book; the type of the manager decides, not the mode.
// Groups have no book to name, so the result is null there.
std::shared_ptr<FVBook> FVLibraryController::focusBook() {
    if (auto* books = dynamic_cast<FVAlbumTableManager*>(tableManager_.get())) return books->topScrollBook();
    if (auto* authors = dynamic_cast<FVAuthorsTableManager*>(tableManager_.get())) return authors->topScrollBook();
    return nullptr;
}

// The counterpart of focusBook: the books and authors lists scroll by the book given, and with
// groups or no manager nothing happens.
void FVLibraryController::setFocusBook(const std::shared_ptr<FVBook>& book) {
    if (auto* books = dynamic_cast<FVAlbumTableManager*>(tableManager_.get()))
        books->setTopScrollBook(book);
    else if (auto* authors = dynamic_cast<FVAuthorsTableManager*>(tableManager_.get()))
        authors->setTopScrollBook(book);
}
