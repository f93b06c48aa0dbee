/*
 * Keeps the settings of one visit to the community together with the controllers, timers and
 * observer that serve it. A caller constructs it with the credentials, sets the company, product
 * and return flag, and then presents it. Loading the view copies the company details and product
 * id to the topic list, and appearing acts on the return flag.
 */
#pragma once
// The feedback community's one entry: the topic list in a navigation controller of its own,
// Done to leave and compose to write, and the sign-in screen whenever a screen inside needs
// somebody signed in (or when the community's sign-in page sent the user back). Main thread only.
#include <memory>
#include <string>

#include "DCOAuthParams.h"
#include "DCTopicsViewController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

// Serves as the delegate of its own navigation controller, which is how it learns that a nested
// screen is about to show or has shown and can pass on the appearance calls.
class DCSatisfactionRemoteViewController : public ui::ViewController, public ui::NavigationControllerDelegate {
public:
    static constexpr const char* InterfaceName = "DCSatisfactionRemoteView";
    // Seconds between appearing after a return from the browser and presenting the sign-in screen.
    static constexpr double kLaunchLoginDelay = 1.0;
    static constexpr double kStatusBarCheckDelay = 1.5;
    // The platform's black opaque status bar.
    static constexpr int kStatusBarBlackOpaque = 2;

    DCSatisfactionRemoteViewController(std::string oauthKey, std::string oauthSecret, std::string companyKey);
    ~DCSatisfactionRemoteViewController() override;

    const std::string& companyKey() const { return companyKey_; }
    // The topic list takes its copy in viewDidLoad. A later change reaches new composers, which
    // read the key at each tap, but not the list.
    void setCompanyKey(std::string key) { companyKey_ = std::move(key); }
    const std::string& companyName() const { return companyName_; }
    void setCompanyName(std::string name) { companyName_ = std::move(name); }
    int productId() const { return productId_; }
    // Read once, in viewDidLoad, so it has to be set before the view loads.
    void setProductId(int product) { productId_ = product; }
    const std::string& productName() const { return productName_; }
    // Used only when a composer is made, so it may still change after the view has loaded.
    void setProductName(std::string name) { productName_ = std::move(name); }
    bool didReturnFromSafari() const { return didReturnFromSafari_; }
    // Set this before the screen appears, since viewWillAppear decides by it; launchLogin clears
    // it once sign-in has been presented.
    void setDidReturnFromSafari(bool returned) { didReturnFromSafari_ = returned; }
    // Stays 0 until viewDidLoad records the style in force at that time.
    int lastStatusBarStyle() const { return lastStatusBarStyle_; }

    // Outlets.
    const std::shared_ptr<ui::NavigationController>& theNavigationController() const { return navigation_; }
    // Null until buildInterface has run.
    const std::shared_ptr<DCTopicsViewController>& topicsViewController() const { return topics_; }
    // The pending one-shot timers (null or invalid when none).
    const std::shared_ptr<core::Timer>& checkStatusBarStyleTimer() const { return statusBarTimer_; }
    const std::shared_ptr<core::Timer>& launchLoginTimer() const { return launchLoginTimer_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Requests sign-in instead of opening a composer when no person is stored.
    void composeAction();
    void accountLoginAction();
    void doneAction();
    void launchLogin();
    void checkStatusBarStyle();

    void navigationControllerWillShowViewController(ui::NavigationController&, ui::ViewController&,
                                                    bool animated) override;
    void navigationControllerDidShowViewController(ui::NavigationController&, ui::ViewController&,
                                                   bool animated) override;

protected:
    std::vector<ui::ViewController*> childrenForAppearance() const override;

private:
    static void buildInterface(DCSatisfactionRemoteViewController& owner);

    std::string companyKey_;
    std::string companyName_;
    int productId_ = 0;
    std::string productName_;
    bool didReturnFromSafari_ = false;
    int lastStatusBarStyle_ = 0;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<DCTopicsViewController> topics_;
    std::shared_ptr<core::Timer> statusBarTimer_;
    std::shared_ptr<core::Timer> launchLoginTimer_;
    core::ObserverToken loginActionObserver_;
};
