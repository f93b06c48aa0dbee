/*
 * Carries one status post through a chain of callbacks from the session, the request and the
 * dialogs. viewWillAppear resumes the session or shows the sign-in dialog, a login opens the text
 * for editing, and postAction sends it. The posting state begins with requestLoading and ends in
 * stopPosting after a failure or a cancelled request, except that error 250 goes through the
 * permission dialog and back to postAction. A finished post, the Cancel button and a lost session
 * all lead to dismiss, which takes effect once.
 */
#include "FVFacebookStatusComposerController.h"

#include <mutex>

#include "FVDeviceAdditions.h"
#include "FVPostingOverlay.h"
#include "facebook/FBLoginDialog.h"
#include "facebook/FBPermissionDialog.h"
#include "facebook/FBRequest.h"
#include "facebook/FBSession.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Interface.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace {

void buildComposerInterface(FVFacebookStatusComposerController& owner) {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 416});
    auto label = std::make_shared<ui::Label>(ui::Rect{10, 10, 300, 22});
    label->setFont(ui::Font::boldSystemFont(15));
    view->addSubview(label);
    auto text = std::make_shared<ui::TextView>(ui::Rect{10, 38, 300, 150});
    text->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    view->addSubview(text);
    // Added after the label and the text so that it covers them. The spinner's centre is that of
    // the text view: 10 + 300 / 2 = 160 across and 38 + 150 / 2 = 113 down.
    auto posting = FVPostingOverlay::addTo(*view, {160, 113});
    auto* self = &owner;
    // The button keeps this closure and may outlast the composer, so the plain pointer is used
    // only after the weak one shows that the object still exists. The weak pointer has the base
    // type, hence the separate self. It is empty unless a shared pointer owns the composer, and
    // then a tap does nothing.
    std::weak_ptr<ui::ViewController> weak = owner.weak_from_this();
    owner.postButton = ui::BarButtonItem::withTitle(core::L("Post"), ui::BarButtonItemStyle::Done, [weak, self] {
        if (weak.lock()) self->postAction();
    });
    owner.statusLabel = label;
    owner.textView = text;
    owner.overlayView = posting.overlay;
    owner.activityIndicator = posting.spinner;
    owner.setView(view);
}

}  // namespace

// alive_ holds a pointer to this object that the destructor sets to null. Closures keep a weak
// reference to it and check both levels, which works even when no shared pointer owns the
// composer.
FVFacebookStatusComposerController::FVFacebookStatusComposerController()
    : session_(std::make_unique<FBSession>(ApplicationKey, std::string(ApplicationSecret), std::nullopt)),
      alive_(std::make_shared<FVFacebookStatusComposerController*>(this)) {
    setTitle(core::L("Facebook"));
}

// The session, the request, the dialogs and the text view all know this object as their delegate,
// and the shared ones may live on after it, so each link is cut here.
FVFacebookStatusComposerController::~FVFacebookStatusComposerController() {
    *alive_ = nullptr;
    session_->removeDelegate(this);
    if (selectionTimer_) selectionTimer_->invalidate();
    if (request_) request_->setDelegate(nullptr);
    for (FBDialog* dialog : {static_cast<FBDialog*>(loginDialog_.get()), static_cast<FBDialog*>(permissionDialog_.get())})
        if (dialog) {
            // The delegate is cleared before the dialog is closed, so that closing it cannot call
            // back into an object being destroyed.
            dialog->setDelegate(nullptr);
            dialog->dismissWithSuccess(false, false);
        }
    if (textView) textView->setDelegate(nullptr);
}

void FVFacebookStatusComposerController::loadView() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::registerInterface<FVFacebookStatusComposerController>(InterfaceName, &buildComposerInterface);
    });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void FVFacebookStatusComposerController::viewDidLoad() {
    view()->setBackgroundColor(FVDeviceAdditions::isiPad() ? gfx::Color::rgba(0.772549, 0.8, 0.831373, 1.0)
                                                           : gfx::Color::rgba(0.77, 0.8, 0.83, 1.0));
    statusLabel->setText(core::L("Status:"));
    postButton->setTitle(core::L("Post"));
    // A message set before the view was loaded reaches the text view here, ahead of
    // updateControls, so a prepared text offers the Post button at once.
    textView->setText(message_);
    textView->setDelegate(this);
    // The composer must be listening before viewWillAppear resumes the session, because
    // sessionDidLogin is what starts the editing.
    session_->addDelegate(this);
    updateControls();
}

void FVFacebookStatusComposerController::setMessage(const std::string& message) {
    message_ = message;
    if (isViewLoaded() && textView) textView->setText(message);
}

// Once the text view exists it holds the current text; message_ only stands in for it before
// loading.
std::string FVFacebookStatusComposerController::message() const {
    return textView ? textView->text() : message_;
}

void FVFacebookStatusComposerController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
    if (session_->resume()) return;  // sessionDidLogin starts the editing
    // The dialog is kept in a member because the dialog callbacks tell the two dialogs apart by
    // address.
    loginDialog_ = std::make_shared<FBLoginDialog>(session_.get());
    loginDialog_->setDelegate(this);
    loginDialog_->show();
}

void FVFacebookStatusComposerController::viewWillDisappear(bool) {
    // A view loaded again shows what was typed.
    if (textView) message_ = textView->text();
}

// --- editing ----------------------------------------------------------------------------------

void FVFacebookStatusComposerController::startEditing() {
    if (!textView) return;
    textView->becomeFirstResponder();
    std::weak_ptr<FVFacebookStatusComposerController*> alive = alive_;
    // The zero delay leaves the cursor placement to the main loop, after the text view has become
    // first responder. The cursor goes to the start of the text, not its end.
    selectionTimer_ = core::Timer::scheduled(0, false, [alive](core::Timer&) {
        auto self = alive.lock();
        if (!self || !*self || !(*self)->textView) return;
        (*self)->textView->setSelectedRange({0, 0});
        (*self)->textView->scrollRangeToVisible({0, 0});
    });
}

// Derives both bar buttons from posting_ and the text. An empty text shows no Post button, typing
// one letter brings it up, and posting takes both buttons away. This runs on each text change, so
// an existing left button is kept and not built again; on the iPad no Cancel button is added.
void FVFacebookStatusComposerController::updateControls() {
    auto& item = navigationItem();
    if (posting_) {
        item.setLeftBarButtonItem(nullptr);
    } else if (!FVDeviceAdditions::isiPad() && !item.leftBarButtonItem()) {
        std::weak_ptr<FVFacebookStatusComposerController*> alive = alive_;
        item.setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [alive] {
            if (auto self = alive.lock(); self && *self) (*self)->cancelAction();
        }));
    }
    const bool canPost = !posting_ && textView && !textView->text().empty();
    item.setRightBarButtonItem(canPost ? postButton : nullptr);
}

// --- posting ----------------------------------------------------------------------------------

void FVFacebookStatusComposerController::postAction() {
    // A request from an earlier attempt may still answer; without its delegate it cannot change
    // the state of the new one.
    if (request_) request_->setDelegate(nullptr);
    request_ = FBRequest::requestWithSession(session_.get(), this);
    request_->call("facebook.Users.setStatus", {{"status", message()}, {"status_includes_verb", "true"}});
}

void FVFacebookStatusComposerController::cancelAction() { dismiss(); }

void FVFacebookStatusComposerController::showOverlay() {
    // Giving up first responder ends typing while the post is under way; removeOverlay starts the
    // editing again.
    textView->resignFirstResponder();
    FVPostingOverlay::show(*overlayView, *activityIndicator);
}

void FVFacebookStatusComposerController::removeOverlay() {
    startEditing();
    FVPostingOverlay::hide(overlayView, activityIndicator);
}

// Does nothing unless a post is under way, so callers need not check. posting_ must change before
// updateControls, which reads it.
void FVFacebookStatusComposerController::stopPosting() {
    if (!posting_) return;
    posting_ = false;
    if (isViewLoaded()) removeOverlay();
    updateControls();
}

void FVFacebookStatusComposerController::requestLoading(FBRequest&) {
    // After a granted permission the post is sent again with posting_ still set, so the overlay is
    // already up and is not faded in a second time.
    if (posting_) return;
    posting_ = true;
    if (isViewLoaded()) showOverlay();
    updateControls();
}

void FVFacebookStatusComposerController::requestDidLoad(FBRequest&, const core::Value&) { dismiss(); }

void FVFacebookStatusComposerController::requestDidFailWithError(FBRequest&, const core::Error& error) {
    if (error.code == 250) {
        // The account lacks the status permission: ask for it; posting stays on.
        permissionDialog_ = std::make_shared<FBPermissionDialog>(session_.get());
        permissionDialog_->setPermission("status_update");
        permissionDialog_->setDelegate(this);
        permissionDialog_->show();
        return;
    }
    // The overlay goes and editing resumes under the alert, with the text untouched, so the user
    // can post again.
    stopPosting();
    ui::AlertView::make(core::L("Error!"),
                        core::fillPlaceholders(core::L("Facebook posting error: %@"), {error.description}), nullptr,
                        core::L("OK"))
        ->show();
}

void FVFacebookStatusComposerController::requestWasCancelled(FBRequest&) { stopPosting(); }

// --- the session and the dialogs ----------------------------------------------------------------

void FVFacebookStatusComposerController::sessionDidLogin(FBSession&, std::uint64_t) { startEditing(); }

void FVFacebookStatusComposerController::sessionDidNotLogin(FBSession&) { dismiss(); }

void FVFacebookStatusComposerController::sessionDidLogout(FBSession&) { dismiss(); }

void FVFacebookStatusComposerController::dialogDidSucceed(FBDialog& dialog) {
    // The sign-in's success is the session's to tell; a granted permission posts again.
    if (&dialog == permissionDialog_.get()) {
        // Cleared before postAction, because another refusal would put a new dialog into this same
        // member.
        permissionDialog_.reset();
        postAction();
    } else if (&dialog == loginDialog_.get()) {
        loginDialog_.reset();
    }
}

void FVFacebookStatusComposerController::dialogDidCancel(FBDialog& dialog) {
    if (&dialog == permissionDialog_.get()) {
        permissionDialog_.reset();
        // Refusing the permission closes the whole composer and does not return to the text.
        dismiss();
    } else if (&dialog == loginDialog_.get()) {
        loginDialog_.reset();  // the session says the login did not happen
    }
}

void FVFacebookStatusComposerController::dialogDidFailWithError(FBDialog& dialog, const core::Error& error) {
    if (&dialog == permissionDialog_.get()) permissionDialog_.reset();
    if (&dialog == loginDialog_.get()) loginDialog_.reset();
    // This gives the text back when the permission dialog failed during a post. When the login
    // dialog failed, no post was under way and the call has no effect.
    stopPosting();
    ui::AlertView::make(core::L("Error!"),
                        core::fillPlaceholders(core::L("Error getting permission to post from Facebook: %@"),
                                               {error.description}),
                        nullptr, core::L("OK"))
        ->show();
}

// Several endings can follow one another, such as Cancel and then a logout; the flag lets only the
// first one through, so the action is sent once.
void FVFacebookStatusComposerController::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    // The composer stays a listener no longer than it is shown.
    session_->removeDelegate(this);
    // This stays the last step: the receiver may release the composer here, so no member is
    // touched afterwards.
    if (dismissAction_) dismissAction_(this);
}
