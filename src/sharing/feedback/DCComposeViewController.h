#pragma once
// Starts a topic in the feedback community: a style (question, idea, problem or praise), a
// title, a description, tags and an optional photo, in four tabs. A topic that was created is
// shown at once on a new topic page under the composer. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "DCComposer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

class DCComposeViewController : public DCPhotoComposer {
public:
    static constexpr const char* InterfaceName = "DCComposeView";
    enum class Tab { Type, Body, Photo, Tags };

    DCComposeViewController();

    // Set by the opener.
    const std::string& companyKey() const { return companyKey_; }
    void setCompanyKey(std::string key) { companyKey_ = std::move(key); }
    const std::optional<std::string>& productName() const { return productName_; }
    void setProductName(std::optional<std::string> name) { productName_ = std::move(name); }
    const std::shared_ptr<ui::NavigationController>& underneathNavigationController() const { return underneath_; }
    void setUnderneathNavigationController(std::shared_ptr<ui::NavigationController> controller) {
        underneath_ = std::move(controller);
    }
    const std::string& style() const { return style_; }
    Tab currentTab() const { return tab_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // Wired in the interface file (with the photo actions).
    void typeTabAction();
    void bodyTabAction();
    void photoTabAction();
    void tagsTabAction();
    void questionTypeButton();
    void ideaTypeButton();
    void problemTypeButton();
    void praiseTypeButton();

    void textViewDidChange(ui::TextView& textView) override;

    // Outlets.
    std::shared_ptr<ui::ImageView> tabImageView, typeImageView;
    std::shared_ptr<ui::TextView> titleTextView, bodyTextView;
    std::shared_ptr<ui::TextView> tagsTextView;
    std::shared_ptr<ui::Label> titleLabel, bodyLabel, tagsLabel;
    std::shared_ptr<ui::Button> typeTabButton, bodyTabButton, photoTabButton, tagsTabButton;
    std::shared_ptr<ui::Button> questionTypeButtonView, ideaTypeButtonView, problemTypeButtonView,
        praiseTypeButtonView;

protected:
    std::string incompleteMessage() const override;
    std::pair<std::string, std::vector<std::pair<std::string, std::string>>> postRequest(
        const std::string& markup) const override;
    void postSucceeded(const std::string& replyBody) override;
    const char* postErrorLog() const override { return "Error posting topic."; }
    void postRejected() override;
    bool hasSavedText() const override;
    void focusCurrentField() override;
    void resignAllFields() override;

private:
    static void buildInterface(DCComposeViewController& owner);
    void showTab(Tab tab);
    void chooseStyle(const char* style, const gfx::Image& image);
    void updateHints();

    gfx::Image typeTabImage, bodyTabImage, photoTabImage, tagsTabImage;
    gfx::Image questionTypeImage, ideaTypeImage, problemTypeImage, praiseTypeImage;
    std::string companyKey_;
    std::optional<std::string> productName_;
    std::string style_;
    std::shared_ptr<ui::NavigationController> underneath_;
    Tab tab_ = Tab::Type;
};
