#pragma once
// A paged, searchable list of the feedback community: a search bar over a table, a toolbar
// with the sign-in button, and the loading, error and no-results views in the table's place.
// Typing searches 1.5 s after the last key; ending the search with an empty field brings the
// whole list back as it was. Subclasses give the model, the cells and what a row opens.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "DCCustomBars.h"
#include "GSModelController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

// A cell whose tagged labels turn white while it is selected, and get their colours back after.
class DCHighlightingCell : public ui::TableViewCell {
public:
    using ui::TableViewCell::TableViewCell;
    void setSelected(bool selected, bool animated) override;

private:
    std::vector<std::pair<ui::Label*, gfx::Color>> ownColours_;
};

class DCSearchableListViewController : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public ui::SearchBarDelegate,
                                       public ui::ActionSheetDelegate,
                                       public GSModelControllerDelegate {
public:
    static constexpr double kTypingDelay = 1.5;
    static constexpr double kNextPageRowHeight = 70.0;
    static constexpr double kHeaderHeight = 25.0;
    // How much higher the views in the table's place sit while the search bar shows Cancel
    // (the keyboard's share of the screen).
    static constexpr double kLoadingLift = 90.0;
    static constexpr double kMessageLift = 68.0;
    static constexpr const char* NextPageCellIdentifier = "NextPageCellIdentifier";
    static constexpr const char* CellIdentifier = "cellID";

    DCSearchableListViewController();
    ~DCSearchableListViewController() override;

    const std::string& companyName() const { return companyName_; }
    void setCompanyName(std::string name) { companyName_ = std::move(name); }
    GSModelController* modelController() const { return modelController_.get(); }

    const core::Array& listContent() const { return listContent_; }
    bool isLoading() const { return isLoading_; }
    bool isLoadingMore() const { return isLoadingMore_; }
    const std::shared_ptr<core::Timer>& typingTimer() const { return typingTimer_; }

    // Outlets.
    const std::shared_ptr<ui::TableView>& myTableView() const { return myTableView_; }
    const std::shared_ptr<DCCustomSearchBar>& mySearchBar() const { return mySearchBar_; }
    const std::shared_ptr<ui::View>& loadingView() const { return loadingView_; }
    const std::shared_ptr<ui::View>& errorView() const { return errorView_; }
    const std::shared_ptr<ui::View>& noResultsView() const { return noResultsView_; }
    const std::shared_ptr<ui::Label>& connectionErrorLabel() const { return connectionErrorLabel_; }
    const std::shared_ptr<ui::Label>& toolbarLabel() const { return toolbarLabel_; }
    const std::shared_ptr<ui::BarButtonItem>& loginButton() const { return loginButton_; }
    const std::shared_ptr<DCCustomToolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::Button>& retryButton() const { return retryButton_; }
    const std::shared_ptr<ui::ActionSheet>& signOutSheet() const { return signOutSheet_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // The model's calls.
    void startLoading() override;
    void didFinishDownloadingArray(const std::optional<core::Array>& array) override;
    void didFinishDownloadingDictionary(const std::optional<core::Value>& dictionary) override;

    void setIsLoading(bool loading);
    void updateLoginText();
    void tryAgain();
    void infoAction();
    void loginButtonAction();
    // The list's own navigation controller.
    ui::NavigationController* currentNavigationController() const;

    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForHeaderInSection(ui::TableView&, std::size_t) override { return kHeaderHeight; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, std::size_t) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {}

    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchBarCancelButtonClicked(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;

    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) override;

protected:
    // NO when the row was the next-page row and has been dealt with.
    bool shouldContinueForTableView(ui::TableView& table, const ui::IndexPath& ip);
    virtual void calculateCachedFancyDatesWithArray(const core::Array&) {}
    // The dates of every row again, after the whole list came back.
    virtual void rebuildCachedFancyDates() {}
    void setModelController(std::unique_ptr<GSModelController> model);
    std::shared_ptr<ui::TableViewCell> nextPageCell(ui::TableView& table);

    core::Array listContent_;

private:
    void textDidChangeAfterDelay();
    void centre(ui::View& view, double lift);
    // The Cancel button came or went: the status view shown now moves with it.
    void setShowsCancelButton(ui::SearchBar& bar, bool shows);
    bool searchFieldIsEmpty() const;

    std::unique_ptr<GSModelController> modelController_;
    std::string companyName_;
    // The unsearched list and the paging it had, kept while a search shows.
    core::Array fullListContent_;
    int fullListLastPage_ = 0;
    bool fullListNextPageExists_ = true;
    bool showingSearch_ = false;
    bool isLoading_ = false;
    bool isLoadingMore_ = false;
    std::shared_ptr<core::Timer> typingTimer_;
    core::ObserverToken loginTextObserver_;

    std::shared_ptr<ui::TableView> myTableView_;
    std::shared_ptr<DCCustomSearchBar> mySearchBar_;
    std::shared_ptr<ui::View> loadingView_;
    std::shared_ptr<ui::View> errorView_;
    std::shared_ptr<ui::View> noResultsView_;
    std::shared_ptr<ui::Label> connectionErrorLabel_;
    std::shared_ptr<ui::Label> toolbarLabel_;
    std::shared_ptr<ui::BarButtonItem> loginButton_;
    std::shared_ptr<DCCustomToolbar> toolbar_;
    std::shared_ptr<ui::Button> retryButton_;
    std::shared_ptr<ui::ActionSheet> signOutSheet_;
};
