/*
 * Puts an album table manager on the recent imports album and passes the table work, downloads and
 * edit mode on to it. The manager reports status changes back through its delegate, and
 * updateControls then derives the right bar button from the manager's state, so no copy of that
 * state is kept here.
 */
#include "FVDownloadsController.h"

#include "FVLibrary.h"
#include "FVTimedAlbum.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"

namespace {
std::shared_ptr<FVAlbum> recentImports() {
    FVLibrary* library = FVLibrary::sharedLibrary();
    // Without a shared library the manager is built with a null album.
    return library ? std::shared_ptr<FVAlbum>(library->recentImportsAlbum()) : nullptr;
}
}  // namespace

FVDownloadsController::FVDownloadsController()
    : tableManager_(std::make_shared<FVAlbumTableManager>(this, recentImports(), false)) {
    tableManager_->setDelegate(this);
    tableManager_->setPlaceholderText(core::L("No Recent Downloads"));
    tableManager_->setAddText(core::L("Download Book from URL"));
    setTitle(core::L("Downloads"));
}

FVDownloadsController::~FVDownloadsController() {
    // The manager holds a plain pointer to this controller and is itself shared, so it is detached
    // here in case another owner keeps it longer.
    tableManager_->setDelegate(nullptr);
    tableManager_->uninstallFromTableView();
}

bool FVDownloadsController::downloadEntryWithURL(const std::optional<net::URL>& url,
                                                 const std::optional<net::URLRequest>& request) {
    return tableManager_->downloadEntryWithURL(url, request);
}

void FVDownloadsController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    tableManager_->installInTableView();
    updateControls();
}

void FVDownloadsController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
}

void FVDownloadsController::editAction() { tableManager_->setEditing(true); }

void FVDownloadsController::doneAction() { tableManager_->setEditing(false); }

void FVDownloadsController::tableManagerStatusDidChange(FVTableManager&) { updateControls(); }

void FVDownloadsController::updateControls() {
    using Item = ui::BarButtonItem;
    std::shared_ptr<Item> wanted;
    // Editing is tested first, so Done stays available even if the table stops being editable
    // meanwhile. In neither state wanted stays null, which takes the button away.
    if (tableManager_->editing())
        wanted = Item::withSystemItem(ui::BarButtonSystemItem::Done, {this, "doneAction:"}, [this] { doneAction(); });
    else if (tableManager_->editable())
        wanted = Item::withSystemItem(ui::BarButtonSystemItem::Edit, {this, "editAction:"}, [this] { editAction(); });
    if (!Item::sameAction(navigationItem().rightBarButtonItem().get(), wanted.get()))
        navigationItem().setRightBarButtonItem(wanted);
}
