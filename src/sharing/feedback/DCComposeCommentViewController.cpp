/*
 * Lets the user write a comment and supplies what the shared posting code asks for: the screen,
 * the list of missing input and the form fields. The text view is made while the interface is
 * built, so incompleteMessage() and postRequest() must not run before the view is loaded.
 */
#include "DCComposeCommentViewController.h"

#include <mutex>

#include "platform/core/Bundle.h"
#include "platform/ui/Interface.h"

DCComposeCommentViewController::DCComposeCommentViewController() = default;

void DCComposeCommentViewController::buildInterface(DCComposeCommentViewController& owner) {
    auto view = owner.buildCommon(core::L("Comment"));
    auto column = owner.makeColumn(*view);
    owner.bodyTextView = std::make_shared<ui::TextView>(ui::Rect(0, 10, kColumnWidth, 320));
    column->addSubview(owner.bodyTextView);
    owner.setView(view);
}

void DCComposeCommentViewController::loadView() {
    static std::once_flag once;
    std::call_once(once,
                   [] { ui::registerInterface<DCComposeCommentViewController>(InterfaceName, &buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void DCComposeCommentViewController::viewDidLoad() {
    prepareBodyTextView();
    bodyTextView->becomeFirstResponder();
}

std::string DCComposeCommentViewController::incompleteMessage() const {
    std::string message;
    // Ids below 1 count as not set, which covers the initial 0 of replyId_. Each text ends in
    // blanks because several may be joined.
    if (topicId_ < 1) message += core::L("Topic is not set.  ");
    if (replyId_ < 1) message += core::L("Reply is not set.  ");
    if (bodyTextView->text().empty()) message += core::L("Comment is blank.  ");
    return message;
}

std::pair<std::string, std::vector<std::pair<std::string, std::string>>> DCComposeCommentViewController::postRequest(
    const std::string&) const {
    // The parent id ties the comment to its reply; the markup is not used, as this screen has no
    // photo.
    return {repliesPath(), {{"reply[content]", bodyTextView->text()}, {"reply[parent_id]", std::to_string(replyId_)}}};
}
