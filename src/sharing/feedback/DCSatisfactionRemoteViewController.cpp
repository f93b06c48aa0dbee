/*
 * Hosts the topic list in a nested navigation controller and answers requests to sign in. The
 * constructor shares the OAuth credentials, the builder creates the nested controllers, and
 * viewDidLoad passes them the company details, embeds their view and starts listening for the
 * login notification. Each appearance then darkens the status bar and either schedules the sign-in
 * screen, after a return from the browser, or clears tokens left by an unfinished sign-in. Company
 * name and product id have to be set before the view loads, because the list receives them only
 * then.
 */
#include "DCSatisfactionRemoteViewController.h"

#include <mutex>

#include "DCComposers.h"
#include "DCCustomBars.h"
#include "DCLoginViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Interface.h"

// The key and secret go into the process-wide parameters and are not kept here, so constructing
// another instance replaces the credentials for requests built afterwards. Only the company key
// belongs to this object.
DCSatisfactionRemoteViewController::DCSatisfactionRemoteViewController(std::string oauthKey, std::string oauthSecret,
                                                                       std::string companyKey)
    : companyKey_(std::move(companyKey)) {
    DCOAuthParams::sharedParams().setKey(std::move(oauthKey));
    DCOAuthParams::sharedParams().setSecret(std::move(oauthSecret));
}

DCSatisfactionRemoteViewController::~DCSatisfactionRemoteViewController() {
    // The timers die with the screen; the status bar gets back what it had.
    if (statusBarTimer_) statusBarTimer_->invalidate();
    if (launchLoginTimer_) launchLoginTimer_->invalidate();
    // The previous style is recorded in viewDidLoad, so without a loaded view there is nothing to
    // restore.
    if (isViewLoaded()) ui::Application::setStatusBarStyle(lastStatusBarStyle_, true);
    if (navigation_) {
        // The navigation controller is shared and may outlive this object, so it must not keep a
        // pointer to it as its delegate.
        navigation_->setDelegate(nullptr);
        releaseChild(navigation_.get());
    }
}

// The topic list becomes the root of the navigation stack. The bar buttons and the delegate refer
// to the owner by plain pointer, so they depend on it staying alive.
void DCSatisfactionRemoteViewController::buildInterface(DCSatisfactionRemoteViewController& owner) {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    auto topics = std::make_shared<DCTopicsViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(topics, std::make_shared<DCCustomNavigationBar>());
    navigation->setDelegate(&owner);
    auto* self = &owner;
    topics->navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(core::L("Done"), ui::BarButtonItemStyle::Bordered, [self] { self->doneAction(); }));
    topics->navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Compose, [self] { self->composeAction(); }));
    owner.navigation_ = navigation;
    owner.topics_ = topics;
    owner.setView(view);
}

void DCSatisfactionRemoteViewController::loadView() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::registerInterface<DCSatisfactionRemoteViewController>(InterfaceName, &buildInterface);
    });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

// Names the nested navigation controller as the one child that takes part in appearance changes;
// the list is empty until the interface has been built.
std::vector<ui::ViewController*> DCSatisfactionRemoteViewController::childrenForAppearance() const {
    if (!navigation_) return {};
    return {navigation_.get()};
}

void DCSatisfactionRemoteViewController::viewDidLoad() {
    // The list takes these when its view loads, which the navigation controller's view does.
    if (topics_) {
        topics_->setCompanyKey(companyKey_);
        topics_->setCompanyName(companyName_);
        topics_->setProductId(productId_);
        topics_->setTitle(companyName_);
    }
    if (navigation_) {
        adoptChild(navigation_.get());
        const auto& inner = navigation_->view();
        inner->setFrame(view()->bounds());
        inner->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        view()->addSubview(inner);
    }
    loginActionObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        DCLoginViewController::LoginActionNotification, nullptr,
        [this](const core::Notification&) { accountLoginAction(); });
    // Taken before viewWillAppear turns the bar black; read any later, it would record the black
    // style and the destructor would restore the wrong one.
    lastStatusBarStyle_ = ui::Application::statusBarStyle();
}

// Sets the black bar now and again after 1.5 seconds, in case something changed it in between. A
// timer left from an earlier appearance is invalidated first, so at most one check is pending.
void DCSatisfactionRemoteViewController::viewWillAppear(bool animated) {
    if (ui::Application::statusBarStyle() != kStatusBarBlackOpaque)
        ui::Application::setStatusBarStyle(kStatusBarBlackOpaque, animated);
    if (statusBarTimer_) statusBarTimer_->invalidate();
    // The timers hold only a weak pointer, so a pending one neither keeps the screen alive nor
    // acts after it is gone. This relies on the controller being owned by a shared pointer;
    // otherwise the lock yields null and the timers do nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<DCSatisfactionRemoteViewController>(weak.lock()); };
    statusBarTimer_ = core::Timer::scheduled(kStatusBarCheckDelay, false, [self](core::Timer&) {
        if (auto root = self()) root->checkStatusBarStyle();
    });

    if (didReturnFromSafari_) {
        if (launchLoginTimer_) launchLoginTimer_->invalidate();
        launchLoginTimer_ = core::Timer::scheduled(kLaunchLoginDelay, false, [self](core::Timer&) {
            if (auto root = self()) root->launchLogin();
        });
        // Leaves before the clean-up below, because the sign-in screen still needs the stored
        // request token to exchange it.
        return;
    }
    // Without a return from the browser, a stored request token is left over from an abandoned
    // attempt. Removing it makes the next sign-in screen fetch a new one.
    DCLoginViewController::removeToken(DCLoginViewController::RequestTokenPrefix);
    if (!DCLoginViewController::isSignedIn()) DCLoginViewController::removeToken(DCLoginViewController::AccessTokenPrefix);
}

void DCSatisfactionRemoteViewController::checkStatusBarStyle() {
    statusBarTimer_.reset();
    ui::Application::setStatusBarStyle(kStatusBarBlackOpaque, true);
}

void DCSatisfactionRemoteViewController::launchLogin() {
    launchLoginTimer_.reset();
    // The flag can be switched off through its setter during the one-second wait, and then no
    // screen is presented.
    if (!didReturnFromSafari_) return;
    auto login = std::make_shared<DCLoginViewController>();
    login->setDidReturnFromSafari(true);
    presentModalViewController(login, true);
    // Cleared only after presenting: while the flag is set, viewWillAppear keeps the request token
    // that the sign-in screen needs.
    didReturnFromSafari_ = false;
}

void DCSatisfactionRemoteViewController::composeAction() {
    // Any stored person will do here; the reply and comment paths ask for an "id".
    if (core::UserDefaults::standard().objectForKey(DCLoginViewController::AccountKey).isNull()) {
        core::NotificationCenter::defaultCenter().post(DCLoginViewController::LoginActionNotification);
        return;
    }
    // The factory is registered elsewhere and may be empty, or may return no composer; in both
    // cases the tap does nothing.
    const auto& make = DCComposers::shared().newTopic;
    if (!make) return;
    auto composer = make(companyKey_, productName_, navigation_.get());
    if (!composer) return;
    auto wrapper = std::make_shared<ui::NavigationController>(composer);
    // The wrapper supplies a navigation stack for the composer but shows no bar of its own.
    wrapper->setNavigationBarHidden(true);
    (navigation_ ? static_cast<ui::ViewController*>(navigation_.get()) : this)->presentModalViewController(wrapper, true);
}

// Unlike launchLogin, leaves the return flag of the new screen off, so it starts with the Sign In
// step and not with the token exchange.
void DCSatisfactionRemoteViewController::accountLoginAction() {
    auto login = std::make_shared<DCLoginViewController>();
    (navigation_ ? static_cast<ui::ViewController*>(navigation_.get()) : this)->presentModalViewController(login, true);
}

void DCSatisfactionRemoteViewController::doneAction() {
    if (presentingViewController()) dismissModalViewControllerAnimated(true);
}

// The screens inside get their appearance calls through here; the platform's own calls that
// follow are the same transition and change nothing.
void DCSatisfactionRemoteViewController::navigationControllerWillShowViewController(ui::NavigationController&,
                                                                                    ui::ViewController& shown,
                                                                                    bool animated) {
    // Opens a transition that navigationControllerDidShowViewController closes, so the two calls
    // have to stay paired.
    shown.beginAppearanceTransition(true, animated);
}

void DCSatisfactionRemoteViewController::navigationControllerDidShowViewController(ui::NavigationController&,
                                                                                   ui::ViewController& shown,
                                                                                   bool) {
    shown.endAppearanceTransition();
}
