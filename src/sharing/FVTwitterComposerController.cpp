/*
 * Sends a status as a form POST with Basic sign-in and stays open until the service answers. The
 * interface is built in code, registered once and loaded into the outlets; then the name and
 * password come from the keychain. The connection pointer is the shared state: it is set while a
 * post is under way, keeps the button disabled, and lets the callbacks ignore a connection that
 * was given up. Failures end in one method that alerts, lifts the veil and refreshes the controls,
 * so the pointer has to be cleared before it is called.
 */
#include "FVTwitterComposerController.h"

#include <mutex>

#include "FVDataAdditions.h"
#include "FVDeviceAdditions.h"
#include "FVKeychainAccount.h"
#include "FVPostingOverlay.h"
#include "FVURLAdditions.h"
#include "FolivoAppVersion.h"
#include "FVShareSettings.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/net/URLResponse.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Interface.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"

namespace {

void buildComposerInterface(FVTwitterComposerController& owner) {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 416});
    auto user = std::make_shared<ui::TextField>(ui::Rect{10, 10, 300, 31});
    user->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    view->addSubview(user);
    auto password = std::make_shared<ui::TextField>(ui::Rect{10, 49, 300, 31});
    password->setSecureTextEntry(true);
    password->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    view->addSubview(password);
    auto message = std::make_shared<ui::TextView>(ui::Rect{10, 88, 300, 120});
    message->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    view->addSubview(message);
    auto characters = std::make_shared<ui::Label>(ui::Rect{10, 214, 300, 21});
    characters->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    view->addSubview(characters);
    // Added after the fields, so that the veil lies above them.
    auto posting = FVPostingOverlay::addTo(*view, {160, 148});
    owner.userField = user;
    owner.passwordField = password;
    owner.messageView = message;
    owner.charactersLabel = characters;
    owner.overlayView = posting.overlay;
    owner.activityIndicator = posting.spinner;
    owner.setView(view);
}

}  // namespace

// alive_ is a shared cell that holds this. Callbacks keep a weak pointer to it and test both the
// lock and the content, so one that arrives after the composer has gone does nothing.
FVTwitterComposerController::FVTwitterComposerController()
    : alive_(std::make_shared<FVTwitterComposerController*>(this)) {
    setTitle(core::L("Twitter"));
    // Any text field's change updates the controls while the composer lives.
    std::weak_ptr<FVTwitterComposerController*> alive = alive_;
    textFieldObservation_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::TextField::TextDidChangeNotification, {}, [alive](const core::Notification&) {
            if (auto self = alive.lock(); self && *self && (*self)->isViewLoaded()) (*self)->updateControls();
        });
}

// The cell is emptied first, so a callback set off by the steps below finds no composer. The
// connection and the message view were given this as their delegate and must not call it any more.
FVTwitterComposerController::~FVTwitterComposerController() {
    *alive_ = nullptr;
    if (connection_) connection_->cancel();
    if (selectionTimer_) selectionTimer_->invalidate();
    if (messageView) messageView->setDelegate(nullptr);
}

std::string FVTwitterComposerController::statusUpdateAddress() {
    return FVShareSettings::baseAddress("twitterStatusAddress") + "/statuses/update.xml";
}

void FVTwitterComposerController::loadView() {
    static std::once_flag once;
    // loadView runs for each composer, but the name needs registering only once in the program.
    std::call_once(once, [] { ui::registerInterface<FVTwitterComposerController>(InterfaceName, &buildComposerInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void FVTwitterComposerController::viewDidLoad() {
    // Made first: filling the fields below already updates the controls.
    std::weak_ptr<FVTwitterComposerController*> alive = alive_;
    tweetButton_ = ui::BarButtonItem::withTitle(core::L("Tweet"), ui::BarButtonItemStyle::Done, [alive] {
        if (auto self = alive.lock(); self && *self) (*self)->postAction();
    });
    view()->setBackgroundColor(FVDeviceAdditions::isiPad() ? gfx::Color::rgba(0.772549, 0.8, 0.831373, 1.0)
                                                           : gfx::Color::rgba(0.77, 0.8, 0.83, 1.0));
    userField->setPlaceholder(core::L("Twitter User"));
    passwordField->setPlaceholder(core::L("Password"));
    // The account is looked up by the status address, so another service address brings its own
    // name and password. Without a valid address the fields are not filled.
    if (auto url = net::URL::withString(statusUpdateAddress())) {
        const FVKeychainAccount account = FVKeychainAccount::withURL(*url);
        userField->setText(account.user().value_or(""));
        passwordField->setText(account.password().value_or(""));
    }
    messageView->setText(message_);
    messageView->setDelegate(this);
    updateControls();
}

// Before the view is loaded the text is only stored, and viewDidLoad puts it into the message
// view.
void FVTwitterComposerController::setMessage(const std::string& message) {
    message_ = message;
    if (isViewLoaded() && messageView) messageView->setText(message);
}

// Once the message view exists, its text counts: message_ does not follow what the user types.
std::string FVTwitterComposerController::message() const { return messageView ? messageView->text() : message_; }

void FVTwitterComposerController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
    messageView->becomeFirstResponder();
    std::weak_ptr<FVTwitterComposerController*> alive = alive_;
    // A single timer without delay puts the caret before the prepared text on a later turn of the
    // main loop, after becomeFirstResponder has returned.
    selectionTimer_ = core::Timer::scheduled(0, false, [alive](core::Timer&) {
        if (auto self = alive.lock(); self && *self && (*self)->messageView)
            (*self)->messageView->setSelectedRange({0, 0});
    });
}

bool FVTwitterComposerController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return FVDeviceAdditions::isiPad() || orientation == 1 || orientation == 2;
}

void FVTwitterComposerController::updateControls() {
    // The button is the first thing viewDidLoad makes, so without it the fields are not ready to
    // be read.
    if (!tweetButton_) return;
    auto& item = navigationItem();
    // Only a phone gets a Cancel button; it is made once and found in place on later updates.
    if (!FVDeviceAdditions::isiPad() && !item.leftBarButtonItem()) {
        std::weak_ptr<FVTwitterComposerController*> alive = alive_;
        item.setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [alive] {
            if (auto self = alive.lock(); self && *self) (*self)->cancelAction();
        }));
    }
    const std::size_t length = core::utf16Length(message());
    // Counted in UTF-16 units: 139 letters and one emoji that needs a surrogate pair make 141, so
    // the count turns red and the button is disabled.
    const bool fits = length >= 1 && length <= static_cast<std::size_t>(kMaximumLength);
    // The translated "%d" is turned into "%@" so that the number can be filled in as text.
    charactersLabel->setText(core::fillPlaceholders(core::replaceAll(core::L("%d characters"), "%d", "%@"), {std::to_string(length)}));
    charactersLabel->setTextColor(fits ? gfx::Color::rgba(0, 0.5, 0, 1) : gfx::Color::rgba(1, 0, 0, 1));
    if (userField->text().empty() || passwordField->text().empty()) {
        item.setRightBarButtonItem(nullptr);
        return;
    }
    tweetButton_->setEnabled(!connection_ && fits);
    item.setRightBarButtonItem(tweetButton_);
}

void FVTwitterComposerController::postAction() {
    const std::string user = userField->text(), password = passwordField->text();
    auto url = net::URL::withString(statusUpdateAddress());
    // Stored before anything is sent, so the name and password are kept whatever the service
    // answers. An empty name stores nothing.
    if (!user.empty() && url) FVKeychainAccount::withURL(*url).setUser(user, password);
    if (connection_) {
        connection_->cancel();
        connection_.reset();
    }
    if (!url) {
        finishWithAlert(core::L("Error"), core::fillPlaceholders(core::L("Error posting: %@"),
                                                                 {core::L("The address is not valid.")}));
        return;
    }
    // The escapes keep the message from breaking the form: "R&D" becomes "status=R%26D" and not a
    // second field. Content-Length below counts the bytes of this escaped body, not the characters
    // of the message.
    const std::string body = "status=" + FVURLAdditions::stringByAddingPercentEscapes(message());
    net::URLRequest request(*url);
    request.setHTTPMethod("POST");
    request.setHTTPBody(core::Data(body.begin(), body.end()));
    request.setValue(std::to_string(body.size()), "Content-Length");
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.setValue("Basic " + FVDataAdditions::base64Encoding(user + ":" + password), "Authorization");
    request.setValue("Folivo", "source");
    request.setValue("Folivo", "X-Twitter-Client");
    request.setValue(FolivoAppVersion::currentVersion().description(), "X-Twitter-Client-Version");
    // Set before updateControls, which disables the button because the pointer is there.
    connection_ = net::URLConnection::connectionWithRequest(request, this);
    showOverlay();
    updateControls();
}

void FVTwitterComposerController::cancelAction() {
    if (dismissAction_)
        dismissAction_(this);
    else
        dismissModalViewControllerAnimated(true);
}

// The status code alone decides, so the connection is cancelled as soon as the response arrives,
// without waiting for a body.
void FVTwitterComposerController::connectionDidReceiveResponse(net::URLConnection& connection,
                                                               const net::URLResponse& response) {
    if (&connection != connection_.get()) return;  // a connection given up on
    // Moving the pointer out makes isPosting false before the dismiss action or the alert runs,
    // while the local one keeps the connection alive until this method returns.
    auto done = std::move(connection_);
    done->cancel();
    if (response.statusCode() == 200) {
        if (dismissAction_) dismissAction_(this);
        return;
    }
    finishWithAlert(core::L("Error"),
                    core::fillPlaceholders(core::L("Error posting. Ensure that your username and password are correct: %@"),
                                           {net::URLResponse::localizedStringForStatusCode(response.statusCode())}));
}

void FVTwitterComposerController::connectionDidFailWithError(net::URLConnection& connection, const core::Error& error) {
    if (&connection != connection_.get()) return;
    connection_.reset();
    finishWithAlert(core::L("Error"), core::fillPlaceholders(core::L("Error posting: %@"), {error.description}));
}

// The callers have cleared connection_ by now; otherwise updateControls would leave the button
// disabled and the user could not try again. The text is not touched.
void FVTwitterComposerController::finishWithAlert(const std::string& title, const std::string& message) {
    ui::AlertView::make(title, message, nullptr, core::L("OK"))->show();
    removeOverlay();
    updateControls();
}

// All three views give up the focus, whichever has it, so that typing does not change the message
// under the veil.
void FVTwitterComposerController::showOverlay() {
    userField->resignFirstResponder();
    passwordField->resignFirstResponder();
    messageView->resignFirstResponder();
    FVPostingOverlay::show(*overlayView, *activityIndicator);
}

void FVTwitterComposerController::removeOverlay() { FVPostingOverlay::hide(overlayView, activityIndicator); }
