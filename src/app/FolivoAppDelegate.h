#pragma once
// The application delegate: owns the window, the tab bar with its four tabs, the one
// reading screen and the splash; orders start-up in three steps (launch, a 0.0 s and a
// 0.1 s timer), prepares the private folder and the library, upgrades settings between
// versions, takes URLs opened from outside and answers the life-cycle events.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookPresenting.h"
#include "FVCoverFlowController.h"
#include "platform/core/FrameCoalescer.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

class FMDatabase;
class FVBook;
class FVBookController;
class FVCatalog;
class FVCatalogEntry;

class FolivoAppDelegate : public ui::ApplicationDelegate,
                          public ui::TabBarControllerDelegate,
                          public ui::AlertViewDelegate,
                          public FVCoverFlowControllerDelegate,
                          public FVBookPresenting,
                          public std::enable_shared_from_this<FolivoAppDelegate> {
public:
    static constexpr const char* WelcomeBookUUID = "folivo-init://welcome.epub";
    static constexpr const char* SecondBookUUID = "folivo-init://alice.epub";
    static constexpr const char* DatabaseFileName = "DB.dat";
    static constexpr const char* DatabaseExceptionName = "FVDatabaseException";
    static constexpr const char* LaunchURLKey = "launchURL";
    static constexpr const char* LaunchCatalogKey = "launchCatalog";
    static constexpr double MaxURLLength = 20480;
    // The application action bound to F8.
    static constexpr const char* CoverFlowActionName = "coverFlow";
    // The program's colour for the navigation bars of the Library and Get Books tabs.
    static constexpr gfx::Color BarTintColor = gfx::Color::rgba(0.24, 0.40, 0.52);

    enum Tab { LibraryTab = 0, GetBooksTab = 1, NowReadingTab = 2, InfoTab = 3 };

    FolivoAppDelegate();
    ~FolivoAppDelegate() override;

    // The application's life cycle.
    bool applicationDidFinishLaunchingWithOptions(ui::Application& app, const ui::LaunchOptions& options) override;
    bool applicationHandleOpenURL(ui::Application& app, const std::string& url) override;
    void applicationDidBecomeActive(ui::Application& app) override;
    void applicationWillResignActive(ui::Application& app) override;
    void applicationDidEnterBackground(ui::Application& app) override;
    void applicationWillEnterForeground(ui::Application& app) override;
    void applicationWillTerminate(ui::Application& app) override;
    // F8 and Escape.
    bool applicationHandleKeyCommand(ui::Application& app, ui::Key key) override;

    // Called by the library, download and "Now Reading" screens.
    void presentBook(const std::shared_ptr<FVBook>& book, bool animated) override;
    void dismissBookController();
    void presentCoverFlowWithAlbum(const std::shared_ptr<FVAlbum>& album, int sortedBy,
                                   const std::shared_ptr<FVBook>& centerBook);
    void dismissEditBookSourceController();
    // The desktop's cover-flow command (F8): opens cover flow over the Library tab's list, or
    // closes it when it is open. False when it did nothing.
    bool toggleCoverFlowAction();
    // Escape: closes cover flow, syncing the list; false when none is open.
    bool closeCoverFlowAction();
    std::shared_ptr<FVCoverFlowController> coverFlowController() const { return coverFlowController_; }

    // Cover and thumbnail scaling handed to the download pipeline; runs on its worker threads.
    static void getScaledImageData(std::optional<core::Data>& scaledImage, const std::optional<core::Data>& rawImage,
                                   std::optional<core::Data>& scaledThumbnail,
                                   const std::optional<core::Data>& rawThumbnail);

    // The rotation, in radians, that turns one device orientation into another.
    static float angleForRotationFromOrientation(int from, int to);
    // Rewrites a URL opened from outside into one the program acts on; nil refuses it.
    static std::optional<std::string> transformLaunchURL(const std::string& url, bool& isCatalog);
    // Makes the private system folder and moves older files into it.
    static void createSystemPath();

    // Tab bar delegate.
    bool tabBarControllerShouldSelectViewController(ui::TabBarController& tbc, ui::ViewController& vc) override;
    void tabBarControllerDidSelectViewController(ui::TabBarController& tbc, ui::ViewController& vc) override;
    // Alert delegate (the announcement).
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;
    // Cover flow delegate.
    bool coverFlowControllerDidSelectBook(FVCoverFlowController& controller, const std::shared_ptr<FVBook>& book) override;

    // What tests read back.
    const std::vector<std::string>& steps() const { return steps_; }
    std::shared_ptr<ui::Window> window() const { return window_; }
    std::shared_ptr<ui::TabBarController> tabController() const { return tabController_; }
    std::shared_ptr<FVBookController> bookController() const { return bookController_; }
    std::shared_ptr<ui::NavigationController> getBooksNavController() const { return getBooksNavController_; }
    std::shared_ptr<ui::NavigationController> libraryNavController() const { return libraryNavController_; }
    std::shared_ptr<ui::ImageView> splashView() const { return splashView_; }
    bool previousRunCrashed() const { return crashed_; }

private:
    void buildMainInterface();
    void addSplashView();
    void updateSplashImage();
    void removeSplashView();
    void postLaunchTimer();
    void postUITimer();
    void postUIAfterFirstFrame();
    void postLaunchURLTimer(core::Timer& timer);
    void prepareDatabase();
    void migrateCustomCatalog();
    void importInitialBooks();
    void upgradeWelcomeBook();
    void restoreLastBook(bool show);
    void fetchNotifications();
    void notificationDataDidLoad();
    void downloadsDidChange();
    // Keeps a page process ready from now, or from the end of the shared folder's pass.
    void keepSpareReadyOncePassEnds();
    // Shows the books of files opened from the desktop once imported, or why they were not.
    void openedFilesDidChange();
    void orientationDidChange();
    void syncAndReleaseCoverFlow();
    void readBookInfoControllerAction();
    void dismissBookInfoControllerAction();
    void dismissBookInfoController();
    bool somethingIsModal() const;
    void showFatalError(const std::string& reason);
    // Says so when the library opened on a disk with no room left.
    void warnIfDiskFull();

    std::shared_ptr<FMDatabase> db_;
    std::shared_ptr<FVBookController> bookController_;
    std::shared_ptr<ui::NavigationController> bookNavController_;
    std::shared_ptr<FVCoverFlowController> coverFlowController_;
    std::shared_ptr<FVCatalog> notificationCatalog_;
    std::shared_ptr<ui::AlertView> notificationAlert_;
    bool crashed_ = false;

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::TabBarController> tabController_;
    std::shared_ptr<ui::NavigationController> libraryNavController_;
    std::shared_ptr<ui::NavigationController> getBooksNavController_;
    std::shared_ptr<ui::NavigationController> infoNavController_;
    std::shared_ptr<ui::ViewController> bookPlaceholderController_;
    std::shared_ptr<ui::ImageView> splashView_;

    // Book files opened from the desktop: addresses waiting for their download to start, then
    // the entries waiting for their import.
    std::vector<std::string> openingFiles_;
    std::vector<std::shared_ptr<FVCatalogEntry>> openedEntries_;

    std::vector<core::ObserverToken> observers_;
    core::ObserverToken splashObserver_;
    // Orientation notifications for as long as the delegate lives, and for the splash while
    // it shows; each ends with its holder, so a later run starts from its own window.
    std::unique_ptr<ui::Device::NotificationsHold> orientationHold_;
    std::unique_ptr<ui::Device::NotificationsHold> splashOrientationHold_;
    std::vector<std::string> steps_;
    bool postUIRan_ = false;
    bool spareAfterPass_ = false;  // the page process waits for the shared folder's pass
    std::unique_ptr<core::FrameCoalescer> downloadsLater_;
};
