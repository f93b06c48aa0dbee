#pragma once
// Placeholder until the real FVInfoController (the Info tab) is built: one row, "Settings",
// that opens the settings screen.
#include <memory>

#include "FVTableViewController.h"

class FVDefaultsController;

class FVInfoController : public FVTableViewController {
public:
    FVInfoController() : FVTableViewController(ui::TableViewStyle::Grouped) {}
    // Opens the feedback community; until it exists, only counted.
    void presentGetSatisfactionController(bool animated) {
        (void)animated;
        ++feedbackRequests_;
    }
    int feedbackRequests_ = 0;

    // Loads the settings screen and presents it over the window; Save and Cancel dismiss it.
    void presentSettings(bool animated);
    // The settings screen shown now, or null.
    std::shared_ptr<FVDefaultsController> settingsController() const { return settings_.lock(); }

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override { return 1; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::weak_ptr<FVDefaultsController> settings_;
};
