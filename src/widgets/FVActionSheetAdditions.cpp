/*
 * Anchors an action sheet by trying the controller itself before the containers around it, and tab
 * bars before toolbars, stopping at the first match.
 */
#include "FVActionSheetAdditions.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace FVActionSheetAdditions {

void showInViewController(ui::ActionSheet& sheet, ui::ViewController* controller) {
    if (!controller) return;
    if (auto* tabs = dynamic_cast<ui::TabBarController*>(controller)) {
        sheet.showFromTabBar(tabs->tabBar());
        return;
    }
    // Every screen keeps its tab bar when pushed here (nothing hides the bottom bar).
    if (auto* tabs = controller->tabBarController()) {
        sheet.showFromTabBar(tabs->tabBar());
        return;
    }
    // A hidden toolbar can't anchor the sheet, so it is passed over and the search goes on, ending
    // at the controller's own view if nothing else fits.
    if (auto* nav = dynamic_cast<ui::NavigationController*>(controller); nav && !nav->isToolbarHidden()) {
        sheet.showFromToolbar(nav->toolbar());
        return;
    }
    if (auto* nav = controller->navigationController(); nav && !nav->isToolbarHidden()) {
        sheet.showFromToolbar(nav->toolbar());
        return;
    }
    sheet.showInView(*controller->view());
}

}  // namespace FVActionSheetAdditions
