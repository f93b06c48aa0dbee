/*
 * Presents screens as popovers on a tablet and modally elsewhere, and keeps track of the open
 * popovers. Two process-wide tables work together: allPopovers holds the popovers, and
 * dismissalListeners maps a popover's address to its presenter's callback. presentViewController
 * fills both; a click outside goes through ListKeeper, which clears the popover from both and runs
 * the callback, while dismissAllPopovers clears them without running it. The image picker
 * functions use the list alone.
 */
#include "FVViewControllerAdditions.h"

#include <algorithm>
#include <map>

#include "FVDeviceAdditions.h"
#include "FVGestureView.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace FVViewControllerAdditions {

namespace {

// What the presenters of open popovers want to hear when the user closes one.
std::map<const ui::PopoverController*, std::function<void()>>& dismissalListeners() {
    // The key serves as an identity and is not followed, so an entry does not keep its popover
    // alive.
    static std::map<const ui::PopoverController*, std::function<void()>> listeners;
    return listeners;
}

// Takes a popover off the list when the user closes it with a click outside, so the list
// only ever holds open popovers, and tells its presenter.
class ListKeeper : public ui::PopoverControllerDelegate {
public:
    void popoverControllerDidDismissPopover(ui::PopoverController& p) override {
        auto& list = allPopovers();
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.get() == &p; }), list.end());
        auto it = dismissalListeners().find(&p);
        if (it == dismissalListeners().end()) return;
        // The listener is taken out of the map before it runs, so it may itself present another
        // popover, which changes the map. The list has already let go of this popover, whose
        // address was needed just as a key.
        auto listener = std::move(it->second);
        dismissalListeners().erase(it);
        if (listener) listener();
    }
};
ListKeeper gKeeper;

constexpr ui::Size kPopoverSize{320, 480};

}  // namespace

int tabIndex(const ui::ViewController& controller) {
    ui::TabBarController* tabs = controller.tabBarController();
    if (!tabs) return -1;
    // For a screen inside a navigation controller the tab bar lists that controller, not the
    // screen, so the search is for the controller. The third tab gives 2.
    const ui::ViewController* tab = controller.navigationController();
    if (!tab) tab = &controller;
    const auto& controllers = tabs->viewControllers();
    auto at = std::find_if(controllers.begin(), controllers.end(), [&](const auto& c) { return c.get() == tab; });
    return at == controllers.end() ? -1 : static_cast<int>(at - controllers.begin());
}

bool shouldAutorotateToInterfaceOrientation(int orientation) {
    return FVDeviceAdditions::isiPad() || orientation == ui::DeviceOrientationPortrait ||
           orientation == ui::DeviceOrientationPortraitUpsideDown;
}

std::vector<std::shared_ptr<ui::PopoverController>>& allPopovers() {
    static std::vector<std::shared_ptr<ui::PopoverController>> list;
    return list;
}

bool dismissAllPopovers() {
    // The shared list is emptied before the first dismissal, so code that runs during one finds no
    // half-closed popovers, while the local list keeps them alive through the loop. Erasing the
    // listener first keeps the presenter from being told of a closing by code.
    auto list = std::move(allPopovers());
    allPopovers().clear();
    for (auto& p : list) {
        dismissalListeners().erase(p.get());
        p->dismissPopoverAnimated(true);
    }
    return !list.empty();
}

std::shared_ptr<ui::ViewController> presentViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                          ui::ViewController& presenter, const Anchor& where,
                                                          bool fullscreen, std::function<void()> dismissedByUser) {
    if (!controller) return nullptr;
    std::shared_ptr<ui::ViewController> container;
    ui::NavigationController* nav = dynamic_cast<ui::NavigationController*>(controller.get());
    // Navigation and tab bar controllers are shown as they are; another screen is wrapped. nav
    // stays null for a tab bar controller, which therefore skips the tinting below.
    if (nav || dynamic_cast<ui::TabBarController*>(controller.get())) {
        container = controller;
    } else {
        auto made = std::make_shared<ui::NavigationController>(controller);
        nav = made.get();
        container = made;
    }
    if (nav) {
        // The tint comes from the presenter's navigation bar, or from the presenter's own bar when
        // it is a navigation controller itself; with neither, an empty tint is set.
        std::optional<gfx::Color> tint;
        if (auto* presenterNav = presenter.navigationController())
            tint = presenterNav->navigationBar().tintColor();
        else if (auto* selfNav = dynamic_cast<ui::NavigationController*>(&presenter))
            tint = selfNav->navigationBar().tintColor();
        nav->navigationBar().setTintColor(tint);
        nav->toolbar().setTintColor(tint);
    }

    const auto& presenterView = presenter.view();
    // A popover needs a view on screen to point at, so a presenter whose view has no window
    // presents modally even on a tablet.
    if (FVDeviceAdditions::isiPad() && !fullscreen && presenterView->window()) {
        dismissAllPopovers();
        // The popover holds the container, so the modal flag has to be copied to it. Without the
        // flag a click outside can close the popover, and the left bar item is removed.
        if (controller->isModalInPopover())
            container->setModalInPopover(true);
        else
            controller->navigationItem().setLeftBarButtonItem(nullptr);
        container->setContentSizeForViewInPopover(kPopoverSize);
        controller->setContentSizeForViewInPopover(kPopoverSize);
        auto popover = ui::PopoverController::make(container);
        popover->setPopoverContentSize(kPopoverSize);
        popover->setDelegate(&gKeeper);
        if (where.barButtonItem) {
            popover->presentPopoverFromBarButtonItem(*where.barButtonItem, ui::PopoverArrowDirectionAny, true);
        } else {
            ui::Rect at;
            ui::View* in = presenterView.get();
            if (auto* g = dynamic_cast<const FVGestureView*>(where.view)) {
                at = {g->touchDownPoint(), {0, 0}};
                in = const_cast<FVGestureView*>(g);
            } else if (where.view) {
                // Any other view: the popover points at the whole view (a control).
                at = where.view->bounds();
                in = const_cast<ui::View*>(where.view);
            }
            popover->presentPopoverFromRect(at, *in, ui::PopoverArrowDirectionAny, true);
        }
        allPopovers().push_back(popover);
        // Forget listeners of popovers that code closed on their own.
        std::erase_if(dismissalListeners(), [](const auto& entry) {
            const auto& list = allPopovers();
            return std::none_of(list.begin(), list.end(), [&](const auto& p) { return p.get() == entry.first; });
        });
        if (dismissedByUser) dismissalListeners()[popover.get()] = std::move(dismissedByUser);
    } else {
        // Here nothing is listed and dismissedByUser is dropped.
        container->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
        presenter.presentModalViewController(container, true);
    }
    return container;
}

void presentImagePicker(ui::ViewController& presenter, const std::shared_ptr<ui::ImagePickerController>& picker) {
    if (!picker) return;
    const auto& view = presenter.view();
    if (FVDeviceAdditions::isiPad() && view->window()) {
        // Other popovers are not dismissed first, the picker is not wrapped and no listener is
        // kept. In a view 768 points wide the anchor is a 1 x 1 rectangle at x = 384, y = 0.
        picker->setModalInPopover(false);
        picker->setModalPresentationStyle(ui::ModalPresentationStyle::PageSheet);
        auto popover = ui::PopoverController::make(picker);
        popover->setDelegate(&gKeeper);
        popover->presentPopoverFromRect({view->bounds().width() / 2, 0, 1, 1}, *view, ui::PopoverArrowDirectionAny,
                                        true);
        allPopovers().push_back(popover);
    } else {
        presenter.presentModalViewController(picker, true);
    }
}

void dismissImagePicker(ui::ImagePickerController& picker) {
    picker.setDelegate(nullptr);
    auto& popovers = allPopovers();
    for (auto it = popovers.begin(); it != popovers.end(); ++it) {
        if ((*it)->contentViewController().get() == &picker) {
            // The copy keeps the popover alive once erase drops the list's reference. Erasing also
            // invalidates the iterator, so the function returns instead of going on with the loop.
            auto popover = *it;
            popovers.erase(it);
            popover->dismissPopoverAnimated(true);
            return;
        }
    }
    if (picker.presentingViewController()) picker.dismissModalViewControllerAnimated(true);
}

void showNavigationBarWithoutToolbar(ui::ViewController& controller, bool animated) {
    if (auto* nav = controller.navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
}

}  // namespace FVViewControllerAdditions
