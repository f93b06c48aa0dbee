/*
 * Carries out the posting shared by the composers: it builds the common frame, uploads a photo if
 * there is one, checks the input, sends the signed form and handles the outcome. The steps run as
 * a chain of callbacks, from post() through the upload to checkInputAndPost() and then one of the
 * two ticket methods. Subclasses supply the texts, fields and follow-up. uploadingView_ is both
 * the cover over the form and the sign that work is under way, so each failure must end in
 * setEditing(true).
 */
#include "DCComposer.h"

#include "DCComposeCommentViewController.h"
#include "DCComposeReplyViewController.h"
#include "DCComposeViewController.h"
#include "DCComposers.h"
#include "DCLoginViewController.h"
#include "DCOAuthParams.h"
#include "DCTopicViewController.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "GSModelController.h"
#include "oauth/OARequestParameter.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/core/DelegateRef.h"

namespace {
constexpr double kBarHeight = 44.0;
}

// The uploader and the fetcher's callbacks hold a plain pointer to this object, so both are
// cancelled before it goes; the alert and the sheet may outlive it on screen and are detached.
DCComposer::~DCComposer() {
    if (uploader_) uploader_->cancel();
    if (fetcher_) fetcher_->cancel();
    if (alert_) alert_->setDelegate(nullptr);
    if (sheet_) sheet_->setDelegate(nullptr);
}

// Fills the shared factory hooks through which composers are opened. Until this has run, the hooks
// are not set by this code.
void DCComposer::registerComposers() {
    auto& composers = DCComposers::shared();
    composers.newTopic = [](const std::string& companyKey, const std::string& productName,
                            ui::NavigationController* underneath) -> std::shared_ptr<ui::ViewController> {
        auto composer = std::make_shared<DCComposeViewController>();
        composer->setCompanyKey(companyKey);
        if (!productName.empty()) composer->setProductName(productName);
        // The plain pointer is turned into shared ownership, so the navigation controller lives at
        // least as long as the composer that will push a page on it. It must already be owned by a
        // shared pointer.
        if (underneath)
            composer->setUnderneathNavigationController(
                std::dynamic_pointer_cast<ui::NavigationController>(underneath->shared_from_this()));
        return composer;
    };
    composers.reply = [](int topicId, std::optional<int> replyId,
                         DCTopicViewController* page) -> std::shared_ptr<ui::ViewController> {
        auto shared = page ? std::dynamic_pointer_cast<DCTopicViewController>(page->shared_from_this()) : nullptr;
        // Without a reply id the topic itself is answered; with one, the text becomes a comment on
        // that reply.
        if (!replyId) {
            auto composer = std::make_shared<DCComposeReplyViewController>();
            composer->setTopicId(topicId);
            composer->setUnderneathTopicViewController(shared);
            return composer;
        }
        auto composer = std::make_shared<DCComposeCommentViewController>();
        composer->setTopicId(topicId);
        composer->setReplyId(*replyId);
        composer->setUnderneathTopicViewController(shared);
        return composer;
    };
}

// Tells a key that was never written (no value) from one that holds an empty text. A stored value
// of another type reads as empty.
std::optional<std::string> DCComposer::savedText(const char* key) {
    const core::Value value = core::UserDefaults::standard().objectForKey(key);
    if (value.isNull()) return std::nullopt;
    return value.isString() ? value.string() : std::string();
}

void DCComposer::saveText(const char* key, const std::string& text) {
    auto& defaults = core::UserDefaults::standard();
    defaults.setObject(core::Value(text), key);
    // Written through at once: the text must survive the program ending without warning.
    defaults.synchronize();
}

void DCComposer::clearSavedText() {
    auto& defaults = core::UserDefaults::standard();
    // The keys are set to empty texts, not removed, so savedText() afterwards returns an empty
    // string and not the absence of one.
    for (const char* key : {AutosavedTitleKey, AutosavedBodyKey, AutosavedTagsKey, AutosavedStyleKey})
        defaults.setObject(core::Value(""), key);
    defaults.synchronize();
}

std::string DCComposer::bodyWithMarkup(const std::string& body, const std::string& markup) {
    // The breaks are added even to an empty body: text "Hi" with markup M gives "Hi<br><br>M", and
    // no text gives "<br><br>M". Without markup the body is unchanged.
    return markup.empty() ? body : body + "<br><br>" + markup;
}

// Must be called before makeColumn(), setEditing(), post() and cancel(), which use the bar and the
// overlay made here. The button actions keep a plain pointer: a shared one would make the composer
// hold itself alive through its own buttons.
std::shared_ptr<ui::View> DCComposer::buildCommon(const std::string& title) {
    auto* self = this;
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 768, 1004));
    view->setBackgroundColor(gfx::Color::rgba(0.93, 0.94, 0.96));
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    ui::View& root = *view;
    // The wrapping navigation controller hides its bar, so the screen brings its own.
    bar_ = std::make_shared<ui::Toolbar>(ui::Rect(0, 0, root.bounds().width(), kBarHeight));
    bar_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin);
    cancelItem_ = ui::BarButtonItem::withTitle(core::L("Cancel"), ui::BarButtonItemStyle::Bordered,
                                               [self] { self->cancel(); });
    postItem_ =
        ui::BarButtonItem::withTitle(core::L("Post"), ui::BarButtonItemStyle::Done, [self] { self->post(); });
    auto titleLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 240, 30));
    titleLabel->setText(title);
    titleLabel->setBold(true);
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    bar_->setItems({cancelItem_, ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace),
                    ui::BarButtonItem::withCustomView(titleLabel),
                    ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), postItem_});
    root.addSubview(bar_);
    // Posting disables Post, the navigation item's left button: Cancel must stay usable to stop an upload or
    // a post under way.
    navigationItem().setLeftBarButtonItem(postItem_);

    uploadingView_ = std::make_shared<ui::View>(
        ui::Rect(0, kBarHeight, root.bounds().width(), root.bounds().height() - kBarHeight));
    uploadingView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    uploadingView_->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0.6));
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // At the initial width of 768 the middle is 384, so the spinner starts at 366 and the label
    // spans 264 to 504; the flexible side margins keep them centred when the width changes.
    const double midX = root.bounds().width() / 2;
    spinner->setFrame(ui::Rect(midX - 18, 140, 37, 37));
    spinner->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin);
    spinner->startAnimating();
    uploadingView_->addSubview(spinner);
    auto label = std::make_shared<ui::Label>(ui::Rect(midX - 120, 190, 240, 30));
    label->setText(core::L("Posting..."));
    label->setTextColor(gfx::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin);
    uploadingView_->addSubview(label);
    // Starts hidden, which cancel() takes to mean that nothing is running.
    uploadingView_->setHidden(true);
    root.addSubview(uploadingView_);
    return view;
}

gfx::Image DCComposer::bundleImage(const char* name) {
    // The type is empty because the name already carries its extension. An image that is not found
    // becomes an empty one, not an error.
    auto path = core::Bundle::main().pathForResource(name, "");
    return path ? gfx::Image::fromFile(*path) : gfx::Image();
}

std::shared_ptr<ui::Button> DCComposer::overlayButton(ui::View& parent, const ui::Rect& frame,
                                                      std::function<void()> action) {
    auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
    button->setAlpha(0.02);  // still takes clicks; the image underneath draws the choice
    button->addAction(std::move(action));
    parent.addSubview(button);
    return button;
}

// Centres a column of fixed width under the bar. With the initial root height of 1004 it is 960
// high, and it grows with the root.
std::shared_ptr<ui::View> DCComposer::makeColumn(ui::View& root) {
    const double width = root.bounds().width();
    auto column = std::make_shared<ui::View>(
        ui::Rect((width - kColumnWidth) / 2, kBarHeight, kColumnWidth, root.bounds().height() - kBarHeight));
    column->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                ui::AutoresizingFlexibleHeight);
    // Below the overlay, which covers everything but the bar while a post goes out.
    root.insertSubviewBelow(column, uploadingView_.get());
    return column;
}

// Passing true ends the busy state and enables Post again; passing false just shows the overlay,
// and Post is disabled separately in checkInputAndPost().
void DCComposer::setEditing(bool editing) {
    uploadingView_->setHidden(editing);
    if (editing) postItem_->setEnabled(true);
}

// The markup is valid just for the photo it was made from. A new or removed photo makes this
// return nothing, so an old picture cannot slip into the post, while trying again with the same
// photo needs no second upload.
std::string DCComposer::uploadedMarkup() const {
    const gfx::Image shown = photo();
    return shown && shown.sameAs(uploadedImage_) ? uploadedMarkup_ : std::string();
}

void DCComposer::post() {
    if (isUploading() || isPosting()) return;
    resignAllFields();
    // Covers the form before the upload starts, so the photo and texts cannot be changed under it;
    // a failed check or upload uncovers it again.
    uploadingView_->setHidden(false);
    const gfx::Image image = photo();
    // The photo goes first, before the input is checked, because its markup may be all the content
    // there is. With no photo, or one already uploaded, this step is skipped.
    if (image && uploadedMarkup().empty()) {
        uploader_ = std::make_shared<DCImageUploader>();
        // Held here too: an upload that cannot start answers before this call returns.
        auto uploader = uploader_;
        uploader->uploadImage(image, this);
        return;
    }
    checkInputAndPost();
}

// Takes up the chain that post() left at the upload. A reply that is no JSON dictionary, or lacks
// a string under image_url, counts as a failed upload and returns the user to the form.
void DCComposer::imageUploadDidFinishWithResponseString(const std::string& text) {
    // The uploader is done with; it goes on the next turn of the loop, as it is still calling.
    if (auto done = std::move(uploader_)) core::runOnMainThread([done] {});
    const auto reply = GSModelController::dictionaryFromJSON(text);
    const core::Value imageURL = reply ? (*reply)["image_url"] : core::Value();
    if (!imageURL.isString()) {
        core::log("error uploading image");
        setEditing(true);
        showAlert(core::L("Error"), core::L("An error occurred while attempting to upload the photo."));
        return;
    }
    core::log("uploaded photo, now post");
    const core::Value fullURL = (*reply)["full_image_url"];
    // The addresses come from the network: they go into the attributes escaped.
    uploadedMarkup_ = "<a href=\"" +
                      FVStringAdditions::stringByEscapingXMLEntities(fullURL.isString() ? fullURL.string() : "") +
                      "\"><img src=\"" + FVStringAdditions::stringByEscapingXMLEntities(imageURL.string()) +
                      "\" alt=\"\" /></a>";
    // Must be recorded before going on, as uploadedMarkup() compares it with the current photo and
    // would otherwise return nothing for the picture just sent.
    uploadedImage_ = photo();
    checkInputAndPost();
}

// Reached directly from post() or after an upload. An empty message means the input is complete;
// otherwise the form is uncovered and the message lists what is missing.
void DCComposer::checkInputAndPost() {
    const std::string message = incompleteMessage();
    if (!message.empty()) {
        setEditing(true);
        showAlert(core::L("Post is Incomplete"), message);
        return;
    }
    // The overlay leaves the bar free, so Post has to be disabled by itself; setEditing(true)
    // enables it again.
    postItem_->setEnabled(false);
    const auto [path, fields] = postRequest(uploadedMarkup());
    auto url = net::URL::withString(GSModelController::RESTAddress() + path);
    if (!url) {
        // An address that cannot be parsed takes the same path as a network failure, so the form
        // is restored in one place. No fetcher exists yet at this point.
        postTicketDidFailWithError(OAServiceTicket{}, std::nullopt);
        return;
    }
    const OAConsumer consumer{DCOAuthParams::sharedParams().key(), DCOAuthParams::sharedParams().secret()};
    auto token = OAToken::initWithUserDefaultsUsingServiceProviderName(DCLoginViewController::ProviderName,
                                                                       DCLoginViewController::AccessTokenPrefix);
    auto request = std::make_shared<OAMutableURLRequest>(*url, consumer, token, "",
                                                         std::make_shared<OAPlaintextSignatureProvider>());
    request->setValue("text/x-json", "Accept");
    request->setHTTPMethod("POST");
    request->setTimeoutInterval(kPostTimeout);
    std::vector<OARequestParameter> parameters;
    for (const auto& [name, value] : fields) parameters.emplace_back(name, value);
    // The parameters are set after the method, once the request is known to be a POST.
    OAParameterAdditions::setParameters(*request, parameters);
    fetcher_ = std::make_shared<OAAsynchronousDataFetcher>(
        request,
        [this](const OAServiceTicket& ticket, const core::Data& data) { postTicketDidFinishWithData(ticket, data); },
        [this](const OAServiceTicket& ticket, const std::optional<core::Error>& error) {
            postTicketDidFailWithError(ticket, error);
        });
    fetcher_->start();
}

void DCComposer::postTicketDidFinishWithData(const OAServiceTicket& ticket, const core::Data& data) {
    // Emptying the member marks the post as finished, while the local holds the fetcher, which is
    // still calling, until this method returns.
    auto keep = std::move(fetcher_);
    // The request was answered but refused. The typed text stays in the fields and in the
    // defaults, so the user can try again.
    if (!ticket.didSucceed) {
        postRejected();
        setEditing(true);
        showAlert(core::L("Error"), core::L("An error occurred while attempting to upload the post."));
        return;
    }
    // Stored text is dropped only once the server has accepted the post.
    clearSavedText();
    postSucceeded(std::string(data.begin(), data.end()));
}

// Handles requests that got no usable answer, and addresses that could not be built. The error's
// details are not used; the log gets the subclass's text.
void DCComposer::postTicketDidFailWithError(const OAServiceTicket&, const std::optional<core::Error>&) {
    auto keep = std::move(fetcher_);
    core::log(postErrorLog());
    setEditing(true);
    showAlert(core::L("Error"), core::L("An error occurred while attempting to upload the post."));
}

void DCComposer::showAlert(const std::string& title, const std::string& message) {
    // The previous alert is detached, so its dismissal no longer moves the focus while the new one
    // is up.
    if (alert_) alert_->setDelegate(nullptr);
    alert_ = ui::AlertView::make(title, message, core::weakDelegate<ui::AlertViewDelegate>(this), core::L("Dismiss"));
    alert_->show();
}

void DCComposer::viewDidAppear(bool) { focusCurrentField(); }

void DCComposer::alertViewDidDismissWithButtonIndex(ui::AlertView&, int) { focusCurrentField(); }

// Has two meanings. While the overlay shows, it stops the work and stays on the form; otherwise it
// closes the composer, asking first if there is saved text.
void DCComposer::cancel() {
    if (!uploadingView_->isHidden()) {
        // Stops whatever runs, with no callback: the composer goes back to editing and Post works again.
        if (uploader_) uploader_->cancel();
        uploader_.reset();
        if (fetcher_) fetcher_->cancel();
        fetcher_.reset();
        setEditing(true);
        return;
    }
    if (!hasSavedText()) {
        cancelAfterAlert();
        return;
    }
    // An earlier sheet must not answer for the new one.
    if (sheet_) sheet_->setDelegate(nullptr);
    sheet_ = ui::ActionSheet::make(core::L("Do you want to save the text you've typed?"),
                                   core::weakDelegate<ui::ActionSheetDelegate>(this), core::L("Cancel"),
                                   core::L("Don't Save"), {core::L("Save")});
    sheet_->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    ui::Window* window = ui::Window::keyWindow();
    if (window)
        sheet_->showInView(*window);
    else
        sheet_->showInView(*view());
}

// Cancel keeps the composer open. Don't Save empties the stored text and closes. Save just closes,
// since the new topic form has stored the text while it was typed.
void DCComposer::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex()) return;
    if (index == sheet.destructiveButtonIndex()) clearSavedText();
    cancelAfterAlert();
}

void DCComposer::cancelAfterAlert() {
    resignAllFields();
    // The composer may be presented itself or sit in a navigation controller that is; in neither
    // case true, there is nothing to dismiss.
    if (presentingViewController() || (navigationController() && navigationController()->presentingViewController()))
        dismissModalViewControllerAnimated(true);
}

void DCComposer::reloadTopicPageAndClose(const std::shared_ptr<DCTopicViewController>& page) {
    // Called by hand because the page lies under the composer: this makes it refresh before it
    // comes into view. The page may be null, and then the composer simply closes.
    if (page) page->viewWillAppear(false);
    cancelAfterAlert();
}

DCPhotoComposer::~DCPhotoComposer() {
    // The picker is shared and may still be on screen, so it must not keep calling a composer that
    // is gone.
    if (imagePickerController) imagePickerController->setDelegate(nullptr);
}

void DCPhotoComposer::buildPhotoView(ui::View& parent, const ui::Rect& frame) {
    auto* self = this;
    photoImageView = std::make_shared<ui::ImageView>(frame);
    photoImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    photoImageView->setBackgroundColor(gfx::Color::rgba(0.85, 0.86, 0.88));
    parent.addSubview(photoImageView);
    // The photo buttons belong to the photo tab: they come and go with the photo view.
    const double y = frame.height() - 46;
    auto button = [&](double x, const char* title, std::function<void()> action) {
        auto b = std::make_shared<ui::Button>(ui::Rect(x, y, 160, 36));
        b->setTitle(core::L(title));
        b->addAction(std::move(action));
        photoImageView->addSubview(b);
        return b;
    };
    choosePhotoButton = button(10, "Choose Photo", [self] { self->choosePhoto(); });
    takePhotoButton = button(190, "Take Photo", [self] { self->takePhoto(); });
    // Aligned to the right: 160 wide from width - 170, it leaves a margin of 10. It stays hidden
    // until there is a photo to remove.
    removePhotoButton = button(frame.width() - 170, "Remove Photo", [self] { self->removePhoto(); });
    removePhotoButton->setHidden(true);
    imagePickerController = std::make_shared<ui::ImagePickerController>();
}

// Needs the picker and buttons from buildPhotoView(). On a device without a camera the button for
// taking a photo is hidden, so takePhoto() is not offered there.
void DCPhotoComposer::preparePhoto() {
    imagePickerController->setDelegate(this);
    takePhotoButton->setHidden(
        !ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera));
}

void DCPhotoComposer::takePhoto() {
    imagePickerController->setSourceType(ui::ImagePickerControllerSourceType::Camera);
    imagePickerController->setDelegate(this);
    FVViewControllerAdditions::presentImagePicker(*this, imagePickerController);
}

void DCPhotoComposer::choosePhoto() {
    imagePickerController->setSourceType(ui::ImagePickerControllerSourceType::PhotoLibrary);
    imagePickerController->setNavigationBarStyle(ui::BarStyle::Black);
    imagePickerController->setDelegate(this);
    FVViewControllerAdditions::presentImagePicker(*this, imagePickerController);
}

// Serves both the camera and the library. The remove button appears together with the image, and
// the picker is dismissed last.
void DCPhotoComposer::imagePickerControllerDidFinishPickingImage(ui::ImagePickerController& picker,
                                                                 const gfx::Image& image) {
    photoImageView->setImage(image);
    removePhotoButton->setHidden(false);
    FVViewControllerAdditions::dismissImagePicker(picker);
}

// The photo chosen earlier, if there is one, stays as it was.
void DCPhotoComposer::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    FVViewControllerAdditions::dismissImagePicker(picker);
}

void DCPhotoComposer::removePhoto() {
    // An empty image stands for no photo, so the next post goes out without markup.
    photoImageView->setImage(gfx::Image());
    removePhotoButton->setHidden(true);
}
