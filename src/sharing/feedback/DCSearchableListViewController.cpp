/*
 * Drives a table of community entries from a model controller that answers through delegate calls.
 * Requests leave from viewDidAppear, the typing timer, the next-page row and tryAgain; replies
 * arrive in didFinishDownloadingArray, which uses the model's lastPage to choose between replacing
 * and extending listContent_. setIsLoading then settles whether the table or the loading view
 * shows, and the reply handler may put an error or no-results view over that choice. Focusing an
 * empty search field takes a copy of the rows and their paging, and leaving it empty after a
 * search puts both back. The model, the views and the sign-out sheet call back into this object,
 * so the destructor detaches itself from them.
 */
#include "DCSearchableListViewController.h"

#include <cmath>

#include "DCInfoViewController.h"
#include "DCLoginViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/gfx/Color.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/core/DelegateRef.h"

namespace {

constexpr gfx::Color kBarTint = gfx::Color::rgba(0.24, 0.29, 0.32, 0.0);
constexpr gfx::Color kNextPageGrey = gfx::Color::rgba(0.5, 0.5, 0.5, 1.0);
constexpr double kToolbarHeight = 44.0;

// Walks the whole view tree depth first, so labels nested inside container views are found too.
// Tag 0 counts as untagged, which lets a label opt out of the colour change.
void collectTaggedLabels(ui::View& view, std::vector<ui::Label*>& out) {
    for (const auto& sub : view.subviews()) {
        if (auto* label = dynamic_cast<ui::Label*>(sub.get()); label && label->tag() != 0) out.push_back(label);
        collectTaggedLabels(*sub, out);
    }
}

}  // namespace

void DCHighlightingCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    const bool show = selected && selectionStyle() != ui::TableViewCellSelectionStyle::None;
    // The colours are recorded once per selection. A second setSelected(true) finds ownColours_
    // filled and does nothing; without that test it would record white as the label's own colour.
    // A 0.5 grey label thus goes white, stays white on a repeated call and returns to 0.5 grey on
    // deselection. A cell with selection style None counts as not selected.
    if (show && ownColours_.empty()) {
        std::vector<ui::Label*> labels;
        collectTaggedLabels(contentView(), labels);
        for (auto* label : labels) {
            ownColours_.emplace_back(label, label->textColor());
            label->setTextColor(gfx::Color::white());
        }
    } else if (!show) {
        // The labels are kept as raw pointers, so a tagged label has to stay in the cell while it
        // is selected. A colour given to it during the selection is overwritten here.
        for (auto& [label, colour] : ownColours_) label->setTextColor(colour);
        ownColours_.clear();
    }
}

DCSearchableListViewController::DCSearchableListViewController() = default;

// The views and the sheet are shared and can live longer than this object, so their pointers back
// to it are cleared. The fields are tested first because they are empty when the view was not
// loaded.
DCSearchableListViewController::~DCSearchableListViewController() {
    if (typingTimer_) typingTimer_->invalidate();
    if (modelController_) {
        // The delegate goes before the cancel, so nothing the model reports while cancelling can
        // reach a half-destroyed list.
        modelController_->setDelegate(nullptr);
        modelController_->cancel();
    }
    if (mySearchBar_) mySearchBar_->setDelegate(nullptr);
    if (myTableView_) {
        myTableView_->setDataSource(nullptr);
        myTableView_->setDelegate(nullptr);
    }
    if (signOutSheet_) signOutSheet_->setDelegate(nullptr);
}

// The old model loses its delegate before the assignment destroys it. Null is accepted: the
// methods that send requests test modelController_ first, and the list then simply stays without a
// source.
void DCSearchableListViewController::setModelController(std::unique_ptr<GSModelController> model) {
    if (modelController_) modelController_->setDelegate(nullptr);
    modelController_ = std::move(model);
    if (modelController_) modelController_->setDelegate(this);
}

// Lays everything out for a 320 by 416 view and leaves other sizes to the autoresizing masks. The
// search bar is fixed to the top, the 44-point toolbar to the bottom (its top is at 416 - 44 =
// 372), and the table takes what lies between.
void DCSearchableListViewController::loadView() {
    const double width = 320, height = 416;
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, width, height));
    view->setBackgroundColor(gfx::Color::white());
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);

    auto searchBar = std::make_shared<DCCustomSearchBar>(ui::Rect(0, 0, width, DCCustomSearchBar::kHeight));
    searchBar->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin);
    view->addSubview(searchBar);

    const double tableTop = DCCustomSearchBar::kHeight;
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, tableTop, width, height - tableTop - kToolbarHeight));
    table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->addSubview(table);

    // The views that stand in the table's place, centred by setIsLoading and the page's arrival.
    const auto centred = ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin;
    // The x values centre each status view in 320 points, here 60 + 200 + 60. The y of 0 is
    // provisional, since centre() works out the height when the view is shown.
    auto loading = std::make_shared<ui::View>(ui::Rect(60, 0, 200, 60));
    loading->setAutoresizingMask(centred);
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    spinner->setFrame(ui::Rect(90, 0, 20, 20));
    spinner->startAnimating();
    loading->addSubview(spinner);
    auto loadingLabel = std::make_shared<ui::Label>(ui::Rect(0, 28, 200, 20));
    loadingLabel->setText(core::L("Loading..."));
    loadingLabel->setTextAlignment(ui::TextAlignment::Center);
    loadingLabel->setTextColor(kNextPageGrey);
    loading->addSubview(loadingLabel);
    loading->setHidden(true);
    view->addSubview(loading);

    auto error = std::make_shared<ui::View>(ui::Rect(30, 0, 260, 90));
    error->setAutoresizingMask(centred);
    auto errorLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 260, 40));
    errorLabel->setText(core::L("Couldn't connect to the community."));
    errorLabel->setTextAlignment(ui::TextAlignment::Center);
    errorLabel->setNumberOfLines(2);
    errorLabel->setTextColor(gfx::Color::rgba(0.3, 0.3, 0.3));
    error->addSubview(errorLabel);
    auto retry = std::make_shared<ui::Button>(ui::Rect(80, 48, 100, 36));
    retry->setTitle(core::L("Try Again"));
    retry->addAction([this] { tryAgain(); });
    error->addSubview(retry);
    error->setHidden(true);
    view->addSubview(error);

    auto noResults = std::make_shared<ui::View>(ui::Rect(60, 0, 200, 40));
    noResults->setAutoresizingMask(centred);
    auto noResultsLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 200, 40));
    noResultsLabel->setText(core::L("No Results"));
    noResultsLabel->setTextAlignment(ui::TextAlignment::Center);
    noResultsLabel->setBold(true);
    noResultsLabel->setFontSize(16);
    noResultsLabel->setTextColor(kNextPageGrey);
    noResults->addSubview(noResultsLabel);
    noResults->setHidden(true);
    view->addSubview(noResults);

    auto toolbar = std::make_shared<DCCustomToolbar>(ui::Rect(0, height - kToolbarHeight, width, kToolbarHeight));
    toolbar->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
    auto login = ui::BarButtonItem::withTitle(core::L("Sign In"), ui::BarButtonItemStyle::Bordered,
                                              [this] { loginButtonAction(); });
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 190, 20));
    label->setTextColor(gfx::Color::white());
    auto info = ui::BarButtonItem::withTitle("i", ui::BarButtonItemStyle::Plain, [this] { infoAction(); });
    toolbar->setItems({login, ui::BarButtonItem::withCustomView(label),
                       ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), info});
    view->addSubview(toolbar);

    // viewDidLoad and the model's callbacks use most of these fields without a null test, so a
    // subclass that builds its own view has to fill them as well.
    myTableView_ = table;
    mySearchBar_ = searchBar;
    loadingView_ = loading;
    errorView_ = error;
    noResultsView_ = noResults;
    connectionErrorLabel_ = errorLabel;
    toolbarLabel_ = label;
    loginButton_ = login;
    toolbar_ = toolbar;
    retryButton_ = retry;
    setView(view);
}

// A newly loaded view starts with no rows and no pending search. The company name has to be set
// before this point, because the placeholder is composed here and not again later.
void DCSearchableListViewController::viewDidLoad() {
    listContent_.clear();
    fullListContent_.clear();
    typingTimer_.reset();
    isLoadingMore_ = false;
    myTableView_->setDataSource(this);
    myTableView_->setDelegate(this);
    mySearchBar_->setDelegate(this);
    mySearchBar_->setAutocorrection(false);
    mySearchBar_->setAutocapitalizesSentences(false);
    mySearchBar_->setShowsCancelButton(false);
    mySearchBar_->setTintColor(kBarTint);
    mySearchBar_->setText("");
    // A placeholder that is already there is kept, so a subclass can supply its own wording.
    // Otherwise a company name of X gives "Search X".
    if (mySearchBar_->placeholder().empty())
        mySearchBar_->setPlaceholder(core::fillPlaceholders(core::L("Search %@"), {companyName_}));
    connectionErrorLabel_->setFontSize(13);
    connectionErrorLabel_->setBold(true);
    connectionErrorLabel_->setShadowOffset(ui::Size{0, 1});
    toolbarLabel_->setFontSize(13);
    // viewWillAppear refreshes the same text; the observer covers a change that happens while the
    // list stays on screen.
    loginTextObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        DCLoginViewController::LoginTextRefreshNotification, nullptr,
        [this](const core::Notification&) { updateLoginText(); });
}

void DCSearchableListViewController::viewWillAppear(bool) {
    myTableView_->reloadData();
    updateLoginText();
}

void DCSearchableListViewController::viewDidAppear(bool) {
    if (auto selected = myTableView_->indexPathForSelectedRow()) myTableView_->deselectRowAtIndexPath(*selected, true);
    // A first load still running is left alone. Resetting lastPage beneath it would disturb the
    // page number by which its reply is sorted into the list.
    if (!modelController_ || isLoading_) return;
    // Only a load that will happen starts from page 1: a loaded list keeps its pages.
    if (!modelController_->didLoad()) modelController_->lastPage = 0;
    modelController_->findAll();
}

ui::NavigationController* DCSearchableListViewController::currentNavigationController() const {
    return navigationController();
}

// Also true before the search bar exists, so a list without a view counts as unsearched.
bool DCSearchableListViewController::searchFieldIsEmpty() const {
    return !mySearchBar_ || mySearchBar_->text().empty();
}

void DCSearchableListViewController::startLoading() { setIsLoading(true); }

// Moves the view vertically and keeps its x, which the flexible side margins look after. In a
// 416-point view the 60-point loading view lands at 208 - 30 = 178, or at 178 - 90 = 88 while
// Cancel shows. The 90-point error view lands at 163, or at 95 with its lift of 68. Rounding keeps
// the origin on a whole point.
void DCSearchableListViewController::centre(ui::View& target, double lift) {
    const ui::Rect area = view()->bounds();
    ui::Rect frame = target.frame();
    double top = std::round(area.height() / 2 - frame.height() / 2);
    if (mySearchBar_->showsCancelButton()) top -= lift;
    target.setFrame(ui::Rect(frame.x(), top, frame.width(), frame.height()));
}

void DCSearchableListViewController::setShowsCancelButton(ui::SearchBar& bar, bool shows) {
    // Cancelling reaches this method more than once for the same change, so an unchanged state
    // ends here and the status views are not placed again.
    if (bar.showsCancelButton() == shows) return;
    bar.setShowsCancelButton(shows);
    if (&bar != mySearchBar_.get()) return;
    // centre() reads the bar's Cancel state, so the bar has to be changed before these calls.
    // Hidden views can be skipped because they are centred when they are shown.
    if (!loadingView_->isHidden()) centre(*loadingView_, kLoadingLift);
    if (!errorView_->isHidden()) centre(*errorView_, kMessageLift);
    if (!noResultsView_->isHidden()) centre(*noResultsView_, kMessageLift);
}

// Leaves either the loading view or the table visible and hides both message views whichever way
// it is called. A caller that wants a message must therefore show it, and hide the table, after
// this call.
void DCSearchableListViewController::setIsLoading(bool loading) {
    isLoading_ = loading;
    if (loading) {
        centre(*loadingView_, kLoadingLift);
        loadingView_->setHidden(false);
        myTableView_->setHidden(true);
    } else {
        loadingView_->setHidden(true);
        myTableView_->setHidden(false);
    }
    errorView_->setHidden(true);
    noResultsView_->setHidden(true);
}

// No array means a failed request, and an empty array means the request worked but found nothing.
// The model's lastPage must already count the page that arrived: at 1 a reply of 30 rows replaces
// the list, at 2 another 30 are appended to make 60. A failed later page keeps the rows in
// listContent_, though the error view covers the table.
void DCSearchableListViewController::didFinishDownloadingArray(const std::optional<core::Array>& array) {
    if (!modelController_ || modelController_->lastPage < 2)
        listContent_ = array ? *array : core::Array();
    else if (array)
        listContent_.insert(listContent_.end(), array->begin(), array->end());
    // This has to come before the branches below, because it hides the error and no-results views
    // and shows the table again.
    setIsLoading(false);
    isLoadingMore_ = false;
    // The date caches follow the rows before the table asks for them.
    calculateCachedFancyDatesWithArray(array ? *array : core::Array());
    myTableView_->reloadData();
    if (!array) {
        centre(*errorView_, kMessageLift);
        errorView_->setHidden(false);
        myTableView_->setHidden(true);
    } else if (array->empty()) {
        centre(*noResultsView_, kMessageLift);
        noResultsView_->setHidden(false);
        myTableView_->setHidden(true);
    } else if (searchFieldIsEmpty()) {
        myTableView_->flashScrollIndicators();
    } else if (myTableView_->numberOfRowsInSection(0) > 0 && modelController_ && modelController_->lastPage <= 1) {
        // The first page of a search starts at the top, since the table may still be scrolled to
        // where the earlier rows were. Later pages of a search skip this and leave the user's
        // position alone. The row count is tested because row 0 must exist to be scrolled to.
        myTableView_->scrollToRowAtIndexPath(ui::IndexPath{0, 0}, ui::TableViewScrollPosition::Top, false);
    }
}

void DCSearchableListViewController::didFinishDownloadingDictionary(const std::optional<core::Value>&) {
    // A reply without a page is a failure here: the user gets the error view and its retry
    // button rather than a loading view that never ends.
    didFinishDownloadingArray(std::nullopt);
}

// The text in the search field decides what is repeated: a search when there is any, otherwise the
// whole list from its first page.
void DCSearchableListViewController::tryAgain() {
    if (!modelController_) return;
    if (!searchFieldIsEmpty()) {
        showingSearch_ = true;
        modelController_->findByQuery(mySearchBar_->text());
        return;
    }
    // Starting from 0 makes the next reply a first page, so didFinishDownloadingArray replaces the
    // rows instead of adding them a second time.
    modelController_->lastPage = 0;
    if (!modelController_->didLoad()) {
        modelController_->findAll();
        return;
    }
    // A reply that held no page counts as loaded for the model; the first page is asked again.
    modelController_->findAllNextPage();
    // The error view stands where the table was, so the loading view is put up explicitly. Paging
    // from the next-page row works differently: there the table stays and its last row changes its
    // label.
    startLoading();
}

// Can be called before the view is loaded, in which case there is no button to update. When signed
// in, the label shows the stored account's name, or nothing if that is not a string.
void DCSearchableListViewController::updateLoginText() {
    if (!loginButton_) return;
    if (DCLoginViewController::isSignedIn()) {
        const core::Value person = core::UserDefaults::standard().objectForKey(DCLoginViewController::AccountKey);
        loginButton_->setTitle(core::L("Sign Out"));
        toolbarLabel_->setText(core::fillPlaceholders("%@", {person["name"].isString() ? person["name"].string() : ""}));
        toolbarLabel_->setTextAlignment(ui::TextAlignment::Right);
    } else {
        loginButton_->setTitle(core::L("Sign In"));
        toolbarLabel_->setText(core::L("Powered by Get Satisfaction"));
        toolbarLabel_->setTextAlignment(ui::TextAlignment::Left);
    }
}

// Signing in is handed to whoever listens for the notification. Signing out needs a confirmation
// first, and the account is removed in actionSheetClickedButtonAtIndex.
void DCSearchableListViewController::loginButtonAction() {
    if (!DCLoginViewController::isSignedIn()) {
        core::NotificationCenter::defaultCenter().post(DCLoginViewController::LoginActionNotification);
        return;
    }
    signOutSheet_ = ui::ActionSheet::make(core::L("Are you sure?"), core::weakDelegate<ui::ActionSheetDelegate>(this),
                                          core::L("Cancel"), core::L("Sign Out"));
    signOutSheet_->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    if (auto* window = ui::Window::keyWindow())
        signOutSheet_->showInView(*window);
    else
        signOutSheet_->showInView(*view());
}

// Index 0 is the Sign Out button; any other index leaves the account in place. The identity test
// ignores a sheet that is not the current one.
void DCSearchableListViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (&sheet != signOutSheet_.get()) return;
    // The sheet fades out after this and may outlive the list.
    sheet.setDelegate(nullptr);
    // This may release the last reference to the sheet, so the sheet parameter must not be used
    // below this line.
    signOutSheet_.reset();
    if (index != 0) return;
    auto& defaults = core::UserDefaults::standard();
    defaults.removeObject(DCLoginViewController::AccountKey);
    defaults.synchronize();
    updateLoginText();
}

// The navigation controller presents the page when there is one; a list used on its own presents
// it itself.
void DCSearchableListViewController::infoAction() {
    auto info = std::make_shared<DCInfoViewController>();
    ui::ViewController* presenter = currentNavigationController();
    (presenter ? presenter : this)->presentModalViewController(info, true);
}

// The next-page row is counted here but has no entry in listContent_. With 30 items and a further
// page the table has 31 rows, and row 30 is the extra one. The other methods recognise it by a row
// index not below listContent_.size(). An empty list gets no such row, even if the model reports
// another page.
std::size_t DCSearchableListViewController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) {
    const std::size_t items = listContent_.size();
    const bool more = modelController_ && modelController_->nextPageExists && items > 0;
    return items + (more ? 1 : 0);
}

double DCSearchableListViewController::tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                                         const ui::IndexPath& ip) {
    return ip.row >= listContent_.size() ? kNextPageRowHeight : table.rowHeight();
}

std::shared_ptr<ui::View> DCSearchableListViewController::tableViewViewForHeaderInSection(ui::TableView&,
                                                                                         std::size_t) {
    auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, kHeaderHeight));
    header->setBackgroundColor(gfx::Color::rgba(0.90, 0.92, 0.94));
    return header;
}

// Subclasses can use this for the row past their items. It has its own reuse identifier, so an
// item cell is not handed back here without the centred label.
std::shared_ptr<ui::TableViewCell> DCSearchableListViewController::nextPageCell(ui::TableView& table) {
    auto cell = table.dequeueReusableCellWithIdentifier(NextPageCellIdentifier);
    if (!cell) {
        cell = std::make_shared<DCHighlightingCell>(ui::TableViewCellStyle::Default, NextPageCellIdentifier);
        auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, cell->frame().width(), kNextPageRowHeight));
        // The tag serves twice: a reused cell finds its label by it below, and DCHighlightingCell
        // whitens only labels whose tag is not 0.
        label->setTag(1);
        label->setBold(true);
        label->setFontSize(14);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTextColor(kNextPageGrey);
        label->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
        cell->contentView().addSubview(label);
    }
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    // Set on every use, because a reused cell still carries the text of its last showing.
    if (auto* label = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(1)))
        label->setText(core::L(isLoadingMore_ ? "Loading..." : "Load 30 More..."));
    return cell;
}

std::shared_ptr<ui::TableViewCell> DCSearchableListViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    // This test must precede the access to listContent_ below, as the next-page row's index lies
    // past its end.
    if (ip.row >= listContent_.size()) return nextPageCell(table);
    auto cell = table.dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, CellIdentifier);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    const core::Value& name = listContent_[ip.row]["name"];
    cell->textLabel()->setText(name.isString() ? name.string() : "");
    return cell;
}

// Meant to be asked first when a row is selected. True means an item row that the caller may open;
// the row past the items is used up here, by requesting a page of the search or of the whole list,
// whichever is showing.
bool DCSearchableListViewController::shouldContinueForTableView(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.row < listContent_.size()) return true;
    if (modelController_ && modelController_->nextPageExists) {
        if (searchFieldIsEmpty()) {
            modelController_->findAllNextPage();
        } else {
            showingSearch_ = true;
            modelController_->findByQueryNextPage(mySearchBar_->text());
        }
        isLoadingMore_ = true;
        // The reload lets nextPageCell pick up isLoadingMore_ and change its text to "Loading...".
        table.reloadData();
    }
    table.deselectRowAtIndexPath(ip, true);
    return false;
}

void DCSearchableListViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    setShowsCancelButton(bar, true);
    // The copy is taken only while the whole list is showing. With text in the field or a search
    // on display, listContent_ may hold search results, and copying those would lose the list to
    // return to.
    if (!bar.text().empty() || showingSearch_) return;
    fullListContent_ = listContent_;
    if (modelController_) {
        // Paging is saved together with the rows. A list of 60 rows at page 2 must come back with
        // lastPage 2, or the next request would ask for the wrong page.
        fullListLastPage_ = modelController_->lastPage;
        fullListNextPageExists_ = modelController_->nextPageExists;
    }
}

// Each change cancels the previous timer, so a burst of typing leads to one search. Keys at 0, 1
// and 2 seconds start it at 3.5 seconds. The weak pointer keeps a waiting timer from prolonging
// the list's life or calling it after its end.
void DCSearchableListViewController::searchBarTextDidChange(ui::SearchBar&, const std::string&) {
    if (typingTimer_) typingTimer_->invalidate();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    typingTimer_ = core::Timer::scheduled(kTypingDelay, false, [weak](core::Timer&) {
        if (auto self = std::dynamic_pointer_cast<DCSearchableListViewController>(weak.lock()))
            self->textDidChangeAfterDelay();
    });
}

void DCSearchableListViewController::textDidChangeAfterDelay() {
    typingTimer_.reset();
    // Emptying the field sends no request and leaves the last results in place; the whole list
    // returns when editing ends. The query is read from the field now, so it is the text after the
    // last key.
    if (!modelController_ || searchFieldIsEmpty()) return;
    showingSearch_ = true;
    modelController_->findByQuery(mySearchBar_->text());
}

// Just puts the keyboard away. The search itself stays with the typing timer.
void DCSearchableListViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) { bar.resignFirstResponder(); }

void DCSearchableListViewController::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    setShowsCancelButton(bar, false);
    // The text must be cleared before editing ends, because searchBarTextDidEndEditing restores
    // the list only for an empty field. If giving up the focus already triggered that,
    // showingSearch_ is false by the direct call below, which then changes nothing.
    bar.setText("");
    bar.resignFirstResponder();
    // Not editing any more (the field may not have had the focus): the list comes back now.
    searchBarTextDidEndEditing(bar);
}

void DCSearchableListViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    setShowsCancelButton(bar, false);
    // With text still in the field the results stay, and showingSearch_ stays true so that the
    // saved copy is not overwritten on the next focus.
    if (!bar.text().empty() || !showingSearch_) return;
    showingSearch_ = false;
    if (typingTimer_) typingTimer_->invalidate();
    typingTimer_.reset();
    listContent_ = fullListContent_;
    if (modelController_) {
        // A search still running must not replace the list that came back.
        modelController_->cancel();
        modelController_->lastPage = fullListLastPage_;
        modelController_->nextPageExists = fullListNextPageExists_;
    }
    isLoadingMore_ = false;
    // The caches have to match the restored rows before the reload asks for cells.
    rebuildCachedFancyDates();
    myTableView_->reloadData();
    if (myTableView_->numberOfRowsInSection(0) > 0)
        myTableView_->scrollToRowAtIndexPath(ui::IndexPath{0, 0}, ui::TableViewScrollPosition::Top, false);
    // Clears whatever the search left in the table's place, be it the loading view, the error or
    // the no-results message.
    setIsLoading(false);
}
