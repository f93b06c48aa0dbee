/*
 * Shows a reply form whose text and photo pages share one area, and supplies the checks and fields
 * for posting it. loadView() builds the controls, viewDidLoad() fills them and opens the text tab,
 * and from then on bodyTabShown_ records which page is in front, so that focus returns to the text
 * only when it is visible.
 */
#include "DCComposeReplyViewController.h"

#include <mutex>

#include "platform/core/Bundle.h"
#include "platform/ui/Interface.h"

DCComposeReplyViewController::DCComposeReplyViewController() = default;

void DCComposeReplyViewController::buildInterface(DCComposeReplyViewController& owner) {
    auto* self = &owner;
    auto view = owner.buildCommon(core::L("Reply"));
    auto column = owner.makeColumn(*view);
    constexpr double W = kColumnWidth;

    owner.tabImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 10, W, 49));
    column->addSubview(owner.tabImageView);
    // The tab strip is a single picture; two nearly invisible buttons, each half its width, lie
    // over it and take the clicks.
    owner.bodyTabButton = overlayButton(*column, ui::Rect(0, 10, W / 2, 49), [self] { self->bodyTabAction(); });
    owner.photoTabButton = overlayButton(*column, ui::Rect(W / 2, 10, W / 2, 49), [self] { self->photoTabAction(); });

    owner.bodyTextView = std::make_shared<ui::TextView>(ui::Rect(0, 69, W, 320));
    column->addSubview(owner.bodyTextView);
    owner.buildPhotoView(*column, ui::Rect(0, 69, W, 360));
    owner.setView(view);
}

void DCComposeReplyViewController::loadView() {
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<DCComposeReplyViewController>(InterfaceName, &buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void DCComposeReplyViewController::viewDidLoad() {
    prepareBodyTextView();
    bodyTabImage = bundleImage("DC_start-reply-tab-body.png");
    photoTabImage = bundleImage("DC_start-reply-tab-photo.png");
    preparePhoto();
    // Comes last because it needs the tab images and settles which of the two overlapping pages is
    // hidden.
    bodyTabAction();
}

void DCComposeReplyViewController::bodyTabAction() {
    bodyTabShown_ = true;
    tabImageView->setImage(bodyTabImage);
    bodyTextView->setHidden(false);
    photoImageView->setHidden(true);
    bodyTextView->becomeFirstResponder();
}

void DCComposeReplyViewController::photoTabAction() {
    bodyTabShown_ = false;
    tabImageView->setImage(photoTabImage);
    photoImageView->setHidden(false);
    bodyTextView->setHidden(true);
    bodyTextView->resignFirstResponder();
}

// Does nothing on the photo tab, so closing an alert there does not give focus to the hidden text
// view.
void DCComposeReplyViewController::focusCurrentField() {
    if (bodyTabShown_) bodyTextView->becomeFirstResponder();
}

std::string DCComposeReplyViewController::incompleteMessage() const {
    std::string message;
    if (topicId_ < 1) message += core::L("Topic is not set.  ");
    // An uploaded photo is enough by itself: with no text, bodyWithMarkup() still returns the line
    // breaks and the image markup.
    if (bodyWithMarkup(bodyTextView->text(), uploadedMarkup()).empty()) message += core::L("Reply is blank.  ");
    return message;
}

std::pair<std::string, std::vector<std::pair<std::string, std::string>>> DCComposeReplyViewController::postRequest(
    const std::string& markup) const {
    return {repliesPath(), {{"reply[content]", bodyWithMarkup(bodyTextView->text(), markup)}}};
}
