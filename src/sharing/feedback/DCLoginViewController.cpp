/*
 * Carries a browser sign-in forward from whichever stage the stored tokens show. With no request
 * token, viewDidLoad fetches one and then offers the Sign In button, and loginAction opens the
 * authorisation page with its key. When the screen is opened after the return from the browser,
 * that token is exchanged for an access token, which then signs the download of the person. Each
 * stage leaves its result in user defaults for the next, so a new controller can continue what an
 * earlier one began. The stored person, not the access token, is what counts as being signed in.
 */
#include "DCLoginViewController.h"

#include <mutex>

#include "DCOAuthParams.h"
#include "GSModelController.h"
#include "oauth/OARequestParameter.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Interface.h"

DCLoginViewController::DCLoginViewController() = default;

// The reply handlers capture a plain this, so requests still under way are cancelled before the
// controller's members go.
DCLoginViewController::~DCLoginViewController() {
    for (auto* fetcher : {&requestFetcher_, &accessFetcher_, &meDetailsFetcher_})
        if (*fetcher) (*fetcher)->cancel();
}

// An access token alone is not enough: between storing that token and storing the person, this
// still answers false.
bool DCLoginViewController::isSignedIn() {
    const core::Value person = core::UserDefaults::standard().objectForKey(AccountKey);
    return person.isDictionary() && !person["id"].isNull();
}

void DCLoginViewController::removeToken(const char* prefix) { OAToken::removeWithServiceProviderName(ProviderName, prefix); }

// Builds a new value by recursion and leaves the input as it was. For example {"id": 7, "tags":
// [null, {"a": null}]} becomes {"id": 7, "tags": ["", {"a": ""}]}: keys and array positions are
// kept, and values that are neither null nor containers are returned unchanged.
core::Value DCLoginViewController::replacingNulls(const core::Value& value) {
    if (value.isNull()) return core::Value("");
    if (value.isArray()) {
        core::Array items;
        for (const auto& item : value.array()) items.push_back(replacingNulls(item));
        return core::Value(std::move(items));
    }
    if (value.isDictionary()) {
        core::Dictionary entries;
        for (const auto& [key, item] : value.dictionary()) entries.emplace(key, replacingNulls(item));
        return core::Value(std::move(entries));
    }
    return value;
}

void DCLoginViewController::buildInterface(DCLoginViewController& owner) {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    view->setBackgroundColor(gfx::Color::white());
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    const auto centred = ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin;

    auto cancel = std::make_shared<ui::Button>(ui::Rect(10, 10, 80, 36));
    cancel->setTitle(core::L("Cancel"));
    auto* self = &owner;
    cancel->addAction([self] { self->cancelAction(); });
    view->addSubview(cancel);

    auto image = std::make_shared<ui::ImageView>(ui::Rect(60, 60, 200, 150));
    // If the picture cannot be found, the image view stays in place without one.
    if (auto instructions = gfx::Image::named("DC_signin-instructions")) image->setImage(instructions);
    image->setAutoresizingMask(centred);
    view->addSubview(image);

    auto button = std::make_shared<ui::Button>(ui::Rect(60, 230, 200, 44));
    button->setTitle(core::L("Sign In"));
    button->setAutoresizingMask(centred);
    button->addAction([self] { self->loginAction(); });
    view->addSubview(button);

    auto note = std::make_shared<ui::Label>(ui::Rect(40, 284, 240, 40));
    note->setTextAlignment(ui::TextAlignment::Center);
    note->setNumberOfLines(2);
    note->setAutoresizingMask(centred);
    view->addSubview(note);

    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    spinner->setFrame(ui::Rect(150, 340, 20, 20));
    spinner->setAutoresizingMask(centred);
    spinner->setHidesWhenStopped(true);
    view->addSubview(spinner);

    // viewDidLoad uses the label, button, image view and spinner without checking them, so they
    // must all be assigned by the time it runs.
    owner.cancelButton_ = cancel;
    owner.instructionsImageView_ = image;
    owner.button_ = button;
    owner.noteLabel_ = note;
    owner.spinner_ = spinner;
    owner.setView(view);
}

void DCLoginViewController::loadView() {
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<DCLoginViewController>(InterfaceName, &buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

// The Cancel button is left out on purpose of this switch, so the user can still leave while a
// request runs and the other controls are hidden.
void DCLoginViewController::showSignInControls(bool shown) {
    button_->setHidden(!shown);
    noteLabel_->setHidden(!shown);
    instructionsImageView_->setHidden(!shown);
}

// Chooses the stage to resume. No request token means fetching one; a token plus the return flag
// means exchanging it; a token without the flag means the user has yet to authorise it, so Sign In
// is offered again with the same token. The controls start hidden and appear only when there is a
// token to authorise.
void DCLoginViewController::viewDidLoad() {
    noteLabel_->setFontSize(13);
    noteLabel_->setText(core::L("After signing in, you\nwill automatically return here."));
    showSignInControls(false);
    if (isSignedIn()) return;
    navigationItem().setTitle("");
    // Nobody is signed in at this point, so an access token still stored belongs to no known
    // person and is dropped before a new attempt.
    removeToken(AccessTokenPrefix);
    auto stored = OAToken::initWithUserDefaultsUsingServiceProviderName(ProviderName, RequestTokenPrefix);
    if (!stored) {
        requestUnauthorizedRequestToken();
    } else if (didReturnFromSafari_) {
        // The flag is used up here, so one return from the browser leads to one exchange.
        didReturnFromSafari_ = false;
        accessTokenTicket();
    } else {
        showSignInControls(true);
    }
}

// Reads the person from user defaults again at each appearance, so the member follows what is
// stored there.
void DCLoginViewController::viewWillAppear(bool) {
    personDictionary_ = core::UserDefaults::standard().objectForKey(AccountKey);
}

// First stage: the request is signed with the consumer alone, as there is no token yet. The Sign
// In controls stay hidden until a token has been stored, because loginAction would find nothing to
// open before that.
void DCLoginViewController::requestUnauthorizedRequestToken() {
    spinner_->startAnimating();
    showSignInControls(false);
    auto url = net::URL::withString(GSModelController::webAddress() + "/api/request_token");
    if (!url) {
        core::log("Error getting OAuth request token.");
        spinner_->stopAnimating();
        return;
    }
    auto request = std::make_shared<OAMutableURLRequest>(*url, DCOAuthParams::sharedParams().consumer());
    request->setHTTPMethod("POST");
    requestFetcher_ = std::make_shared<OAAsynchronousDataFetcher>(
        request,
        [this](const OAServiceTicket& ticket, const core::Data& data) {
            // Moving the fetcher into a local empties the member at once but keeps the object
            // alive until the handler returns. Resetting the member directly could destroy the
            // fetcher, and the handler with it, while it is still running.
            auto keep = std::move(requestFetcher_);
            spinner_->stopAnimating();
            if (!ticket.didSucceed) return;
            requestToken_ = OAToken::initWithHTTPResponseBody(std::string(data.begin(), data.end()));
            // Stored as well as kept in the member, because loginAction and the exchange after the
            // return both read it from user defaults.
            requestToken_->storeInUserDefaultsWithServiceProviderName(ProviderName, RequestTokenPrefix);
            showSignInControls(true);
        },
        [this](const OAServiceTicket&, const std::optional<core::Error>&) {
            auto keep = std::move(requestFetcher_);
            core::log("Error getting OAuth request token.");
            spinner_->stopAnimating();
        });
    requestFetcher_->start();
}

// Uses the stored token, so a token left by an earlier screen works too. With no token, or one
// with an empty key, no page is opened.
void DCLoginViewController::loginAction() {
    auto stored = OAToken::initWithUserDefaultsUsingServiceProviderName(ProviderName, RequestTokenPrefix);
    if (!stored || stored->key.empty()) return;
    // The token is escaped: a reply could hold any text.
    ui::Application::openURL(GSModelController::webAddress() +
                             "/api/authorize?oauth_token=" + OAURLEncodingAdditions::URLEncodedString(stored->key));
}

// Second stage: exchanges the authorised request token for an access token, signing with the
// consumer and the request token together. After a good reply the spinner keeps turning into
// downloadMeDetails, whose handler stops it once it has parsed the person.
void DCLoginViewController::accessTokenTicket() {
    auto token = OAToken::initWithUserDefaultsUsingServiceProviderName(ProviderName, RequestTokenPrefix);
    if (!token) {
        core::log("Error getting token from user defaults.");
        return;
    }
    spinner_->startAnimating();
    showSignInControls(false);
    auto url = net::URL::withString(GSModelController::webAddress() + "/api/access_token");
    if (!url) {
        core::log("Error getting OAuth access token.");
        spinner_->stopAnimating();
        return;
    }
    auto request = std::make_shared<OAMutableURLRequest>(*url, DCOAuthParams::sharedParams().consumer(), *token);
    request->setHTTPMethod("POST");
    accessFetcher_ = std::make_shared<OAAsynchronousDataFetcher>(
        request,
        [this](const OAServiceTicket& ticket, const core::Data& data) {
            auto keep = std::move(accessFetcher_);
            if (!ticket.didSucceed) return;
            OAToken access = OAToken::initWithHTTPResponseBody(std::string(data.begin(), data.end()));
            // The request token has served its purpose. Left in user defaults, it would make a
            // later viewDidLoad offer or exchange it again instead of fetching a new one.
            removeToken(RequestTokenPrefix);
            access.storeInUserDefaultsWithServiceProviderName(ProviderName, AccessTokenPrefix);
            // Must follow the storing of the access token, since downloadMeDetails reads it back
            // from user defaults.
            downloadMeDetails();
        },
        [this](const OAServiceTicket&, const std::optional<core::Error>&) {
            auto keep = std::move(accessFetcher_);
            core::log("Error getting OAuth access token.");
        });
    accessFetcher_->start();
}

// Last stage: asks who the access token belongs to. This request passes a plaintext signature
// provider explicitly, while the two token requests leave that argument at its default.
void DCLoginViewController::downloadMeDetails() {
    auto token = OAToken::initWithUserDefaultsUsingServiceProviderName(ProviderName, AccessTokenPrefix);
    auto url = net::URL::withString(GSModelController::RESTAddress() + "/me");
    if (!url) {
        core::log("Error getting me details.");
        return;
    }
    auto request = std::make_shared<OAMutableURLRequest>(*url, DCOAuthParams::sharedParams().consumer(), token, "",
                                                         std::make_shared<OAPlaintextSignatureProvider>());
    request->setValue("text/x-json", "Accept");
    meDetailsFetcher_ = std::make_shared<OAAsynchronousDataFetcher>(
        request,
        [this](const OAServiceTicket& ticket, const core::Data& data) {
            auto keep = std::move(meDetailsFetcher_);
            if (!ticket.didSucceed) return;
            auto person = GSModelController::dictionaryFromJSON(std::string(data.begin(), data.end()));
            // A reply that names nobody is no sign-in: the screen stays, and says so in the log.
            if (!person || (*person)["id"].isNull()) {
                core::log("Error getting me details.");
                spinner_->stopAnimating();
                return;
            }
            // The id was checked before this step because afterwards a null id would be "" and
            // would no longer be recognised as missing.
            personDictionary_ = replacingNulls(*person);
            auto& defaults = core::UserDefaults::standard();
            // From this write on, isSignedIn answers true.
            defaults.setObject(personDictionary_, AccountKey);
            defaults.synchronize();
            spinner_->stopAnimating();
            if (presentingViewController()) dismissModalViewControllerAnimated(true);
            // Posted after the person has been saved, so observers that read user defaults find
            // the new account.
            core::NotificationCenter::defaultCenter().post(LoginTextRefreshNotification);
        },
        [this](const OAServiceTicket&, const std::optional<core::Error>&) {
            auto keep = std::move(meDetailsFetcher_);
            core::log("Error getting me details.");
        });
    meDetailsFetcher_->start();
}

// Only dismisses. Tokens already stored stay, and a request still running is cancelled by the
// destructor, not here.
void DCLoginViewController::cancelAction() {
    if (presentingViewController()) dismissModalViewControllerAnimated(true);
}
