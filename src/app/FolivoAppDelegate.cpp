#include "FolivoAppDelegate.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "FVAuthenticationManager.h"
#include "FVBook.h"
#include "FVRotatingTabBarController.h"
#include "FVBookController.h"
#include "FVBookInfoController.h"
#include "FVBookTranslator.h"
#include "FVCatalog.h"
#include "FVCatalogController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCoverScaling.h"
#include "FVURLAdditions.h"
#include "FVDeviceAdditions.h"
#include "FVEditBookSourceController.h"
#include "FVImageAdditions.h"
#include "FVGetBooksController.h"
#include "FVInfoController.h"
#include "FVLibrary.h"
#include "FVLibraryController.h"
#include "FVModalAuthenticationCredentialSource.h"
#include "FVNetwork.h"
#include "FVPlaceholderViewController.h"
#include "FVStringAdditions.h"
#include "FVTipManager.h"
#include "UncaughtExceptionHandler.h"
#include "FolivoAppState.h"
#include "FolivoAppVersion.h"
#include "FolivoDefaults.h"
#include "db/FMDatabase.h"
#include "feedback/DCComposer.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dates.h"
#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/StorageFault.h"
#include "platform/core/Strings.h"
#include "platform/ui/FirstFrame.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WebView.h"
#include "platform/core/DelegateRef.h"

namespace {

const char* const kOrientationNotification = "UIDeviceOrientationDidChangeNotification";

// Device orientations, numbered as the platform numbers them.
enum Orientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4 };


}  // namespace

FolivoAppDelegate::FolivoAppDelegate() = default;
FolivoAppDelegate::~FolivoAppDelegate() = default;

// --- launch ----------------------------------------------------------------------

bool FolivoAppDelegate::applicationDidFinishLaunchingWithOptions(ui::Application& app,
                                                                 const ui::LaunchOptions& options) {
    steps_.push_back("launch");
    InstallUncaughtExceptionHandler();
    // Addresses of these schemes that the program hands on (from the browser, say) come back here.
    ui::Application::setOwnURLSchemes({"folivo", "folivos", "epub", "epubs", "pdb", "pdbs", "prc", "prcs", "pdf",
                                       "pdfs", "folivocatalog", "folivocatalogs"});

    auto& state = FolivoAppState::sharedState();
    // A fatal signal leaves its own mark: the saved flag may have been cleared in the background.
    crashed_ = state.crashed() || UncaughtExceptionHandlerPreviousRunCrashed();
    state.setCrashed(true);

    if (options.url) state.setReading(false);
    // The cover-flow command, listed with the program's actions under its key.
    app.addKeyCommandAction(CoverFlowActionName, ui::Key::F8);

    std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
    auto& center = core::NotificationCenter::defaultCenter();
    orientationHold_ = std::make_unique<ui::Device::NotificationsHold>();
    observers_.push_back(center.addObserver(kOrientationNotification, {}, [weak](const core::Notification&) {
        if (auto self = weak.lock()) self->orientationDidChange();
    }));
    // The badge counts every download: while a pass over the shared folder hands over
    // hundreds of books it is counted a few times a second, not once a change.
    downloadsLater_ = std::make_unique<core::FrameCoalescer>([this] { downloadsDidChange(); },
                                                              FVCatalogEntryDownloadManager::PassRefreshMicroseconds);
    observers_.push_back(center.addObserver(
        FVCatalogEntryDownloadManager::StatusChangeNotification, {}, [weak](const core::Notification&) {
            if (auto self = weak.lock())
                self->downloadsLater_->requestOrRunNow(
                    FVCatalogEntryDownloadManager::sharedManager().sharedFolderImportRunning());
        }));

    buildMainInterface();
    addSplashView();
    // The tab bar goes in below the splash.
    window_->setRootViewController(tabController_);
    window_->makeKeyAndVisible();
    updateSplashImage();

    bool answer = true;
    if (options.url) answer = applicationHandleOpenURL(app, *options.url);

    core::Timer::scheduled(0.0, false, [weak](core::Timer&) {
        if (auto self = weak.lock()) self->postLaunchTimer();
    });
    core::Timer::scheduled(0.1, false, [weak](core::Timer&) {
        if (auto self = weak.lock()) self->postUIAfterFirstFrame();
    });
    return answer;
}

void FolivoAppDelegate::postUIAfterFirstFrame() {
    // The shared-folder pass and the rest of the step wait for the window's first frame, so
    // that the window is on screen at once whatever waits in the folder. A window that draws
    // nothing (started minimised, say) holds the step up for a second at most.
    std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
    const auto step = [weak] {
        if (auto self = weak.lock(); self && !self->postUIRan_) self->postUITimer();
    };
    if (!window_ || ui::hasDrawnFirstFrame(*window_)) return step();
    ui::afterFirstFrame(*window_, step);
    core::Timer::scheduled(1.0, false, [step](core::Timer&) { step(); });
}

void FolivoAppDelegate::buildMainInterface() {
    // What the main interface file gives: the window, the tab bar and its four tabs.
    window_ = std::make_shared<ui::Window>();
    window_->setTitle("Folivo");
    window_->setBackgroundColor(gfx::Color::white());

    libraryNavController_ = std::make_shared<ui::NavigationController>();
    getBooksNavController_ = std::make_shared<ui::NavigationController>();
    bookPlaceholderController_ = std::make_shared<FVPlaceholderViewController>("No Current Book");
    infoNavController_ = std::make_shared<ui::NavigationController>();
    libraryNavController_->navigationBar().setTintColor(BarTintColor);
    getBooksNavController_->navigationBar().setTintColor(BarTintColor);

    tabController_ = std::make_shared<FVRotatingTabBarController>();
    tabController_->setViewControllers(
        {libraryNavController_, getBooksNavController_, bookPlaceholderController_, infoNavController_});
    tabController_->setDelegate(this);
    // Titled now, so the tabs read right even when the 0.0 s step fails.
    libraryNavController_->tabBarItem().setTitle(core::L("Library"));
    getBooksNavController_->tabBarItem().setTitle(core::L("Get Books"));
    bookPlaceholderController_->tabBarItem().setTitle(core::L("Now Reading"));
    infoNavController_->tabBarItem().setTitle(core::L("Info"));
    // Each tab has its icon above its title, as the settings' tabs do.
    libraryNavController_->tabBarItem().setImage(gfx::Image::named("library-tab"));
    getBooksNavController_->tabBarItem().setImage(gfx::Image::named("get-books-tab"));
    bookPlaceholderController_->tabBarItem().setImage(gfx::Image::named("now-reading-tab"));
    infoNavController_->tabBarItem().setImage(gfx::Image::named("info-tab"));

}

void FolivoAppDelegate::addSplashView() {
    splashView_ = std::make_shared<ui::ImageView>(ui::Screen::mainBounds());
    splashView_->setBackgroundColor(gfx::Color::clear());
    splashView_->setContentMode(ui::ContentMode::Bottom);
    splashView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    window_->addSubview(splashView_);
    splashOrientationHold_ = std::make_unique<ui::Device::NotificationsHold>();
    std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
    splashObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        kOrientationNotification, {}, [weak](const core::Notification&) {
            if (auto self = weak.lock()) self->updateSplashImage();
        });
}

void FolivoAppDelegate::updateSplashImage() {
    if (!splashView_) return;
    std::string name = "Default";
    if (FVDeviceAdditions::isiPad()) {
        // A desktop window is not rotated: the image follows the window's shape, unturned.
        int orientation = ui::Device::current().orientation();
        if (orientation == LandscapeLeft || orientation == LandscapeRight)
            name = "Default-Landscape";
        else if (orientation == Portrait || orientation == PortraitUpsideDown)
            name = "Default-Portrait";
        else
            return;
    }
    if (auto splash = gfx::Image::named(name)) splashView_->setImage(splash);
    splashView_->setContentMode(ui::ContentMode::Bottom);
    splashView_->setFrame(tabController_->view()->frame());
}

void FolivoAppDelegate::removeSplashView() {
    if (!splashView_) return;
    auto splash = splashView_;
    splashObserver_.reset();
    splashOrientationHold_.reset();
    // The fade may outlive the delegate (a quit during the fade): hold it weakly.
    std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
    ui::View::animate(
        0.5, ui::AnimationCurve::EaseIn, [splash] { splash->setAlpha(0.0); },
        [weak, splash](bool) {
            splash->removeFromSuperview();
            if (auto self = weak.lock(); self && self->splashView_ == splash) self->splashView_.reset();
        });
}

// --- the 0.0 s step -----------------------------------------------------------------

void FolivoAppDelegate::postLaunchTimer() {
    steps_.push_back("postLaunch");
    auto& defaults = FolivoDefaults::sharedDefaults();
    const FolivoAppVersion& current = FolivoAppVersion::currentVersion();
    FolivoAppVersion last(defaults.lastLaunchVersion().value_or(""));
    if (last.major() < 2 && current.major() == 2) defaults.setFolivo2InstallTime(core::timeIntervalSinceReferenceDate());

    try {
        createSystemPath();
        prepareDatabase();

        auto library = std::make_shared<FVLibrary>(db_);
        library->setMaxLatestAccessAlbumCount(static_cast<int>(defaults.maxLatestAccessAlbumCount()));
        library->setRecentImportsMinutes(static_cast<int>(defaults.recentImportsMinutes()));
        auto primary = defaults.objectForKey("primaryCatalogAddress");
        library->setPrimarySourceLocation(primary.isString() ? primary.string() : std::string());
        library->setMaxPathUpgradeBookAccessTime(defaults.folivo2InstallTime());
        FVLibrary::setSharedLibrary(library);

        migrateCustomCatalog();

        if (last.major() == 0 && FVLibrary::sharedLibrary()->allAlbumCount() == 0) {
            importInitialBooks();
        } else if (current.major() > last.major() || current.minor() > last.minor()) {
            // The minor numbers are compared whatever the majors are, as shipped before.
            if (last.major() < 3 && FVDeviceAdditions::isiPad())
                defaults.setEntriesFromDictionary(FolivoDefaults::defaultValues());
            upgradeWelcomeBook();
            if (current.major() > last.major()) defaults.setTipIndex(0);
            defaults.setVerticalMargin(defaults.horizontalMargin());
            if (defaults.libraryCacheSize() == 0) defaults.setLibraryCacheSize(330);
        }
        defaults.setLastLaunchVersion(current.description());

        FVAuthenticationManager::sharedManager().setCredentialSource(
            std::make_shared<FVModalAuthenticationCredentialSource>());
        FVCatalogEntryDownloadManager::sharedManager().setImageScalingTarget(&FolivoAppDelegate::getScaledImageData);
        // The community's screens open its composers through a registry, which they fill in.
        DCComposer::registerComposers();

        struct Root {
            std::shared_ptr<ui::NavigationController> nav;
            std::shared_ptr<ui::ViewController> root;
        };
        const Root roots[] = {{libraryNavController_, std::make_shared<FVLibraryController>()},
                              {getBooksNavController_, std::make_shared<FVGetBooksController>()},
                              {infoNavController_, std::make_shared<FVInfoController>()}};
        for (const auto& r : roots) {
            r.root->setTitle(r.nav->tabBarItem().title());
            r.nav->pushViewController(r.root, false);
        }

        bookController_ = std::make_shared<FVBookController>();
        std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
        bookController_->setDismissTarget([weak](FVBookController&) {
            if (auto self = weak.lock()) self->dismissBookController();
        });
        // The reader's view loads when it is first shown, not now: a restored book that is
        // not shown only translates until then. Its bars are its own.
        bookNavController_ = std::make_shared<ui::NavigationController>(bookController_);
        bookNavController_->setNavigationBarHidden(true, false);
        bookNavController_->setToolbarHidden(true, false);
        bookNavController_->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);

        auto& state = FolivoAppState::sharedState();
        bool show = defaults.restoreBook() && state.reading() && !crashed_;
        auto tab = state.selectedTab();
        if (tab >= 0 && tab < static_cast<std::int64_t>(tabController_->viewControllers().size()))
            tabController_->setSelectedIndex(static_cast<std::size_t>(tab));
        if (defaults.restoreBook() && !crashed_) restoreLastBook(show);
        warnIfDiskFull();
    } catch (const core::Exception& e) {
        showFatalError(e.reason());
    } catch (const std::exception& e) {
        showFatalError(e.what());
    }
}

void FolivoAppDelegate::showFatalError(const std::string& reason) {
    // A full disk or a library folder that may not be written is said in plain words, with the
    // folder: the database's own words ("sqlite3_step") tell the user nothing. Where the reason
    // does not say, the place does.
    const std::string system = FVStringAdditions::stringWithFolivoSystemPath();
    auto fault = core::storageFaultIn(reason);
    if (fault == core::StorageFault::None) fault = core::storageFaultAt(system);
    std::string message = reason;
    if (fault == core::StorageFault::NoSpace)
        message = core::fillPlaceholders(
            core::L("The disk is full, so the library in \"%@\" cannot be opened. Free some space on the disk and "
                    "start Folivo again."),
            {system});
    else if (fault == core::StorageFault::NoPermission)
        message = core::fillPlaceholders(
            core::L("The library in \"%@\" cannot be opened: Folivo is not allowed to write to that folder. Give "
                    "Folivo permission to write there and start Folivo again."),
            {system});
    core::log("Fatal Error! " + message + (message == reason ? std::string() : " (" + reason + ")"));
    ui::AlertView::make(core::L("Fatal Error!"), message, nullptr, core::L("OK"))->show();
    // The Library tab says so too, once the alert is gone, rather than stand empty as if the
    // books were gone.
    if (libraryNavController_ && libraryNavController_->viewControllers().empty()) {
        auto unavailable = std::make_shared<FVPlaceholderViewController>(message);
        unavailable->setTitle(libraryNavController_->tabBarItem().title());
        libraryNavController_->pushViewController(unavailable, false);
    }
}

void FolivoAppDelegate::warnIfDiskFull() {
    // The library opened, and is shown as it is; but nothing new can be kept in it, and the
    // user is told so rather than lose a reading position or a book without a word.
    const std::string system = FVStringAdditions::stringWithFolivoSystemPath();
    if (core::storageFaultAt(system) != core::StorageFault::NoSpace) return;
    const std::string message = core::fillPlaceholders(
        core::L("The disk is full. Your library in \"%@\" is shown as it is, but Folivo cannot keep anything new in it "
                "(books, reading positions, notes) until some space is freed on the disk."),
        {system});
    core::log("Disk Full! " + message);
    ui::AlertView::make(core::L("Disk Full"), message, nullptr, core::L("OK"))->show();
}

void FolivoAppDelegate::createSystemPath() {
    std::string system = FVStringAdditions::stringWithFolivoSystemPath();
    if (!core::Paths::exists(system) && !core::Paths::createDirectories(system)) return;
    // The settings store makes system/BackgroundImages before this step runs, so the
    // folder's existence says nothing about whether older files were moved in: move each
    // one that is still in the Documents folder and has nothing in its place yet.
    std::string documents = FVStringAdditions::stringWithUserDocumentsPath();
    for (const char* name : {"DB.dat", "Library", "BackgroundImages", "Shared"}) {
        std::string from = core::Paths::join(documents, name);
        std::string to = core::Paths::join(system, name);
        if (!core::Paths::exists(from)) continue;
        if (core::Paths::isEmptyDirectory(to)) core::Paths::removeAll(to);
        core::Paths::move(from, to);  // refused when something is already there
    }
}

void FolivoAppDelegate::prepareDatabase() {
    const std::string system = FVStringAdditions::stringWithFolivoSystemPath();
    const std::string file = core::Paths::join(system, DatabaseFileName);
    // A library that may not be written is not opened at all: its database's log could not be
    // made beside it, so it would read as empty, and nothing the reader does could be kept.
    for (const std::string& place : {system, file, core::Paths::join(system, "Library")}) {
        if (place != system && !core::Paths::exists(place)) continue;
        if (::access(place.c_str(), W_OK) != 0)
            throw core::Exception(DatabaseExceptionName, "Unable to write to " + place + ": " + g_strerror(errno));
    }
    auto db = std::make_shared<FMDatabase>(file);
    db->setLogsErrors(true);
    // Only one Folivo runs at a time, so a busy file is a stuck one: give up after about a
    // second of 20 microsecond waits instead of spinning for ever.
    db->setBusyRetryTimeout(50000);
    if (!db->open()) throw core::Exception(DatabaseExceptionName, db->lastErrorMessage());
    db_ = db;
}

void FolivoAppDelegate::migrateCustomCatalog() {
    auto& defaults = FolivoDefaults::sharedDefaults();
    auto address = defaults.objectForKey("primaryCatalogAddress");
    std::string primary = address.isString() ? address.string() : std::string();
    auto current = defaults.primaryCatalog();
    if (current && *current != primary) {
        FVLibrary::sharedLibrary()->createUserSourceWithName(*current, *current, 0);
        defaults.setPrimaryCatalog(primary);
    }
}

void FolivoAppDelegate::importInitialBooks() {
    struct Sample {
        const char* name;
        const char* cover;
        const char* coverType;
        const char* thumb;
        const char* uuid;
        const char* description;
    };
    const Sample samples[] = {
        {"welcome", "welcome-cover", "png", "welcome-thumb", WelcomeBookUUID,
         "A short guide to Folivo on the desktop: your library, getting books from catalogs and the shared "
         "folder, reading, bookmarks, highlights, search and settings."},
        {"default", "default-cover", "jpg", "default-thumb", SecondBookUUID,
         "A short story written for Folivo. On the last night before the river lock at Weir End is closed for good, "
         "Maren keeps its lantern lit for a barge that was due at dusk and never came, and learns what the old "
         "keeper meant by a light that waits."},
    };
    auto& bundle = core::Bundle::main();
    auto readData = [&](const char* name, const char* type) -> std::optional<core::Data> {
        auto path = bundle.pathForResource(name, type);
        std::string bytes;
        if (!path || !core::Paths::readFile(*path, bytes)) return std::nullopt;
        return core::Data(bytes.begin(), bytes.end());
    };
    auto* library = FVLibrary::sharedLibrary();
    for (const auto& s : samples) {
        auto path = bundle.pathForResource(s.name, "epub");
        if (!path) {
            // A bundle without its sample books still starts; the library just begins empty.
            core::log(std::string("The sample book ") + s.name + ".epub is missing from the bundle");
            continue;
        }
        // The bundle's file is copied, never moved: it stays for the next upgrade.
        auto book = library->importBookWithPath(*path, true, readData(s.cover, s.coverType),
                                                readData(s.thumb, "png"), s.uuid);
        if (book) library->setDescription(core::L(s.description), book);
    }
}

void FolivoAppDelegate::upgradeWelcomeBook() {
    auto* library = FVLibrary::sharedLibrary();
    const std::pair<const char*, const char*> samples[] = {{WelcomeBookUUID, "welcome"}, {SecondBookUUID, "default"}};
    for (const auto& [uuid, name] : samples) {
        auto books = library->booksWithValue(uuid, FVLibrary::PropertyUUID, 0);
        auto path = core::Bundle::main().pathForResource(name, "epub");
        if (books.size() != 1 || !path) continue;
        try {
            library->updateContentOfBook(books[0], *path, true);
        } catch (const core::Exception& e) {
            // The old content stays; an upgrade is no reason to stop the start.
            core::log("Unable to upgrade the sample book " + std::string(name) + ": " + e.reason());
        }
    }
}

void FolivoAppDelegate::restoreLastBook(bool show) {
    auto* library = FVLibrary::sharedLibrary();
    if (!library) return;
    auto books = library->latestAccessAlbumBooks();
    if (books.empty()) books = library->booksWithValue(WelcomeBookUUID, FVLibrary::PropertyUUID, 0);
    if (books.empty()) return;
    if (show)
        presentBook(books.front(), false);
    else if (bookController_)
        bookController_->setBook(books.front());
}

// --- the 0.1 s step -----------------------------------------------------------------

void FolivoAppDelegate::postUITimer() {
    postUIRan_ = true;
    steps_.push_back("postUI");
    removeSplashView();
    auto& defaults = FolivoDefaults::sharedDefaults();
    // A book opened from the desktop comes first: no tip stands over it this time.
    const bool opening = !openingFiles_.empty() || !openedEntries_.empty();
    if (defaults.enableTips() && !somethingIsModal() && !opening) FVTipManager::defaultManager().showTip();
    // A book given at launch is read in a web view: its process starts while the book is
    // imported.
    if (opening) {
        ui::WebView::setKeepsSpareReady(true);
        ui::WebView::startSpareNow();
    }
    if (auto* library = FVLibrary::sharedLibrary()) {
        library->importFileSystemBooks();
        // Books copied in while the program runs come in without a change of focus.
        library->startWatchingSharedFolder();
        // Without a library (a start that failed) there is nothing to read, and the downloads may have no folder.
        keepSpareReadyOncePassEnds();
    }
    if (defaults.enableNotifications() && FVNetwork::defaultNetwork().reachable()) {
        try {
            fetchNotifications();
        } catch (const std::exception& e) {
            core::log(std::string("Notification error: ") + e.what());
        }
    }
}

void FolivoAppDelegate::fetchNotifications() {
    auto address = FolivoDefaults::sharedDefaults().objectForKey("announcementFeedAddress");
    if (!address.isString() || address.string().empty()) return;  // no feed configured
    notificationCatalog_ = FVCatalog::catalogWithURL(FVURLAdditions::URLWithStringEscapingSpaces(address.string()));
    std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
    const bool loading = notificationCatalog_->loadDataWithTarget([weak](FVCatalog&) {
        if (auto self = weak.lock()) self->notificationDataDidLoad();
    });
    // An address that is no URL loads nothing.
    if (!loading) notificationCatalog_.reset();
}

void FolivoAppDelegate::notificationDataDidLoad() {
    if (!notificationCatalog_) return;
    if (!notificationCatalog_->content().empty() && !notificationCatalog_->entries().empty() && !somethingIsModal()) {
        notificationAlert_ =
            ui::AlertView::make(notificationCatalog_->title(), notificationCatalog_->content(),
                                core::weakDelegate<ui::AlertViewDelegate>(this), core::L("Dismiss"), {core::L("View")});
        notificationAlert_->show();
        return;
    }
    notificationCatalog_.reset();
}

void FolivoAppDelegate::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (&alert != notificationAlert_.get()) return;
    if (index == 1 && notificationCatalog_) {
        auto selected = std::dynamic_pointer_cast<ui::NavigationController>(tabController_->selectedViewController());
        if (selected) selected->pushViewController(std::make_shared<FVCatalogController>(notificationCatalog_), true);
        notificationCatalog_.reset();
    }
    notificationAlert_.reset();
}

// --- URLs -----------------------------------------------------------------------------

bool FolivoAppDelegate::applicationHandleOpenURL(ui::Application&, const std::string& url) {
    steps_.push_back("openURL");
    if (url == "folivo://getsatisfaction") {
        if (infoNavController_) {
            if (auto info = std::dynamic_pointer_cast<FVInfoController>(infoNavController_->topViewController())) {
                FolivoAppState::sharedState().setSelectedTab(InfoTab);
                info->presentGetSatisfactionController(true);
            }
        }
        return true;
    }
    bool isCatalog = false;
    auto transformed = transformLaunchURL(url, isCatalog);
    if (!transformed) return false;
    std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
    auto schedule = [&] {
        core::Timer::scheduled(
            0.2, false,
            [weak](core::Timer& t) {
                if (auto self = weak.lock()) self->postLaunchURLTimer(t);
            },
            core::Value(core::Dictionary{{LaunchURLKey, core::Value(*transformed)},
                                         {LaunchCatalogKey, core::Value(isCatalog ? "YES" : "NO")}}));
    };
    // A book file from the desktop (the command line, the file manager) opens on the reading
    // screen once imported, as every desktop reader does: the tabs stay as they are.
    if (!isCatalog && core::hasPrefix(*transformed, "file://")) {
        openingFiles_.push_back(*transformed);
        schedule();
        return true;
    }
    auto& state = FolivoAppState::sharedState();
    state.setSelectedTab(GetBooksTab);
    state.setSelectedSubtab(isCatalog ? 1 : 2, GetBooksTab);
    // While the program runs the tab is shown at once, so what the address opens is seen.
    // A tab shown before keeps its mode until told; one shown now reads the mode just stored.
    std::shared_ptr<FVGetBooksController> loaded;
    if (getBooksNavController_ && !getBooksNavController_->viewControllers().empty())
        loaded = std::dynamic_pointer_cast<FVGetBooksController>(getBooksNavController_->viewControllers().front());
    if (loaded && !loaded->tableManager()) loaded.reset();
    if (tabController_ && tabController_->viewControllers().size() > GetBooksTab)
        tabController_->setSelectedIndex(GetBooksTab);
    if (loaded) loaded->gotoSubtab(static_cast<int>(state.selectedSubtabForTab(GetBooksTab)));
    schedule();
    return true;
}

std::optional<std::string> FolivoAppDelegate::transformLaunchURL(const std::string& url, bool& isCatalog) {
    isCatalog = false;
    std::size_t length = core::utf16Length(url);
    if (length == 0 || length > MaxURLLength) return std::nullopt;
    auto rewritten = FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(url, false);
    if (!rewritten) return std::nullopt;
    std::string s = *rewritten;
    if (core::hasPrefix(s, "folivocatalog://") || core::hasPrefix(s, "folivocatalogs://")) {
        isCatalog = true;
        return "http" + s.substr(13);
    }
    for (const char* scheme : {"http://", "https://", "ftp://", "file://"})
        if (core::hasPrefix(s, scheme)) return s;
    return std::nullopt;
}

void FolivoAppDelegate::postLaunchURLTimer(core::Timer& timer) {
    steps_.push_back("postLaunchURL");
    const auto& info = timer.userInfo();
    std::string url = info[LaunchURLKey].string();
    if (info[LaunchCatalogKey].string() == "YES") {
        std::string host;
        if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
            if (const char* hh = g_uri_get_host(uri)) host = hh;
            g_uri_unref(uri);
        }
        auto editor = std::make_shared<FVEditBookSourceController>(host, url);
        std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
        editor->setDismissTarget([weak](FVEditBookSourceController&) {
            if (auto self = weak.lock()) self->dismissEditBookSourceController();
        });
        getBooksNavController_->pushViewController(editor, false);
    } else {
        auto entry = FVCatalogEntryDownloadManager::sharedManager().downloadEntryWithURL(
            FVURLAdditions::URLWithStringEscapingSpaces(url));
        auto opening = std::find(openingFiles_.begin(), openingFiles_.end(), url);
        if (opening != openingFiles_.end()) {
            openingFiles_.erase(opening);
            // Before the library exists nothing can be imported: nothing more to wait for.
            if (entry) openedEntries_.push_back(entry);
            openedFilesDidChange();
        }
    }
}

void FolivoAppDelegate::openedFilesDidChange() {
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    // Answered in turn: each entry's book is shown once it is in the library, a failure says why.
    for (auto it = openedEntries_.begin(); it != openedEntries_.end();) {
        const auto entry = *it;
        const int status = manager.downloadStatusForEntry(entry);
        if (status >= FVCatalogEntryDownloadManager::StatusQueued &&
            status <= FVCatalogEntryDownloadManager::StatusImporting) {
            ++it;
            continue;
        }
        it = openedEntries_.erase(it);
        if (status == FVCatalogEntryDownloadManager::StatusImported) {
            // A book already in the library (the same file) is this one: opened, not imported again.
            if (auto book = manager.importedBookForEntry(entry)) presentBook(book, false);
        } else if (status == FVCatalogEntryDownloadManager::StatusFailed) {
            // The screen shown stays as it was; the alert says which file and why.
            std::string reason = manager.downloadErrorForEntry(entry).value_or("");
            ui::AlertView::make(core::L("Import Failed"),
                                core::fillPlaceholders(core::L("Could not import '%@': %@"), {entry->title(), reason}),
                                nullptr, core::L("OK"))
                ->show();
        }
    }
}

void FolivoAppDelegate::dismissEditBookSourceController() { getBooksNavController_->popViewControllerAnimated(true); }

// --- the reading screen -----------------------------------------------------------------

bool FolivoAppDelegate::somethingIsModal() const { return tabController_ && tabController_->modalViewController(); }

void FolivoAppDelegate::presentBook(const std::shared_ptr<FVBook>& book, bool) {
    // Before the 0.0 s step made the reading screen there is nothing to present on.
    if (!bookController_ || !bookNavController_) return;
    auto modal = tabController_->modalViewController();
    // A book handed over while another one shows (opened from the desktop, say): the one
    // that goes keeps where it was left, as closing the reader would keep it.
    if (modal == bookNavController_ && bookController_->visible()) bookController_->saveBookLocation();
    bookController_->setBook(book);
    if (modal == bookNavController_) {
        // Only what covers the reader goes. Asked with nothing over it, the reader's own
        // navigation would dismiss the reader itself.
        if (bookNavController_->modalViewController()) bookNavController_->dismissModalViewControllerAnimated(false);
    } else if (!modal) {
        tabController_->presentModalViewController(bookNavController_, false);
        FolivoAppState::sharedState().setReading(true);
    }
}

void FolivoAppDelegate::dismissBookController() {
    if (tabController_->modalViewController() != bookNavController_) return;
    tabController_->dismissModalViewControllerAnimated(true);
    FolivoAppState::sharedState().setReading(false);
    // The reader's way out is named "Library": it leads there whichever tab opened the book.
    if (tabController_->selectedIndex() != LibraryTab) {
        tabController_->setSelectedIndex(LibraryTab);
        FolivoAppState::sharedState().setSelectedTab(LibraryTab);
    }
    window_->setBackgroundColor(gfx::Color::white());
}

// --- tabs, downloads, rotation ---------------------------------------------------------------

bool FolivoAppDelegate::tabBarControllerShouldSelectViewController(ui::TabBarController&, ui::ViewController& vc) {
    if (&vc != bookPlaceholderController_.get()) return true;
    presentBook(bookController_ ? bookController_->book() : nullptr, true);
    return false;
}

void FolivoAppDelegate::tabBarControllerDidSelectViewController(ui::TabBarController& tbc, ui::ViewController&) {
    FolivoAppState::sharedState().setSelectedTab(static_cast<std::int64_t>(tbc.selectedIndex()));
}

void FolivoAppDelegate::keepSpareReadyOncePassEnds() {
    // Book information and the reading page are web views: one page process is started ahead
    // of need, so that the screen does not stand blank while its process starts. Books that
    // waited in the shared folder at start come first: the process's start would take the
    // processor from their pass.
    spareAfterPass_ = FVCatalogEntryDownloadManager::sharedManager().sharedFolderImportRunning();
    if (!spareAfterPass_) ui::WebView::setKeepsSpareReady(true);
}

void FolivoAppDelegate::downloadsDidChange() {
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    if (spareAfterPass_) keepSpareReadyOncePassEnds();
    int count = 0;
    bool fromAfar = false;
    for (const auto& entry : manager.incompleteEntries()) {
        int status = manager.downloadStatusForEntry(entry);
        if (status >= FVCatalogEntryDownloadManager::StatusQueued && status <= FVCatalogEntryDownloadManager::StatusImporting) {
            ++count;
            // Files of this computer (the shared folder, a book opened from the desktop) come
            // in quickly and without the user waiting on the Downloads list.
            if (!entry->URL() || entry->URL()->scheme() != "file") fromAfar = true;
        }
    }
    if (!openedEntries_.empty()) openedFilesDidChange();
    if (count > 0) {
        getBooksNavController_->tabBarItem().setBadgeValue(core::format("%d", count));
        if (fromAfar) tabController_->setSelectedIndex(GetBooksTab);
    } else {
        getBooksNavController_->tabBarItem().setBadgeValue(std::nullopt);
    }
}

float FolivoAppDelegate::angleForRotationFromOrientation(int from, int to) {
    double degrees = 0;
    auto portrait = [](int o) { return o == Portrait || o == PortraitUpsideDown; };
    auto landscape = [](int o) { return o == LandscapeLeft || o == LandscapeRight; };
    if (from == to) {
        degrees = 0;
    } else if ((portrait(from) && portrait(to)) || (landscape(from) && landscape(to))) {
        degrees = 180;
    } else if ((from == Portrait && to == LandscapeLeft) || (from == PortraitUpsideDown && to == LandscapeRight) ||
               (from == LandscapeLeft && to == PortraitUpsideDown) || (from == LandscapeRight && to == Portrait)) {
        degrees = 90;
    } else if ((from == Portrait && to == LandscapeRight) || (from == PortraitUpsideDown && to == LandscapeLeft) ||
               (from == LandscapeLeft && to == Portrait) || (from == LandscapeRight && to == PortraitUpsideDown)) {
        degrees = -90;
    }
    return static_cast<float>(degrees * M_PI / 180.0);
}

void FolivoAppDelegate::orientationDidChange() {
    auto& defaults = FolivoDefaults::sharedDefaults();
    if (!defaults.coverFlow() || FVDeviceAdditions::isiPad() || !tabController_ ||
        tabController_->selectedIndex() != LibraryTab)
        return;
    int orientation = ui::Device::current().orientation();
    if (orientation == LandscapeLeft || orientation == LandscapeRight) {
        auto sync = std::dynamic_pointer_cast<FVCoverFlowControllerSync>(libraryNavController_->topViewController());
        if (!coverFlowController_ && sync) {
            int sortedBy = 0;
            auto album = sync->albumSortedBy(sortedBy);
            presentCoverFlowWithAlbum(album, sortedBy, sync->focusBook());
        }
    } else if (orientation == Portrait || orientation == PortraitUpsideDown) {
        if (std::dynamic_pointer_cast<FVCoverFlowController>(tabController_->modalViewController())) {
            syncAndReleaseCoverFlow();
            tabController_->dismissModalViewControllerAnimated(true);
        }
    }
}

// The desktop cannot be turned, so a key stands in for the turn: F8 opens cover flow where a
// turn to landscape would, and F8 or Escape closes it as the turn back would.
bool FolivoAppDelegate::toggleCoverFlowAction() {
    if (!tabController_ || !libraryNavController_) return false;
    if (closeCoverFlowAction()) return true;
    if (!FolivoDefaults::sharedDefaults().coverFlow() || tabController_->selectedIndex() != LibraryTab ||
        somethingIsModal() || coverFlowController_)
        return false;
    auto sync = std::dynamic_pointer_cast<FVCoverFlowControllerSync>(libraryNavController_->topViewController());
    if (!sync) return false;
    int sortedBy = 0;
    auto album = sync->albumSortedBy(sortedBy);
    if (!album) return false;
    presentCoverFlowWithAlbum(album, sortedBy, sync->focusBook());
    return true;
}

bool FolivoAppDelegate::applicationHandleKeyCommand(ui::Application&, ui::Key key) {
    if (key == ui::Key::F8) return toggleCoverFlowAction();
    if (key == ui::Key::Escape) return closeCoverFlowAction();
    return false;
}

bool FolivoAppDelegate::closeCoverFlowAction() {
    if (!tabController_ || !std::dynamic_pointer_cast<FVCoverFlowController>(tabController_->modalViewController()))
        return false;
    syncAndReleaseCoverFlow();
    tabController_->dismissModalViewControllerAnimated(true);
    return true;
}

void FolivoAppDelegate::presentCoverFlowWithAlbum(const std::shared_ptr<FVAlbum>& album, int sortedBy,
                                                  const std::shared_ptr<FVBook>& centerBook) {
    if (somethingIsModal()) return;
    coverFlowController_ = std::make_shared<FVCoverFlowController>(album, sortedBy);
    coverFlowController_->setDelegate(this);
    coverFlowController_->setCenterBook(centerBook);
    coverFlowController_->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    tabController_->presentModalViewController(coverFlowController_, true);
}

void FolivoAppDelegate::syncAndReleaseCoverFlow() {
    if (!coverFlowController_) return;
    if (auto sync = std::dynamic_pointer_cast<FVCoverFlowControllerSync>(libraryNavController_->topViewController()))
        sync->setFocusBook(coverFlowController_->centerBook());
    coverFlowController_.reset();
}

bool FolivoAppDelegate::coverFlowControllerDidSelectBook(FVCoverFlowController& controller,
                                                         const std::shared_ptr<FVBook>& book) {
    controller.lockInitialInterfaceOrientation(ui::Device::current().orientation());
    auto info = std::make_shared<FVBookInfoController>(book);
    info->setEditable(false);
    info->setHidesBottomBarWhenPushed(true);
    std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
    info->navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle(
        core::L("Read"), ui::BarButtonItemStyle::Bordered, [weak] {
            if (auto self = weak.lock()) self->readBookInfoControllerAction();
        }));
    info->navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak] {
            if (auto self = weak.lock()) self->dismissBookInfoControllerAction();
        }));
    libraryNavController_->pushViewController(info, false);
    tabController_->dismissModalViewControllerAnimated(true);
    return true;
}

void FolivoAppDelegate::readBookInfoControllerAction() {
    syncAndReleaseCoverFlow();
    if (auto info = std::dynamic_pointer_cast<FVBookInfoController>(libraryNavController_->topViewController()))
        presentBook(info->book(), true);
    std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
    core::Timer::scheduled(0.5, false, [weak](core::Timer&) {
        if (auto self = weak.lock()) self->dismissBookInfoController();
    });
}

void FolivoAppDelegate::dismissBookInfoControllerAction() {
    if (coverFlowController_) tabController_->presentModalViewController(coverFlowController_, true);
    std::weak_ptr<FolivoAppDelegate> weak = weak_from_this();
    core::Timer::scheduled(0.5, false, [weak](core::Timer&) {
        if (auto self = weak.lock()) self->dismissBookInfoController();
    });
}

void FolivoAppDelegate::dismissBookInfoController() {
    if (std::dynamic_pointer_cast<FVBookInfoController>(libraryNavController_->topViewController()))
        libraryNavController_->popViewControllerAnimated(false);
}

// --- cover scaling -----------------------------------------------------------------------------

// Runs on the import's worker thread, never on the main thread: decoding, scaling and encoding a large cover takes a
// good part of a second. Each picture is decoded once; the thumbnail is scaled from the decoded cover when it has no
// picture of its own.
void FolivoAppDelegate::getScaledImageData(std::optional<core::Data>& scaledImage,
                                           const std::optional<core::Data>& rawImage,
                                           std::optional<core::Data>& scaledThumbnail,
                                           const std::optional<core::Data>& rawThumbnail) {
    FVCoverScaling::getScaledImageData(scaledImage, rawImage, scaledThumbnail, rawThumbnail);
}

// --- life cycle ------------------------------------------------------------------------------

void FolivoAppDelegate::applicationDidBecomeActive(ui::Application&) {
    // Before the 0.0 s step there is no library, and nothing to import into; before the
    // 0.1 s step the window has not drawn yet, and that step takes the folder itself.
    if (!postUIRan_) return;
    if (auto* library = FVLibrary::sharedLibrary()) library->importFileSystemBooks();
}

void FolivoAppDelegate::applicationWillResignActive(ui::Application&) {
    if (bookController_) bookController_->saveBookLocation();
}

void FolivoAppDelegate::applicationDidEnterBackground(ui::Application&) {
    core::log("Folivo entering background");
    if (bookController_) bookController_->saveBookLocation();
    FolivoAppState::sharedState().setCrashed(false);
}

void FolivoAppDelegate::applicationWillEnterForeground(ui::Application&) {
    core::log("Folivo entering foreground");
    // The background cleared the mark; a crash from here on must still count.
    FolivoAppState::sharedState().setCrashed(true);
}

void FolivoAppDelegate::applicationWillTerminate(ui::Application& app) {
    observers_.clear();
    ui::WebView::setKeepsSpareReady(false);
    if (auto* library = FVLibrary::sharedLibrary()) library->stopWatchingSharedFolder();
    splashObserver_.reset();
    applicationWillResignActive(app);
    bool hasBook = bookController_ && bookController_->book();
    FolivoAppState::sharedState().setCrashed(crashed_ && !hasBook);
    FolivoDefaults::sharedDefaults().save();
    core::log("Folivo exiting cleanly");
}
