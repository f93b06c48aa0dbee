// The catalog screen end to end: feeds from a loopback server shown in the tablet window with
// a real library, their sections, the next page, thumbnails, what a click on each kind of row
// does, downloading everything listed, logins, the announcement feed and hostile feeds.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogTestSupport.h"
#include "RestAndAnswers.h"
#include "FVActivityIndicatorTableViewCell.h"
#include "FVAlbumTableManager.h"
#include "FVAuthenticationManager.h"
#include "FVBook.h"
#include "FVCatalog.h"
#include "FVCatalogController.h"
#include "FVCatalogEntry.h"
#include "FVCatalogEntryController.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCatalogEntryHelper.h"
#include "FVCatalogTableManager.h"
#include "FVDataDownloadManager.h"
#include "FVInfoTableViewCell.h"
#include "FVLibrary.h"
#include "FVPieView.h"
#include "FVViewControllerAdditions.h"
#include "FVWebBrowserController.h"
#include "FolivoAppDelegate.h"
#include "FolivoDefaults.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "SimulatedRun.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarController.h"

namespace {

// A link relation of the OPDS vocabulary.
std::string opdsRel(const std::string& name) { return FVCatalog::OPDSNamespace + name; }

using catalogtest::Reply;
using Manager = FVCatalogEntryDownloadManager;

// One item of a test feed.
struct Item {
    // Tests fill an Item by position, in the order title, category, kind, address, thumbnail,
    // author, content. Moving a field would silently change the feeds; a row with content, for
    // example, is written {"Rich", "", Item::Book, "/books/rich.epub", "", "Writer", "..."}.
    std::string title;
    std::string category;  // empty: none named (the feed then carries the one before it on)
    enum Kind { Book, Nested, Page } kind = Book;
    std::string href;   // the book, feed or page
    std::string thumb;  // thumbnail address, if any
    std::string author = "Writer";
    // Decides what a click on a book's row does: with content the entry page opens, without it the
    // row offers the download directly.
    std::string content;
};

std::string escaped(const std::string& text) {
    // GLib returns a newly allocated string, so it is copied and then freed. The -1 means that the
    // text runs to its terminating zero. "<b>" becomes "&lt;b&gt;", which the feed parser turns
    // back into the original.
    gchar* out = g_markup_escape_text(text.c_str(), -1);
    std::string s = out;
    g_free(out);
    return s;
}

// Writes an Atom feed with the items in the given order. Titles, addresses and the other item
// texts are escaped, while extra goes in as it is, directly after the feed's title, because
// callers pass whole link elements for the next page or the search.
std::string feedXML(const std::string& title, const std::vector<Item>& items, const std::string& extra = "") {
    std::string xml = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>" + escaped(title) +
                      "</title>" + extra;
    for (const auto& item : items) {
        xml += "<entry><title>" + escaped(item.title) + "</title><author><name>" + escaped(item.author) +
               "</name></author>";
        // An empty category writes no element at all, which is not the same as an element with an
        // empty label: the row then belongs to whatever run is under way.
        if (!item.category.empty())
            xml += "<category scheme=\"http://example.org/header\" label=\"" + escaped(item.category) + "\"/>";
        if (!item.content.empty()) xml += "<content type=\"text\">" + escaped(item.content) + "</content>";
        if (!item.thumb.empty())
            xml += "<link rel=\"" + opdsRel("image/thumbnail") + "\" type=\"image/png\" href=\"" +
                   escaped(item.thumb) + "\"/>";
        // The link alone tells the three kinds apart. A book has the acquisition relation and the
        // EPUB type; a nested catalog and a page have no relation and differ in their type, Atom
        // or HTML.
        switch (item.kind) {
        case Item::Book:
            xml += "<link rel=\"" + opdsRel("acquisition") + "\" type=\"application/epub+zip\" href=\"" +
                   escaped(item.href) + "\"/>";
            break;
        case Item::Nested:
            xml += "<link type=\"application/atom+xml\" href=\"" + escaped(item.href) + "\"/>";
            break;
        case Item::Page:
            xml += "<link type=\"text/html\" href=\"" + escaped(item.href) + "\"/>";
            break;
        }
        xml += "</entry>";
    }
    return xml + "</feed>";
}

Reply atom(const std::string& body) { return Reply{200, "application/atom+xml", body}; }

// Makes books titled "First 0", "First 1" and so on, with addresses such as /books/First0.epub: a
// space in the title, none in the path. serveBooks() follows the same pattern, so equal prefixes
// and counts make a feed whose downloads succeed.
std::vector<Item> books(int count, const std::string& prefix = "Book") {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i)
        items.push_back({prefix + " " + std::to_string(i), "", Item::Book, "/books/" + prefix + std::to_string(i) + ".epub"});
    return items;
}

// Shows catalog screens in a tablet window against a loopback server and a real library. Tests
// describe a feed with Item and feedXML(), serve it, open() it and wait for its first page; then
// they select rows as a user would and look at cells, sheets, alerts, the download manager's
// statuses and the server's request counts. Because all work happens in the main loop, nearly
// every effect is awaited with a condition and a time limit.
class CatalogList : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        library_ = std::make_unique<catalogtest::DownloadLibrary>();
        auto& defaults = FolivoDefaults::sharedDefaults();
        // Set anew for each test, as the defaults are shared and one test turns thumbnails off.
        // The size of 100 is also the row height that the thumbnail test expects.
        defaults.setDisplayThumbnails(true);
        defaults.setThumbnailSize(100);
        screen_ = std::make_unique<catalogtest::ScreenWindow>();
    }
    void TearDown() override {
        catalogtest::dismissSheetsAndAlerts();
        // Tests install presenters that refer to their own local variables, so none may remain
        // once the test has returned. The credential source below is shared in the same way.
        FVAlbumTableManager::setBookPresenterForTesting({});
        FVAuthenticationManager::sharedManager().setCredentialSource(nullptr);
        screen_.reset();
        library_.reset();
    }
    static Manager& manager() { return Manager::sharedManager(); }
    ui::NavigationController& nav() { return *screen_->nav; }

    // Pushes a screen that the caller may have prepared and waits until it is loaded and
    // appearing. It does not wait for the feed, which is why the test of the "Loading..." row uses
    // it in place of open().
    std::shared_ptr<FVCatalogController> push(std::shared_ptr<FVCatalogController> screen) {
        nav().pushViewController(screen, false);
        EXPECT_TRUE(core::runMainLoopUntil([&] { return screen->isViewLoaded() && screen->isAppearing(); }, 10));
        return screen;
    }
    // Opens a screen on the feed at the path and waits until its first page has loaded or failed.
    std::shared_ptr<FVCatalogController> open(const std::string& path, const std::string& title = "") {
        auto catalog = FVCatalog::catalogWithURL(server_.url(path));
        // A source or a parent feed names the feed it opens.
        catalog->setTitle(title);
        auto screen = push(std::make_shared<FVCatalogController>(catalog));
        const bool wait = true;
        if (wait) EXPECT_TRUE(waitFirstPage(*screen));
        return screen;
    }
    // Waits for the first page to end either way: a failed load also returns true, and false means
    // that neither happened within 30 seconds. Callers for whom the difference matters look at
    // dataLoadStatus() themselves.
    static bool waitFirstPage(FVCatalogController& screen) {
        return core::runMainLoopUntil(
            [&] {
                const int status = screen.catalogTableManager().catalog()->dataLoadStatus();
                return status == FVCatalog::Loaded || status == FVCatalog::LoadFailed;
            },
            30);
    }
    static ui::TableView& table(FVCatalogController& screen) { return *screen.tableView(); }
    // The cell of a row, scrolled into view.
    static FVInfoTableViewCell* infoCell(FVCatalogController& screen, const ui::IndexPath& ip) {
        return dynamic_cast<FVInfoTableViewCell*>(cell(screen, ip));
    }
    // The table has cells only for rows near the visible part, so a row is scrolled to before it
    // is asked for, up to 30 times with a second's wait each. The result can still be null. Tests
    // fetch the cell again after the list has changed and do not keep the pointer.
    static ui::TableViewCell* cell(FVCatalogController& screen, const ui::IndexPath& ip) {
        // A loaded machine may lay the rows out late: scroll again until the row is there.
        for (int tries = 0; tries < 30 && !table(screen).cellForRowAtIndexPath(ip); ++tries) {
            table(screen).scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::None, false);
            core::runMainLoopUntil([&] { return table(screen).cellForRowAtIndexPath(ip) != nullptr; }, 1);
        }
        return table(screen).cellForRowAtIndexPath(ip);
    }
    // Waits up to 30 seconds and returns the sheet shown last, or null when none came. The shared
    // pointer keeps the sheet usable after it has been answered.
    static std::shared_ptr<ui::ActionSheet> waitSheet() {
        core::runMainLoopUntil([] { return !ui::ActionSheet::visibleSheets().empty(); }, 30);
        auto sheets = ui::ActionSheet::visibleSheets();
        return sheets.empty() ? nullptr : sheets.back();
    }
    static std::shared_ptr<ui::AlertView> waitAlert() {
        core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 30);
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    // Clicks the button of a sheet or an alert that has the title.
    template <class Box>
    static void press(Box& box, const std::string& title) {
        // Works for sheets and alerts alike, since both offer the same three button methods. The
        // title must match exactly, and a missing button fails the test without stopping it. It
        // returns right after the signal, so slower effects have to be awaited by the caller.
        for (int i = 0; i < box.numberOfButtons(); ++i)
            if (box.buttonTitleAtIndex(i) == title) {
                g_signal_emit_by_name(box.buttonWidgetAtIndex(i), "clicked");
                return;
            }
        ADD_FAILURE() << "no button " << title;
    }
    // What the row's accessory shows.
    enum class Accessory { None, Spinner, Pie, DownloadBadge, FailBadge, Disclosure, Other };
    // Turns what a row shows at its right edge into one value. The order counts: activity is asked
    // about first, so a busy row is a spinner whatever view it carries besides, and the disclosure
    // arrow is considered only when there is neither a pie nor a picture. A null cell or one of
    // another class gives Other.
    static Accessory accessoryOf(ui::TableViewCell* cell, const FVCatalogEntryHelper& helper) {
        auto* activity = dynamic_cast<FVActivityIndicatorTableViewCell*>(cell);
        if (!activity) return Accessory::Other;
        if (activity->activity()) return Accessory::Spinner;
        if (dynamic_cast<FVPieView*>(cell->accessoryView().get())) return Accessory::Pie;
        if (auto* image = dynamic_cast<ui::ImageView*>(cell->accessoryView().get())) {
            // The badges are recognised by comparing the picture with the helper's own, so a
            // picture that merely looks alike in size or place ends as Other.
            if (image->image().sameAs(helper.downloadBadge())) return Accessory::DownloadBadge;
            if (image->image().sameAs(helper.failBadge())) return Accessory::FailBadge;
            return Accessory::Other;
        }
        if (cell->accessoryType() == ui::TableViewCellAccessoryType::DisclosureIndicator) return Accessory::Disclosure;
        return Accessory::None;
    }
    Accessory accessoryAt(FVCatalogController& screen, const ui::IndexPath& ip) {
        return accessoryOf(cell(screen, ip), screen.catalogTableManager().entryHelper());
    }
    std::shared_ptr<FVCatalogEntry> entryAt(FVCatalogController& screen, const ui::IndexPath& ip) {
        // Null comes back for a row without an entity, such as the load-more row, and also for an
        // entity that is not a FVCatalogEntry.
        return std::dynamic_pointer_cast<FVCatalogEntry>(screen.catalogTableManager().catalogEntityForIndexPath(ip));
    }
    int thumbnailHits() const {
        int n = 0;
        // rfind() with position 0 can match only at the start, so this tests for the prefix; the
        // comparison adds 1 or 0. Repeated requests for one picture are counted again.
        for (const auto& r : server_.requests()) n += r.path.rfind("/thumbs/", 0) == 0;
        return n;
    }
    // Puts real books behind the addresses that books() writes. With hold set, the server keeps
    // the answers back, so the downloads stay under way until they are released or cancelled.
    void serveBooks(int count, const std::string& prefix = "Book", bool hold = false) {
        for (int i = 0; i < count; ++i) {
            Reply book{200, "application/epub+zip", catalogtest::epub(prefix + " " + std::to_string(i), "Writer")};
            book.hold = hold;
            server_.set("/books/" + prefix + std::to_string(i) + ".epub", book);
        }
    }

    // Declared first and therefore destroyed last, after the library and the window that may still
    // have requests open to it.
    catalogtest::Server server_;
    std::unique_ptr<catalogtest::DownloadLibrary> library_;
    std::unique_ptr<catalogtest::ScreenWindow> screen_;
};

// Checks the single row of a list without entries, first while the feed loads and then with its
// final text. The three cases are the standard text, a text set by the caller and the text for
// search results; in none of them may the row be selected.
TEST_F(CatalogList, AnEmptyFeedShowsOneRowThatCannotBeSelected) {
    struct Case {
        std::string placeholder;
        bool searchResults;
        std::string shown;
    } cases[] = {{"", false, "Catalog is Empty"}, {"Nothing on this shelf", false, "Nothing on this shelf"},
                 {"", true, "No Matches"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Reply empty = atom(feedXML("Empty", {}));
        // Holding the answer gives the test time to look at the "Loading..." row, which would
        // otherwise be replaced as soon as the feed arrived.
        empty.hold = true;
        server_.set("/empty", empty);
        auto screen = std::make_shared<FVCatalogController>(FVCatalog::catalogWithURL(server_.url("/empty")));
        if (!c.placeholder.empty()) screen->setEmptyPlaceholder(c.placeholder);
        screen->setSearchResults(c.searchResults);
        push(screen);
        // One held request means that the screen has asked for the feed and is now waiting, so the
        // loading row is the state to expect.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/empty") == 1; }, 30));
        ASSERT_EQ(table(*screen).numberOfSections(), 1u);
        ASSERT_EQ(table(*screen).numberOfRowsInSection(0), 1u);
        auto* row = dynamic_cast<FVActivityIndicatorTableViewCell*>(cell(*screen, {0, 0}));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->reuseIdentifier(), "NoCatalogsTableCell");
        EXPECT_EQ(row->textLabel()->text(), "Loading...");
        EXPECT_TRUE(row->activity());
        EXPECT_EQ(row->textLabel()->fontSize(), 24);
        table(*screen).userSelectRow({0, 0});
        EXPECT_FALSE(table(*screen).indexPathForSelectedRow()) << "the loading row";

        server_.release("/empty");
        ASSERT_TRUE(waitFirstPage(*screen));
        // The feed's status can change before the table has been filled again, so the row's text
        // is awaited separately.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return cell(*screen, {0, 0})->textLabel()->text() == c.shown; }, 10));
        // Fetched anew, because the table may have put another cell in place of the loading row.
        row = dynamic_cast<FVActivityIndicatorTableViewCell*>(cell(*screen, {0, 0}));
        EXPECT_FALSE(row->activity());
        EXPECT_EQ(table(*screen).numberOfRowsInSection(0), 1u);
        table(*screen).userSelectRow({0, 0});
        EXPECT_FALSE(table(*screen).indexPathForSelectedRow()) << "the empty row";
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        nav().popToRootViewControllerAnimated(false);
    }
}

// Pins down how entries become sections: neighbours of one category share a section, and a
// category that returns later starts a new one. The categories none, none, A, A, B, A thus give
// four sections of 2, 2, 1 and 1 rows, with "A" heading two of them.
TEST_F(CatalogList, RunsOfOneCategoryMakeSectionsAndRowsMapToEntries) {
    server_.set("/shelf", atom(feedXML("Shelf", {{"Loose 1", "", Item::Book, "/l1.epub"},
                                                 {"Loose 2", "", Item::Book, "/l2.epub"},
                                                 {"A 1", "A", Item::Book, "/a1.epub"},
                                                 {"A 2", "A", Item::Nested, "/nested"},
                                                 {"B 1", "B", Item::Book, "/b1.epub"},
                                                 {"A 3", "A", Item::Page, "/page.html"}})));
    auto screen = open("/shelf", "Shelf");
    auto& list = screen->catalogTableManager();
    screen_->savePicture("catalog-sections.png");
    ASSERT_EQ(table(*screen).numberOfSections(), 4u);
    const std::vector<std::size_t> rows = {2, 2, 1, 1};
    const std::vector<std::optional<std::string>> headers = {std::nullopt, "A", "B", "A"};
    for (std::size_t s = 0; s < rows.size(); ++s) {
        EXPECT_EQ(table(*screen).numberOfRowsInSection(s), rows[s]) << s;
        EXPECT_EQ(list.tableViewTitleForHeaderInSection(table(*screen), s), headers[s]) << s;
    }
    // Every row names its item and back.
    const auto& entries = list.catalog()->entries();
    // Counts through the feed's entries while the loops go through sections and rows. That the two
    // keep in step shows that sections split the feed but do not reorder it: section 2, row 0 is
    // entry 4, "B 1".
    std::size_t n = 0;
    for (std::size_t s = 0; s < rows.size(); ++s)
        for (std::size_t r = 0; r < rows[s]; ++r, ++n) {
            const ui::IndexPath ip{s, r};
            ASSERT_EQ(list.catalogEntityForIndexPath(ip), entries[n]) << s << "," << r;
            EXPECT_EQ(list.indexPathForCatalogEntity(entries[n]), std::optional(ip));
        }
    // The last section has one row, so row 1 lies just past its end. The answer is null and not
    // the entry of some other section.
    EXPECT_FALSE(list.catalogEntityForIndexPath(ui::IndexPath{3, 1}));
    // Another copy of an entry (same address) finds the same row; a stranger finds none.
    auto copy = std::make_shared<FVCatalogEntry>();
    // The copy has no base address, so its location is given in full. The original was written as
    // "/b1.epub" in the feed, and the two meet only when compared as resolved addresses.
    copy->setLocation(server_.url("/b1.epub").absoluteString());
    EXPECT_EQ(list.indexPathForCatalogEntity(copy), std::optional(ui::IndexPath{2, 0}));
    auto stranger = std::make_shared<FVCatalogEntry>();
    stranger->setLocation(server_.url("/elsewhere.epub").absoluteString());
    EXPECT_FALSE(list.indexPathForCatalogEntity(stranger));
}

// Follows a feed of three pages. The first has three books, the second arrives held and then
// released, and the third is broken at first and good on the second attempt. The load-more row
// must stay for as long as there is a further page to ask for.
TEST_F(CatalogList, TheNextPageLoadsFromItsOwnRow) {
    auto first = books(3, "First");
    first[0].thumb = "/thumbs/f0.png";
    server_.set("/paged", atom(feedXML("Paged", first, "<link rel=\"next\" type=\"application/atom+xml\" href=\"/page2\"/>")));
    auto second = books(2, "Second");
    second[1].thumb = "/thumbs/s1.png";
    Reply page2 = atom(feedXML("Paged", second, "<link rel=\"next\" type=\"application/atom+xml\" href=\"/broken\"/>"));
    // Keeps the second page under way, so that the spinner in the row and the refusal of other
    // selections can be checked in that state.
    page2.hold = true;
    server_.set("/page2", page2);
    server_.set("/broken", Reply{200, "application/atom+xml", "this is not XML <<<"});
    const std::string png = catalogtest::png(40);
    server_.set("/thumbs/f0.png", Reply{200, "image/png", png});
    server_.set("/thumbs/s1.png", Reply{200, "image/png", png});
    auto screen = open("/paged", "Paged");
    auto& list = screen->catalogTableManager();
    ASSERT_EQ(table(*screen).numberOfRowsInSection(0), 4u) << "three entries and the load-more row";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/thumbs/f0.png") == 1; }, 30));
    screen_->savePicture("catalog-next-page.png");
    // Rows count from 0, so with three entries the load-more row is row 3. It belongs to no entry,
    // and for that reason the lookup of an entity at this place gives null.
    const ui::IndexPath more{0, 3};
    EXPECT_TRUE(list.isNextPageIndexPath(more));
    EXPECT_FALSE(list.catalogEntityForIndexPath(more));
    auto* row = infoCell(*screen, more);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->reuseIdentifier(), "NextPageTableCell");
    EXPECT_EQ(row->textLabel()->text(), "Load More Results...");
    EXPECT_EQ(row->textLabel()->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(row->textLabel()->shadowColor(), std::optional(gfx::Color::white()));
    EXPECT_EQ(row->textLabel()->shadowOffset(), (ui::Size{0, 1}));

    table(*screen).userSelectRow(more);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/page2") == 1; }, 30));
    row = infoCell(*screen, more);
    EXPECT_TRUE(row->activity()) << "the spinner in the load-more row";
    EXPECT_FALSE(row->textLabel()->shadowColor());
    // Selecting a book would normally bring up its download sheet. During the load the selection
    // stays on the load-more row, and no sheet may appear.
    table(*screen).userSelectRow({0, 1});
    EXPECT_EQ(table(*screen).indexPathForSelectedRow(), std::optional(more)) << "no other row while the page loads";
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());

    server_.release("/page2");
    // Three old entries, two new ones and the row for the third page make 6. The new entries begin
    // at row 3, where the load-more row had been.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return table(*screen).numberOfRowsInSection(0) == 6u; }, 30));
    EXPECT_FALSE(table(*screen).indexPathForSelectedRow());
    EXPECT_EQ(infoCell(*screen, {0, 3})->textLabel()->text(), "Second 0");
    EXPECT_EQ(infoCell(*screen, {0, 4})->textLabel()->text(), "Second 1");
    EXPECT_TRUE(list.isNextPageIndexPath({0, 5}));
    // The new entries' thumbnails are looked for.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/thumbs/s1.png") == 1; }, 30));

    // A page that is not XML.
    table(*screen).userSelectRow({0, 5});
    auto alert = waitAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Catalog Error");
    EXPECT_EQ(alert->message(), "Error reading catalog data. Please try again later.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    // The entries stay, and so does the load-more row: the page can be asked for again.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // The count is the same as before the failure: five entries and the load-more row. A failed
    // page must neither remove what is shown nor take away the way to try again.
    EXPECT_EQ(table(*screen).numberOfRowsInSection(0), 6u);
    EXPECT_EQ(list.catalog()->entries().size(), 5u);
    EXPECT_EQ(infoCell(*screen, {0, 4})->textLabel()->text(), "Second 1");
    EXPECT_TRUE(list.isNextPageIndexPath({0, 5}));
    EXPECT_FALSE(table(*screen).indexPathForSelectedRow());
    alert->dismissWithClickedButtonIndex(0, false);
    // The same address now answers with a proper last page. As it has no next link, the load-more
    // row should go with it.
    server_.set("/broken", atom(feedXML("Paged", books(1, "Third"), "")));
    table(*screen).userSelectRow({0, 5});
    // The entries are awaited before the rows, because the row count cannot show the change: it is
    // 6 before, with five entries and the load-more row, and 6 after, with six entries.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return list.catalog()->entries().size() == 6u; }, 30));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return table(*screen).numberOfRowsInSection(0) == 6u; }, 10));
    EXPECT_EQ(infoCell(*screen, {0, 5})->textLabel()->text(), "Third 0");
    EXPECT_FALSE(list.isNextPageIndexPath({0, 5})) << "the last page names none";
    // One request for the broken answer and one for the repaired one, so the failure was not
    // retried without the user asking.
    EXPECT_EQ(server_.hits("/broken"), 2);
}

// Puts a thumbnail of each sort into one feed, namely fetched, inline, broken inline, missing, far
// too large and none, and compares what the rows show. Whatever fails must end in the placeholder
// at the normal row height.
TEST_F(CatalogList, ThumbnailsAreFetchedForShownRowsWithinBounds) {
    const std::string png = catalogtest::png(40);
    // A picture of 30000 by 30000 pixels, 900 million in all, in a file small enough to serve.
    // Decoded in full at four bytes a pixel it would take about 3.6 GB, so it has to be refused by
    // its stated size.
    const auto bomb = testsupport::monochromePNG(30000, 30000, true);
    // The encoder returns memory that the caller must free, so the text is copied into the data
    // address first. The picture is the same one that the server hands out, and both rows should
    // show a width of 40.
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    const std::string dataURL = std::string("data:image/png;base64,") + encoded;
    g_free(encoded);
    server_.set("/thumbs/ok.png", Reply{200, "image/png", png});
    server_.set("/thumbs/gone.png", Reply{404, "text/plain", "gone"});
    server_.set("/thumbs/bomb.png", Reply{200, "image/png", std::string(bomb.begin(), bomb.end())});
    server_.set("/thumbed", atom(feedXML("Thumbs", {{"Fetched", "", Item::Book, "/1.epub", "/thumbs/ok.png"},
                                                    {"Inline", "", Item::Book, "/2.epub", dataURL},
                                                    {"Broken inline", "", Item::Book, "/3.epub", "data:image/png;base64,AAAA"},
                                                    {"Missing", "", Item::Book, "/4.epub", "/thumbs/gone.png"},
                                                    {"Bomb", "", Item::Book, "/5.epub", "/thumbs/bomb.png"},
                                                    {"None", "", Item::Book, "/6.epub"},
                                                    {"Nested", "", Item::Nested, "/nested"}})));
    auto screen = open("/thumbed");
    auto& list = screen->catalogTableManager();
    // These are the three addresses that lead to the server. The requests having arrived does not
    // mean that the answers were handled, which is what settled() is for.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return server_.hits("/thumbs/ok.png") == 1 && server_.hits("/thumbs/gone.png") == 1 &&
                     server_.hits("/thumbs/bomb.png") == 1; },
        30));
    // Each ends: done or failed, then cleared from the manager.
    auto settled = [&](std::size_t row) {
        return list.thumbnailDownloadManager().downloadStatusForDataWithTag(ui::IndexPath{0, row}) == 0;
    };
    ASSERT_TRUE(core::runMainLoopUntil([&] { return settled(0) && settled(3) && settled(4); }, 30));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    const gfx::Image placeholder = gfx::Image::fromFile(*core::Bundle::main().pathForResource("placeholder-thumb", "png"));
    const gfx::Image catalogPlaceholder =
        gfx::Image::fromFile(*core::Bundle::main().pathForResource("placeholder-catalog", "png"));
    struct Case {
        std::size_t row;
        const char* what;
        // The expected width in pixels; 0 means that the row should show the placeholder, which is
        // then compared byte for byte as PNG data.
        int side;  // 0: the placeholder
    } cases[] = {{0, "fetched", 40}, {1, "a valid data: address", 40}, {2, "an invalid data: address", 0},
                 {3, "answered 404", 0}, {4, "claims 30000 x 30000 pixels", 0}, {5, "no address", 0}};
    EXPECT_EQ(server_.requests().size(), 4u) << "the feed and three thumbnails: data: addresses ask nobody";
    for (const auto& c : cases) {
        auto* row = infoCell(*screen, {0, c.row});
        ASSERT_TRUE(row) << c.what;
        const gfx::Image& image = row->image();
        if (c.side) {
            EXPECT_EQ(image.width(), c.side) << c.what;
        } else {
            EXPECT_EQ(image.width(), placeholder.width()) << c.what;
            EXPECT_EQ(image.pngData(), placeholder.pngData()) << c.what;
        }
        EXPECT_EQ(list.tableViewHeightForRowAtIndexPath(table(*screen), {0, c.row}), 100) << c.what;
    }
    // A nested catalog has a placeholder of its own and the plain height of 68, even in a feed
    // whose books have rows of 100.
    EXPECT_EQ(infoCell(*screen, {0, 6})->image().pngData(), catalogPlaceholder.pngData());
    EXPECT_EQ(list.tableViewHeightForRowAtIndexPath(table(*screen), {0, 6}), 68) << "a nested catalog's row";
    // The failed one is asked for again when its row shows again.
    list.reloadData();
    // Reloading brings the rows up again. The missing picture left nothing in the cache, so it is
    // requested a second time, while the good one comes from the cache and stays at one request.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/thumbs/gone.png") == 2; }, 30));
    EXPECT_EQ(server_.hits("/thumbs/ok.png"), 1) << "a cached thumbnail is not fetched again";
}

// Two reasons for the plain row height of 68: a feed that names no thumbnails although they are
// switched on, and a feed that names one while they are switched off. In the second case nothing
// may be requested either.
TEST_F(CatalogList, RowsWithoutThumbnailsKeepTheirHeightAndThumbnailsCanBeOff) {
    server_.set("/thumbs/a.png", Reply{200, "image/png", catalogtest::png(30)});
    server_.set("/plain", atom(feedXML("Plain", books(3))));
    auto items = books(3);
    items[0].thumb = "/thumbs/a.png";
    server_.set("/thumbed", atom(feedXML("Thumbed", items)));
    auto plain = open("/plain");
    EXPECT_EQ(plain->catalogTableManager().tableViewHeightForRowAtIndexPath(table(*plain), {0, 0}), 68);
    EXPECT_FALSE(plain->catalogTableManager().thumbnailForIndexPath({0, 0}));

    FolivoDefaults::sharedDefaults().setDisplayThumbnails(false);
    auto off = open("/thumbed");
    // Scrolls the rows into view, since a thumbnail is looked for when its row shows. Without this
    // the count of zero below would prove nothing.
    infoCell(*off, {0, 2});
    // A further exchange with the server is waited out before counting, to leave a wrongly started
    // thumbnail request the time to arrive.
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-rows")));
    EXPECT_EQ(off->catalogTableManager().thumbSize(), 0);
    EXPECT_EQ(off->catalogTableManager().tableViewHeightForRowAtIndexPath(table(*off), {0, 0}), 68);
    EXPECT_EQ(thumbnailHits(), 0);
}

// Two limits on a feed of 200 pictures: at first only rows near the top may ask for theirs, and
// after scrolling through the list and back the cache may hold no more than 75.
TEST_F(CatalogList, ALongFeedFetchesThumbnailsNearTheTopAndCachesAtMost75) {
    std::vector<Item> items;
    for (int i = 0; i < 200; ++i) {
        items.push_back({"Entry " + std::to_string(i), "", Item::Book, "/b" + std::to_string(i) + ".epub",
                         "/thumbs/" + std::to_string(i) + ".png"});
        server_.set("/thumbs/" + std::to_string(i) + ".png", Reply{200, "image/png", catalogtest::png(8)});
    }
    server_.set("/long", atom(feedXML("Long", items)));
    auto screen = open("/long");
    auto& list = screen->catalogTableManager();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/thumbs/0.png") == 1; }, 30));
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-first-rows")));
    EXPECT_EQ(server_.hits("/thumbs/199.png"), 0) << "the last row was never shown";
    // How many rows fit depends on the window, so the bound is loose; it only has to be far below
    // the 200 that would be asked for if the whole feed were fetched.
    EXPECT_LT(thumbnailHits(), 40);
    // Steps of ten bring up rows along the whole list without waiting for all 200. The last step
    // is 190, so row 199 is visited separately.
    for (std::size_t row = 0; row < 200; row += 10) infoCell(*screen, {0, row});
    infoCell(*screen, {0, 199});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/thumbs/199.png") == 1; }, 30));
    // Runs from 199 down to 0. The test comes before the decrement, so the loop ends properly
    // although the index is unsigned and could never be below zero. Every tenth row is shown again
    // on the way back up.
    for (std::size_t row = 200; row-- > 0;)
        if (row % 10 == 0) infoCell(*screen, {0, row});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return list.cachedThumbnailCount() > 0; }, 10));
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-scroll")));
    EXPECT_GT(list.cachedThumbnailCount(), 0u);
    EXPECT_LE(list.cachedThumbnailCount(), 75u);
}

// Takes one feed through the download states, a row for each. What the row shows and what a click
// does must agree: the badge offers the download, the spinner its cancellation, the fail badge the
// reason, the disclosure the entry page and the pie the book itself.
TEST_F(CatalogList, EachDownloadStatusShowsItsAccessoryAndAClickActsOnIt) {
    serveBooks(1, "Fresh");
    Reply held{200, "application/epub+zip", catalogtest::epub("Slow", "Writer")};
    held.hold = true;
    server_.set("/books/slow.epub", held);
    // The server gives its reason in a response header. The alert further down must repeat that
    // text after the entry's title, in place of a general message about the 404.
    server_.set("/books/told.epub", Reply{404, "text/plain", "", {{"Folivo-Error-Message", "Withdrawn by the shop"}}});
    serveBooks(1, "Owned");
    server_.set("/feed", atom(feedXML("Statuses", {{"Fresh 0", "", Item::Book, "/books/Fresh0.epub"},
                                                   {"Slow", "", Item::Book, "/books/slow.epub"},
                                                   {"Told", "", Item::Book, "/books/told.epub"},
                                                   {"Rich", "", Item::Book, "/books/rich.epub", "", "Writer",
                                                    "A long description of the book."},
                                                   {"Owned 0", "", Item::Book, "/books/Owned0.epub"}})));
    auto screen = open("/feed", "Statuses");
    EXPECT_EQ(screen->title(), "Statuses");
    auto& list = screen->catalogTableManager();
    using A = Accessory;

    // None, without content: the download badge and the download sheet.
    EXPECT_EQ(accessoryAt(*screen, {0, 0}), A::DownloadBadge);
    table(*screen).userSelectRow({0, 0});
    auto sheet = waitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Download 'Fresh 0' to your library?");
    EXPECT_EQ(list.actionSheetIdx(), std::optional(ui::IndexPath{0, 0}));
    press(*sheet, "Download");
    // Checked without waiting: the row has to change as soon as the button is pressed, not when
    // the first data arrives.
    EXPECT_EQ(accessoryAt(*screen, {0, 0}), A::Spinner);
    // Status 4 is the imported state. The minute allows for the transfer and the import together.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return manager().downloadStatusForEntry(entryAt(*screen, {0, 0})) == 4; }, 60));
    ASSERT_EQ(accessoryAt(*screen, {0, 0}), A::Pie);
    EXPECT_EQ(dynamic_cast<FVPieView*>(cell(*screen, {0, 0})->accessoryView().get())->piePercent(), 0);

    // Downloading: the cancel sheet brings the badge back.
    table(*screen).userSelectRow({0, 1});
    sheet = waitSheet();
    press(*sheet, "Download");
    // Once the server holds the request, the download cannot finish by itself, so the spinner and
    // the cancel sheet can be examined at leisure.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server_.held("/books/slow.epub") == 1; }, 30));
    EXPECT_EQ(accessoryAt(*screen, {0, 1}), A::Spinner);
    table(*screen).userSelectRow({0, 1});
    sheet = waitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Cancel download of 'Slow'?");
    EXPECT_EQ(sheet->tag(), -1);
    press(*sheet, "Cancel Download");
    EXPECT_EQ(accessoryAt(*screen, {0, 1}), A::DownloadBadge);

    // Failed: the error badge, "Import Failed", then the download badge again.
    manager().startDownloadEntry(entryAt(*screen, {0, 2}));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return manager().downloadStatusForEntry(entryAt(*screen, {0, 2})) == 5; }, 30));
    EXPECT_EQ(accessoryAt(*screen, {0, 2}), A::FailBadge);
    table(*screen).userSelectRow({0, 2});
    auto alert = waitAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Import Failed");
    EXPECT_EQ(alert->message(), "Failed to download and import 'Told': Withdrawn by the shop");
    press(*alert, "OK");
    // Answering the alert clears the failed status 5 back to 0, and that is what makes the row
    // offer the download again.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return manager().downloadStatusForEntry(entryAt(*screen, {0, 2})) == 0; }, 10));
    EXPECT_EQ(accessoryAt(*screen, {0, 2}), A::DownloadBadge);

    // With content: the disclosure, and the entry page.
    EXPECT_EQ(accessoryAt(*screen, {0, 3}), A::Disclosure);
    table(*screen).userSelectRow({0, 3});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().topViewController() != screen; }, 10));
    auto page = std::dynamic_pointer_cast<FVCatalogEntryController>(nav().topViewController());
    ASSERT_TRUE(page);
    // The page works on the very object that the list holds, not on a copy, so both speak of the
    // same entry.
    EXPECT_EQ(page->entry(), entryAt(*screen, {0, 3}));
    nav().popViewControllerAnimated(false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().topViewController() == screen; }, 10));

    // Imported, without content: the book opens.
    std::vector<std::string> opened;
    // Records in place of opening the reader. The lambda refers to a local variable of this test,
    // so the presenter must be cleared in TearDown.
    FVAlbumTableManager::setBookPresenterForTesting(
        [&](const std::shared_ptr<FVBook>& book, bool) { opened.push_back(book ? book->title() : "(none)"); });
    manager().startDownloadEntry(entryAt(*screen, {0, 4}));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return manager().downloadStatusForEntry(entryAt(*screen, {0, 4})) == 4; }, 60));
    EXPECT_EQ(accessoryAt(*screen, {0, 4}), A::Pie);
    screen_->savePicture("catalog-screen.png");
    table(*screen).userSelectRow({0, 4});
    // The click opens the book directly, with neither a wait nor a sheet in between.
    EXPECT_EQ(opened, std::vector<std::string>{"Owned 0"});
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
}

TEST_F(CatalogList, NestedCatalogsAndPagesOpenOnScreensOfTheirOwn) {
    server_.set("/top", atom(feedXML("Top", {{"Deeper", "", Item::Nested, "/deeper"},
                                             {"The Shop", "", Item::Page, "/shop.html"}})));
    server_.set("/deeper", atom(feedXML("Deeper feed", books(2))));
    server_.set("/shop.html", Reply{200, "text/html", "<html><body>shop</body></html>"});
    auto screen = open("/top");
    auto* row = infoCell(*screen, {0, 0});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    table(*screen).userSelectRow({0, 0});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().topViewController() != screen; }, 10));
    auto nested = std::dynamic_pointer_cast<FVCatalogController>(nav().topViewController());
    ASSERT_TRUE(nested);
    // The screen takes its title from the row that was clicked, not from the feed behind it, which
    // calls itself "Deeper feed".
    EXPECT_EQ(nested->title(), "Deeper");
    ASSERT_TRUE(waitFirstPage(*nested));
    EXPECT_EQ(nested->catalogTableManager().catalog()->entries().size(), 2u);
    nav().popViewControllerAnimated(false);
    // The next click is made on the first list, so that screen must be on top again before the
    // wait for a new one can mean anything.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().topViewController() == screen; }, 10));

    table(*screen).userSelectRow({0, 1});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().topViewController() != screen; }, 10));
    auto browser = std::dynamic_pointer_cast<FVWebBrowserController>(nav().topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->url(), std::optional(server_.url("/shop.html")));
    EXPECT_EQ(browser->title(), "The Shop");
}

// Checks the item that downloads everything listed: more than five books are confirmed first, five
// or fewer are queued at once, and books already under way, imported or failed are left out. When
// nothing is left to download, the item gives way to the search item or to none.
TEST_F(CatalogList, DownloadAllQueuesEveryListedBook) {
    // Six downloadable books: confirmation first. The server holds them, so they stay queued.
    serveBooks(6, "Six", true);
    server_.set("/six", atom(feedXML("Six", books(6, "Six"))));
    auto screen = open("/six");
    ASSERT_EQ(screen->navigationItem().rightBarButtonItem(), screen->downloadItem());
    screen->downloadItem()->action()();
    auto sheet = waitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Download all 6 listed books? This operation could take a long time.");
    press(*sheet, "Download");
    std::vector<int> statuses;
    for (const auto& entity : screen->catalogTableManager().catalog()->entries())
        statuses.push_back(manager().downloadStatusForEntry(std::dynamic_pointer_cast<FVCatalogEntry>(entity)));
    // Downloads run one at a time: the first book is in progress with status 2 and the other five
    // wait with status 1. The server holds the answers, so this picture cannot change during the
    // check.
    EXPECT_EQ(statuses, (std::vector<int>{2, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(screen->downloadableEntries().empty());
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem()) << "a feed without search has no item left";
    // The held downloads would never finish on their own and would occupy the manager in the
    // second half of the test.
    manager().cancelAllDownloads();
    nav().popToRootViewControllerAnimated(false);

    // Five, of which some are already under way: the rest are queued at once.
    serveBooks(5, "Five", true);
    server_.set("/five", atom(feedXML("Five", books(5, "Five"),
                                      "<link rel=\"search\" type=\"application/atom+xml\" href=\"/search?q={searchTerms}\"/>")));
    auto five = open("/five");
    auto entry = [&](std::size_t i) { return entryAt(*five, {0, i}); };
    // Gives the five books different states: 0 and 4 untouched, 1 failed, 2 imported, 3 started.
    // So exactly 0 and 4 remain to be downloaded, in the order of the feed.
    manager().setStatusForTesting(entry(1), Manager::StatusFailed);
    manager().setStatusForTesting(entry(2), Manager::StatusImported);
    manager().startDownloadEntry(entry(3));
    EXPECT_EQ(five->downloadableEntries(), (std::vector<std::shared_ptr<FVCatalogEntry>>{entry(0), entry(4)}));
    five->downloadItem()->action()();
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty()) << "no question for five or fewer";
    // Book 3 already has the one running download, so both new ones wait in the queue with status
    // 1.
    EXPECT_EQ(manager().downloadStatusForEntry(entry(0)), 1);
    EXPECT_EQ(manager().downloadStatusForEntry(entry(4)), 1);
    EXPECT_EQ(manager().downloadStatusForEntry(entry(1)), 5) << "a failed one is not queued again";
    EXPECT_EQ(five->navigationItem().rightBarButtonItem(), five->searchItem()) << "a searchable feed";

    // A results screen never shows the search item.
    manager().cancelAllDownloads();
    auto results = std::make_shared<FVCatalogController>(FVCatalog::catalogWithURL(server_.url("/five")));
    results->setSearchResults(true);
    push(results);
    ASSERT_TRUE(waitFirstPage(*results));
    EXPECT_EQ(results->title(), "Search Results");
    // Whatever still counts as untouched is marked as imported, so that nothing is left to
    // download. The feed does have a search link, so a missing right item now shows that the
    // results screen itself leaves the search out.
    for (std::size_t i = 0; i < 5; ++i)
        if (manager().downloadStatusForEntry(entryAt(*results, {0, i})) == 0)
            manager().setStatusForTesting(entryAt(*results, {0, i}), Manager::StatusImported);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !results->navigationItem().rightBarButtonItem(); }, 10));
}

// A cancelled login has two outcomes. A nested screen closes again without a word, because there
// is a list to go back to; the first screen of a stack has nowhere to go and shows the error.
// After that the right login loads the same catalog.
TEST_F(CatalogList, ALoginCancelledOnANestedFeedClosesItsScreen) {
    // Without a login set it cancels the question, and it keeps the titles it was asked with. The
    // reference beside it lets the test read those titles and set the login later, while the
    // manager uses the same object.
    auto answering = std::make_shared<testsupport::AnsweringSource>();
    auto& source = *answering;
    FVAuthenticationManager::sharedManager().setCredentialSource(answering);
    server_.set("/top", atom(feedXML("Top", {{"Locked", "", Item::Nested, "/secure/feed"}})));
    server_.set("/secure/feed", atom(feedXML("Locked feed", books(2))));
    auto top = open("/top");

    // Cancelled: the nested screen goes, with no alert.
    table(*top).userSelectRow({0, 0});
    // A recorded title proves that the login was really asked for. Otherwise the return to the
    // first list could have had some other cause.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !source.titles.empty(); }, 30));
    EXPECT_EQ(source.titles.front(), "Secure Catalog");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().topViewController() == top; }, 30));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // The same feed as the first screen of its stack shows the error instead.
    nav().popToRootViewControllerAnimated(false);
    auto first = std::make_shared<FVCatalogController>(FVCatalog::catalogWithURL(server_.url("/secure/feed")));
    // The locked feed becomes the root of a stack of its own, so there is no screen below it to
    // return to.
    auto stack = std::make_shared<ui::NavigationController>(first);
    screen_->window->setRootViewController(stack);
    auto alert = waitAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Catalog Error");
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(stack->viewControllers().size(), 1u);

    // The right login loads it; a feed that failed loads again on a new screen.
    source.login = std::make_pair("reader", "secret");
    // Uses the catalog object whose load has just failed, not a new one for the same address. This
    // shows that a failed catalog can be loaded again when another screen opens on it.
    auto again = std::make_shared<FVCatalogController>(first->catalogTableManager().catalog());
    stack->pushViewController(again, false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return again->isViewLoaded(); }, 10));
    ASSERT_TRUE(waitFirstPage(*again));
    EXPECT_EQ(again->catalogTableManager().catalog()->dataLoadStatus(), FVCatalog::Loaded);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return table(*again).numberOfRowsInSection(0) == 2u; }, 10));
}

// Uses one text with markup, format placeholders, a percent sign and both kinds of quotes. It must
// reach the title label, the author label and the sheet's question unchanged; read as markup or as
// a format string it would come out different.
TEST_F(CatalogList, FeedTextsShowAsPlainText) {
    const std::string hostile = "<b>bold</b> %@ %d 100% \"quoted\" 'single'";
    server_.set("/hostile", atom(feedXML("Hostile", {{hostile, "", Item::Book, "/h.epub", "", hostile},
                                                     {"Plain", "", Item::Book, "/p.epub"}})));
    auto screen = open("/hostile");
    auto* row = infoCell(*screen, {0, 0});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->textLabel()->text(), hostile);
    EXPECT_EQ(row->detailTextLabel()->text(), hostile);
    table(*screen).userSelectRow({0, 0});
    auto sheet = waitSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Download '" + hostile + "' to your library?");
}

// Ten thousand entries in categories of twenty give 500 sections. The last entry lies at section
// 499, row 19, since 499 * 20 + 19 = 9999, so looking there checks the mapping at its far end.
TEST_F(CatalogList, ATenThousandEntryFeedOpensAndScrolls) {
    std::vector<Item> items;
    items.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        items.push_back({"Entry " + std::to_string(i), "Run " + std::to_string(i / 20), Item::Book,
                         "/b" + std::to_string(i) + ".epub"});
    server_.set("/huge", atom(feedXML("Huge", items)));
    auto screen = open("/huge");
    EXPECT_EQ(table(*screen).numberOfSections(), 500u);
    auto* last = infoCell(*screen, {499, 19});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->textLabel()->text(), "Entry 9999");
    auto entry = entryAt(*screen, {499, 19});
    // Changes the state of an entry at the very end of the list, so the update has to find its row
    // among all the sections. The first row is then looked at to see that scrolling back works
    // too.
    manager().setStatusForTesting(entry, Manager::StatusFailed);
    EXPECT_EQ(accessoryAt(*screen, {499, 19}), Accessory::FailBadge);
    EXPECT_EQ(infoCell(*screen, {0, 0})->textLabel()->text(), "Entry 0");
}

// Makes sure that a closed screen does not leave its downloads running. All thumbnails stall, so
// the connections open at the time of closing are known, and each must be closed from the
// program's side.
TEST_F(CatalogList, ClosingAScreenClosesItsThumbnailConnections) {
    std::vector<Item> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back({"Entry " + std::to_string(i), "", Item::Book, "/b" + std::to_string(i) + ".epub",
                         "/thumbs/" + std::to_string(i) + ".png"});
        server_.set("/thumbs/" + std::to_string(i) + ".png", Reply{.contentType = "image/png", .stall = true});
    }
    server_.set("/stalled", atom(feedXML("Stalled", items)));
    auto screen = open("/stalled");
    // None of the stalled answers completes, so no place becomes free and the count stays at the
    // limit of three, though more rows ask for pictures.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return thumbnailHits() == 3; }, 30)) << "three at a time";
    std::weak_ptr<FVCatalogController> weak = screen;
    // The test's own pointer has to go, or the controller could never expire. After the pop
    // nothing else should hold it, and a wait that runs out here points to a leaked reference.
    screen.reset();
    nav().popViewControllerAnimated(false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return weak.expired(); }, 10));
    int closed = 0;
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            // Set back on each pass, since the condition runs many times and would otherwise add
            // up the same connections again.
            closed = 0;
            for (int i = 0; i < 20; ++i) closed += server_.closedByClient("/thumbs/" + std::to_string(i) + ".png");
            return closed == 3;
        },
        30));
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-close")));
    EXPECT_EQ(thumbnailHits(), 3) << "nothing more was asked for";
}

// Follows a search from the bar item to the results: the popover opens at its item, the submitted
// terms are put into the address template of the feed, and a second screen shows what was found.
TEST_F(CatalogList, TheSearchItemOpensThePanelAndTermsOpenAResultsScreen) {
    const std::string search = "<link rel=\"search\" type=\"application/atom+xml\" href=\"/search?q={searchTerms}\"/>";
    // The feed lists a nested catalog and no book, so there is nothing to download and the right
    // place in the bar goes to the search item.
    server_.set("/nav", atom(feedXML("Navigation", {{"Deeper", "", Item::Nested, "/deeper"}}, search)));
    server_.set("/search", atom(feedXML("Results", {})));
    auto screen = open("/nav", "Navigation");
    ASSERT_EQ(screen->navigationItem().rightBarButtonItem(), screen->searchItem()) << "nothing to download";
    ASSERT_TRUE(screen->searchView());
    screen->searchItem()->action()();
    EXPECT_TRUE(screen->searchView()->searchControlsVisible());
    // The popover stands below its item, also when the item's bar had only just come in.
    ASSERT_EQ(FVViewControllerAdditions::allPopovers().size(), 1u);
    auto popover = FVViewControllerAdditions::allPopovers().front();
    const auto item = screen->searchItem()->widget();
    auto itemBounds = [&] {
        graphene_rect_t b{};
        // Measures the item in the window's coordinates, the same ones the popover's anchor is
        // compared in. The rectangle starts out as zeros, in case the widget cannot be measured
        // yet.
        gtk_widget_compute_bounds(item, screen_->window->widget(), &b);
        return ui::Rect{b.origin.x, b.origin.y, b.size.width, b.size.height};
    };
    // The item may still slide in with its bar: the card follows it to its place on the right.
    const double middle = screen_->window->bounds().width() / 2;
    // Both parts are awaited together: the item has reached the right half, and the anchor matches
    // its present place. Equality alone could hold for a moment while the bar is still moving.
    EXPECT_TRUE(
        core::runMainLoopUntil([&] { return itemBounds().x() > middle && popover->anchorRect() == itemBounds(); }, 10));
    EXPECT_GT(popover->cardFrame().midX(), middle);
    EXPECT_GE(popover->cardFrame().y(), popover->anchorRect().maxY());
    screen_->savePicture("catalog-search.png");

    screen->searchView()->submitSearch("Tom & Jerry");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().topViewController() != screen; }, 10));
    auto results = std::dynamic_pointer_cast<FVCatalogController>(nav().topViewController());
    ASSERT_TRUE(results);
    EXPECT_FALSE(screen->searchView()->searchControlsVisible());
    EXPECT_EQ(results->title(), "Search Results");
    ASSERT_TRUE(waitFirstPage(*results));
    const auto asked = server_.requestsFor("/search");
    ASSERT_EQ(asked.size(), 1u);
    // The spaces become %20 and the ampersand %26. Left as it is, the ampersand would end the
    // value of q, and the server would be asked for "Tom" alone.
    EXPECT_EQ(asked[0].query, "q=Tom%20%26%20Jerry");
    EXPECT_TRUE(core::runMainLoopUntil([&] { return cell(*results, {0, 0})->textLabel()->text() == "No Matches"; }, 10));
    EXPECT_FALSE(results->navigationItem().rightBarButtonItem()) << "a results screen offers no search";
}

TEST_F(CatalogList, OnAPhoneTheSearchPanelLiesOverTheList) {
    // Set after the fixture has built its window but before the catalog screen exists, as the
    // screen decides from it how to place the search panel.
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    server_.set("/nav", atom(feedXML("Navigation", {{"Deeper", "", Item::Nested, "/deeper"}},
                                     "<link rel=\"search\" type=\"application/atom+xml\" href=\"/s?q={searchTerms}\"/>")));
    auto screen = open("/nav", "Navigation");
    ASSERT_TRUE(screen->searchView());
    // On the phone the panel is a subview of the screen itself; the tablet test above finds it in
    // a popover instead.
    EXPECT_EQ(screen->searchView()->superview(), screen->view());
    screen->searchAction();
    EXPECT_TRUE(screen->searchView()->searchControlsVisible());
    EXPECT_FALSE(screen->searchView()->isHidden());
    screen->searchView()->cancelSearch();
    EXPECT_FALSE(screen->searchView()->searchControlsVisible());
}

// The announcement feed's "View" shows the feed already loaded.
using AnnouncementTest = testsupport::FreshInstallTest;

// Starts the whole program with an announcement feed on the loopback server, answers the alert
// with its second button and expects the feed on a catalog screen. The feed was already loaded to
// make the announcement, so showing it must not cost another request.
TEST_F(AnnouncementTest, ViewPushesTheLoadedFeed) {
    catalogtest::Server server;
    server.set("/news", Reply{200, "application/atom+xml",
                              "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>News</title>"
                              "<content type=\"text\">Something new to read.</content>"
                              "<entry><title>New Book</title><link rel=\"" + opdsRel("acquisition") +
                                  "\" type=\"application/epub+zip\" href=\"/new.epub\"/></entry></feed>"});
    net::Reachability::setReachableForTesting(true);
    auto& defaults = FolivoDefaults::sharedDefaults();
    // These settings have to be in place before the simulated run begins, because the program
    // reads them on its way up. Tips are off so that fewer alerts compete with the announcement.
    defaults.setObject(core::Value(server.url("/news").absoluteString()), "announcementFeedAddress");
    defaults.setEnableNotifications(true);
    defaults.setEnableTips(false);
    testsupport::SimulatedRun run;
    run.settle();
    std::shared_ptr<ui::AlertView> news;
    // Other alerts may be up at the same time after a fresh install, so the announcement is picked
    // out by its title, which is the title of the feed.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            for (const auto& alert : ui::AlertView::visibleAlerts())
                if (alert->title() == "News") news = alert;
            return news != nullptr;
        },
        30));
    // Clears the rest away, so that the click below meets the announcement and no other alert
    // stands over it.
    for (const auto& alert : ui::AlertView::visibleAlerts())
        if (alert != news) alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(news->message(), "Something new to read.");
    g_signal_emit_by_name(news->buttonWidgetAtIndex(1), "clicked");
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(run.delegate->tabController()->selectedViewController());
    ASSERT_TRUE(nav);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return std::dynamic_pointer_cast<FVCatalogController>(nav->topViewController()) != nullptr; }, 10));
    auto screen = std::dynamic_pointer_cast<FVCatalogController>(nav->topViewController());
    EXPECT_EQ(screen->title(), "News");
    // Checks for the table first, since the screen may be on top before its view has been loaded.
    // The one row is the feed's only entry.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return screen->tableView() && screen->tableView()->numberOfRowsInSection(0) == 1; }, 10));
    ASSERT_TRUE(testsupport::answeredAfter(server.url("/after-the-feed")));
    // Counted after a further exchange with the server, by which time a second request for the
    // feed would have shown up.
    EXPECT_EQ(server.hits("/news"), 1) << "the feed is not asked for again";
    // Takes the forced answer back, because it is kept outside this test and would otherwise apply
    // to those that follow.
    net::Reachability::setReachableForTesting(std::nullopt);
    run.terminate();
}

}  // namespace
