/*
 * Passes the rotation question to FVViewControllerAdditions, the same rule FVTableViewController
 * uses.
 */
#include "FVRotatingTabBarController.h"

#include "FVViewControllerAdditions.h"

bool FVRotatingTabBarController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return FVViewControllerAdditions::shouldAutorotateToInterfaceOrientation(orientation);
}
