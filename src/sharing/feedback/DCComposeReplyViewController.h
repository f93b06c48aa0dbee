#pragma once
// Replies to a topic of the feedback community, with an optional photo, in two tabs (text
// and photo). On success the topic page under the composer is rebuilt. Main thread only.
#include <memory>

#include "DCTopicPageComposer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"

class DCComposeReplyViewController : public DCTopicPageComposer<DCPhotoComposer> {
public:
    static constexpr const char* InterfaceName = "DCComposeReplyView";

    DCComposeReplyViewController();

    bool isBodyTabShown() const { return bodyTabShown_; }

    void loadView() override;
    void viewDidLoad() override;

    // Wired in the interface file (with the photo actions).
    void bodyTabAction();
    void photoTabAction();

    // Outlets.
    std::shared_ptr<ui::ImageView> tabImageView;
    std::shared_ptr<ui::Button> bodyTabButton, photoTabButton;

protected:
    std::string incompleteMessage() const override;
    std::pair<std::string, std::vector<std::pair<std::string, std::string>>> postRequest(
        const std::string& markup) const override;
    void focusCurrentField() override;

private:
    static void buildInterface(DCComposeReplyViewController& owner);

    gfx::Image bodyTabImage, photoTabImage;
    bool bodyTabShown_ = true;
};
