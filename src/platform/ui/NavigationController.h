#pragma once
// A stack of screens under a navigation bar, with a toolbar at the bottom (hidden at
// first). Pushing slides the new screen in from the right, popping slides it out.
#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController;

// Hears the screens the navigation controller shows: before (will) and after (did) a push, a
// pop, or the controller's own appearance with its top screen.
class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    // With a bar of the caller's (a subclass that draws its own background).
    NavigationController(std::shared_ptr<ViewController> root, std::shared_ptr<NavigationBar> bar);
    ~NavigationController() override;

    // Not retained.
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }
    NavigationControllerDelegate* delegate() const { return delegate_; }

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Answers the popped controller; the root is never popped (null then).
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    // The modal controller over the top one, else the top one.
    std::shared_ptr<ViewController> visibleViewController() const;

    NavigationBar& navigationBar();
    // Animated, a bar slides out past its edge (or in from it) while the screens between
    // the bars grow or shrink with it; the new state holds at once.
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    Toolbar& toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);

    // The view that holds the screens (between the bars).
    View& contentView();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

protected:
    std::vector<ViewController*> childrenForAppearance() const override;
    void childToolbarItemsChanged(ViewController* child) override;

private:
    void layoutBars(bool animated = false);
    void showTop();
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool forward, bool animated, std::vector<std::shared_ptr<ViewController>> released);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::vector<std::shared_ptr<ViewController>> leaving_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<View> content_;
    NavigationControllerDelegate* delegate_ = nullptr;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
};

}  // namespace ui
