/*
 * Runs a search panel over a shared searcher and keeps a table in step with what it finds. The
 * search bar hands the terms to the searcher, whose two callbacks lead back here: a status report
 * refreshes the bar button and schedules the marking of the page, and a result report refreshes
 * the rows. The rows come from a private copy of the results that is replaced in one method, so
 * the table's count holds still between refreshes. Choosing a row stores the match and then runs
 * the dismiss action. Several panels may use one searcher in turn, so a small registry records
 * whose callbacks it holds.
 */
#include "FVBookSearchController.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "FVActionSheetAdditions.h"
#include "FVActivityIndicatorTableViewCell.h"
#include "FVBookNavigationPoint.h"
#include "FVBookSearchResult.h"
#include "FVBookSearchTableViewCell.h"
#include "FVBookSearcher.h"
#include "FVBookView.h"
#include "FVStringAdditions.h"
#include "FVViewAdditions.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Interface.h"

namespace {

constexpr const char* kPlaceholderCell = "PlaceholderTableCell";
constexpr const char* kResultCell = "ResultTableCell";

// Which panel's callbacks a searcher holds: a panel released after a newer one was shown must
// not take the newer one's away.
std::map<const FVBookSearcher*, const FVBookSearchController*>& callbackOwners() {
    // The pointers serve as identities: they are looked up and compared, never dereferenced. An
    // entry is erased by the panel that owns it, at the latest in its destructor.
    static std::map<const FVBookSearcher*, const FVBookSearchController*> owners;
    return owners;
}

// A text with one placeholder ("%@" or "%d") filled in; the value is never read as a format.
std::string filled(const std::string& format, const char* placeholder, const std::string& value) {
    // Both placeholders are two characters long, hence the fixed step of 2. With "%@", a value
    // such as "100%d" goes in literally. A format without the placeholder comes back unchanged.
    const auto at = format.find(placeholder);
    if (at == std::string::npos) return format;
    return format.substr(0, at) + value + format.substr(at + 2);
}

int orderOf(const std::shared_ptr<FVBookNavigationPoint>& point) { return point ? point->order() : 0; }

}  // namespace

FVBookSearchController::FVBookSearchController(std::shared_ptr<FVBookView> bookView,
                                               std::shared_ptr<FVBookSearcher> searcher)
    : bookView_(std::move(bookView)), searcher_(std::move(searcher)) {
    setTitle(core::L("Search Book"));
}

FVBookSearchController::~FVBookSearchController() {
    // The timer's block holds the panel weakly, but the sheet and the search bar were given a
    // plain pointer to it as delegate. Either may be held elsewhere and live longer, so both
    // pointers are cleared here.
    removeSearcherCallbacks();
    if (highlightTimer_) highlightTimer_->invalidate();
    if (stopSheet_) stopSheet_->setDelegate(nullptr);
    if (searchBar_) searchBar_->setDelegate(nullptr);
}

// Builds the views at a nominal 320 by 480; the resizing masks then stretch the table both ways,
// while the bar keeps its height and follows the width. The table starts exactly where the bar
// ends.
void FVBookSearchController::buildInterface(FVBookSearchController& o) {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->setBackgroundColor(gfx::Color::white());
    o.searchBar_ = std::make_shared<ui::SearchBar>(ui::Rect{0, 0, 320, ui::SearchBar::kHeight});
    o.searchBar_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    auto table = std::make_shared<ui::TableView>(ui::Rect{0, ui::SearchBar::kHeight, 320, 480 - ui::SearchBar::kHeight});
    table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->addSubview(table);
    view->addSubview(o.searchBar_);
    o.setView(view);
    o.setTableView(table);
}

void FVBookSearchController::loadView() {
    // The builder is registered once per process, however many panels are opened, and before the
    // first attempt to load by name. If that load fails, the base class makes the view.
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<FVBookSearchController>(InterfaceName, &buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) FVTableViewController::loadView();
}

void FVBookSearchController::viewDidLoad() {
    if (searchBar_) {
        // A reopened panel starts with the terms of the searcher's last search. They go in before
        // the delegate is attached, so this filling cannot reach the handlers below.
        searchBar_->setText(searcher_ ? searcher_->searchTerms().value_or("") : std::string());
        searchBar_->setDelegate(this);
    }
    // This cannot move into the constructor: shared_from_this needs an object that a shared
    // pointer already owns.
    installSearcherCallbacks();
    updateControls();
}

void FVBookSearchController::viewWillDisappear(bool animated) {
    FVTableViewController::viewWillDisappear(animated);
    // A panel that goes (closed by a click outside in the same turn as its search began) marks
    // nothing any more.
    if (auto timer = std::move(highlightTimer_)) timer->invalidate();
}

void FVBookSearchController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    FVViewControllerAdditions::showNavigationBarWithoutToolbar(*this, animated);
    // The bar takes the focus only when no terms were ever set. With an earlier search to show,
    // the list comes first.
    if (searchBar_ && searcher_ && !searcher_->searchTerms()) searchBar_->becomeFirstResponder();
    // Catches up with matches found while the panel was away from the screen.
    updateSearchResults();
    if (searchBar_) searchBar_->setPlaceholder(core::L("Enter search phrase"));
}

void FVBookSearchController::installSearcherCallbacks() {
    if (!searcher_) return;
    // Delivered weakly: a report that arrives after the panel went reaches nobody.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    // The weak pointer is of the base type, because that is what shared_from_this yields here. The
    // downcast holds since the object it was taken from is this panel.
    searcher_->setResultAddedTarget([weak](FVBookSearcher&) {
        if (auto self = weak.lock()) static_cast<FVBookSearchController&>(*self).searchResultsDidChange();
    });
    searcher_->setStatusUpdateTarget([weak](FVBookSearcher&) {
        if (auto self = weak.lock()) static_cast<FVBookSearchController&>(*self).searchStatusDidChange();
    });
    callbackOwners()[searcher_.get()] = this;
    callbacksInstalled_ = true;
}

void FVBookSearchController::removeSearcherCallbacks() {
    if (!callbacksInstalled_ || !searcher_) return;
    callbacksInstalled_ = false;
    auto owner = callbackOwners().find(searcher_.get());
    // Suppose panel A installs its callbacks, then panel B does so on the same searcher, then A is
    // released. The registry now names B, so A returns here and B goes on receiving reports.
    if (owner == callbackOwners().end() || owner->second != this) return;
    callbackOwners().erase(owner);
    searcher_->setResultAddedTarget(nullptr);
    searcher_->setStatusUpdateTarget(nullptr);
}

void FVBookSearchController::dismissAction() {
    // The dismiss action may drop the last outside reference to the panel. This one keeps it alive
    // until the call has returned.
    auto keep = shared_from_this();
    // A panel that goes marks nothing any more.
    if (auto timer = std::move(highlightTimer_)) timer->invalidate();
    if (dismiss_) dismiss_(*this);
}

// Unset terms and empty terms both count as none. The Clear button and the placeholder row depend
// on this.
bool FVBookSearchController::searchTermsShown() const {
    return searcher_ && searcher_->searchTerms() && !searcher_->searchTerms()->empty();
}

void FVBookSearchController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    const std::string text = bar.text();
    // The length is counted in UTF-16 units, not bytes: "é" takes two bytes in UTF-8 but is one
    // unit, so it is refused like "e". Empty text has length 0 and goes on to the searcher.
    if (core::toUtf16(text).size() == 1) {
        ui::AlertView::make(core::L("Search Error"), core::L("You must search for at least two characters."), nullptr,
                            core::L("OK"), {})
            ->show();
        return;
    }
    bar.resignFirstResponder();
    if (!searcher_) return;
    // A started search has already reported its status.
    if (!searcher_->searchForTerms(text, navPoint_, section_)) updateControls();
}

void FVBookSearchController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    // This has to come before updateControls, which reads the cancel button's state to decide
    // whether Clear may show. While the bar is being edited, Clear gives way to it.
    bar.setShowsCancelButton(true);
    updateControls();
}

void FVBookSearchController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(false);
    updateControls();
}

void FVBookSearchController::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    // Abandons the edit: the bar returns to the terms last searched for, or to nothing if there
    // were none.
    bar.setText(searcher_ ? searcher_->searchTerms().value_or("") : std::string());
    bar.resignFirstResponder();
}

void FVBookSearchController::clearSearch() {
    if (searchBar_) searchBar_->setText("");
    // Passes no terms at all rather than an empty string. The rows are not touched here; they
    // follow when a report from the searcher reaches the panel.
    if (searcher_) searcher_->searchForTerms(std::nullopt, navPoint_, section_);
}

void FVBookSearchController::searchStatusDidChange() {
    updateControls();
    if (searcher_ && searcher_->searching()) {
        // The page marks the new terms once this turn is over (the panel may be gone by then).
        if (highlightTimer_) highlightTimer_->invalidate();
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        // A one-shot timer without delay. The pending one was cancelled just above, so several
        // reports within one turn mark the page once.
        highlightTimer_ = core::Timer::scheduled(0.0, false, [weak](core::Timer&) {
            if (auto self = weak.lock()) static_cast<FVBookSearchController&>(*self).highlightSearchResults();
        });
    } else {
        // The refresh at the end also brings in matches whose reports were skipped while the list
        // was moving. With no matches at all, it reloads the placeholder row, which then reads "No
        // Matches".
        updateSearchResults();
    }
}

// A skipped report loses nothing, because each refresh copies the searcher's whole list, not just
// the newest match.
void FVBookSearchController::searchResultsDidChange() {
    // Rows never move under a pointer held on the list, nor while it still glides.
    if (tableView() && (tableView()->isTracking() || tableView()->isDecelerating())) return;
    updateSearchResults();
}

void FVBookSearchController::highlightSearchResults() {
    highlightTimer_.reset();
    if (bookView_) bookView_->highlightSearchResults(searcher_);
}

// Chooses one of three states for the right button: the spinner while a search runs, Clear when
// there are terms and the bar is not being edited, otherwise nothing. It may be called at any
// moment and leaves a button that is already right in place.
void FVBookSearchController::updateControls() {
    ui::NavigationItem& item = navigationItem();
    if (searcher_ && searcher_->searching()) {
        // A custom view is what tells the spinner item from the Clear button. Another item with a
        // custom view here would be mistaken for the spinner, and spinnerItem_ could then be null
        // below.
        const auto& right = item.rightBarButtonItem();
        if (!right || !right->customView()) {
            if (!spinnerItem_) {
                auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
                spinner->sizeToFit();
                // A gesture view laid over the spinner catches the tap, which arrives in
                // gestureViewDidTapAndHold and asks whether to stop.
                auto tap = FVViewAdditions::viewWithParentView<FVGestureView>(spinner.get());
                tap->setDelegate(this);
                spinner->addSubview(tap);
                spinnerItem_ = ui::BarButtonItem::withCustomView(spinner);
            }
            item.setRightBarButtonItem(spinnerItem_);
        }
        if (auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(spinnerItem_->customView().get()))
            spinner->startAnimating();
        return;
    }
    if (searchTermsShown() && !(searchBar_ && searchBar_->showsCancelButton())) {
        const auto& right = item.rightBarButtonItem();
        if (right && !right->customView()) return;
        item.setRightBarButtonItem(ui::BarButtonItem::withTitle(core::L("Clear"), ui::BarButtonItemStyle::Done,
                                                                [this] { clearSearch(); }));
        return;
    }
    item.setRightBarButtonItem(nullptr);
}

void FVBookSearchController::collapseWhiteSpace(std::string& text, core::Range& range) {
    // The book's source text keeps its line breaks and indentation, which the page never shows:
    // each run of white space reads as one space, and the match moves with the text.
    const std::u16string in = core::toUtf16(text);
    std::u16string out;
    out.reserve(in.size());
    // Maps each input index to its place in the output, with one extra entry for the end. For
    // "ab", space, newline, space, "cd" the map is 0 1 2 3 3 3 4 5 and the output "ab cd", so a
    // match {5, 2} becomes {3, 2}.
    std::vector<std::size_t> at(in.size() + 1, 0);
    bool space = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        at[i] = out.size();
        const char16_t c = in[i];
        const bool white = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == 0x2028 ||
                           c == 0x2029;
        if (white) {
            // Only the first white character of a run is written. Runs at either end shrink to one
            // space too; they are not trimmed away.
            if (!space) out += u' ';
            space = true;
        } else {
            out += c;
            space = false;
        }
    }
    at[in.size()] = out.size();
    // Testing the location first keeps the subtraction from wrapping below zero, and comparing
    // against the remainder avoids an overflowing sum. A range that is empty or reaches past the
    // text is left as it came.
    if (range.length > 0 && range.location < in.size() && range.length <= in.size() - range.location) {
        const std::size_t start = at[range.location];
        range = {start, at[range.location + range.length] - start};
    }
    text = core::fromUtf16(out);
}

std::shared_ptr<FVBookNavigationPoint> FVBookSearchController::navigationPointForResult(
    const std::shared_ptr<FVBookSearchResult>& result) {
    if (!result) return nullptr;
    // Three states are told apart: never asked, asked and found, asked and found nothing. The last
    // is a stored null, which also results when there is no page view. After this block the value
    // is always set, so it can be dereferenced.
    if (!result->navigationPoint()) {
        std::shared_ptr<FVBookNavigationPoint> point;
        if (bookView_) point = bookView_->navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSearchResult(result));
        // Stored also when there is none, so the page view is asked once per result.
        result->setNavigationPoint(point);
    }
    return *result->navigationPoint();
}

// Notes which match is at the top before the list is replaced, then picks the lightest update that
// fits: none, added rows, or a reload. After a reload it either holds the old top row in place or,
// when there were no rows before, scrolls to the place being read.
void FVBookSearchController::updateSearchResults() {
    ui::TableView* table = tableView().get();
    std::size_t firstRow = 0;
    std::shared_ptr<FVBookSearchResult> first;
    double offset = 0.0;
    if (table) {
        // The rows are of one height: the first visible row follows from the offset, also
        // while GTK has not yet drawn the rows of the last update.
        offset = table->contentOffsetY();
        const double height = table->rowHeight();
        // The half point absorbs an offset that falls just short of a row's edge. With rows of 44
        // and an offset of 87.6, 88.1 / 44 gives row 2, where 87.6 / 44 would give row 1.
        const auto row = height > 0 ? static_cast<std::size_t>(std::floor((offset + 0.5) / height)) : 0;
        if (!searchResults_.empty() && row < searchResults_.size()) {
            firstRow = row;
            first = searchResults_[firstRow];
        }
    }
    auto previous = std::move(searchResults_);
    searchResults_ = searcher_ ? searcher_->searchResults() : FVBookSearcher::Results{};
    hasNavPointResults_ = false;
    if (navPoint_) {
        for (const auto& result : searchResults_) {
            if (result->section() < section_) continue;
            if (result->section() > section_) break;
            auto point = navigationPointForResult(result);
            // The first match at or after the current entry settles the question, since matches
            // come in book order. If the current order is 5, matches at 3 and 5 give true; matches
            // at 3 and 7 stop at 7 and give false, and the gap is banded instead.
            if (point && point->order() >= navPoint_->order()) {
                hasNavPointResults_ = point->order() == navPoint_->order();
                break;
            }
        }
    }
    if (!table) return;
    // The same matches (a status report, a reappearance): the rows stand as they are.
    if (!previous.empty() && previous == searchResults_) return;
    // An empty previous list must go to the reload: the table may then be showing the placeholder
    // row, which has to be replaced rather than joined by new rows.
    if (!previous.empty() && searchResults_.size() > previous.size() &&
        std::equal(previous.begin(), previous.end(), searchResults_.begin())) {
        // Matches appended after the rows shown: only the new rows are added, so the list
        // stays exactly where it stands.
        std::vector<ui::IndexPath> added;
        for (std::size_t i = previous.size(); i < searchResults_.size(); ++i) added.push_back({0, i});
        table->insertRowsAtIndexPaths(added, ui::TableViewRowAnimation::None);
        return;
    }
    table->reloadData();
    if (first) {
        auto at = std::find(searchResults_.begin(), searchResults_.end(), first);
        const std::size_t index = static_cast<std::size_t>(at - searchResults_.begin());
        if (at != searchResults_.end() && index > firstRow) {
            // The row read first stays where it stands while matches appear above it.
            const double height = table->visibleRect().height();
            // Aims at the last point of the wanted view, so that scrolling just far enough puts
            // the row at the top. With rows of 44, offset 88, a view 400 high and the row moved
            // from 2 to 5, the target is 132 + 88 + 399 = 619, and the new offset is 220, or 5 *
            // 44.
            table->scrollRectToVisible({0, (index - firstRow) * table->rowHeight() + offset + height - 1, 1, 1},
                                       false);
        }
        // A list that already had rows does not jump to the place being read, even if its top
        // match is gone.
        return;
    }
    if (!navPoint_ || searchResults_.empty()) return;
    for (std::size_t i = 0; i < searchResults_.size(); ++i) {
        const auto& result = searchResults_[i];
        if (result->section() < section_) continue;
        // The contents entry is looked up only within the current section. A match in a later
        // section lies past the place anyway, which spares the page view a question.
        auto point = result->section() == section_ ? navigationPointForResult(result) : nullptr;
        if (result->section() > section_ || (point && point->order() >= navPoint_->order())) {
            table->scrollToRowAtIndexPath({0, i}, ui::TableViewScrollPosition::Top, false);
            return;
        }
    }
    // Every match lies before the place being read, so the end of the list is the nearest to it.
    table->scrollToRowAtIndexPath({0, searchResults_.size() - 1}, ui::TableViewScrollPosition::Bottom, false);
}

std::size_t FVBookSearchController::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) {
    if (!searchResults_.empty()) return searchResults_.size();
    // With terms but no matches, one placeholder row stands in. The cell and selection methods
    // rely on this when they find the list empty.
    return searchTermsShown() ? 1 : 0;
}

std::shared_ptr<ui::TableViewCell> FVBookSearchController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                          const ui::IndexPath& ip) {
    if (searchResults_.empty()) {
        auto cell = std::dynamic_pointer_cast<FVActivityIndicatorTableViewCell>(
            table.dequeueReusableCellWithIdentifier(kPlaceholderCell));
        if (!cell)
            cell = std::make_shared<FVActivityIndicatorTableViewCell>(ui::TableViewCellStyle::Default, kPlaceholderCell);
        const bool searching = searcher_ && searcher_->searching();
        cell->stylePlaceholder(core::L(searching ? "Searching..." : "No Matches"), true);
        cell->setActivity(searching);
        return cell;
    }
    auto cell =
        std::dynamic_pointer_cast<FVBookSearchTableViewCell>(table.dequeueReusableCellWithIdentifier(kResultCell));
    if (!cell) {
        cell = std::make_shared<FVBookSearchTableViewCell>(kResultCell, false);
        cell->textLabel()->setLineBreakMode(ui::LineBreakMode::TailTruncation);
        cell->detailTextLabel()->setLineBreakMode(ui::LineBreakMode::HeadTruncation);
    }
    // The list is not empty here, so size() - 1 cannot wrap; the clamp covers a row asked for
    // beyond the present count.
    const auto& result = searchResults_[std::min(ip.row, searchResults_.size() - 1)];
    auto point = navigationPointForResult(result);
    const std::string label = point ? FVStringAdditions::stringOnOneLine(point->labelIncludingAncestors(true)) : "";
    if (bookView_ && (bookView_->capabilities() & FVBookViewCapabilitySearchResultContext)) {
        std::string text;
        core::Range range;
        result->getText(text, range, kContextLength);
        collapseWhiteSpace(text, range);
        if (range.length > 0) {
            text = "..." + text;
            // The three leading dots shift the match: {10, 4} becomes {13, 4}. The closing dots
            // are left out after a full stop, which would otherwise make four.
            range.location += 3;
            if (text.empty() || text.back() != '.') text += "...";
        } else {
            range = {static_cast<std::size_t>(FVBookNotFound), 0};
        }
        // Set again for each use, because a recycled cell may still carry the other truncation
        // from the branch below.
        cell->textLabel()->setLineBreakMode(ui::LineBreakMode::TailTruncation);
        cell->textLabel()->setText(FVStringAdditions::stringOnOneLine(text));
        cell->detailTextLabel()->setText(label);
        cell->setHighlightRange(range);
    } else {
        if (point) {
            cell->textLabel()->setLineBreakMode(ui::LineBreakMode::HeadTruncation);
            cell->textLabel()->setText(label);
        } else {
            cell->textLabel()->setLineBreakMode(ui::LineBreakMode::TailTruncation);
            cell->textLabel()->setText(filled(core::L("Unknown match #%d"), "%d", std::to_string(ip.row)));
        }
        cell->detailTextLabel()->setText("");
        // The range is set even with nothing to mark, or a recycled cell could keep the mark of
        // its former row.
        cell->setHighlightRange({static_cast<std::size_t>(FVBookNotFound), 0});
    }
    return cell;
}

void FVBookSearchController::tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell& tableCell,
                                                      const ui::IndexPath& ip) {
    auto* cell = dynamic_cast<FVBookSearchTableViewCell*>(&tableCell);
    if (!cell || ip.row >= searchResults_.size()) return;
    const auto point = navigationPointForResult(searchResults_[ip.row]);
    // Both borders are cleared first because cells are reused and the code below only ever
    // switches them on.
    cell->setHighlightTopBorder(false);
    cell->setHighlightBottomBorder(false);
    if (!point || !navPoint_) {
        cell->setBackgroundColor(gfx::Color::white());
        return;
    }
    const int here = navPoint_->order();
    const int order = point->order();
    cell->setBackgroundColor(order == here ? FVBookSearchTableViewCell::kBandColor : gfx::Color::white());
    if (hasNavPointResults_) return;
    // The place being read lies between two rows: the band marks the gap. A neighbour without a
    // point counts as order 0.
    const bool last = ip.row + 1 == searchResults_.size();
    const bool first = ip.row == 0;
    // With the current order at 5 and neighbouring rows at 3 and 7, the upper row gets a bottom
    // border and the lower one a top border, which together form the band. If all matches lie
    // before the place, the last row alone is marked; if all lie after it, the first.
    if (order < here && (last || orderOf(navigationPointForResult(searchResults_[ip.row + 1])) > here))
        cell->setHighlightBottomBorder(true);
    if (order > here && (first || orderOf(navigationPointForResult(searchResults_[ip.row - 1])) < here))
        cell->setHighlightTopBorder(true);
}

void FVBookSearchController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (searchResults_.empty()) {
        table.deselectRowAtIndexPath(ip, true);
        if (searcher_ && searcher_->searching()) confirmCancelSearch();
        return;
    }
    if (ip.row >= searchResults_.size()) return;
    // The choice is stored before the dismiss action runs, since that is where the opener reads
    // it.
    selectedResult_ = searchResults_[ip.row];
    dismissAction();
}

void FVBookSearchController::confirmCancelSearch() {
    // An earlier sheet loses its delegate, so a late click on it can no longer stop the search.
    if (stopSheet_) stopSheet_->setDelegate(nullptr);
    const std::string terms = searcher_ ? searcher_->searchTerms().value_or("") : std::string();
    stopSheet_ = ui::ActionSheet::make(filled(core::L("Stop search for '%@' in book?"), "%@", terms), this,
                                       core::L("Continue Search"), core::L("Stop Search"));
    FVActionSheetAdditions::showInViewController(*stopSheet_, this);
}

void FVBookSearchController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Only the current sheet is let go; an answer from another one leaves the newer sheet in
    // place.
    if (&sheet == stopSheet_.get()) stopSheet_.reset();
    // Index 0 stops the search; any other answer lets it run on.
    if (index == 0 && searcher_) searcher_->cancelSearch();
}

void FVBookSearchController::gestureViewDidTapAndHold(FVGestureView&, bool, ui::Point) { confirmCancelSearch(); }
