// The Get Books tab in the running shell: its three modes, the sub-tab it keeps, the toolbar's
// last item, the memory warning, and a computer on the local network (on the fake discovery
// backend) whose catalog asks for the login it publishes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "CatalogTestSupport.h"
#include "RestAndAnswers.h"
#include "FVAlbumTableManager.h"
#include "FVCatalog.h"
#include "FVCatalogController.h"
#include "FVCatalogSearchView.h"
#include "FVCatalogTableManager.h"
#include "FVDataAdditions.h"
#include "FVEditBookSourceController.h"
#include "FVGetBooksController.h"
#include "FVLibrary.h"
#include "FVSharedTableManager.h"
#include "FakeNetServices.h"
#include "FolivoAppDelegate.h"
#include "FolivoAppState.h"
#include "FolivoDefaults.h"
#include "MappingResolver.h"
#include "Settling.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/NetService.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace {

using testsupport::FakeNetServices;
using ui::IndexPath;

// Builds a small Atom catalog by joining strings. Titles go in unescaped, so they have to be plain
// text without markup characters. Both addresses it writes start with a slash, so they resolve
// against whichever server delivered the feed.
std::string feed(const std::string& title, const std::vector<std::string>& entries, bool searchable) {
    std::string xml = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>" + title + "</title>";
    if (searchable) xml += "<link rel=\"search\" type=\"application/atom+xml\" href=\"/search?q={searchTerms}\"/>";
    // The index makes the id and the address unique: for {"First Book", "Second Book"} the second
    // entry becomes urn:e1 with /b1.epub.
    for (std::size_t n = 0; n < entries.size(); ++n)
        xml += "<entry><title>" + entries[n] + "</title><id>urn:e" + std::to_string(n) +
               "</id><link rel=\"" + FVCatalog::OPDSNamespace + "acquisition\" type=\"application/epub+zip\" href=\"/b" +
               std::to_string(n) + ".epub\"/></entry>";
    // With no entries this is still a complete feed with a title, which the empty computer's
    // catalog relies on.
    return xml + "</feed>";
}

// Runs the whole app against a scripted web server and a scripted discovery backend. The helpers
// read run_ on every call, so they follow a restart; a reference kept from before one belongs to
// the earlier run.
class GetBooks : public testsupport::EmptyLibraryRunTest {
protected:
    // The base set-up comes last, so whatever it starts already finds the fake discovery backend
    // and both pages in place.
    void SetUp() override {
        fake_ = std::make_unique<FakeNetServices>();
        server_.set("/primary", {200, "application/atom+xml", feed("Primary", {"First Book", "Second Book"}, true)});
        server_.set("/search", {200, "application/atom+xml", feed("Found", {"Found Book"}, false)});
        EmptyLibraryRunTest::SetUp();
    }
    // The tab's screen is made at start: the primary catalog's address is there before.
    void beforeFirstRun() override {
        const std::string primary = server_.base() + "/primary";
        // The stored key and the setter get the same address, so neither is left pointing at
        // another catalog.
        FolivoDefaults::sharedDefaults().setObject(core::Value(primary), "primaryCatalogAddress");
        FolivoDefaults::sharedDefaults().setPrimaryCatalog(primary);
    }
    // Sheets and alerts go while the app is still there to take the dismissal. The discovery
    // backend goes last, so lists torn down by the base class can still stop their browses on it.
    void TearDown() override {
        catalogtest::dismissSheetsAndAlerts();
        EmptyLibraryRunTest::TearDown();
        fake_.reset();
    }
    void restart() { startRun(); }
    // The catalog the tab made at start is dropped (a memory warning while another tab is
    // shown); the next one reads this address.
    void freshCatalog(const std::string& path) {
        // The address has to change before the warning, because the warning is what makes the tab
        // build its next catalog. The Library tab is left selected, so callers follow with
        // showTab().
        FVLibrary::sharedLibrary()->setPrimarySourceLocation(server_.base() + path);
        tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
        core::NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    }

    ui::TabBarController& tabs() { return *run_->delegate->tabController(); }
    ui::NavigationController& nav() { return *run_->delegate->getBooksNavController(); }
    // Takes the bottom of the stack, so it finds the tab's own screen even with other screens
    // pushed over it. The cast gives null for another type, and callers use the result unchecked.
    std::shared_ptr<FVGetBooksController> root() {
        return std::dynamic_pointer_cast<FVGetBooksController>(nav().viewControllers().front());
    }
    ui::TableView& table() { return *root()->tableView(); }
    // The tab, shown as the user shows it, with its table filled.
    FVGetBooksController& showTab() {
        // The checks here are EXPECT because gtest's ASSERT returns without a value and so cannot
        // stand in a function that returns a reference.
        tabs().setSelectedIndex(FolivoAppDelegate::GetBooksTab);
        EXPECT_TRUE(core::runMainLoopUntil([&] { return root()->isViewLoaded() && root()->tableManager(); }, 10));
        EXPECT_TRUE(testsupport::waitUntilIdle());
        return *root();
    }
    // Read again after every action: the toolbar swaps its last item, and the tests compare the
    // pointer with the screen's own controls to see which one is there.
    std::shared_ptr<ui::BarButtonItem> lastItem() { return root()->toolbar()->items().back(); }
    // Asks the table manager for the cell instead of the table, so the answer does not depend on
    // what is laid out or scrolled into view. The row comes first: cellText(0, 1) is the first row
    // of the second section.
    std::string cellText(std::size_t row, std::size_t section = 0) {
        auto cell = root()->tableManager()->tableViewCellForRowAtIndexPath(table(), IndexPath::forRow(row, section));
        return cell ? cell->textLabel()->text() : "(none)";
    }
    // False as well while the screen has no catalog, so it can be polled from the moment the tab
    // appears.
    bool catalogLoaded() {
        auto c = root()->currentCatalog();
        return c && c->loaded();
    }
    void savePicture(const std::string& name) {
        // Past any push or pop.
        EXPECT_TRUE(testsupport::waitAtRest(*run_->delegate->window()));
        const std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/" + name;
        // A snapshot can fail while the window has nothing drawn yet, so it is tried again on each
        // turn of the loop until it succeeds or time runs out.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return run_->delegate->window()->snapshotPNG(path); }, 10)) << name;
    }

    // Held by pointer so that SetUp and TearDown decide its lifetime around that of the run, not
    // the order of the members.
    std::unique_ptr<FakeNetServices> fake_;
    // Made with the fixture, so its address is known by the time the defaults are written.
    catalogtest::Server server_;
};

TEST_F(GetBooks, TheCatalogModeShowsThePrimaryFeedAndSearchesIt) {
    auto& screen = showTab();
    ASSERT_TRUE(screen.modeControl());
    // The segments stand in the order of the modes, so a segment's index is also the number stored
    // as the sub-tab.
    EXPECT_EQ(screen.modeControl()->numberOfSegments(), 3u);
    EXPECT_EQ(screen.modeControl()->titleForSegmentAtIndex(0), "Catalog");
    EXPECT_EQ(screen.modeControl()->titleForSegmentAtIndex(1), "Shared");
    EXPECT_EQ(screen.modeControl()->titleForSegmentAtIndex(2), "Downloads");
    EXPECT_EQ(screen.mode(), FVGetBooksController::CatalogMode);
    EXPECT_TRUE(nav().isNavigationBarHidden());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return catalogLoaded(); }, 20));
    // A loaded catalog does not mean the table has laid out its rows, so the cell is waited for
    // before it is dereferenced.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return table().cellForRowAtIndexPath(IndexPath::forRow(0, 0)); }, 10));
    EXPECT_EQ(table().cellForRowAtIndexPath(IndexPath::forRow(0, 0))->textLabel()->text(), "First Book");
    EXPECT_EQ(lastItem(), screen.searchControl()) << "a searchable feed offers the search item";
    // A count of one proves little if a second request could still be on its way. Once this later
    // request has been answered, a repeated feed request has had its chance to be counted.
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-feed")));
    EXPECT_EQ(server_.hits("/primary"), 1) << "the feed is asked for once";
    savePicture("get-books-catalog.png");

    // The search panel hands its terms to the list, which opens the results on this stack.
    ASSERT_TRUE(screen.catalogSearchView());
    // The delegate is a pointer to the interface, which may differ in address from the manager
    // object itself, so the manager is converted to the same interface type before comparing.
    EXPECT_EQ(screen.catalogSearchView()->delegate(),
              static_cast<FVCatalogSearchViewDelegate*>(dynamic_cast<FVCatalogTableManager*>(screen.tableManager())));
    screen.searchAction();
    screen.catalogSearchView()->submitSearch("river");
    // Two screens: the tab's own list and the results over it.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().viewControllers().size() == 2; }, 10));
    EXPECT_EQ(nav().topViewController()->title(), "Search Results");
    // Requests are filed by path without the query, so "/search?q=..." from the feed's template
    // counts under "/search".
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.requestsFor("/search").size() == 1; }, 20));
    // Popped without animation, so the stack is back at the root before the catalog is replaced.
    nav().popToRootViewControllerAnimated(false);

    // A feed without search: the last item is the space.
    server_.set("/plain", {200, "application/atom+xml", feed("Plain", {"Only"}, false)});
    freshCatalog("/plain");
    showTab();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return catalogLoaded(); }, 20));
    // The reference from the start of the test still holds here: the memory warning replaced the
    // catalog and its list, not the screen.
    EXPECT_EQ(lastItem(), screen.spaceControl());
}

TEST_F(GetBooks, TheModeIsKeptAndOnlyItsListWorks) {
    auto& screen = showTab();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return catalogLoaded(); }, 20));
    screen.gotoSubtab(FVGetBooksController::SharedMode);
    // The choice is stored as part of the switch itself, with no turn of the main loop in between.
    EXPECT_EQ(FolivoAppState::sharedState().selectedSubtabForTab(FolivoAppDelegate::GetBooksTab), 1);
    EXPECT_EQ(screen.navigationItem().title(), "Shared");
    EXPECT_TRUE(dynamic_cast<FVSharedTableManager*>(screen.tableManager()));
    EXPECT_EQ(screen.tableManager()->footerText().value_or(""),
              "Download shared books from public OPDS catalogs or from computers on your local network that share "
              "an OPDS catalog");
    savePicture("get-books-shared.png");

    // After a restart the tab opens where it was left, with one list and no feed request.
    const int feedHits = server_.hits("/primary");
    // Library is on screen when the run ends, while the saved tab is Get Books, so what the next
    // run opens comes from the saved state.
    tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
    FolivoAppState::sharedState().setSelectedTab(FolivoAppDelegate::GetBooksTab);
    // Counted just before the restart, so the difference holds the new run's browses alone. With 2
    // started before and 4 after, the result is 2; a list built twice would give 4.
    const std::size_t browses = fake_->browsesStarted().size();
    restart();
    showTab();
    EXPECT_EQ(root()->mode(), FVGetBooksController::SharedMode);
    EXPECT_TRUE(dynamic_cast<FVSharedTableManager*>(root()->tableManager()));
    EXPECT_EQ(fake_->browsesStarted().size() - browses, 2u) << "one list, with its two browsers";
    // Gives a stray feed request time to arrive before the count is compared with the one from
    // before the restart.
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-restart")));
    EXPECT_EQ(server_.hits("/primary"), feedHits);

    // A damaged sub-tab opens the catalog.
    for (int stored : {7, -1}) {
        // The modes are 0 to 2, so 7 lies past the last one and -1 before the first.
        SCOPED_TRACE(stored);
        // Stored before the restart, because the value is read when the new run sets up the tab.
        FolivoAppState::sharedState().setSelectedSubtab(stored, FolivoAppDelegate::GetBooksTab);
        restart();
        showTab();
        EXPECT_EQ(root()->mode(), FVGetBooksController::CatalogMode);
        // The control is checked besides the mode, since a wrong stored number could leave the two
        // disagreeing.
        EXPECT_EQ(root()->modeControl()->selectedSegmentIndex(), 0);
        EXPECT_TRUE(dynamic_cast<FVCatalogTableManager*>(root()->tableManager()));
    }
}

TEST_F(GetBooks, LeavingAModeStopsItsWork) {
    // The feed is slow: leaving the catalog closes its connection; coming back asks again.
    server_.set("/held", {200, "application/atom+xml", feed("Primary", {"First Book"}, true), {}, false, true});
    freshCatalog("/held");
    auto& screen = showTab();
    // The request must have reached the server before the mode changes; otherwise there might be
    // no open connection to close. The server keeps it unanswered until release().
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/held") == 1; }, 20));
    screen.gotoSubtab(FVGetBooksController::SharedMode);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.closedByClient("/held") == 1; }, 20));
    screen.gotoSubtab(FVGetBooksController::CatalogMode);
    // The abandoned request still counts, so coming back makes it two.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/held") == 2; }, 20));
    // Lets go of whatever is still held, one at a time, until release() reports nothing left.
    while (server_.release("/held")) {
    }

    // Leaving "Shared" stops its timer, both browsers and a running resolution.
    screen.gotoSubtab(FVGetBooksController::SharedMode);
    // A plain pointer to a list the screen owns, not to be used once the mode changes below.
    auto* shared = dynamic_cast<FVSharedTableManager*>(screen.tableManager());
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->isSearchingTimerScheduled());
    // A weak pointer can show that the list was really destroyed; a shared one would keep it alive
    // and spoil the check.
    std::weak_ptr<FVTableManager> list = shared->shared_from_this();
    fake_->publish({{"Shelf", "_opds._tcp"}});
    // Section 0 holds the user's book sources, section 1 the computers found on the network.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return cellText(0, 1) == "Shelf"; }, 10));
    table().userSelectRow(IndexPath::forRow(0, 1));
    // No answer was preset for this name, so the resolution stays open until something stops it.
    ASSERT_TRUE(fake_->isResolving("Shelf"));
    // The first visit to "Shared" has already stopped its own two browsers, so the count starts
    // from here: 2 before and 4 after gives the 2 expected.
    const std::size_t stopped = fake_->browsesStopped().size();
    screen.gotoSubtab(FVGetBooksController::DownloadsMode);
    EXPECT_TRUE(list.expired()) << "the list and its timer are gone";
    EXPECT_EQ(fake_->browsesStopped().size() - stopped, 2u);
    EXPECT_EQ(fake_->runningBrowses(), 0u);
    EXPECT_EQ(fake_->resolvesStopped(), std::vector<std::string>{"Shelf"});
}

TEST_F(GetBooks, TheDownloadsMode) {
    auto& screen = showTab();
    screen.gotoSubtab(FVGetBooksController::DownloadsMode);
    EXPECT_TRUE(dynamic_cast<FVAlbumTableManager*>(screen.tableManager()));
    EXPECT_EQ(cellText(0), "No Recent Downloads");
    // The row is a message, not a book, so the manager refuses its selection.
    EXPECT_FALSE(screen.tableManager()->tableViewWillSelectRowAtIndexPath(table(), IndexPath::forRow(0, 0)));
    const std::string footer = screen.tableManager()->footerText().value_or("");
    // rfind with position 0 tests for a prefix. The folder's full path depends on the machine, so
    // the rest is checked just for its "Documents" part.
    EXPECT_EQ(footer.rfind("Add books by copying their files into ", 0), 0u) << footer;
    EXPECT_NE(footer.find("Documents"), std::string::npos) << footer;
    EXPECT_EQ(lastItem(), screen.addControl());
    savePicture("get-books-downloads-empty.png");
    // action() returns the item's handler and the second pair of parentheses calls it, as a click
    // would.
    lastItem()->action()();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().viewControllers().size() == 2; }, 10));
    EXPECT_EQ(nav().topViewController()->title(), "Download Book");
    nav().popToRootViewControllerAnimated(false);

    // A book among the recent imports: Edit, and editing offers the add row.
    importBook("Fresh Book", "Some Writer");
    // The import reaches the toolbar through the main loop, so the change of item is waited for.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return lastItem() == screen.editControl(); }, 10));
    lastItem()->action()();
    EXPECT_EQ(lastItem(), screen.doneControl());
    bool addRow = false;
    // Every section is searched, because the place of the add row is not what is being tested.
    for (std::size_t s = 0; s < table().numberOfSections(); ++s)
        for (std::size_t r = 0; r < table().numberOfRowsInSection(s); ++r)
            addRow |= cellText(r, s) == "Download Book from URL";
    EXPECT_TRUE(addRow);
    savePicture("get-books-downloads-editing.png");
    lastItem()->action()();
    EXPECT_EQ(lastItem(), screen.editControl());

    // A download still queued when the user comes back switches the tab to "Downloads".
    screen.gotoSubtab(FVGetBooksController::SharedMode);
    tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
    // The reply is a stalled one, so the download is still in the queue when the tab is shown
    // again.
    server_.set("/slow.epub", {200, "application/epub+zip", "x", {}, true});
    FVCatalogEntryDownloadManager::sharedManager().downloadEntryWithURL(server_.url("/slow.epub"));
    tabs().setSelectedIndex(FolivoAppDelegate::GetBooksTab);
    // Checked straight after the tab switch: the change of mode happens within it.
    EXPECT_EQ(screen.mode(), FVGetBooksController::DownloadsMode);
    // The manager is shared by the whole process, so the unfinished download would otherwise reach
    // into later tests.
    FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
}

TEST_F(GetBooks, AMemoryWarningResetsTheTabOnlyWhenItIsNotShown) {
    server_.set("/held", {200, "application/atom+xml", feed("Primary", {"First Book"}, true), {}, false, true});
    freshCatalog("/held");
    auto& screen = showTab();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/held") == 1; }, 20));
    // Holding the old catalog keeps its memory in use, so the new one cannot land at the same
    // address and the later comparison by pointer means something.
    auto catalog = screen.currentCatalog();
    auto* manager = screen.tableManager();
    // An extra screen on the stack shows whether a warning pops back to the root.
    nav().pushViewController(std::make_shared<ui::ViewController>(), false);

    // Shown and nothing over it: nothing changes.
    core::NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    EXPECT_EQ(nav().viewControllers().size(), 2u);
    EXPECT_EQ(screen.currentCatalog(), catalog);
    EXPECT_EQ(screen.tableManager(), manager);

    // Another tab shown: back to the root, bars hidden, the feed's load closed, a new catalog.
    tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
    // The bar is brought up on purpose; otherwise finding it hidden afterwards would prove
    // nothing.
    nav().setNavigationBarHidden(false, false);
    core::NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    EXPECT_EQ(nav().viewControllers().size(), 1u);
    EXPECT_TRUE(nav().isNavigationBarHidden());
    EXPECT_TRUE(nav().isToolbarHidden());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.closedByClient("/held") == 1; }, 20));
    // Fetched anew, since the pointer taken before the warning may refer to a destroyed list and
    // its address may have been used again.
    auto* rebuilt = dynamic_cast<FVCatalogTableManager*>(screen.tableManager());
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(screen.currentCatalog(), catalog);
    // The screen and its list must have moved to the same new catalog, or one would show what the
    // other no longer loads.
    EXPECT_EQ(rebuilt->catalog(), screen.currentCatalog());
    while (server_.release("/held")) {
    }
}

TEST_F(GetBooks, AMemoryWarningKeepsABookSourceFormWithTypedText) {
    auto& screen = showTab();
    screen.gotoSubtab(FVGetBooksController::SharedMode);
    // Without book sources the last item is the add button, which opens the form.
    lastItem()->action()();
    auto editor = std::dynamic_pointer_cast<FVEditBookSourceController>(nav().topViewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editor->isViewLoaded(); }, 10));
    // Past the push.
    ASSERT_TRUE(testsupport::waitAtRest(*run_->delegate->window()));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // A form with nothing typed goes like any other screen.
    tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
    core::NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    // Checked without running the main loop: the pop happens while the warning is being delivered.
    EXPECT_EQ(nav().viewControllers().size(), 1u);

    showTab();
    lastItem()->action()();
    // Replaces the pointer to the first form, which is off the stack by now.
    editor = std::dynamic_pointer_cast<FVEditBookSourceController>(nav().topViewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editor->isViewLoaded(); }, 10));
    ASSERT_TRUE(testsupport::waitAtRest(*run_->delegate->window()));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // Setting the text on the GTK entry emits its "changed" signal, so the form learns of it as it
    // would of typing.
    gtk_editable_set_text(GTK_EDITABLE(editor->nameField()->entryWidget()), "Typed Name");
    tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
    core::NotificationCenter::defaultCenter().post(ui::Application::DidReceiveMemoryWarningNotification);
    ASSERT_EQ(nav().viewControllers().size(), 2u);
    EXPECT_EQ(nav().topViewController(), editor) << "the form with typed text stays";
    tabs().setSelectedIndex(FolivoAppDelegate::GetBooksTab);
    // The warning may have taken the form's view away while the tab was hidden, so both the view
    // and the field are waited for before the text is read.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editor->isViewLoaded() && editor->nameField(); }, 10));
    EXPECT_EQ(editor->nameField()->text(), "Typed Name");
    editor->cancelAction();
    // Cancelling may animate, so the return to the root is waited for.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return nav().viewControllers().size() == 1; }, 10));
}

TEST_F(GetBooks, BookSourcesThroughTheToolbar) {
    auto& screen = showTab();
    screen.gotoSubtab(FVGetBooksController::SharedMode);
    EXPECT_EQ(cellText(0), "No Book Sources");
    EXPECT_EQ(lastItem(), screen.addControl()) << "no Edit without sources";
    lastItem()->action()();
    auto editor = std::dynamic_pointer_cast<FVEditBookSourceController>(nav().topViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), "Add Book Source");
    EXPECT_EQ(editor->nameField()->text(), "");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editor->isAppearing() && editor->isViewLoaded(); }, 10));
    // Past the push, when the form listens to its fields.
    ASSERT_TRUE(testsupport::waitAtRest(*run_->delegate->window()));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    gtk_editable_set_text(GTK_EDITABLE(editor->nameField()->entryWidget()), "Shelf Feed");
    // Given without a scheme. The form has to accept this, but nothing in the test opens the
    // address.
    gtk_editable_set_text(GTK_EDITABLE(editor->locationField()->entryWidget()), "127.0.0.1:9/shelf");
    // The button can be missing until the form has taken in both fields, so it is waited for
    // before its action is called.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editor->navigationItem().rightBarButtonItem() != nullptr; }, 10));
    editor->navigationItem().rightBarButtonItem()->action()();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().viewControllers().size() == 1; }, 10));
    EXPECT_EQ(cellText(0), "Shelf Feed");
    EXPECT_EQ(lastItem(), screen.editControl());

    lastItem()->action()();
    EXPECT_EQ(lastItem(), screen.doneControl());
    // Editing puts the add row first, which moves the one source from row 0 to row 1. That is why
    // the deletion below names row 1.
    EXPECT_EQ(cellText(0), "Add Book Source");
    savePicture("get-books-shared-editing.png");
    table().userCommitEditing(ui::TableViewCellEditingStyle::Delete, IndexPath::forRow(1, 0));
    EXPECT_TRUE(FVLibrary::sharedLibrary()->userSources().empty());
    EXPECT_FALSE(screen.tableManager()->editing()) << "deleting the last source ends editing";
    EXPECT_EQ(cellText(0), "No Book Sources");
    EXPECT_EQ(lastItem(), screen.addControl());
}

// A computer on the local network whose catalog asks for the Basic login it publishes.
TEST_F(GetBooks, AComputerOpensItsCatalogWithThePublishedLogin) {
    // Answers look-ups of the computer's name for as long as this object lives, so it is declared
    // ahead of everything that opens a connection.
    testsupport::MappingResolver resolver({"shelf.local"});
    // A Basic login is the base64 of user, colon, password: here "us@er" and "p:/w#". The first
    // colon ends the user name, so the password may contain one. The characters @, :, / and # also
    // have a meaning in addresses, so a login pasted unescaped into one would be cut in the wrong
    // place.
    const std::string login = "Basic " + FVDataAdditions::base64Encoding(std::string("us@er:p:/w#"));
    // Makes a reply function for one page. It captures the login and body by value because the
    // server calls it long after this lambda has returned.
    auto guarded = [login](const std::string& body) {
        return [login, body](const testsupport::Request& r) -> testsupport::Reply {
            // A request without the exact login gets a Basic challenge, so both sending the login
            // at once and sending it after the 401 lead to the feed.
            if (r.header("Authorization") != login)
                return {401, "text/plain", "who?", {{"WWW-Authenticate", "Basic realm=\"Shelf\""}}};
            return {200, "application/atom+xml", body};
        };
    };
    server_.respond("/opds", guarded(feed("Shelf", {"Shared Novel"}, false)));
    server_.respond("/empty", guarded(feed("Empty", {}, false)));
    const int port = server_.url("/").port();
    // Packs the login and the path as a computer publishes them in its TXT record. The path has no
    // leading slash: "opds" must end up as a request for "/opds".
    auto record = [](const std::string& path) {
        return net::NetService::dataFromTXTRecordDictionary({{"u", "us@er"}, {"p", "p:/w#"}, {"path", path}});
    };
    // The answers are set before the computers are published, so they are ready when a row is
    // chosen. The port is the test server's own, reached under the computer's name.
    fake_->presetAnswer("Shelf", FakeNetServices::resolution("shelf.local", port, record("opds")));
    fake_->presetAnswer("Empty Shelf", FakeNetServices::resolution("shelf.local", port, record("empty")));

    auto& screen = showTab();
    screen.gotoSubtab(FVGetBooksController::SharedMode);
    // Each computer uses a different one of the two service types, so both browsers must report.
    // "Empty Shelf" is published second but listed first, so "Shelf" in row 1 means both have
    // arrived.
    fake_->publish({{"Shelf", "_opds._tcp"}, {"Empty Shelf", "_folivo._tcp"}});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return cellText(1, 1) == "Shelf"; }, 10));
    ASSERT_EQ(cellText(0, 1), "Empty Shelf");
    ASSERT_EQ(cellText(1, 1), "Shelf");
    savePicture("get-books-shared-computers.png");
    table().userSelectRow(IndexPath::forRow(1, 1));
    std::shared_ptr<FVCatalogController> shelf;
    // The pointer is looked up again on each pass, because the catalog screen appears after the
    // resolution. Each link is tested before the next, as the screen can be there before its
    // catalog.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            shelf = std::dynamic_pointer_cast<FVCatalogController>(nav().topViewController());
            return shelf && shelf->catalogTableManager().catalog() && shelf->catalogTableManager().catalog()->loaded();
        },
        20));
    EXPECT_EQ(shelf->title(), "Shelf");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return shelf->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)); },
                                       10));
    EXPECT_EQ(shelf->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0))->textLabel()->text(), "Shared Novel");
    EXPECT_TRUE(visibleAlertTitles().empty()) << "no login prompt";
    bool authorised = false;
    // Requests without the login are passed over, since a first try answered with 401 is allowed.
    // The flag then makes sure that at least one request did carry it; without it the loop could
    // pass having checked nothing.
    for (const auto& r : server_.requestsFor("/opds")) {
        if (r.header("Authorization") != login) continue;
        authorised = true;
        EXPECT_FALSE(r.header("Folivo-Device-Token").empty()) << "a .local host gets the device headers";
    }
    EXPECT_TRUE(authorised);
    // Shows that the catalog was reached by the computer's name and not by a numeric address.
    EXPECT_GT(resolver.answered(), 0);
    savePicture("get-books-shared-computer-catalog.png");

    // Without animation, so the list is on top again when its other row is selected.
    nav().popToRootViewControllerAnimated(false);
    table().userSelectRow(IndexPath::forRow(0, 1));
    std::shared_ptr<FVCatalogController> empty;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            empty = std::dynamic_pointer_cast<FVCatalogController>(nav().topViewController());
            return empty && empty->catalogTableManager().catalog() && empty->catalogTableManager().catalog()->loaded();
        },
        20));
    // The feed has loaded and has no entries, so the screen must give its message both as the
    // placeholder and in the table's first row.
    EXPECT_EQ(empty->emptyPlaceholder(), "No Shared Books");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return empty->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)); },
                                       10));
    EXPECT_EQ(empty->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0))->textLabel()->text(),
              "No Shared Books");
}

}  // namespace
