#pragma once
// A few words about the feedback community, with a way to its web site in the browser.
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class DCInfoViewController : public ui::ViewController {
public:
    static constexpr const char* InterfaceName = "DCInfoView";

    void loadView() override;
    void safariAction();
    void cancelAction();

    // Outlets.
    const std::shared_ptr<ui::Label>& textView() const { return textView_; }
    const std::shared_ptr<ui::Button>& safariButton() const { return safariButton_; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }

private:
    static void buildInterface(DCInfoViewController& owner);

    std::shared_ptr<ui::Label> textView_;
    std::shared_ptr<ui::Button> safariButton_;
    std::shared_ptr<ui::Button> cancelButton_;
};
