#pragma once
// Replies to a topic of the feedback community, with an optional photo, in two tabs (text
// and photo). On success the topic page under the composer is rebuilt. Main thread only.
#include <memory>

#include "DCComposer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"

class DCTopicViewController;

class DCComposeReplyViewController : public DCPhotoComposer {
public:
    static constexpr const char* InterfaceName = "DCComposeReplyView";

    DCComposeReplyViewController();

    // Set by the opener.
    int topicId() const { return topicId_; }
    void setTopicId(int id) { topicId_ = id; }
    const std::shared_ptr<DCTopicViewController>& underneathTopicViewController() const { return underneath_; }
    void setUnderneathTopicViewController(std::shared_ptr<DCTopicViewController> page) {
        underneath_ = std::move(page);
    }
    bool isBodyTabShown() const { return bodyTabShown_; }

    void loadView() override;
    void viewDidLoad() override;

    // Wired in the interface file (with the photo actions).
    void bodyTabAction();
    void photoTabAction();

    void textViewDidChange(ui::TextView& textView) override { saveBodyText(textView); }

    // Outlets.
    std::shared_ptr<ui::ImageView> tabImageView;
    std::shared_ptr<ui::TextView> bodyTextView;
    std::shared_ptr<ui::Button> bodyTabButton, photoTabButton;

protected:
    std::string incompleteMessage() const override;
    std::pair<std::string, std::vector<std::pair<std::string, std::string>>> postRequest(
        const std::string& markup) const override;
    void postSucceeded(const std::string&) override { reloadTopicPageAndClose(underneath_); }
    const char* postErrorLog() const override { return "Error posting reply."; }
    bool hasSavedText() const override { return savedText(AutosavedBodyKey) != std::string(); }
    void focusCurrentField() override;
    void resignAllFields() override { bodyTextView->resignFirstResponder(); }

private:
    static void buildInterface(DCComposeReplyViewController& owner);

    gfx::Image bodyTabImage, photoTabImage;
    int topicId_ = 0;
    std::shared_ptr<DCTopicViewController> underneath_;
    bool bodyTabShown_ = true;
};
