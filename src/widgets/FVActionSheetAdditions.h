#pragma once
// Action sheet addition: shows a sheet from the place that suits the screen.
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ViewController.h"

namespace FVActionSheetAdditions {

// From a tab bar controller's tab bar; else from the tab bar of the tab bar controller the screen
// sits in; else from a visible navigation toolbar (the controller's own or its navigation
// controller's); else in the screen's view. A null controller does nothing.
void showInViewController(ui::ActionSheet& sheet, ui::ViewController* controller);

}  // namespace FVActionSheetAdditions
