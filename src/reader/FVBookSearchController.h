#pragma once
// The in-book search panel: a search bar over the list of the matches of the book's searcher.
// Matches arrive in book order while the search runs in the background; each shows in its
// context with the matched words marked and its contents entry below, and where the place
// being read lies among them is tinted or banded. Choosing a match runs the dismiss action;
// the opener reads selectedResult(). The searcher outlives the panel (the reading screen keeps
// it for the book), so a reopened panel shows the last search. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FVGestureView.h"
#include "FVTableViewController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SearchBar.h"

class FVBookNavigationPoint;
class FVBookSearchResult;
class FVBookSearcher;
class FVBookView;

class FVBookSearchController : public FVTableViewController,
                               public ui::SearchBarDelegate,
                               public ui::ActionSheetDelegate,
                               public FVGestureViewDelegate {
public:
    using DismissAction = std::function<void(FVBookSearchController&)>;
    static constexpr const char* InterfaceName = "FVBookSearchController";
    // The characters of context around a match.
    static constexpr std::size_t kContextLength = 33;

    FVBookSearchController(std::shared_ptr<FVBookView> bookView, std::shared_ptr<FVBookSearcher> searcher);
    ~FVBookSearchController() override;

    // The place being read, set by the opener before presenting.
    void setCurrentSection(int section) { section_ = section; }
    int currentSection() const { return section_; }
    void setCurrentNavigationPoint(std::shared_ptr<FVBookNavigationPoint> point) { navPoint_ = std::move(point); }
    const std::shared_ptr<FVBookNavigationPoint>& currentNavigationPoint() const { return navPoint_; }

    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    void dismissAction();
    // The match chosen; null when the panel was left without a choice.
    const std::shared_ptr<FVBookSearchResult>& selectedResult() const { return selectedResult_; }

    // The panel's own copy of the searcher's results, which the list shows.
    const std::vector<std::shared_ptr<FVBookSearchResult>>& searchResults() const { return searchResults_; }
    bool hasNavPointResults() const { return hasNavPointResults_; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    // The stop sheet while it is shown.
    const std::shared_ptr<ui::ActionSheet>& stopSheet() const { return stopSheet_; }

    std::shared_ptr<FVBookNavigationPoint> navigationPointForResult(const std::shared_ptr<FVBookSearchResult>& result);
    void updateSearchResults();
    // Runs of white space in a match's context become one space; the match's range follows.
    static void collapseWhiteSpace(std::string& text, core::Range& range);
    void updateControls();
    void clearSearch();
    void confirmCancelSearch();
    void highlightSearchResults();
    void searchStatusDidChange();
    void searchResultsDidChange();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) override;
    void tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return false; }

    // ui::SearchBarDelegate.
    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;
    void searchBarTextDidEndEditing(ui::SearchBar& bar) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;
    void searchBarCancelButtonClicked(ui::SearchBar& bar) override;
    // ui::ActionSheetDelegate.
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    // FVGestureViewDelegate: a tap on the spinner asks to stop.
    unsigned answeredGestureCalls() const override { return DidTapAndHold; }
    void gestureViewDidTapAndHold(FVGestureView& view, bool held, ui::Point point) override;

private:
    static void buildInterface(FVBookSearchController& owner);
    void installSearcherCallbacks();
    void removeSearcherCallbacks();
    bool searchTermsShown() const;

    std::shared_ptr<FVBookView> bookView_;
    std::shared_ptr<FVBookSearcher> searcher_;
    std::vector<std::shared_ptr<FVBookSearchResult>> searchResults_;
    bool hasNavPointResults_ = false;
    int section_ = 0;
    std::shared_ptr<FVBookNavigationPoint> navPoint_;
    DismissAction dismiss_;
    std::shared_ptr<FVBookSearchResult> selectedResult_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::BarButtonItem> spinnerItem_;
    std::shared_ptr<ui::ActionSheet> stopSheet_;
    std::shared_ptr<core::Timer> highlightTimer_;
    bool callbacksInstalled_ = false;
};
