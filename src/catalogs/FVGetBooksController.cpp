#include "FVGetBooksController.h"

#include <glib.h>

#include <algorithm>

#include "FVAlbumTableManager.h"
#include "FVBookSource.h"
#include "FVCatalog.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCatalogSearchView.h"
#include "FVCatalogTableManager.h"
#include "FVDeviceAdditions.h"
#include "FVLibrary.h"
#include "FVSegmentedControlAdditions.h"
#include "FVSharedTableManager.h"
#include "FVStringAdditions.h"
#include "FVToolbarScreen.h"
#include "FVURLAdditions.h"
#include "FVViewControllerAdditions.h"
#include "FolivoAppState.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace {

gfx::Image bundleImage(const std::string& name) {
    const auto path = core::Bundle::main().pathForResource(name, "png");
    return path ? gfx::Image::fromFile(*path) : gfx::Image();
}

}  // namespace

FVGetBooksController::FVGetBooksController() = default;

FVGetBooksController::~FVGetBooksController() {
    releaseView();
    if (catalog_) catalog_->cancelLoad();
}

std::shared_ptr<FVCatalog> FVGetBooksController::catalog() {
    if (!catalog_) {
        FVLibrary* library = FVLibrary::sharedLibrary();
        auto primary = library ? library->primarySource() : nullptr;
        // Without an address the catalog is an empty one: "Catalog is Empty", no alert.
        catalog_ = FVCatalog::catalogWithURL(primary ? FVURLAdditions::URLWithStringEscapingSpaces(primary->location())
                                                     : std::nullopt);
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        searchableObserver_ = core::NotificationCenter::defaultCenter().addObserver(
            FVCatalog::SearchableChangeNotification, static_cast<const void*>(catalog_.get()),
            [weak](const core::Notification&) {
                if (auto self = std::dynamic_pointer_cast<FVGetBooksController>(weak.lock())) self->updateControls();
            });
    }
    return catalog_;
}

std::string FVGetBooksController::downloadsFooterText() {
    std::string folder = FVStringAdditions::stringWithUserDocumentsPath();
    const std::string home = g_get_home_dir();
    if (!home.empty() && (folder == home || core::hasPrefix(folder, home + "/"))) folder = "~" + folder.substr(home.size());
    return core::fillPlaceholders(
        core::L("Transfer books by selecting your %@ in iTunes and dragging the book files from your computer into "
                "the Folivo section of the \u201cFile Sharing\u201d window at the bottom of the \u201cApps\u201d tab"),
        {folder});
}

int FVGetBooksController::mode() const {
    const int selected = modeControl_ ? modeControl_->selectedSegmentIndex() : ui::SegmentedControl::NoSegment;
    return selected >= CatalogMode && selected <= DownloadsMode ? selected : CatalogMode;
}

// --- view ---------------------------------------------------------------------------------------

void FVGetBooksController::loadView() {
    auto parts = FVToolbarScreen::makeView();
    setView(parts.root);
    setTableView(parts.table);
    toolbar_ = parts.toolbar;

    modeControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{core::L("Catalog"), core::L("Shared"), core::L("Downloads")});
    modeControl_->setFrame({0, 0, 200, kBarHeight - 14.0});
    modeItem_ = ui::BarButtonItem::withCustomView(modeControl_);

    auto action = [this](void (FVGetBooksController::*method)()) { return FVToolbarScreen::action(*this, method); };
    searchControl_ = ui::BarButtonItem::withImage(bundleImage("find-icon"), ui::BarButtonItemStyle::Plain,
                                                  action(&FVGetBooksController::searchAction));
    editControl_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Edit, action(&FVGetBooksController::editAction));
    doneControl_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, action(&FVGetBooksController::doneAction));
    addControl_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, action(&FVGetBooksController::addAction));
    spaceControl_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace);
    modeControl_->addAction(action(&FVGetBooksController::modeAction), ui::ControlEventValueChanged);
}

void FVGetBooksController::viewDidLoad() {
    tableView()->setAllowsSelectionDuringEditing(true);
    catalogSearchView_ = FVCatalogSearchView::loadFromInterface();
    if (catalogSearchView_) {
        catalogSearchView_->setFrame(tableView()->frame());
        // On a tablet the panel opens in a popover from the search item; on a phone it lies
        // over the list, below the toolbar.
        if (!FVDeviceAdditions::isiPad()) view()->insertSubviewBelow(catalogSearchView_, toolbar_.get());
    }
    modeControl_->setFrame({0, 0, FVSegmentedControlAdditions::maximumWidthInToolbarWithEditButton(), kBarHeight - 14.0});
    FVSegmentedControlAdditions::resizeAndTitleSegmentsForControlWidth(*modeControl_);
    toolbar_->setItems({ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), modeItem_,
                        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), spaceControl_});
    // The first list waits for the tab to be shown (viewWillAppear): the shell loads this view
    // at start, and a tab never seen asks no feed and shows no error.
}

void FVGetBooksController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true, animated);
        nav->setToolbarHidden(true, animated);
        if (toolbar_) toolbar_->setTintColor(nav->navigationBar().tintColor());
    }
    if (!FVCatalogEntryDownloadManager::sharedManager().incompleteEntries().empty())
        gotoSubtab(DownloadsMode);
    else if (!tableManager_)
        // The control reports the selection as a change: modeAction builds the first manager.
        gotoSubtab(static_cast<int>(
            FolivoAppState::sharedState().selectedSubtabForTab(FVViewControllerAdditions::tabIndex(*this))));
}

void FVGetBooksController::didReceiveMemoryWarning() {
    ui::NavigationController* nav = navigationController();
    ui::TabBarController* tabs = tabBarController();
    const bool shown = tabs && tabs->selectedViewController().get() == (nav ? static_cast<ui::ViewController*>(nav)
                                                                            : static_cast<ui::ViewController*>(this));
    if (shown && !tabs->modalViewController()) return;
    if (nav) {
        nav->popToRootViewControllerAnimated(false);
        nav->setNavigationBarHidden(true, false);
        nav->setToolbarHidden(true, false);
    }
    // The list lets go of the feed first, so its cancelled load reports to nobody.
    auto old = std::move(catalog_);
    searchableObserver_.reset();
    if (tableManager_) updateTableManager();
    if (old) old->cancelLoad();
}

void FVGetBooksController::releaseView() {
    if (catalogSearchView_) {
        catalogSearchView_->cancelSearch();
        catalogSearchView_->setDelegate(nullptr);
    }
    if (auto table = tableView()) {
        if (table->dataSource() == tableManager_.get()) table->setDataSource(nullptr);
        if (table->delegate() == tableManager_.get()) table->setDelegate(nullptr);
    }
    if (tableManager_) tableManager_->setDelegate(nullptr);
    tableManager_.reset();
    if (modeControl_) modeControl_->removeAllActions();
    for (auto* item : {&searchControl_, &editControl_, &doneControl_, &addControl_})
        if (*item) (*item)->setAction({});
    modeItem_.reset();
    searchControl_.reset();
    editControl_.reset();
    doneControl_.reset();
    addControl_.reset();
    spaceControl_.reset();
    modeControl_.reset();
    toolbar_.reset();
    catalogSearchView_.reset();
}

// --- actions ------------------------------------------------------------------------------------

void FVGetBooksController::gotoSubtab(int subtab) {
    if (!modeControl_) return;
    // A damaged state may hold any number: only a real mode reaches the control.
    if (subtab < CatalogMode || subtab > DownloadsMode) subtab = CatalogMode;
    // The control reports a change itself; an unchanged selection is reported here, once.
    if (modeControl_->selectedSegmentIndex() != subtab)
        modeControl_->setSelectedSegmentIndex(subtab);
    else
        modeAction();
}

void FVGetBooksController::modeAction() {
    if (!modeControl_) return;
    if (tableManager_) tableManager_->setEditing(false);
    const int m = mode();
    navigationItem().setTitle(modeControl_->titleForSegmentAtIndex(static_cast<std::size_t>(m)));
    updateTableManager();
    updateControls();
    FolivoAppState::sharedState().setSelectedSubtab(m, FVViewControllerAdditions::tabIndex(*this));
}

void FVGetBooksController::updateTableManager() {
    auto table = tableView();
    if (!table) return;
    if (catalogSearchView_) {
        catalogSearchView_->cancelSearch();
        catalogSearchView_->setDelegate(nullptr);
    }
    // The old manager answers nobody from now on (a shared list's timer stops with that); it
    // goes, with its feed load, browsers and downloads, once the table answers to the new one.
    auto old = std::move(tableManager_);
    if (old) old->setDelegate(nullptr);
    table->setDelegate(nullptr);

    switch (mode()) {
        case SharedMode: {
            tableManager_ = std::make_shared<FVSharedTableManager>(this);
            tableManager_->setFooterText(core::L(
                "Download shared books from public OPDS catalogs or over your local network using software such "
                "as Calibre"));
            break;
        }
        case DownloadsMode: {
            FVLibrary* library = FVLibrary::sharedLibrary();
            auto downloads = std::make_shared<FVAlbumTableManager>(
                this, library ? std::shared_ptr<FVAlbum>(library->recentImportsAlbum()) : nullptr, false);
            downloads->setPlaceholderText(core::L("No Recent Downloads"));
            downloads->setAddText(core::L("Download Book from URL"));
            downloads->setFooterText(downloadsFooterText());
            tableManager_ = downloads;
            break;
        }
        default: {
            auto list = std::make_shared<FVCatalogTableManager>(this, catalog());
            if (catalogSearchView_) catalogSearchView_->setDelegate(list.get());
            tableManager_ = list;
            break;
        }
    }
    tableManager_->setDelegate(this);
    table->setDelegate(tableManager_.get());
    table->setDataSource(tableManager_.get());
    old.reset();
    table->setContentOffsetY(0);
    table->reloadData();
    table->setContentOffsetY(0);
}

void FVGetBooksController::updateControls() {
    if (!isViewLoaded() || !tableManager_ || !toolbar_) return;
    std::shared_ptr<ui::BarButtonItem> last = spaceControl_;
    if (mode() == CatalogMode) {
        if (catalog_ && catalog_->searchable()) last = searchControl_;
    } else if (tableManager_->editing()) {
        last = doneControl_;
    } else if (tableManager_->editable()) {
        last = editControl_;
    } else if (tableManager_->addable()) {
        last = addControl_;
    }
    FVToolbarScreen::setLastItem(*toolbar_, last);
}

void FVGetBooksController::searchAction() {
    if (catalogSearchView_ && searchControl_) catalogSearchView_->showSearchView(*this, *searchControl_);
}

void FVGetBooksController::editAction() {
    if (tableManager_) tableManager_->setEditing(true);
}

void FVGetBooksController::doneAction() {
    if (tableManager_) tableManager_->setEditing(false);
}

void FVGetBooksController::addAction() {
    if (tableManager_) tableManager_->add();
}

void FVGetBooksController::tableManagerStatusDidChange(FVTableManager&) { updateControls(); }
