#pragma once
// The search panel of a catalog screen: a search bar that slides in from the top, a dimming
// view over the list, and the suggestions the feed's service offers while the user types.
// It does not search: the terms go to its delegate, which opens the results. On a tablet it
// opens in a popover from the search item. Made by loading the interface
// "FVCatalogSearchView", whose first object is the view. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/URLConnection.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class FVCatalog;
class FVCatalogSearchView;

class FVCatalogSearchViewDelegate {
public:
    virtual ~FVCatalogSearchViewDelegate() = default;
    virtual void catalogSearchViewSearchForTerms(FVCatalogSearchView& view, const std::string& terms) = 0;
    // The feed whose search and suggestion services the panel uses.
    virtual std::shared_ptr<FVCatalog> catalog() = 0;
};

class FVCatalogSearchView : public ui::View,
                            private ui::SearchBarDelegate,
                            private ui::TableViewDataSource,
                            private ui::TableViewDelegate,
                            private net::URLConnectionDelegate {
public:
    static constexpr const char* InterfaceName = "FVCatalogSearchView";
    static constexpr const char* SuggestionCellIdentifier = "SuggestionsTableCell";
    static constexpr double kAnimationDuration = 0.2;
    // A suggestion reply longer than this is dropped like a failed one.
    static constexpr std::size_t MaximumReplySize = 4 * 1024 * 1024;

    explicit FVCatalogSearchView(const ui::Rect& frame = {});
    ~FVCatalogSearchView() override;

    static void registerInterface();
    static std::shared_ptr<FVCatalogSearchView> loadFromInterface();
    void awakeFromNib();

    // Not retained.
    void setDelegate(FVCatalogSearchViewDelegate* delegate) { delegate_ = delegate; }
    FVCatalogSearchViewDelegate* delegate() const { return delegate_; }

    // The bar's top edge is at or below the view's.
    bool searchControlsVisible() const;
    void showSearchView(ui::ViewController& controller, const ui::BarButtonItem& button);
    void hideSearchView();
    void setSearchControlsVisible(bool visible) { setSearchControlsVisible(visible, false); }
    void setSearchControlsVisible(bool visible, bool animated);
    void cancelSearch();
    void submitSearch(const std::string& terms);
    void setSuggestionsTableVisible(bool visible, bool controlChange, bool animated);

    const std::vector<std::string>& suggestions() const { return suggestions_; }
    const std::string& searchText() const { return searchText_; }
    bool isRequestingSuggestions() const { return connection_ != nullptr; }
    ui::SearchBar* searchBar() const { return searchBar_.get(); }
    ui::View* dimView() const { return dimView_.get(); }
    ui::TableView* suggestionTable() const { return suggestionTable_.get(); }

    // Reads a suggestion reply (the OpenSearch suggestion array) for the prefix asked for.
    static std::vector<std::string> suggestionsFromReply(std::string_view reply, std::string_view searchText);

    void layoutSubviews() override;

private:
    friend void buildSearchInterface(std::vector<std::shared_ptr<ui::View>>&);

    void searchBarTextDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchBarCancelButtonClicked(ui::SearchBar&) override;
    std::size_t tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) override;
    void connectionDidReceiveData(net::URLConnection&, const core::Data& data) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error&) override;

    void cancelConnection();
    void setSuggestions(std::vector<std::string> suggestions);

    FVCatalogSearchViewDelegate* delegate_ = nullptr;
    std::string searchText_;
    std::vector<std::string> suggestions_;
    std::shared_ptr<net::URLConnection> connection_;
    std::optional<core::Data> suggestionData_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::View> dimView_;
    std::shared_ptr<ui::TableView> suggestionTable_;
};
