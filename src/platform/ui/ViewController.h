#pragma once
// A screen: a lazily made view, its title and bar items, and the appearance calls.
// Containers (navigation, tab bar, window, modal presentation) send the appearance
// calls in this order for a change of screen: the leaving one's viewWillDisappear,
// the coming one's viewWillAppear, then, after the transition, the leaving one's
// viewDidDisappear and the coming one's viewDidAppear. A container passes each call
// on to its visible child. View controllers are owned by std::shared_ptr: a container
// owns its children, a presenter its modal controller. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationController;
class TabBarController;

// The platform's numbering.
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2 };
// How a presented screen covers the one below; on the desktop every style fills the window.
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, made by loadView (then viewDidLoad) on first use.
    const std::shared_ptr<View>& view();
    void setView(std::shared_ptr<View> view);
    bool isViewLoaded() const { return view_ != nullptr; }
    // Makes a plain view of the screen's size; subclasses make their own.
    virtual void loadView();
    virtual void viewDidLoad() {}

    const std::string& title() const { return title_; }
    // Also titles the navigation item and the tab bar item.
    virtual void setTitle(const std::string& title);
    TabBarItem& tabBarItem() { return *tabBarItem_; }
    NavigationItem& navigationItem() { return *navigationItem_; }
    const std::shared_ptr<TabBarItem>& sharedTabBarItem() const { return tabBarItem_; }
    const std::shared_ptr<NavigationItem>& sharedNavigationItem() const { return navigationItem_; }
    // Shown in the navigation controller's toolbar while this controller is on top.
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // Every live controller hears the application's memory warning here; a screen lets go of
    // what it can make again.
    virtual void didReceiveMemoryWarning() {}

    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Containers drive the calls above through these; repeated calls are ignored.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // True between viewWillAppear and viewWillDisappear.
    bool isAppearing() const { return appearance_ == Appearance::WillAppear || appearance_ == Appearance::Appeared; }

    // The container holding this controller, or for a modal one the presenter.
    ViewController* parentViewController() const { return parent_ ? parent_ : presenting_; }
    ViewController* presentingViewController() const { return presenting_; }
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // Shows the controller over the whole window, above the topmost full-screen
    // ancestor of this one (or above what that one already presents).
    void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Dismisses what this controller presents (with everything above it), or, sent to
    // a presented controller or one inside it, that presented controller.
    void dismissModalViewControllerAnimated(bool animated);
    // The screen shown modally over this one: presented by it, or through the container it
    // stands in (a screen inside a navigation or tab controller presents through the outermost
    // one, which holds the presented screen).
    const std::shared_ptr<ViewController>& modalViewController() const;
    ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }

    ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
    // On a tablet a form sheet is a card in the middle of the window over the dimmed screen
    // that presented it (which stays in sight); this is what a click outside the card and
    // Escape do while it is shown. Unset, they do nothing: the card has a way out of its own.
    void setFormSheetDismissAction(std::function<void()> action) { formSheetDismissAction_ = std::move(action); }
    // The size of that card (smaller in a smaller window).
    static constexpr Size FormSheetSize{540, 620};

    // What a popover showing this screen asks for (0 x 0: the popover's own size).
    Size contentSizeForViewInPopover() const { return contentSizeInPopover_; }
    void setContentSizeForViewInPopover(const Size& size) { contentSizeInPopover_ = size; }
    // A screen modal in its popover is not dismissed by a click outside the popover.
    bool isModalInPopover() const { return modalInPopover_; }
    void setModalInPopover(bool modal) { modalInPopover_ = modal; }

    // Asks the tab bar controller around this screen's navigation controller to hide its
    // tab bar while this screen is on that navigation stack (above its root).
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }

    // The program's rotation rule: any orientation on a tablet, portrait ones elsewhere.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) const;
    // The orientation the interface is laid out for: the device's until a shape of the window
    // was offered, then the last one this screen accepted.
    int interfaceOrientation() const;
    // A turn this screen accepted: told before its orientation changes, then after it.
    virtual void willRotateToInterfaceOrientation(int /*orientation*/, double /*duration*/) {}
    virtual void willAnimateRotationToInterfaceOrientation(int /*orientation*/, double /*duration*/) {}
    // The window's shape flipped (or the screen appears again): the orientation is offered to
    // shouldAutorotateToInterfaceOrientation; accepted, the two calls above run around the
    // change; refused, the screen keeps its orientation and hears nothing. The shown children
    // and the presented screen are offered it in turn.
    void offerInterfaceOrientation(int orientation);
    static constexpr double RotationDuration = 0.3;

protected:
    // The children that get this controller's appearance calls (the visible ones).
    virtual std::vector<ViewController*> childrenForAppearance() const { return {}; }
    // For containers: adopt or release a child.
    void adoptChild(ViewController* child) { child->parent_ = this; }
    static void releaseChild(ViewController* child) { child->parent_ = nullptr; }
    // Told when a child's toolbar items change (navigation controllers show them).
    virtual void childToolbarItemsChanged(ViewController*) {}

private:
    // An accepted turn: the two calls around the change of orientation.
    void turnTo(int orientation, double duration);
    enum class Appearance { Disappeared, WillAppear, Appeared, WillDisappear };

    ViewController* topPresenter();

    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<TabBarItem> tabBarItem_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    Appearance appearance_ = Appearance::Disappeared;
    int interfaceOrientation_ = 0;  // 0: none offered yet, the device's
    bool appearanceAnimated_ = false;
    ViewController* parent_ = nullptr;
    ViewController* presenting_ = nullptr;
    std::shared_ptr<ViewController> modal_;
    bool presentedOverVisible_ = false;
    ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
    ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::FullScreen;
    std::function<void()> formSheetDismissAction_;
    std::shared_ptr<View> formSheetBackdrop_;  // while shown as a card
    std::shared_ptr<void> formSheetKeys_;
    Size contentSizeInPopover_;
    bool modalInPopover_ = false;
    core::ObserverToken memoryWarningObserver_;
    bool hidesBottomBarWhenPushed_ = false;
};

}  // namespace ui
