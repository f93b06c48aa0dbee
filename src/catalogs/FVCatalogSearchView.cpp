/*
 * Slides a search bar in over a catalog's list and offers completions for what the user types. An
 * edit cancels the request underway and asks the delegate's feed for a suggestion address. The
 * reply collects in suggestionData_, is matched against searchText_ once complete, and becomes the
 * rows of the table. Whether the panel is open is read from the bar's vertical position, so code
 * that moves the bar also changes that answer. The search button and a chosen row both end in
 * submitSearch, which hands the terms to the delegate.
 */
#include "FVCatalogSearchView.h"

#include <glib.h>

#include <mutex>

#include "FVBaseTableViewCell.h"
#include "FVCatalog.h"
#include "FVDeviceAdditions.h"
#include "FVNetwork.h"
#include "FVScreenAdditions.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/ui/Device.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"

namespace {

// Both the reply and the prefix go through this one function, so they compare alike.
std::string lowered(std::string_view text) {
    gchar* down = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string out = down ? down : "";
    g_free(down);
    return out;
}

constexpr std::string_view kTrimmed = "\\ \n\t.-_[],";

// Cuts kTrimmed characters from both ends and leaves those in the middle: "[Moby-Dick," gives
// "Moby-Dick". The result is a view into piece's text and lasts no longer than that text.
std::string_view trimmedPiece(std::string_view piece) {
    const auto first = piece.find_first_not_of(kTrimmed);
    if (first == std::string_view::npos) return {};
    const auto last = piece.find_last_not_of(kTrimmed);
    return piece.substr(first, last - first + 1);
}

}  // namespace

// Puts the search view in objects, where loadFromInterface takes the first one; the other three
// views travel as its subviews. The 320 by 480 frames are starting sizes that the resizing masks
// and layoutSubviews adapt.
void buildSearchInterface(std::vector<std::shared_ptr<ui::View>>& objects) {
    auto view = std::make_shared<FVCatalogSearchView>(ui::Rect{0, 0, 320, 480});
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    auto dim = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    dim->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0.5));
    dim->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    auto table =
        std::make_shared<ui::TableView>(ui::Rect{0, ui::SearchBar::kHeight, 320, 480 - ui::SearchBar::kHeight});
    auto bar = std::make_shared<ui::SearchBar>(ui::Rect{0, 0, 320, ui::SearchBar::kHeight});
    bar->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    view->addSubview(dim);
    view->addSubview(table);
    view->addSubview(bar);
    view->dimView_ = dim;
    view->suggestionTable_ = table;
    view->searchBar_ = bar;
    bar->setDelegate(view.get());
    table->setDataSource(view.get());
    table->setDelegate(view.get());
    objects.push_back(view);
}

FVCatalogSearchView::FVCatalogSearchView(const ui::Rect& frame) : ui::View(frame) {}

// The bar and the table are shared objects that may outlive the view, so they must not keep their
// pointers to it. The connection is given up for the same reason.
FVCatalogSearchView::~FVCatalogSearchView() {
    cancelConnection();
    if (searchBar_) searchBar_->setDelegate(nullptr);
    if (suggestionTable_) {
        suggestionTable_->setDataSource(nullptr);
        suggestionTable_->setDelegate(nullptr);
    }
}

void FVCatalogSearchView::registerInterface() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::registerInterface<std::vector<std::shared_ptr<ui::View>>>(InterfaceName, &buildSearchInterface);
    });
}

// Returns null when the interface cannot be loaded or its first object is of another type. The
// builder leaves awakeFromNib to this method; until that has run, the bar stands at 0 and the
// panel counts as open.
std::shared_ptr<FVCatalogSearchView> FVCatalogSearchView::loadFromInterface() {
    registerInterface();
    std::vector<std::shared_ptr<ui::View>> objects;
    if (!ui::loadInterface(InterfaceName, objects) || objects.empty()) return nullptr;
    auto view = std::dynamic_pointer_cast<FVCatalogSearchView>(objects.front());
    if (view) view->awakeFromNib();
    return view;
}

void FVCatalogSearchView::awakeFromNib() {
    searchBar_->setPlaceholder(core::L("Search catalog"));
    // Starts hidden: the bar above the top edge, nothing dimmed.
    searchBar_->setFrame({0, -searchBar_->frame().height(), bounds().width(), searchBar_->frame().height()});
    dimView_->setAlpha(0);
    suggestionTable_->setHidden(true);
    setHidden(true);
}

// A hidden bar stands at minus its own height and a shown one at 0, so the sign of y is the whole
// state.
bool FVCatalogSearchView::searchControlsVisible() const { return searchBar_ && searchBar_->frame().origin.y >= 0; }

// Toggles, so a second press closes the panel. On a phone the slide is all that happens; on a
// tablet the view is also put in a popover opened from the button.
void FVCatalogSearchView::showSearchView(ui::ViewController& controller, const ui::BarButtonItem& button) {
    setSearchControlsVisible(!searchControlsVisible(), true);
    if (!FVDeviceAdditions::isiPad()) return;
    FVViewControllerAdditions::dismissAllPopovers();
    if (!searchControlsVisible()) return;
    auto content = std::make_shared<ui::ViewController>();
    content->setView(std::static_pointer_cast<ui::View>(shared_from_this()));
    std::weak_ptr<ui::View> weak = weak_from_this();
    auto container = FVViewControllerAdditions::presentViewController(content, controller, button, false, [weak] {
        // Closed by a click outside: the next click on the item opens it again.
        if (auto self = std::static_pointer_cast<FVCatalogSearchView>(weak.lock())) self->hideSearchView();
    });
    if (auto* nav = dynamic_cast<ui::NavigationController*>(container.get())) nav->setNavigationBarHidden(true);
    setBackgroundColor(gfx::Color::white());
    searchBar_->becomeFirstResponder();
}

// Leaves the text and suggestions in place for the next opening; cancelSearch is the call that
// clears them.
void FVCatalogSearchView::hideSearchView() { setSearchControlsVisible(false, true); }

// Slides the bar and fades the dimming view together. Asking for the state already in force
// returns at once, so the keyboard focus is not disturbed.
void FVCatalogSearchView::setSearchControlsVisible(bool visible, bool animated) {
    if (!searchBar_ || visible == searchControlsVisible()) return;
    if (visible) {
        setHidden(false);
        searchBar_->becomeFirstResponder();
    } else {
        searchBar_->resignFirstResponder();
    }
    const double barHeight = searchBar_->frame().height();
    auto changes = [this, visible, barHeight] {
        searchBar_->setFrame({0, visible ? 0.0 : -barHeight, bounds().width(), barHeight});
        dimView_->setAlpha(visible ? 1 : 0);
        // animated is false here, so the table is switched at once and has no fade of its own.
        setSuggestionsTableVisible(visible && !suggestions_.empty(), true, false);
    };
    if (animated) {
        std::weak_ptr<ui::View> weak = weak_from_this();
        ui::View::animate(kAnimationDuration, changes, [weak](bool) {
            auto self = std::static_pointer_cast<FVCatalogSearchView>(weak.lock());
            // Shown again meanwhile: stays.
            if (!self || self->searchControlsVisible()) return;
            // On a tablet setSuggestionsTableVisible does not hide the table, so it is hidden
            // here, after the slide.
            self->suggestionTable_->setHidden(true);
            self->setHidden(true);
        });
    } else {
        changes();
        if (!visible) setHidden(true);
    }
}

// Shows or hides the table, with a fade when animated is true; controlChange says that an
// animation is already running and the alpha should join it. A tablet overrides visible: the table
// there stays on show even without suggestions, and there is no cancel button.
void FVCatalogSearchView::setSuggestionsTableVisible(bool visible, bool controlChange, bool animated) {
    if (FVDeviceAdditions::isiPad()) {
        searchBar_->setShowsCancelButton(false);
        visible = true;
    } else {
        searchBar_->setShowsCancelButton(true);
    }
    if (suggestionTable_->isHidden() == !visible) return;
    const bool wasHidden = suggestionTable_->isHidden();
    // A fade in needs the table unhidden first, while a fade out may hide it only after the alpha
    // has reached 0.
    if (visible) suggestionTable_->setHidden(false);
    if (!animated) {
        suggestionTable_->setAlpha(1);
        if (!visible) suggestionTable_->setHidden(true);
        return;
    }
    suggestionTable_->setAlpha(wasHidden ? 0 : 1);
    auto change = [this, visible] { suggestionTable_->setAlpha(visible ? 1 : 0); };
    if (controlChange) {
        // Inside the running control animation.
        change();
        return;
    }
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::View::animate(kAnimationDuration, change, [weak, visible](bool) {
        auto self = std::static_pointer_cast<FVCatalogSearchView>(weak.lock());
        if (self && !visible && self->suggestionTable_->alpha() == 0) self->suggestionTable_->setHidden(true);
    });
}

// The connection goes first so that no late reply can refill the list, and suggestions_ is emptied
// before reloadData because the table counts its rows from it.
void FVCatalogSearchView::cancelSearch() {
    cancelConnection();
    searchText_.clear();
    suggestions_.clear();
    searchBar_->setText("");
    suggestionTable_->reloadData();
    setSuggestionsTableVisible(false, false, false);
    setSearchControlsVisible(false, true);
}

void FVCatalogSearchView::submitSearch(const std::string& terms) {
    if (delegate_) delegate_->catalogSearchViewSearchForTerms(*this, terms);
}

// Gives the table the space between the bar and the keyboard, never less than 0 high. If the bar
// were 44 and the keyboard 216, a view 480 high would leave it 220.
void FVCatalogSearchView::layoutSubviews() {
    if (!suggestionTable_) return;
    const ui::Rect b = bounds();
    const double keyboard = FVDeviceAdditions::isiPad()
                                ? 0
                                : FVScreenAdditions::keyboardHeightForOrientation(ui::DeviceOrientationPortrait);
    const double top = ui::SearchBar::kHeight;
    suggestionTable_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top - keyboard)});
    dimView_->setFrame(b);
    const ui::Rect bar = searchBar_->frame();
    // Keeps y because searchControlsVisible reads it: resetting it here would open or close the
    // panel on a mere resize.
    searchBar_->setFrame({0, bar.origin.y, b.width(), bar.height()});
}

// --- suggestions -----------------------------------------------------------------------------

void FVCatalogSearchView::cancelConnection() {
    // The delegate is cleared before the cancel so that the dropped connection cannot call back.
    if (connection_) {
        connection_->setDelegate(nullptr);
        connection_->cancel();
    }
    connection_.reset();
    suggestionData_.reset();
}

// An edit drops the request in flight, so a reply that gets through belongs to the latest text. A
// feed without suggestions, or text that is empty after trimming, clears the list.
void FVCatalogSearchView::searchBarTextDidChange(ui::SearchBar&, const std::string& text) {
    cancelConnection();
    auto catalog = delegate_ ? delegate_->catalog() : nullptr;
    if (!catalog || !catalog->suggestable()) {
        setSuggestions({});
        return;
    }
    // " Moby" is asked for as "moby". It is kept in searchText_ because the reply has to echo it.
    const std::string prefix = FVStringAdditions::stringByTrimmingWhitespace(lowered(text));
    if (prefix != searchText_) searchText_ = prefix;
    if (prefix.empty()) {
        setSuggestions({});
        return;
    }
    auto url = catalog->searchCatalogSuggestionsWithPrefix(prefix);
    // A request that cannot be made leaves the earlier suggestions on show.
    if (!url) return;
    auto request =
        FVNetwork::defaultNetwork().requestWithURL(url, net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    if (!request || !url->isHTTP()) return;
    connection_ = net::URLConnection::connectionWithRequest(*request, this);
}

void FVCatalogSearchView::searchBarSearchButtonClicked(ui::SearchBar& bar) { submitSearch(bar.text()); }

void FVCatalogSearchView::searchBarCancelButtonClicked(ui::SearchBar&) { hideSearchView(); }

void FVCatalogSearchView::connectionDidReceiveResponse(net::URLConnection& connection,
                                                       const net::URLResponse& response) {
    // A server's error page is no suggestion list: dropped like a failed request.
    if (&connection == connection_.get() && response.statusCode() >= 400) cancelConnection();
}

// Ignores a connection that has been replaced. The size is checked before appending: a total of
// exactly 4194304 bytes is kept, and one byte more drops the reply.
void FVCatalogSearchView::connectionDidReceiveData(net::URLConnection& connection, const core::Data& data) {
    if (&connection != connection_.get()) return;
    const std::size_t held = suggestionData_ ? suggestionData_->size() : 0;
    if (held + data.size() > MaximumReplySize) {
        // Dropped like a failed request: what is shown stays.
        cancelConnection();
        return;
    }
    if (!suggestionData_) suggestionData_.emplace();
    suggestionData_->insert(suggestionData_->end(), data.begin(), data.end());
}

void FVCatalogSearchView::connectionDidFinishLoading(net::URLConnection& connection) {
    if (&connection != connection_.get()) return;
    connection_.reset();
    auto data = std::move(suggestionData_);
    // Moving from an optional leaves it holding a value, so it is emptied explicitly.
    suggestionData_.reset();
    if (!data || data->empty()) return;
    setSuggestions(
        suggestionsFromReply(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), searchText_));
}

void FVCatalogSearchView::connectionDidFailWithError(net::URLConnection& connection, const core::Error&) {
    if (&connection != connection_.get()) return;
    connection_.reset();
    suggestionData_.reset();
}

// A reply that arrives after the panel has closed is stored, but a phone's table stays hidden.
void FVCatalogSearchView::setSuggestions(std::vector<std::string> suggestions) {
    suggestions_ = std::move(suggestions);
    if (!suggestionTable_) return;
    suggestionTable_->reloadData();
    setSuggestionsTableVisible(searchControlsVisible() && !suggestions_.empty(), false, true);
}

// Reads the reply as text rather than parsing JSON. For the prefix dic, the reply
// ["dic",["dice","dictum"]] must begin with ["dic" in any letter case and without added spaces.
// The next opening bracket starts the list, which is cut at its quotes into dice and dictum.
std::vector<std::string> FVCatalogSearchView::suggestionsFromReply(std::string_view reply,
                                                                   std::string_view searchText) {
    // Text that is not UTF-8 reads as no text.
    if (!g_utf8_validate(reply.data(), static_cast<gssize>(reply.size()), nullptr)) return {};
    const std::string expected = lowered("[\"" + std::string(searchText) + "\"");
    // Compared a character at a time: lower-casing may lengthen a character, so the rest
    // starts after the reply's own characters that matched.
    std::size_t matched = 0;
    // Counts bytes of the reply, while matched counts bytes of the lowered text; the two may drift
    // apart.
    std::size_t at = 0;
    while (matched < expected.size()) {
        if (at >= reply.size()) return {};
        const char* next = g_utf8_next_char(reply.data() + at);
        const std::size_t length = static_cast<std::size_t>(next - (reply.data() + at));
        const std::string piece = lowered(reply.substr(at, length));
        // compare stops at the end of expected, so a piece that is too long counts as different
        // and matched never passes expected.size().
        if (expected.compare(matched, piece.size(), piece) != 0) return {};
        matched += piece.size();
        at += length;
    }
    const std::string_view rest = reply.substr(at);
    const auto open = rest.find('[');
    if (open == std::string_view::npos) return {};
    const auto close = rest.find(']', open);
    if (close == std::string_view::npos) return {};
    const std::string_view list = rest.substr(open, close - open);
    std::vector<std::string> out;
    std::size_t from = 0;
    // Still runs when from equals the size, as after a quote in last place: substr is valid and
    // empty there, and the missing next quote ends the loop.
    while (from <= list.size()) {
        const auto quote = list.find('"', from);
        const std::string_view piece =
            trimmedPiece(list.substr(from, quote == std::string_view::npos ? std::string_view::npos : quote - from));
        // Drops the separators between quotes, which trim to nothing, and suggestions of a single
        // UTF-16 unit.
        if (core::utf16Length(piece) >= 2) out.emplace_back(piece);
        if (quote == std::string_view::npos) break;
        from = quote + 1;
    }
    return out;
}

// --- the suggestions table ------------------------------------------------------------------

std::size_t FVCatalogSearchView::tableViewNumberOfRowsInSection(ui::TableView&, std::size_t) {
    return suggestions_.size();
}

std::shared_ptr<ui::TableViewCell> FVCatalogSearchView::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                       const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(SuggestionCellIdentifier);
    if (!cell) cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, SuggestionCellIdentifier);
    if (ip.row < suggestions_.size()) cell->textLabel()->setText(suggestions_[ip.row]);
    return cell;
}

void FVCatalogSearchView::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.row >= suggestions_.size() || suggestions_[ip.row].empty()) return;
    // A copy, because the delegate may change suggestions_ while it still uses the terms.
    const std::string terms = suggestions_[ip.row];
    submitSearch(terms);
}
