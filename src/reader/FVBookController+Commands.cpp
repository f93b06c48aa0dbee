// The reading screen's commands: the toolbar's and the "More" list's, and the screens they
// present over the page.
#include "FVBookController.h"
#include "FVBookToolbar.h"
#include "FVBookToolbarActionsController.h"
#include "platform/ui/NavigationController.h"

// --- presented screens ------------------------------------------------------------------------

void FVBookController::dismissViewControllerAction() {
    if (modalViewController()) dismissModalViewControllerAnimated(true);
    presented_.reset();
}

void FVBookController::moreActionsAction() {
    if (!isViewLoaded() || modalViewController()) return;
    moreActions_ = o_.bookToolbar->moreActionsController();
    auto weak = weakSelf();
    moreActions_->setDismissTarget([weak](FVBookToolbarActionsController&) {
        if (auto self = weak.lock()) self->dismissMoreActionsAction();
    });
    auto nav = std::make_shared<ui::NavigationController>(moreActions_);
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presented_ = nav;
    presentModalViewController(nav, true);
}

void FVBookController::dismissMoreActionsAction() {
    auto list = std::move(moreActions_);
    dismissViewControllerAction();
    // The chosen command runs once the list is gone (commands without an action do nothing).
    if (list && list->selectedBookToolbarItem() != FVBookToolbarItemNone)
        o_.bookToolbar->invokeActionForBookToolbarItem(list->selectedBookToolbarItem());
}
