#pragma once
// Signing in to the feedback community through the browser (OAuth 1.0): a request token, the
// community's authorisation page in the desktop browser, then, once the return link brings the
// user back, the access token and the signed-in person. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "oauth/OADataFetcher.h"
#include "oauth/OAToken.h"
#include "platform/core/Value.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class DCLoginViewController : public ui::ViewController {
public:
    static constexpr const char* InterfaceName = "DCLoginView";
    static constexpr const char* ProviderName = "GetSatisfaction";
    static constexpr const char* RequestTokenPrefix = "requestToken";
    static constexpr const char* AccessTokenPrefix = "accessToken";
    // The signed-in person, as "/me" gave it with every null made "".
    static constexpr const char* AccountKey = "SRC_ME_ACCOUNT";
    // A screen needs somebody signed in; the community's root presents the sign-in screen.
    static constexpr const char* LoginActionNotification = "SRC_ACCOUNT_LOGIN_ACTION";
    static constexpr const char* LoginTextRefreshNotification = "SRC_ACCOUNT_LOGIN_TEXT_REFRESH";

    DCLoginViewController();
    ~DCLoginViewController() override;

    void setDidReturnFromSafari(bool returned) { didReturnFromSafari_ = returned; }
    bool didReturnFromSafari() const { return didReturnFromSafari_; }
    const core::Value& personDictionary() const { return personDictionary_; }

    // Somebody is signed in: the stored person has an "id".
    static bool isSignedIn();
    static void removeToken(const char* prefix);
    // Every null, at any depth, becomes "".
    static core::Value replacingNulls(const core::Value& value);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void loginAction();
    void cancelAction();

    // Outlets.
    const std::shared_ptr<ui::ActivityIndicatorView>& spinner() const { return spinner_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }
    const std::shared_ptr<ui::Label>& noteLabel() const { return noteLabel_; }
    const std::shared_ptr<ui::ImageView>& instructionsImageView() const { return instructionsImageView_; }

private:
    static void buildInterface(DCLoginViewController& owner);
    void showSignInControls(bool shown);
    void requestUnauthorizedRequestToken();
    void accessTokenTicket();
    void downloadMeDetails();

    bool didReturnFromSafari_ = false;
    core::Value personDictionary_;
    std::optional<OAToken> requestToken_;
    std::shared_ptr<OAAsynchronousDataFetcher> requestFetcher_;
    std::shared_ptr<OAAsynchronousDataFetcher> accessFetcher_;
    std::shared_ptr<OAAsynchronousDataFetcher> meDetailsFetcher_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<ui::Label> noteLabel_;
    std::shared_ptr<ui::ImageView> instructionsImageView_;
    std::shared_ptr<ui::Button> cancelButton_;
};
