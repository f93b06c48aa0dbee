/*
 * Shows one entry's page and turns its download status into the right navigation button. Loading
 * the view fills the page, sets the button and subscribes to status and orientation notices. A
 * notice about this entry leads back to updateDownloadControl, which asks the manager afresh, so
 * no copy of the status is kept here. Buttons open sheets and alerts that answer through the
 * delegate methods, where the sheet's tag or a pending launchURL_ tells which question was asked.
 * Lambdas that may outlive the screen hold a weak reference to alive_ and test it before touching
 * the object.
 */
#include "FVCatalogEntryController.h"

#include <cmath>
#include <mutex>

#include "FVActionSheetAdditions.h"
#include "FVBookInfoHelper.h"
#include "FVBookTranslator.h"
#include "FVCatalog.h"
#include "FVCatalogController.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCatalogLink.h"
#include "FVWebBrowserController.h"
#include "FVBookPresenting.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/core/DelegateRef.h"

namespace {

// One presenter for all screens, since it belongs to the file; while it is set, detailAction calls
// it and leaves the application delegate alone.
FVCatalogEntryController::BookPresenter testPresenter;

FVCatalogEntryDownloadManager& manager() { return FVCatalogEntryDownloadManager::sharedManager(); }

// Any other orientation counts as not landscape, so a change among those others never reloads the
// page.
bool isLandscape(int orientation) {
    return orientation == ui::DeviceOrientationLandscapeLeft || orientation == ui::DeviceOrientationLandscapeRight;
}

}  // namespace

void buildCatalogEntryInterface(FVCatalogEntryController& owner) {
    // The entry's cover and pictures come from its catalog.
    owner.setView(FVBookInfoHelper::pageView(owner.webView_, ui::WebView::Network::Web));
}

void FVCatalogEntryController::setBookPresenterForTesting(BookPresenter presenter) {
    testPresenter = std::move(presenter);
}

FVCatalogEntryController::FVCatalogEntryController(std::shared_ptr<FVCatalogEntry> entry) : entry_(std::move(entry)) {
    setTitle(core::L("Book Info"));
}

// The lambdas test whether alive_ still exists, not its value, and as a member it outlives this
// body. Observers and delegates are therefore detached by hand first.
FVCatalogEntryController::~FVCatalogEntryController() {
    *alive_ = false;
    statusObserver_.reset();
    postStatusObserver_.reset();
    orientationObserver_.reset();
    // Balances the begin call in viewDidLoad; a screen whose view never loaded has nothing to end.
    if (generatingOrientation_) ui::Device::current().endGeneratingDeviceOrientationNotifications();
    if (sheet_) sheet_->setDelegate(nullptr);
    if (alert_ && alert_->delegate() == this) alert_->setDelegate(nullptr);
    if (gestureView_) gestureView_->setDelegate(nullptr);
    if (webView_) {
        // Cleared before stopLoading, so that nothing the stop sets off can call into a
        // half-destroyed screen.
        webView_->shouldStartLoad = nullptr;
        webView_->stopLoading();
    }
}

std::string FVCatalogEntryController::infoHTML() const {
    FVBookInfoHelper helper;
    if (entry_) {
        helper.setTitle(entry_->title());
        helper.setAuthor(entry_->author());
        if (const auto& url = entry_->URL()) helper.setSourceURL(url->absoluteString());
        helper.setDescriptionHTML(entry_->content());
        // The content image wins; the thumbnail serves only when there is none, and with neither
        // the page gets no image.
        const auto& image = entry_->contentImageURL() ? entry_->contentImageURL() : entry_->thumbnailURL();
        if (image) helper.setImageURL(image->absoluteString());
        if (auto links = FVCatalogEntryHelper::displayableLinksForEntry(*entry_)) helper.setLinks(*links);
    }
    return helper.infoHTML();
}

void FVCatalogEntryController::loadView() {
    // The builder is registered under its name once per process, however many screens are opened.
    // If the interface can't be loaded, the base class makes the view and webView_ stays null,
    // which is why its users test it.
    static std::once_flag once;
    std::call_once(once,
                   [] { ui::registerInterface<FVCatalogEntryController>(InterfaceName, &buildCatalogEntryInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void FVCatalogEntryController::loadPage() {
    if (!webView_ || !entry_) return;
    // Remembers the orientation this page was built for, which orientationDidChange compares with
    // the current one.
    loadedOrientation_ = ui::Device::current().orientation();
    const auto& base = entry_->baseURL();
    webView_->loadHTMLString(infoHTML(), base ? base->absoluteString() : "");
}

void FVCatalogEntryController::viewDidLoad() {
    std::weak_ptr<bool> alive = alive_;
    if (webView_)
        webView_->shouldStartLoad = [this, alive](const ui::WebNavigationAction& action) {
            // The handler is in place before loadPage, so the first load passes through it too.
            // Once the screen is gone the answer is false and nothing loads.
            return alive.lock() && webViewShouldStartLoad(action);
        };
    loadPage();
    updateDownloadControl();

    auto& center = core::NotificationCenter::defaultCenter();
    // The manager keeps its status per UUID, and the entry it posts may be another copy.
    statusObserver_ = center.addObserver(
        FVCatalogEntryDownloadManager::StatusChangeNotification, {}, [this, alive](const core::Notification& n) {
            if (!alive.lock()) return;
            // A payload of another type, or a null entry, is ignored. An entry without a UUID
            // matches only as the same object, so two entries lacking one are not confused.
            const auto* posted = std::any_cast<std::shared_ptr<FVCatalogEntry>>(&n.payload);
            if (!posted || !*posted) return;
            const bool same =
                posted->get() == entry_.get() || ((*posted)->UUID() && (*posted)->UUID() == entry_->UUID());
            if (same) updateDownloadControl();
        });
    postStatusObserver_ = center.addObserver(FVCatalogEntryDownloadManager::PostStatusChangeNotification, {},
                                             [this, alive](const core::Notification& n) {
                                                 if (alive.lock()) postDownloadStatusDidChange(n);
                                             });
    ui::Device::current().beginGeneratingDeviceOrientationNotifications();
    // Tells the destructor that an end call is owed.
    generatingOrientation_ = true;
    orientationObserver_ =
        center.addObserver(ui::Device::OrientationDidChangeNotification, {}, [this, alive](const core::Notification&) {
            if (alive.lock()) orientationDidChange();
        });
}

void FVCatalogEntryController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
}

// Reloads only when crossing between landscape and the rest: a page built in portrait reloads on a
// turn to landscape left, but going on to landscape right changes nothing.
void FVCatalogEntryController::orientationDidChange() {
    // The page is laid out again for the window's new shape.
    if (isLandscape(ui::Device::current().orientation()) != isLandscape(loadedOrientation_)) loadPage();
}

// This notice names the entry by UUID text in its object, not by a payload, so an entry without a
// UUID never matches here.
void FVCatalogEntryController::postDownloadStatusDidChange(const core::Notification& notification) {
    const auto uuid = notification.object.string();
    if (uuid && entry_ && entry_->UUID() && *uuid == *entry_->UUID()) updateDownloadControl();
}

// --- the download button ---------------------------------------------------------------------------

void FVCatalogEntryController::updateDownloadControl() {
    if (!entry_) return;
    std::weak_ptr<bool> alive = alive_;
    // Wraps a member function as a button handler that does nothing once the screen is gone, since
    // the bar item may outlive it.
    auto action = [this, alive](void (FVCatalogEntryController::*method)()) {
        return [this, alive, method] {
            if (alive.lock()) (this->*method)();
        };
    };
    std::shared_ptr<ui::BarButtonItem> item;
    switch (manager().downloadStatusForEntry(entry_)) {
        case FVCatalogEntryDownloadManager::StatusUnknown:
            // Without a location there is nothing to download, so item stays null and no button
            // appears.
            if (!entry_->location().empty())
                item = ui::BarButtonItem::withTitle(FVCatalogEntryHelper::downloadActionStringForEntry(*entry_),
                                                    ui::BarButtonItemStyle::Done,
                                                    action(&FVCatalogEntryController::downloadAction));
            break;
        case FVCatalogEntryDownloadManager::StatusQueued:
        case FVCatalogEntryDownloadManager::StatusDownloading:
        case FVCatalogEntryDownloadManager::StatusImporting:
            item = ui::BarButtonItem::withCustomView(downloadingView());
            break;
        case FVCatalogEntryDownloadManager::StatusImported:
            item = ui::BarButtonItem::withTitle(entryHelper_.detailActionString(), ui::BarButtonItemStyle::Done,
                                                action(&FVCatalogEntryController::detailAction));
            break;
        case FVCatalogEntryDownloadManager::StatusFailed:
            item = ui::BarButtonItem::withTitle(entryHelper_.failActionString(), ui::BarButtonItemStyle::Done,
                                                action(&FVCatalogEntryController::failAction));
            break;
        default:
            break;
    }
    // Set even when item is null, so that a spinner or button left from an earlier status is
    // removed.
    navigationItem().setRightBarButtonItem(item);
}

std::shared_ptr<ui::View> FVCatalogEntryController::downloadingView() {
    auto indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    const ui::Size size = indicator->frame().size;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, kDownloadingViewWidth, size.height + 10});
    // Centres the indicator, with 5 above and below. A 20 by 20 indicator gives a 70 by 30 view
    // and sits at x = 35 - 10 = 25; the floor keeps x whole for odd widths.
    indicator->setFrame({kDownloadingViewWidth / 2 - std::floor(size.width / 2), 5, size.width, size.height});
    view->addSubview(indicator);
    // The previous spinner may still be held elsewhere; its touches must no longer reach this
    // screen.
    if (gestureView_) gestureView_->setDelegate(nullptr);
    gestureView_ = std::make_shared<FVGestureView>(view->bounds());
    gestureView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    gestureView_->setDelegate(this);
    // Added after the indicator, so it lies on top and receives the touches.
    view->addSubview(gestureView_);
    indicator->startAnimating();
    return view;
}

void FVCatalogEntryController::gestureViewDidTapAndHold(FVGestureView&, bool, ui::Point) { cancelAction(); }

// Needs a non-null entry. An earlier sheet is detached first, so a late answer to it starts
// nothing. Tag 0 marks the download question and tag 1, in cancelAction, the cancel question.
void FVCatalogEntryController::downloadAction() {
    if (sheet_) sheet_->setDelegate(nullptr);
    sheet_ = entryHelper_.downloadActionSheetForEntry(*entry_);
    sheet_->setDelegate(core::weakDelegate<ui::ActionSheetDelegate>(this));
    sheet_->setTag(0);
    FVActionSheetAdditions::showInViewController(*sheet_, this);
}

void FVCatalogEntryController::cancelAction() {
    if (sheet_) sheet_->setDelegate(nullptr);
    // Read when the sheet is made, so its wording can depend on whether the import has already
    // begun.
    const bool exploding = manager().downloadStatusForEntry(entry_) == FVCatalogEntryDownloadManager::StatusImporting;
    sheet_ = entryHelper_.cancelActionSheetForEntry(*entry_, exploding);
    sheet_->setDelegate(core::weakDelegate<ui::ActionSheetDelegate>(this));
    sheet_->setTag(1);
    FVActionSheetAdditions::showInViewController(*sheet_, this);
}

// Only button 0 acts. The tag was fixed when the sheet was made, so the answer fits the question
// asked even if the status has changed since.
void FVCatalogEntryController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index != 0) return;
    if (sheet.tag() != 0)
        manager().cancelDownloadEntry(entry_);
    else
        manager().startDownloadEntry(entry_);
}

void FVCatalogEntryController::detailAction() {
    // The book may have been deleted since it was imported: then there is nothing to open.
    auto book = manager().importedBookForEntry(entry_);
    if (!book) return;
    if (testPresenter) {
        testPresenter(book, true);
    } else if (auto* app = ui::Application::shared()) {
        // A delegate that can't present books is passed over, but the screen is still popped
        // below.
        if (auto* delegate = dynamic_cast<FVBookPresenting*>(app->delegate())) delegate->presentBook(book, true);
    }
    // The entry has done its part: the tab, shown again, opens on the list the entry came from,
    // with its own buttons where they were ("Read Now" stood where the catalog's search is).
    auto keep = weak_from_this().lock();
    // Popping may drop the navigation controller's reference to this screen; keep holds the object
    // until the method returns. The test for the top screen prevents popping another one if
    // presenting the book changed the stack.
    if (auto* nav = navigationController(); nav && nav->topViewController().get() == this)
        nav->popViewControllerAnimated(false);
}

void FVCatalogEntryController::failAction() {
    if (alert_ && alert_->delegate() == this) alert_->setDelegate(nullptr);
    alert_ = entryHelper_.failAlertViewForEntry(*entry_, manager().downloadErrorForEntry(entry_));
    alert_->setDelegate(core::weakDelegate<ui::AlertViewDelegate>(this));
    alert_->show();
}

// Answers both alerts: a pending launchURL_ means the Safari question, none means the failure
// alert. Dismissing the latter clears the entry from the manager, whichever button was used.
void FVCatalogEntryController::alertViewDidDismissWithButtonIndex(ui::AlertView&, int index) {
    if (!launchURL_) {
        manager().clearEntry(entry_);
        return;
    }
    const std::string url = *launchURL_;
    // Emptied before the address is opened, so that the next failure alert is not taken for a
    // Safari question.
    launchURL_.reset();
    if (index == 1) ui::Application::openURL(url);
}

// --- links -------------------------------------------------------------------------------------------

std::shared_ptr<FVCatalogLink> FVCatalogEntryController::linkForURL(const std::string& url) const {
    if (!entry_) return nullptr;
    const auto& base = entry_->baseURL();
    for (const auto& link : entry_->links()) {
        // An empty address would stand for every click.
        if (!link || !link->href() || link->href()->empty()) continue;
        const std::string& href = *link->href();
        // The first match in feed order wins. An href of "books/7.atom" fits any clicked address
        // that ends in it. One like "../7.atom" does not, and is resolved against the base below:
        // from /a/b/list it becomes /a/7.atom.
        if (core::hasSuffix(url, href)) return link;
        auto resolved = net::URL::withString(href, base ? &*base : nullptr);
        if (resolved && resolved->absoluteString() == url) return link;
    }
    return nullptr;
}

bool FVCatalogEntryController::webViewShouldStartLoad(const ui::WebNavigationAction& action) {
    // Only the page's own load goes ahead; a refresh or a script's navigation is routed like
    // a click, and frames inside the content load nothing.
    if (action.startedByView) return true;
    if (!action.mainFrame) return false;
    auto link = linkForURL(action.url);
    // An address that matches none of the entry's links goes nowhere.
    if (!link) return false;
    // Acted on at the next turn of the loop, outside WebKit's decision.
    std::weak_ptr<bool> alive = alive_;
    // The link and address are captured by value to last until the loop runs; alive is tested
    // again because the screen may close in between.
    core::runOnMainThread([this, alive, link, url = action.url] {
        if (alive.lock()) followLink(*link, url);
    });
    return false;
}

void FVCatalogEntryController::followLink(const FVCatalogLink& link, const std::string& address) {
    auto* nav = navigationController();
    const std::string type = link.type().value_or("");
    // A prefix test, because the type may carry parameters, as in
    // "application/atom+xml;profile=opds-catalog". Feeds are tested first, so an atom link also
    // marked embedded still opens as a catalog.
    if (core::hasPrefix(type, "application/atom+xml")) {
        auto catalog = std::make_shared<FVCatalog>(net::URL::withString(address));
        auto screen = std::make_shared<FVCatalogController>(catalog);
        if (screen->title().empty()) screen->setTitle(link.title().value_or(""));
        if (nav) nav->pushViewController(screen, true);
        return;
    }
    if (core::hasPrefix(address, "folivo") || core::hasSuffix(type, "profile=embedded") ||
        link.rel().value_or("") == "embedded") {
        // When the translator gives no replacement, the address is used unchanged.
        const std::string http =
            FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(address, false).value_or(address);
        if (auto url = net::URL::withString(http); url && nav)
            nav->pushViewController(std::make_shared<FVWebBrowserController>(*url), true);
        return;
    }
    // Set before the alert is shown, since the dismissal reads it to know which question was
    // answered.
    launchURL_ = address;
    const auto url = net::URL::withString(address);
    // Detached so that dismissing an older alert can't use up the address just stored.
    if (alert_ && alert_->delegate() == this) alert_->setDelegate(nullptr);
    alert_ = ui::AlertView::make(
        core::L("Open in Safari?"),
        core::fillPlaceholders(core::L("Exit Folivo and open \"%@\" in Safari?"), {url ? url->host() : ""}),
        core::weakDelegate<ui::AlertViewDelegate>(this), core::L("Cancel"), {core::L("Launch")});
    alert_->show();
}
