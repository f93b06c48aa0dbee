#pragma once
// Comments on one reply of a topic of the feedback community. On success the topic page under
// the composer is rebuilt. Main thread only.
#include <memory>

#include "DCComposer.h"

class DCTopicViewController;

class DCComposeCommentViewController : public DCComposer {
public:
    static constexpr const char* InterfaceName = "DCComposeCommentView";

    DCComposeCommentViewController();

    // Set by the opener.
    int topicId() const { return topicId_; }
    void setTopicId(int id) { topicId_ = id; }
    // The reply being commented on.
    int replyId() const { return replyId_; }
    void setReplyId(int id) { replyId_ = id; }
    const std::shared_ptr<DCTopicViewController>& underneathTopicViewController() const { return underneath_; }
    void setUnderneathTopicViewController(std::shared_ptr<DCTopicViewController> page) {
        underneath_ = std::move(page);
    }

    void loadView() override;
    void viewDidLoad() override;

    void textViewDidChange(ui::TextView& textView) override { saveBodyText(textView); }

    // Outlet.
    std::shared_ptr<ui::TextView> bodyTextView;

protected:
    std::string incompleteMessage() const override;
    std::pair<std::string, std::vector<std::pair<std::string, std::string>>> postRequest(
        const std::string& markup) const override;
    void postSucceeded(const std::string&) override { reloadTopicPageAndClose(underneath_); }
    const char* postErrorLog() const override { return "Error posting reply."; }
    bool hasSavedText() const override { return savedText(AutosavedBodyKey) != std::string(); }
    void focusCurrentField() override { bodyTextView->becomeFirstResponder(); }
    void resignAllFields() override { bodyTextView->resignFirstResponder(); }

private:
    static void buildInterface(DCComposeCommentViewController& owner);

    int topicId_ = 0;
    int replyId_ = 0;
    std::shared_ptr<DCTopicViewController> underneath_;
};
