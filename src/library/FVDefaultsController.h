#pragma once
// Stand-in for the settings screen until its tabs are built: loaded from the interface file
// "FVDefaults" like the real one, with its dismiss target and tab choice.
#include <functional>

#include "FVPlaceholderViewController.h"

class FVDefaultsController : public FVPlaceholderViewController {
public:
    static constexpr const char* InterfaceName = "FVDefaults";

    FVDefaultsController() : FVPlaceholderViewController("The settings will be shown here.") {}
    // Registers the interface file (once). Its owner is the list of top-level objects it fills.
    static void registerInterface();

    void setDismissTarget(std::function<void()> action) { dismiss_ = std::move(action); }
    void selectDefaultsTab(int tab) { selectedTab_ = tab; }
    int selectedDefaultsTab() const { return selectedTab_; }

    void viewDidLoad() override;
    // What its close control does.
    void dismissAction() {
        if (dismiss_) dismiss_();
    }

private:
    std::function<void()> dismiss_;
    int selectedTab_ = 0;
};
