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
#include "FVEditBookSourceController.h"
#include "FVLibrary.h"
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

// --- view ---------------------------------------------------------------------------------------

void FVGetBooksController::loadView() {
    loadModeView({core::L("Catalog"), core::L("Shared"), core::L("Downloads")});
    searchControl_ = ui::BarButtonItem::withImage(gfx::Image::named("find-icon"), ui::BarButtonItemStyle::Plain,
                                                  FVToolbarScreen::action(*this, &FVGetBooksController::searchAction));
}

void FVGetBooksController::viewDidLoad() {
    catalogSearchView_ = FVCatalogSearchView::loadFromInterface();
    if (catalogSearchView_) {
        catalogSearchView_->setFrame(tableView()->frame());
        // On a tablet the panel opens in a popover from the search item; on a phone it lies
        // over the list, below the toolbar.
        if (!FVDeviceAdditions::isiPad()) view()->insertSubviewBelow(catalogSearchView_, toolbar_.get());
    }
    setUpToolbar();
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
        // A form with typed text that was not saved stays, with the screens under it and the
        // list that opened it (it closes the form), so nothing more is let go.
        std::shared_ptr<ui::ViewController> keep;
        for (const auto& screen : nav->viewControllers())
            if (auto form = std::dynamic_pointer_cast<FVEditBookSourceController>(screen);
                form && form->hasUnsavedInput()) {
                keep = screen;
                break;
            }
        if (keep) {
            while (nav->topViewController() != keep && nav->popViewControllerAnimated(false)) {
            }
            return;
        } else {
            nav->popToRootViewControllerAnimated(false);
            nav->setNavigationBarHidden(true, false);
            nav->setToolbarHidden(true, false);
        }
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
    if (searchControl_) searchControl_->setAction({});
    searchControl_.reset();
    releaseModeView();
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

void FVGetBooksController::updateTableManager() {
    if (!tableView()) return;
    if (catalogSearchView_) {
        catalogSearchView_->cancelSearch();
        catalogSearchView_->setDelegate(nullptr);
    }
    // The old manager answers nobody from now on (a shared list's timer stops with that); it
    // goes with its feed load, browsers and downloads.
    replaceTableManager([&]() -> std::shared_ptr<FVTableManager> {
        switch (mode()) {
            case SharedMode: {
                auto shared = std::make_shared<FVSharedTableManager>(this);
                shared->setFooterText(core::L(
                    "Download shared books from public OPDS catalogs or over your local network using software "
                    "such as Calibre"));
                return shared;
            }
            case DownloadsMode: {
                FVLibrary* library = FVLibrary::sharedLibrary();
                auto downloads = std::make_shared<FVAlbumTableManager>(
                    this, library ? std::shared_ptr<FVAlbum>(library->recentImportsAlbum()) : nullptr, false);
                downloads->setPlaceholderText(core::L("No Recent Downloads"));
                downloads->setAddText(core::L("Download Book from URL"));
                downloads->setFooterText(downloadsFooterText());
                return downloads;
            }
            default: {
                auto list = std::make_shared<FVCatalogTableManager>(this, catalog());
                if (catalogSearchView_) catalogSearchView_->setDelegate(list.get());
                return list;
            }
        }
    });
}

void FVGetBooksController::updateControls() {
    if (!isViewLoaded() || !tableManager_ || !toolbar_) return;
    std::shared_ptr<ui::BarButtonItem> last = editingItem();
    if (mode() == CatalogMode) last = catalog_ && catalog_->searchable() ? searchControl_ : spaceControl_;
    FVToolbarScreen::setLastItem(*toolbar_, last);
}

void FVGetBooksController::searchAction() {
    if (catalogSearchView_ && searchControl_) catalogSearchView_->showSearchView(*this, *searchControl_);
}

