// The catalog search panel: reading suggestion replies, asking the feed's suggestion service
// while the user types (against a loopback server), and showing the panel in a popover on a
// tablet and over the list on a phone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "CatalogTestSupport.h"
#include "RestAndAnswers.h"
#include "FVCatalog.h"
#include "FVCatalogSearchView.h"
#include "FVViewControllerAdditions.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Window.h"

namespace {

using catalogtest::Reply;
using Rows = std::vector<std::string>;

// Checks a search panel in two ways: a table of raw replies goes straight through the static
// parser, and a fixture drives a real view against a loopback server. In the fixture the view
// reads its feed from Host through the delegate, takes the suggestion address from that feed, and
// hands chosen terms back to Host, which records them and closes the popovers. Requests run beside
// the test, so a test sets the server's reply first, then changes the text, then runs the main
// loop until a condition holds or a timeout passes.
TEST(CatalogSuggestionReplies, AreReadAsTheServiceWritesThem) {
    struct Case {
        const char* what;
        // Raw bytes as they would come off the wire, so a case can hold text that is not valid
        // UTF-8 or stops halfway.
        std::string reply;
        // Already lower-cased in these cases, as the view makes it before asking; only the reply
        // may differ in case.
        std::string prefix;
        // The expected rows in order. An empty list stands both for a reply that is refused and
        // for one with nothing usable in it.
        Rows rows;
    } cases[] = {
        {"plain", R"(["ab",["abc","abd"]])", "ab", {"abc", "abd"}},
        {"letter case does not count", R"(["AB",["abc"]])", "ab", {"abc"}},
        {"an element that only begins with the prefix", R"(["abx",["abc"]])", "ab", {}},
        {"a blank before the first quote", R"( ["ab",["abc"]])", "ab", {}},
        {"one-letter pieces are dropped", R"(["ab",["a","abc"]])", "ab", {"abc"}},
        {"escaped quotes split", R"(["ab",["say \"hi\" now"]])", "ab", {"say", "hi", "now"}},
        {"empty list", R"(["ab",[]])", "ab", {}},
        {"no list", R"(["ab"])", "ab", {}},
        {"only trimmed characters", R"(["ab",["..","--"]])", "ab", {}},
        {"no closing bracket", R"(["ab",["abc")", "ab", {}},
        {"bytes that are not UTF-8", "[\"ab\",[\"ab\xff\xfe\"]]", "ab", {}},
        {"the prefix lengthens when lower-cased", "[\"\xC4\xB0\"", "i\xCC\x87", {}},
        {"a reply shorter than the start", "[\"", "ab", {}},
        {"non-ASCII suggestions", "[\"\xC3\xA9t\",[\"\xC3\xA9t\xC3\xA9\"]]", "\xC3\xA9t", {"\xC3\xA9t\xC3\xA9"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FVCatalogSearchView::suggestionsFromReply(c.reply, c.prefix), c.rows) << c.what;
    // A large reply with unbalanced brackets.
    std::string big = R"(["ab",)" + std::string(1 << 20, '[');
    // The start matches the prefix, as in the plain case, and then come 1 << 20 = 1,048,576
    // opening brackets with none closed. The parser must still come back, and with no rows.
    EXPECT_TRUE(FVCatalogSearchView::suggestionsFromReply(big, "ab").empty());
}

std::string feed(const std::string& suggestions) {
    std::string links;
    // An empty argument leaves the suggestion link out, which gives a feed that can be searched
    // but has no service to ask while typing.
    if (!suggestions.empty())
        links = "<link rel=\"x-books-search-suggestions\" type=\"application/x-suggestions+json\" href=\"" +
                suggestions + "\"/>";
    return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Shelf</title>"
           "<link rel=\"search\" type=\"application/atom+xml\" href=\"/search?q={searchTerms}\"/>" +
           links + "<entry><title>Nested</title><link type=\"application/atom+xml\" href=\"/nested\"/></entry></feed>";
}

// What the catalog screen does with the panel: keeps the feed and takes the terms.
struct Host : FVCatalogSearchViewDelegate {
    // Shared and replaceable: a test swaps it between two keystrokes, and the view gets the new
    // feed the next time it asks through catalog().
    std::shared_ptr<FVCatalog> feed;
    Rows terms;
    void catalogSearchViewSearchForTerms(FVCatalogSearchView&, const std::string& t) override {
        terms.push_back(t);
        FVViewControllerAdditions::dismissAllPopovers();
    }
    std::shared_ptr<FVCatalog> catalog() override { return feed; }
};

class CatalogSearch : public ::testing::Test {
protected:
    // The idiom is set before the screen and the view are made, so both start out as on a tablet.
    // The phone test switches it afterwards.
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        // The {searchTerms} part stays in the address as it is; the view puts the typed prefix in
        // its place, which gives paths such as /suggest/ab.
        host_.feed = FVCatalog::catalogWithData(feed(server_.base() + "/suggest/{searchTerms}"), server_.url("/feed"));
        screen_ = std::make_unique<catalogtest::ScreenWindow>();
        window_ = screen_->window;
        root_ = screen_->root;
        nav_ = screen_->nav;
        item_ = ui::BarButtonItem::withTitle("Search", ui::BarButtonItemStyle::Bordered);
        root_->navigationItem().setRightBarButtonItem(item_);
        // The popover is anchored to the item's widget, so the item has to be on screen before a
        // test opens the panel.
        core::runMainLoopUntil([&] { return item_->widget() && gtk_widget_get_mapped(item_->widget()); }, 10.0);
        view_ = FVCatalogSearchView::loadFromInterface();
        ASSERT_TRUE(view_);
        view_->setDelegate(&host_);
    }
    // Runs even when SetUp stopped early, and then view_ is still null. The idiom is one setting
    // for the whole process, so it is put back for the tests that follow. The delegate points into
    // this fixture and is cleared while host_ still exists.
    void TearDown() override {
        FVViewControllerAdditions::dismissAllPopovers();
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        if (view_) view_->setDelegate(nullptr);
    }
    // Typing adds to the end; anything else replaces the whole text.
    void type(const std::string& text) {
        GtkWidget* entry = view_->searchBar()->textField().entryWidget();
        const std::string now = view_->searchBar()->text();
        // From "A" to "Ab" the new text begins with the old one, so only "b" is inserted, at
        // position 1. An empty field, a shorter text or a different beginning takes the other
        // branch.
        if (!now.empty() && text.size() > now.size() && text.compare(0, now.size(), now) == 0) {
            // GTK counts the insert position in characters, not bytes: after "é" it is 1, although
            // the string holds 2 bytes.
            int at = static_cast<int>(g_utf8_strlen(now.c_str(), -1));
            const std::string added = text.substr(now.size());
            gtk_editable_insert_text(GTK_EDITABLE(entry), added.c_str(), -1, &at);
        } else {
            view_->searchBar()->setText(text);
        }
    }
    // Compares the whole list, order included. It cannot tell new rows from equal old ones, so a
    // test that expects the same rows twice clears the text in between.
    bool waitRows(const Rows& rows) {
        return core::runMainLoopUntil([&] { return view_->suggestions() == rows; }, 30);
    }
    std::size_t suggestRequests() const {
        std::size_t n = 0;
        // rfind with position 0 matches only at the start of the path, and the comparison adds 0
        // or 1. Requests a test sends for its own checks have other paths and stay out of the
        // count.
        for (const auto& r : server_.requests()) n += r.path.rfind("/suggest/", 0) == 0;
        return n;
    }
    void savePicture(const std::string& name) { screen_->savePicture(name); }

    // Members are destroyed in reverse order, so the view and the screen go before the host and
    // the server they use.
    catalogtest::Server server_;
    Host host_;
    std::unique_ptr<catalogtest::ScreenWindow> screen_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<ui::BarButtonItem> item_;
    std::shared_ptr<FVCatalogSearchView> view_;
};

// Nothing has called showSearchView yet, so this is the state in which the view comes out of its
// interface file.
TEST_F(CatalogSearch, StartsHiddenWithItsPlaceholder) {
    EXPECT_EQ(view_->searchBar()->placeholder(), "Search catalog");
    EXPECT_FALSE(view_->searchControlsVisible());
    EXPECT_TRUE(view_->isHidden());
    EXPECT_EQ(view_->dimView()->alpha(), 0);
}

TEST_F(CatalogSearch, TypingAsksForTheTrimmedLowerCasePrefixAndShowsTheRows) {
    server_.set("/suggest/ab", Reply{200, "application/x-suggestions+json", R"(["ab",["abc","abd"]])"});
    view_->showSearchView(*root_, *item_);
    // The three texts give the prefixes "a", "ab" and "ab", so the one reply set above serves both
    // "Ab" and "Ab " with its blank.
    type("A");
    type("Ab");
    type("Ab ");
    ASSERT_TRUE(waitRows({"abc", "abd"}));
    EXPECT_EQ(view_->searchText(), "ab");
    ASSERT_FALSE(server_.requests().empty());
    EXPECT_EQ(server_.requests().back().path, "/suggest/ab") << "\"Ab \" asks for the prefix \"ab\"";
    EXPECT_EQ(view_->suggestionTable()->numberOfRowsInSection(0), 2u);
    EXPECT_FALSE(view_->suggestionTable()->isHidden());
    savePicture("catalog-search-suggestions.png");

    // An empty reply and a server's error page leave the rows as they were.
    type("");
    type("ab");
    ASSERT_TRUE(waitRows({"abc", "abd"}));
    server_.set("/suggest/abc", Reply{200, "application/x-suggestions+json", ""});
    server_.set("/suggest/abcd", Reply{500, "text/html", "<html>Internal error</html>"});
    for (const char* text : {"abc", "abcd"}) {
        type(text);
        // Both halves are needed: the hit shows that the request reached the server, and the
        // second part that the view is done with the reply. Either one alone could hold too early.
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return server_.hits(std::string("/suggest/") + text) == 1 && !view_->isRequestingSuggestions(); },
            30));
        EXPECT_EQ(view_->suggestions(), (Rows{"abc", "abd"})) << text;
    }

    // Clearing the text empties the rows with no request.
    const auto before = suggestRequests();
    type("");
    EXPECT_TRUE(view_->suggestions().empty());
    EXPECT_EQ(view_->suggestionTable()->numberOfRowsInSection(0), 0u);
    // A request that must not happen cannot be waited for. This one is sent after the clearing,
    // and its answer gives a stray suggestion request time to show up first.
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-clearing")));
    EXPECT_EQ(suggestRequests(), before);
}

TEST_F(CatalogSearch, EachKeystrokeCancelsTheRequestBefore) {
    Reply slow{200, "application/x-suggestions+json", R"(["a",["apple","avocado"]])"};
    // The server keeps this reply back until release(), so the request is still open when the next
    // key comes.
    slow.hold = true;
    server_.set("/suggest/a", slow);
    server_.set("/suggest/ab", Reply{200, "application/x-suggestions+json", R"(["ab",["abbey"]])"});
    type("a");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/suggest/a") == 1; }, 30));
    type("ab");
    ASSERT_TRUE(waitRows({"abbey"}));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.closedByClient("/suggest/a") == 1; }, 30))
        << "the server sees the first request closed";
    // The late reply is let go only after the cancel has been seen. If the view still took it,
    // "apple" and "avocado" would replace "abbey".
    server_.release("/suggest/a");
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-release")));
    EXPECT_EQ(view_->suggestions(), Rows{"abbey"});
}

TEST_F(CatalogSearch, AFailedRequestKeepsTheRowsAndAFeedWithoutServiceNeverAsks) {
    server_.set("/suggest/ab", Reply{200, "application/x-suggestions+json", R"(["ab",["abc"]])"});
    type("ab");
    ASSERT_TRUE(waitRows({"abc"}));
    catalogtest::TruncatingServer broken("", 5000);
    // Swapped while "abc" from the good server is still shown, so the next request goes to the
    // broken one and its failure has rows to spare.
    host_.feed =
        FVCatalog::catalogWithData(feed(broken.url("/s/").absoluteString() + "{searchTerms}"), server_.url("/feed"));
    type("abc");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !view_->isRequestingSuggestions(); }, 30));
    EXPECT_EQ(view_->suggestions(), Rows{"abc"});

    host_.feed = FVCatalog::catalogWithData(feed(""), server_.url("/feed"));
    const auto before = server_.requests().size();
    type("abcd");
    // Checked without running the main loop: with no service the rows are emptied at once, whereas
    // a failed request keeps them.
    EXPECT_FALSE(view_->isRequestingSuggestions());
    EXPECT_TRUE(view_->suggestions().empty());
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-typing")));
    EXPECT_EQ(server_.requests().size(), before + 1) << "only the check's own";
}

TEST_F(CatalogSearch, OnATabletThePanelOpensInAPopoverFromTheItem) {
    view_->showSearchView(*root_, *item_);
    ASSERT_EQ(FVViewControllerAdditions::allPopovers().size(), 1u);
    auto popover = FVViewControllerAdditions::allPopovers().front();
    EXPECT_TRUE(popover->isPopoverVisible());
    // From the item: the card stands below it.
    EXPECT_GT(popover->anchorRect().width(), 0);
    // The y axis points down, so the card's top edge must lie at or under the item's bottom edge.
    EXPECT_GE(popover->cardFrame().y(), popover->anchorRect().maxY());
    EXPECT_TRUE(view_->searchControlsVisible());
    EXPECT_FALSE(view_->suggestionTable()->isHidden()) << "a tablet always shows the table";
    EXPECT_FALSE(view_->searchBar()->showsCancelButton());
    auto* nav = dynamic_cast<ui::NavigationController*>(popover->contentViewController().get());
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return view_->searchBar()->isFirstResponder(); }, 10));
    savePicture("catalog-search-popover.png");

    // A second click closes it.
    view_->showSearchView(*root_, *item_);
    // showSearchView works as a switch: called while the controls are visible, it closes the panel
    // instead of opening a second popover.
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_FALSE(view_->searchControlsVisible());

    // A click outside closes it too, and the next click opens it again.
    view_->showSearchView(*root_, *item_);
    ASSERT_EQ(FVViewControllerAdditions::allPopovers().size(), 1u);
    FVViewControllerAdditions::allPopovers().front()->backdropClicked();
    EXPECT_FALSE(view_->searchControlsVisible());
    // This opens the panel only if the outside click also reset the view's own state. Had the view
    // still counted itself as open, the call would have closed it.
    view_->showSearchView(*root_, *item_);
    EXPECT_EQ(FVViewControllerAdditions::allPopovers().size(), 1u);
    EXPECT_TRUE(view_->searchControlsVisible());
}

TEST_F(CatalogSearch, ASuggestionOrTheSearchKeyHandsTheTermsOn) {
    server_.set("/suggest/ab", Reply{200, "application/x-suggestions+json", R"(["ab",["abc","abd"]])"});
    view_->showSearchView(*root_, *item_);
    type("ab");
    ASSERT_TRUE(waitRows({"abc", "abd"}));
    view_->suggestionTable()->userSelectRow(ui::IndexPath::forRow(0, 0));
    EXPECT_EQ(host_.terms, Rows{"abc"});
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());

    view_->searchBar()->setText("Tom & Jerry");
    // GtkEntry emits "activate" when Enter is pressed. The handlers run inside the call, so the
    // terms can be read right after it. Unlike a suggestion prefix, they keep their capitals.
    g_signal_emit_by_name(view_->searchBar()->textField().entryWidget(), "activate");
    ASSERT_EQ(host_.terms.size(), 2u);
    EXPECT_EQ(host_.terms.back(), "Tom & Jerry");
    // The results screen asks the feed for the search address, "&" escaped.
    const auto url = host_.feed->searchCatalogURLWithTerms(host_.terms.back());
    ASSERT_TRUE(url);
    // A bare "&" would end the q parameter and cut the search down to "Tom ".
    EXPECT_NE(url->absoluteString().find("q=Tom%20%26%20Jerry"), std::string::npos) << url->absoluteString();
}

TEST_F(CatalogSearch, OnAPhoneThePanelLiesOverTheListAndItsCancelHidesIt) {
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    // With no popover to hold it, the view has to be placed in the screen by its host, over the
    // same area as the list.
    view_->setFrame(root_->view()->bounds());
    root_->view()->addSubview(view_);
    view_->showSearchView(*root_, *item_);
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty());
    EXPECT_TRUE(view_->searchControlsVisible());
    EXPECT_FALSE(view_->isHidden());
    EXPECT_TRUE(view_->searchBar()->showsCancelButton());
    EXPECT_EQ(view_->searchBar()->frame().origin.y, 0);
    // frame() already gives the final place, while presentationFrame() follows the animation, so
    // at this moment the two differ.
    EXPECT_LT(view_->searchBar()->presentationFrame().origin.y, 0) << "slides in from above";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return view_->searchBar()->presentationFrame().origin.y == 0; }, 10));
    EXPECT_EQ(view_->dimView()->alpha(), 1);
    savePicture("catalog-search-phone.png");
    view_->searchBar()->cancelButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_FALSE(view_->searchControlsVisible());
    // The controls count as gone at once, but the view may stay until its animation has ended, so
    // hiding is waited for.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return view_->isHidden(); }, 10));
    EXPECT_EQ(view_->dimView()->alpha(), 0);
}

}  // namespace
