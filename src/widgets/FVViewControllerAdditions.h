#pragma once
// View controller additions: the rotation rule, the process-wide popover list, and presenting
// a screen as a popover on a tablet or modally (flipping in) elsewhere.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"

namespace FVViewControllerAdditions {

// Any orientation on a tablet, the two portrait ones elsewhere.
bool shouldAutorotateToInterfaceOrientation(int orientation);

// The place among the tab bar's screens of the tab holding this screen (its navigation
// controller, or itself), or -1 outside a tab bar.
int tabIndex(const ui::ViewController& controller);

// What a pushed table screen shows: its navigation controller's bar, without the toolbar.
void showNavigationBarWithoutToolbar(ui::ViewController& controller, bool animated);

// The popovers opened through the functions below and still open.
std::vector<std::shared_ptr<ui::PopoverController>>& allPopovers();
// Dismisses every listed popover (animated) and empties the list; answers whether there were any.
bool dismissAllPopovers();

// Where a presented popover points: a bar button item, a view (a gesture view's touch point),
// or nothing (a zero rectangle in the presenter's view).
struct Anchor {
    Anchor() = default;
    Anchor(const ui::BarButtonItem& item) : barButtonItem(&item) {}
    Anchor(const ui::View& view) : view(&view) {}
    const ui::BarButtonItem* barButtonItem = nullptr;
    const ui::View* view = nullptr;
};

// Shows `controller` for `presenter`: inside a navigation controller (unless it is a container
// itself), as a 320 x 480 popover at the anchor on a tablet unless fullscreen, else modally with
// the horizontal flip. Answers the container shown. dismissedByUser is called when the user
// closes the popover with a click outside (not when code dismisses it).
std::shared_ptr<ui::ViewController> presentViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                          ui::ViewController& presenter, const Anchor& where,
                                                          bool fullscreen, std::function<void()> dismissedByUser = {});

// The picker in a popover at the top middle of the presenter's view on a tablet, modally elsewhere.
void presentImagePicker(ui::ViewController& presenter, const std::shared_ptr<ui::ImagePickerController>& picker);
// Closes a picker shown by presentImagePicker (its popover, or its modal presentation), animated; the picker
// tells its delegate nothing more.
void dismissImagePicker(ui::ImagePickerController& picker);

}  // namespace FVViewControllerAdditions
