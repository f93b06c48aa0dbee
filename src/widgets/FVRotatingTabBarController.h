#pragma once
// The shell's tab bar controller: rotates by the program's rule.
#include "platform/ui/TabBarController.h"

class FVRotatingTabBarController : public ui::TabBarController {
public:
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;
};
