#pragma once
// Comments on one reply of a topic of the feedback community. On success the topic page under
// the composer is rebuilt. Main thread only.
#include <memory>

#include "DCTopicPageComposer.h"

class DCComposeCommentViewController : public DCTopicPageComposer<DCComposer> {
public:
    static constexpr const char* InterfaceName = "DCComposeCommentView";

    DCComposeCommentViewController();

    // The reply being commented on; set by the opener.
    int replyId() const { return replyId_; }
    void setReplyId(int id) { replyId_ = id; }

    void loadView() override;
    void viewDidLoad() override;

protected:
    std::string incompleteMessage() const override;
    std::pair<std::string, std::vector<std::pair<std::string, std::string>>> postRequest(
        const std::string& markup) const override;
    void focusCurrentField() override { bodyTextView->becomeFirstResponder(); }

private:
    static void buildInterface(DCComposeCommentViewController& owner);

    int replyId_ = 0;
};
