#pragma once
// A list of choices of our own inside the key window (GTK 4.8 has no such dialog): a title and
// buttons on a card over a dimmed window, at the bottom when shown from a tab bar or toolbar,
// centred in the view otherwise. Buttons are numbered as the platform numbers them: the
// destructive button first, then the others in order, the cancel button last. A shown sheet
// keeps itself alive until it is dismissed; its delegate is held weakly (see DelegateRef), so a
// sheet that fades out after its screen has gone calls nobody.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/DelegateRef.h"
#include "platform/ui/View.h"

namespace ui {

class ActionSheet;
class TabBar;
class Toolbar;

// The platform's numbering; the black styles draw the card black, the translucent one lets the
// window show through.
enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int /*index*/) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int /*index*/) {}
};

class ActionSheet : public View {
public:
    // Where the sheet was shown from (for layout and tests).
    enum class Origin { None, TabBar, Toolbar, View };

    using Delegate = core::DelegateRef<ActionSheetDelegate>;
    ActionSheet(std::string title, Delegate delegate, std::optional<std::string> cancelButtonTitle,
                std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
    static std::shared_ptr<ActionSheet> make(std::string title, Delegate delegate, std::optional<std::string> cancel,
                                             std::optional<std::string> destructive,
                                             std::vector<std::string> others = {}) {
        return std::make_shared<ActionSheet>(std::move(title), delegate, std::move(cancel), std::move(destructive),
                                             std::move(others));
    }
    ~ActionSheet() override;

    const std::string& title() const { return title_; }
    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    ActionSheetDelegate* delegate() const { return delegate_.get(); }

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    // Marks an added button as the cancel or destructive one (-1: none), for sheets built button by button.
    void setCancelButtonIndex(int index) { cancelIndex_ = index; }
    void setDestructiveButtonIndex(int index) { destructiveIndex_ = index; }

    ActionSheetStyle actionSheetStyle() const { return style_; }
    // Takes effect at the next show.
    void setActionSheetStyle(ActionSheetStyle style) { style_ = style; }

    void showFromTabBar(TabBar& bar);
    void showFromToolbar(Toolbar& bar);
    void showInView(View& view);
    bool isVisible() const { return visible_; }
    Origin origin() const { return origin_; }
    void dismissWithClickedButtonIndex(int index, bool animated);
    GtkWidget* buttonWidgetAtIndex(int index) const;

    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();

private:
    void show(Origin origin);
    void pressed(int index);
    // A click on the sheet at (x, y): outside the card it is the cancel button.
    void clickedAt(double x, double y);

    std::string title_;
    Delegate delegate_;
    std::vector<std::string> buttons_;
    std::vector<GtkWidget*> buttonWidgets_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
    bool visible_ = false;
    Origin origin_ = Origin::None;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    GtkWidget* card_ = nullptr;  // owned by the view's widget tree
    bool outsideClick_ = false;
};

}  // namespace ui
