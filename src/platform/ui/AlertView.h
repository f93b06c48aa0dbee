#pragma once
// A modal message of our own inside the key window: a title, a message and buttons over
// a dimmed window. Buttons are numbered in the platform's way: the cancel button is 0
// when there is one, the others follow in the order given. A shown alert keeps itself
// alive until it is dismissed; visibleAlerts() lists the shown ones (oldest first). Its
// delegate is held weakly (see DelegateRef): one that has gone is not called.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/DelegateRef.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/View.h"

namespace ui {

class AlertView : public View {
public:
    using Delegate = core::DelegateRef<AlertViewDelegate>;
    AlertView(std::string title, std::string message, Delegate delegate, std::optional<std::string> cancelButtonTitle,
              std::vector<std::string> otherButtonTitles);
    static std::shared_ptr<AlertView> make(std::string title, std::string message, Delegate delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {}) {
        return std::make_shared<AlertView>(std::move(title), std::move(message), delegate,
                                           std::move(cancelButtonTitle), std::move(otherButtonTitles));
    }
    ~AlertView() override;

    const std::string& title() const { return title_; }
    // Main thread only; a shown alert shows the new title at once.
    void setTitle(std::string title);
    const std::string& message() const { return message_; }
    // Not retained: a raw delegate that goes away first sets null; a weak one needs not.
    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    AlertViewDelegate* delegate() const { return delegate_.get(); }

    // Answers the new button's index.
    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    // -1 when there is none.
    int cancelButtonIndex() const { return cancelIndex_; }

    void show();
    bool isVisible() const { return visible_; }
    // Dismisses without telling the delegate of a click (only of the dismissal).
    void dismissWithClickedButtonIndex(int index, bool animated);
    // The GTK button of an index (tests press it), or null.
    GtkWidget* buttonWidgetAtIndex(int index) const;

    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

private:
    void build();
    void pressed(int index);
    static void onClicked(GtkWidget* button, AlertView* self);

    std::string title_;
    std::string message_;
    Delegate delegate_;
    std::vector<std::string> buttons_;
    std::vector<GtkWidget*> buttonWidgets_;
    int cancelIndex_ = -1;
    bool visible_ = false;
    GtkWidget* card_ = nullptr;
    GtkWidget* titleLabel_ = nullptr;
};

}  // namespace ui
