#pragma once
// A list of countries to pick one from: every country of our table by its (localised) name,
// the chosen one checked. Picking a row or Cancel runs the dismiss action with the screen;
// selectedCountry() then answers the code picked, or the one given when cancelled. Main
// thread only.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FVTableViewController.h"

class FVSelectCountryController : public FVTableViewController {
public:
    using DismissAction = std::function<void(FVSelectCountryController&)>;
    static constexpr const char* CellIdentifier = "CountryTableCell";

    explicit FVSelectCountryController(std::string country);

    // A two-letter code: the one given, then the one picked.
    const std::string& selectedCountry() const { return selectedCountry_; }
    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    // The codes in the order shown, and the name shown for a code (empty for none of ours).
    const std::vector<std::string>& sortedCodes() const { return sortedCodes_; }
    std::string countryName(const std::string& code) const;

    void cancelAction();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

private:
    void dismiss();

    std::string selectedCountry_;
    std::map<std::string, std::string> countries_;
    std::vector<std::string> sortedCodes_;
    DismissAction dismiss_;
};
