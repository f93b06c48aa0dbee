// The "Shared" list: the user's book sources with their icons, editing and moving them, and
// the computers on the local network (on the fake discovery backend) with their resolution
// and the catalog address each one publishes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ListTestSupport.h"
#include "CatalogTestSupport.h"
#include "RestAndAnswers.h"
#include "FVActivityIndicatorTableViewCell.h"
#include "FVDataAdditions.h"
#include "FVDataDownloadManager.h"
#include "FVEditBookSourceController.h"
#include "FVCatalogController.h"
#include "FVInfoTableViewCell.h"
#include "FVLibrary.h"
#include "FVSharedTableManager.h"
#include "FVWebBrowserController.h"
#include "FakeNetServices.h"
#include "LogCounter.h"
#include "Settling.h"
#include "WindowSupport.h"
#include "db/FMDatabase.h"
#include "PictureSupport.h"
#include "FolivoDefaults.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace {

using testsupport::FakeNetServices;
using ui::IndexPath;

constexpr double kNow = 800000000.0;

class SharedList : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        library_ = std::make_unique<testsupport::TemporaryLibrary>();
        library().setClock([this] { return now_; });
        FVSharedTableManager::setClockForTesting([this] { return now_; });
        FolivoDefaults::sharedDefaults().setBonjourServiceType("_folivo._tcp");
        FolivoDefaults::sharedDefaults().setBonjourDomain("local.");
        fake_ = std::make_unique<FakeNetServices>();
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        if (host_) host_->manager.reset();
        screen_.reset();
        host_.reset();
        fake_.reset();
        net::Reachability::setReachableForTesting(std::nullopt);
        FVSharedTableManager::setClockForTesting({});
        library_.reset();
    }
    FVLibrary& library() { return library_->library(); }

    // The list in a shown window; its manager built as the tab builds it.
    FVSharedTableManager& show() {
        screen_ = std::make_unique<catalogtest::ScreenWindow>();
        host_ = std::make_shared<liststest::HostScreen>();
        screen_->nav->pushViewController(host_, false);
        host_->install(std::make_shared<FVSharedTableManager>(host_.get()));
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !table().indexPathsForVisibleRows().empty(); }, 10));
        // Services published from here on reach the list at once.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return fake_->browsesPrimed(); }, 10));
        EXPECT_TRUE(testsupport::waitUntilIdle());
        return manager();
    }
    FVSharedTableManager& manager() { return static_cast<FVSharedTableManager&>(*host_->manager); }
    ui::TableView& table() { return *host_->tableView(); }
    std::shared_ptr<ui::TableViewCell> cell(std::size_t row, std::size_t section) {
        return manager().tableViewCellForRowAtIndexPath(table(), IndexPath::forRow(row, section));
    }
    std::vector<std::string> names(std::size_t section) {
        std::vector<std::string> out;
        for (std::size_t row = 0; row < manager().tableViewNumberOfRowsInSection(table(), section); ++row)
            out.push_back(cell(row, section)->textLabel()->text());
        return out;
    }
    bool selectable(std::size_t row, std::size_t section) {
        return manager().tableViewWillSelectRowAtIndexPath(table(), IndexPath::forRow(row, section)).has_value();
    }
    // A click on a row as the user makes it.
    void click(std::size_t row, std::size_t section) { table().userSelectRow(IndexPath::forRow(row, section)); }
    // Which computer rows show the spinner.
    std::vector<std::string> spinning() {
        std::vector<std::string> out;
        for (std::size_t row = 0; row < manager().services().size(); ++row) {
            auto c = std::dynamic_pointer_cast<FVActivityIndicatorTableViewCell>(cell(row, 1));
            if (c && c->activity()) out.push_back(c->textLabel()->text());
        }
        return out;
    }
    std::shared_ptr<FVBookSource> source(const std::string& name, const std::string& location, int type = 0) {
        auto s = library().createUserSourceWithName(name, location, type);
        EXPECT_TRUE(s);
        return s;
    }
    std::vector<std::string> storedNames() {
        std::vector<std::string> out;
        for (const auto& s : library().userSources()) out.push_back(s->name());
        return out;
    }

    double now_ = kNow;
    std::unique_ptr<testsupport::TemporaryLibrary> library_;
    std::unique_ptr<FakeNetServices> fake_;
    std::unique_ptr<catalogtest::ScreenWindow> screen_;
    std::shared_ptr<liststest::HostScreen> host_;
};

TEST_F(SharedList, WithNothingTheGreyRowsShowAndCannotBeChosen) {
    auto& m = show();
    EXPECT_EQ(m.numberOfSectionsInTableView(table()), 2u);
    EXPECT_EQ(m.tableViewTitleForHeaderInSection(table(), 0).value_or(""), "Book Sources");
    EXPECT_EQ(m.tableViewTitleForHeaderInSection(table(), 1).value_or(""), "Computers Sharing Books");
    EXPECT_EQ(names(0), std::vector<std::string>{"No Book Sources"});
    EXPECT_EQ(names(1), std::vector<std::string>{"Searching..."});
    EXPECT_FALSE(selectable(0, 0));
    EXPECT_FALSE(selectable(0, 1));
    auto searching = std::dynamic_pointer_cast<FVActivityIndicatorTableViewCell>(cell(0, 1));
    ASSERT_TRUE(searching);
    EXPECT_TRUE(searching->activity());
    EXPECT_FALSE(std::dynamic_pointer_cast<FVActivityIndicatorTableViewCell>(cell(0, 0))->activity());
    EXPECT_NEAR(cell(0, 0)->textLabel()->textColor().red, 0.67, 0.01) << "light grey";
    EXPECT_EQ(cell(0, 0)->textLabel()->fontSize(), 24);
    EXPECT_FALSE(m.editable());
    EXPECT_TRUE(m.addable());
    EXPECT_EQ(fake_->browsesStarted(), (std::vector<std::string>{"_folivo._tcp local.", "_opds._tcp local."}));

    // The searching row follows reachability at the next tick.
    net::Reachability::setReachableForTesting(false);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            auto* shown = table().cellForRowAtIndexPath(IndexPath::forRow(0, 1));
            return shown && shown->textLabel()->text() == "Network Unreachable";
        },
        10));
    net::Reachability::setReachableForTesting(true);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            auto* shown = table().cellForRowAtIndexPath(IndexPath::forRow(0, 1));
            return shown && shown->textLabel()->text() == "Searching...";
        },
        10));
    screen_->savePicture("shared-list-empty.png");

    // Going away stops the timer, the browsers and any resolution.
    EXPECT_TRUE(m.isSearchingTimerScheduled());
    m.setDelegate(nullptr);
    EXPECT_FALSE(m.isSearchingTimerScheduled());
    host_->manager.reset();
    EXPECT_EQ(fake_->runningBrowses(), 0u);
}

TEST_F(SharedList, AnInvalidConfiguredTypeStillBrowsesOPDS) {
    FolivoDefaults::sharedDefaults().setBonjourServiceType("");
    show();
    EXPECT_EQ(fake_->browsesStarted(), std::vector<std::string>{"_opds._tcp local."});
}

TEST_F(SharedList, ComputersAreListedOnceAndSortedAtTheEndOfEachBatch) {
    auto& m = show();
    fake_->publish({{"gamma", "_opds._tcp"}, {"Beta", "_opds._tcp"}, {"alpha", "_opds._tcp"}});
    EXPECT_EQ(names(1), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
    fake_->publish({{"Shelf", "_folivo._tcp"}, {"Shelf", "_opds._tcp"}});
    EXPECT_EQ(names(1), (std::vector<std::string>{"alpha", "Beta", "gamma", "Shelf"})) << "one row for two types";
    fake_->withdraw({{"Beta", "_opds._tcp"}});
    EXPECT_EQ(names(1), (std::vector<std::string>{"alpha", "gamma", "Shelf"}));

    // Resolution, one at a time.
    click(2, 1);
    EXPECT_TRUE(fake_->isResolving("Shelf"));
    EXPECT_EQ(spinning(), std::vector<std::string>{"Shelf"});
    click(0, 1);
    EXPECT_EQ(fake_->resolvesStopped(), std::vector<std::string>{"Shelf"});
    EXPECT_EQ(spinning(), std::vector<std::string>{"alpha"});
    fake_->answer("alpha", std::nullopt);
    EXPECT_TRUE(spinning().empty()) << "a failed resolution stops the spinner";
    EXPECT_EQ(screen_->nav->topViewController(), host_) << "and opens nothing";

    // A resolution without a TXT record opens nothing and leaves no row selected.
    click(1, 1);
    fake_->answer("gamma", FakeNetServices::resolution("gamma.local", 80, std::nullopt));
    EXPECT_EQ(screen_->nav->topViewController(), host_);
    EXPECT_FALSE(table().indexPathForSelectedRow());

    // Withdrawing the computer being resolved stops its resolution.
    click(2, 1);
    ASSERT_TRUE(fake_->isResolving("Shelf"));
    fake_->withdraw({{"Shelf", "_folivo._tcp"}});
    EXPECT_FALSE(fake_->isResolving("Shelf"));
    EXPECT_FALSE(m.currentResolve());
    EXPECT_EQ(names(1), (std::vector<std::string>{"alpha", "gamma"}));

    // A resolved computer with a record opens its catalog, titled with its name.
    click(0, 1);
    fake_->answer("alpha", FakeNetServices::resolution(
                               "alpha.local", 8080, net::NetService::dataFromTXTRecordDictionary({{"path", "opds"}})));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return screen_->nav->topViewController() != host_; }, 10));
    auto opened = screen_->nav->topViewController();
    EXPECT_TRUE(std::dynamic_pointer_cast<FVCatalogController>(opened));
    EXPECT_EQ(opened->title(), "alpha");
}

TEST_F(SharedList, TheCatalogAddressComesFromTheRecord) {
    struct Case {
        std::map<std::string, std::string> record;
        std::string rawRecord;  // used when not empty
        int port;
        std::string url;
    };
    const auto raw = &FakeNetServices::rawTXTRecord;
    const std::vector<Case> cases = {
        {{{"u", "user"}, {"p", "pass"}, {"path", "opds"}}, "", 8080, "http://user:pass@shelf.local:8080/opds"},
        {{}, raw({"x=y"}), 80, "http://shelf.local/"},
        {{{"u", "user"}, {"path", "/a"}}, "", 0, "http://user@shelf.local/a"},
        {{}, raw({"p="}), 8080, "http://:@shelf.local:8080/"},
        {{{"u", "us@er"}, {"p", "p:/w#"}, {"path", "opds"}}, "", 8080,
         "http://us%40er:p%3A%2Fw%23@shelf.local:8080/opds"},
        {{{"path", "my books"}}, "", 8080, "http://shelf.local:8080/my%20books"},
        {{}, raw({"u=\xff\xfe"}), 80, "http://@shelf.local/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string record = c.rawRecord.empty() ? net::NetService::dataFromTXTRecordDictionary(c.record)
                                                       : c.rawRecord;
        fake_->presetAnswer("Shelf", FakeNetServices::resolution("shelf.local", c.port, record));
        auto service = std::make_shared<net::NetService>("local.", "_opds._tcp", "Shelf");
        service->resolveWithTimeout(0);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !service->isResolving(); }, 10));
        auto url = FVSharedTableManager::catalogURLForService(*service);
        EXPECT_EQ(url ? url->absoluteString() : std::string("(none)"), c.url);
    }
}

TEST_F(SharedList, SourcesAreEditedDeletedAndMoved) {
    source("A", "http://127.0.0.1:9/a");
    source("B", "http://127.0.0.1:9/b", FVBookSource::TypeWebPage);
    source("C", "http://127.0.0.1:9/c");
    auto& m = show();
    EXPECT_EQ(names(0), (std::vector<std::string>{"A", "B", "C"}));
    auto row = std::dynamic_pointer_cast<FVInfoTableViewCell>(cell(0, 0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(row->editingAccessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(row->image().width(), m.defaultIcon().width()) << "the star until an icon is stored";
    EXPECT_TRUE(m.editable());
    screen_->savePicture("shared-list-sources.png");

    const int before = host_->statusChanges;
    m.setEditing(true);
    EXPECT_TRUE(m.editing());
    EXPECT_GT(host_->statusChanges, before);
    EXPECT_EQ(names(0), (std::vector<std::string>{"Add Book Source", "A", "B", "C"}));
    EXPECT_TRUE(selectable(0, 0));
    EXPECT_EQ(m.tableViewEditingStyleForRowAtIndexPath(table(), IndexPath::forRow(0, 0)),
              ui::TableViewCellEditingStyle::Insert);
    EXPECT_EQ(m.tableViewEditingStyleForRowAtIndexPath(table(), IndexPath::forRow(1, 0)),
              ui::TableViewCellEditingStyle::Delete);
    EXPECT_EQ(m.tableViewEditingStyleForRowAtIndexPath(table(), IndexPath::forRow(0, 1)),
              ui::TableViewCellEditingStyle::None);
    EXPECT_FALSE(m.tableViewCanMoveRowAtIndexPath(table(), IndexPath::forRow(0, 0))) << "the add row stays";

    // Moves are clamped to the source rows.
    EXPECT_EQ(m.tableViewTargetIndexPathForMoveFromRowAtIndexPath(table(), IndexPath::forRow(3, 0),
                                                                   IndexPath::forRow(0, 0)),
              IndexPath::forRow(1, 0));
    EXPECT_EQ(m.tableViewTargetIndexPathForMoveFromRowAtIndexPath(table(), IndexPath::forRow(1, 0),
                                                                   IndexPath::forRow(0, 1)),
              IndexPath::forRow(3, 0));
    m.tableViewMoveRowAtIndexPath(table(), IndexPath::forRow(3, 0), IndexPath::forRow(1, 0));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"C", "A", "B"}));

    // Clicking a source while editing opens its form without the type control.
    click(2, 0);
    auto editor = std::dynamic_pointer_cast<FVEditBookSourceController>(screen_->nav->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), "Edit Book Source");
    EXPECT_EQ(editor->name(), "A");
    editor->cancelAction();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return screen_->nav->topViewController() == host_; }, 10));
    click(0, 0);
    editor = std::dynamic_pointer_cast<FVEditBookSourceController>(screen_->nav->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->name(), "");
    editor->cancelAction();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return screen_->nav->topViewController() == host_; }, 10));

    // Deleting: the row goes with the source; the last one ends editing.
    m.tableViewCommitEditingStyle(table(), ui::TableViewCellEditingStyle::Delete, IndexPath::forRow(1, 0));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names(0), (std::vector<std::string>{"Add Book Source", "A", "B"}));
    EXPECT_FALSE(m.tableViewCanMoveRowAtIndexPath(table(), IndexPath::forRow(1, 0)) &&
                 library().userSources().size() < 2);
    m.tableViewCommitEditingStyle(table(), ui::TableViewCellEditingStyle::Delete, IndexPath::forRow(1, 0));
    EXPECT_FALSE(m.tableViewCanMoveRowAtIndexPath(table(), IndexPath::forRow(1, 0))) << "one source does not move";
    m.tableViewCommitEditingStyle(table(), ui::TableViewCellEditingStyle::Delete, IndexPath::forRow(1, 0));
    EXPECT_TRUE(storedNames().empty());
    EXPECT_FALSE(m.editing());
    EXPECT_EQ(names(0), std::vector<std::string>{"No Book Sources"});
    EXPECT_EQ(table().numberOfRowsInSection(0), 1u);
}

TEST_F(SharedList, TheLastSourceDeletedElsewhereLeavesTheGreyRowWithoutAReload) {
    auto only = source("Only", "http://127.0.0.1:9/only");
    show();
    const auto reloads = table().reloadDataCount();
    library().deleteUserSource(only);
    EXPECT_EQ(table().reloadDataCount(), reloads);
    EXPECT_EQ(table().numberOfRowsInSection(0), 1u);
    EXPECT_EQ(names(0), std::vector<std::string>{"No Book Sources"});
}

TEST_F(SharedList, ARefusedDeleteOrMoveShowsTheReasonAndTheLibrarysList) {
    source("A", "http://127.0.0.1:9/a");
    source("B", "http://127.0.0.1:9/b");
    source("C", "http://127.0.0.1:9/c");
    auto& m = show();
    m.setEditing(true);
    // The database refuses the statements from now on, as a locked or damaged one would.
    for (const char* sql :
         {"create trigger keep_sources before delete on book_source begin select raise(abort, 'sources are locked'); end",
          "create trigger keep_order before update of ord on book_source begin select raise(abort, 'sources are "
          "locked'); end"})
        ASSERT_TRUE(library().database()->executeUpdate(sql)) << sql;
    const std::vector<std::string> shown = {"Add Book Source", "A", "B", "C"};
    auto expectError = [&] {
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Error!");
        EXPECT_FALSE(alerts[0]->message().empty()) << "the library's reason";
        alerts[0]->dismissWithClickedButtonIndex(0, false);
    };

    table().userCommitEditing(ui::TableViewCellEditingStyle::Delete, IndexPath::forRow(1, 0));
    expectError();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(names(0), shown) << "the row stays";
    EXPECT_EQ(table().numberOfRowsInSection(0), 4u);

    table().userMoveRow(IndexPath::forRow(3, 0), IndexPath::forRow(1, 0));
    expectError();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(names(0), shown) << "the list is the library's again";
    EXPECT_EQ(table().numberOfRowsInSection(0), 4u);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            auto* shown = table().cellForRowAtIndexPath(IndexPath::forRow(1, 0));
            return shown && shown->textLabel()->text() == "A";
        },
        10))
        << "the table shows the library's order";
}

TEST_F(SharedList, OnlyTheRowsShownDecodeTheirIcons) {
    const std::string icon = FVDataAdditions::base64Encoding(catalogtest::png(48));
    constexpr int kSources = 200;
    for (int i = 0; i < kSources; ++i) {
        auto s = source("Source " + std::to_string(i), "http://127.0.0.1:9/s" + std::to_string(i));
        library().updateUserSource(s, icon);  // stamped now: no refresh is due
    }
    auto& m = show();
    const std::size_t shown = table().indexPathsForVisibleRows().size();
    ASSERT_GT(shown, 3u);
    EXPECT_GE(m.iconDecodeCount(), shown - 2);
    EXPECT_LE(m.iconDecodeCount(), shown + 2) << "of " << kSources << " sources, " << shown << " rows shown";
    auto row = std::dynamic_pointer_cast<FVInfoTableViewCell>(cell(0, 0));
    EXPECT_EQ(row->image().width(), 48) << "the stored icon, not the star";
    EXPECT_EQ(m.iconManager().downloadStatusForDataWithTag(core::Tag(static_cast<long long>(
                  library().userSources()[0]->objectId()))),
              FVDataDownloadManager::StatusUnknown)
        << "nothing was due";
}

// The rows fit their labels to the text while GTK places them: every row is placed and
// drawn, with nothing left for GTK to refuse to draw.
TEST_F(SharedList, EveryRowIsPlacedBeforeItIsDrawn) {
    testsupport::LogCounter unplaced(testsupport::kUnallocatedSnapshot);
    source("Feed", "http://127.0.0.1:9/feed");
    source("Page", "http://127.0.0.1:9/page", FVBookSource::TypeWebPage);
    source("A source with a name long enough to be cut short at the end of its row", "http://127.0.0.1:9/long");
    show();
    manager().setEditing(true);
    ASSERT_TRUE(testsupport::waitAtRest(*screen_->window));
    manager().setEditing(false);
    ASSERT_TRUE(testsupport::waitAtRest(*screen_->window));
    screen_->savePicture("shared-list-rows.png");
    EXPECT_EQ(0u, unplaced.count()) << unplaced.first();
}

// A long list reloaded, at its top and further down, as the refresh of the sources does.
TEST_F(SharedList, ALongListReloadedPlacesEveryRowBeforeItIsDrawn) {
    testsupport::LogCounter unplaced(testsupport::kUnallocatedSnapshot);
    for (int i = 0; i < 400; ++i) source("Source " + std::to_string(i), "http://127.0.0.1:9/s" + std::to_string(i));
    auto& m = show();
    for (const double offset : {0.0, 5000.0, 0.0}) {
        table().setContentOffsetY(offset);
        ASSERT_TRUE(testsupport::waitUntilSettled(*screen_->window));
        m.reloadSources(true);
        ASSERT_TRUE(testsupport::waitUntilSettled(*screen_->window));
        ASSERT_TRUE(testsupport::waitForFrames(GTK_WIDGET(screen_->window->gtkWindow()), 2));
    }
    EXPECT_EQ(0u, unplaced.count()) << unplaced.first();
}

TEST_F(SharedList, SourcesOpenByTheirType) {
    source("Feed", "http://127.0.0.1:9/feed");
    source("Page", "http://127.0.0.1:9/page", FVBookSource::TypeWebPage);
    source("Odd", "http://127.0.0.1:9/odd", 2);
    show();
    ASSERT_EQ(names(0), (std::vector<std::string>{"Feed", "Page", "Odd"}));
    click(2, 0);
    EXPECT_EQ(screen_->nav->topViewController(), host_) << "an unknown type opens nothing";
    click(0, 0);
    auto feed = screen_->nav->topViewController();
    EXPECT_TRUE(std::dynamic_pointer_cast<FVCatalogController>(feed));
    EXPECT_EQ(feed->title(), "Feed");
    screen_->nav->popViewControllerAnimated(false);
    click(1, 0);
    auto page = screen_->nav->topViewController();
    EXPECT_TRUE(std::dynamic_pointer_cast<FVWebBrowserController>(page));
    EXPECT_EQ(page->title(), "Page");
}

// Icons: fetched from the source's own address, then from the icon address found there.
class SharedIcons : public SharedList {
protected:
    static catalogtest::Reply html(const std::string& body) { return {200, "text/html", body}; }
    std::string iconOf(const std::string& name) {
        for (const auto& s : library().userSources())
            if (s->name() == name) return s->icon();
        return "(none)";
    }
    double iconTimeOf(const std::string& name) {
        for (const auto& s : library().userSources())
            if (s->name() == name) return s->iconTime();
        return -1;
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) out.push_back(r.path);
        return out;
    }
    catalogtest::Server server_;
};

TEST_F(SharedIcons, IconsAreFoundFetchedAndKept) {
    const std::string png = catalogtest::png(16);
    const std::string ico = "ICO-BYTES";
    const auto hugeBytes = testsupport::monochromePNG(30000, 30000, true);
    const std::string huge(hugeBytes.begin(), hugeBytes.end());
    const std::string b64 = FVDataAdditions::base64Encoding(png);
    server_.set("/page", html("<html><head><link rel=\"icon\" href=\"/i.png\"></head></html>"));
    server_.set("/i.png", {200, "image/png", png});
    server_.set("/bare", html("<html><head><title>bare</title></head></html>"));
    server_.set("/favicon.ico", {200, "image/x-icon", ico});
    server_.set("/feed", {200, "application/atom+xml",
                          "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>f</title><icon>/f.png</icon></feed>"});
    server_.set("/f.png", {200, "image/png", png});
    server_.set("/shortcut", html("<html><head><link rel=\"shortcut icon\" href=\"/s.png\"></head></html>"));
    server_.set("/s.png", {200, "image/png", png});
    server_.set("/huge", html("<html><head><link rel=\"icon\" href=\"/huge.png\"></head></html>"));
    server_.set("/huge.png", {200, "image/png", huge});
    server_.set("/data", {200, "application/atom+xml",
                          "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>d</title><icon>data:image/png;base64," +
                              b64 + "</icon></feed>"});
    source("Page", server_.base() + "/page", FVBookSource::TypeWebPage);
    show();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return iconOf("Page") == b64; }, 20));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/page", "/i.png"}));
    EXPECT_EQ(iconTimeOf("Page"), std::floor(kNow));
    auto row = std::dynamic_pointer_cast<FVInfoTableViewCell>(cell(0, 0));
    EXPECT_EQ(row->image().width(), 16) << "the row shows the icon";

    struct Case {
        std::string name, path;
        int type;
        std::vector<std::string> requests;
        std::string icon;
    };
    const std::vector<Case> cases = {
        {"Bare", "/bare", FVBookSource::TypeWebPage, {"/bare", "/favicon.ico"}, FVDataAdditions::base64Encoding(ico)},
        {"Feed", "/feed", FVBookSource::TypeCatalog, {"/feed", "/f.png"}, b64},
        {"Data", "/data", FVBookSource::TypeCatalog, {"/data"}, b64},
        {"Junk", "/i.png", FVBookSource::TypeCatalog, {"/i.png", "/favicon.ico"}, FVDataAdditions::base64Encoding(ico)},
        {"Shortcut", "/shortcut", FVBookSource::TypeWebPage, {"/shortcut", "/s.png"}, b64},
        {"Huge", "/huge", FVBookSource::TypeWebPage, {"/huge", "/huge.png"}, FVDataAdditions::base64Encoding(huge)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t seen = server_.requests().size();
        source(c.name, server_.base() + c.path, c.type);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return iconOf(c.name) == c.icon; }, 20)) << iconOf(c.name);
        auto all = paths();
        std::vector<std::string> mine(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        EXPECT_EQ(mine, c.requests);
    }
    // A picture claiming 30000 x 30000 pixels is stored, but the row shows the star.
    for (std::size_t row = 0; row < manager().sources().size(); ++row)
        if (manager().sources()[row]->name() == "Huge") {
            auto shown = std::dynamic_pointer_cast<FVInfoTableViewCell>(cell(row, 0));
            EXPECT_EQ(shown->image().width(), manager().defaultIcon().width());
        }

    // An hour later the refresh is due; with the site gone the old icon stays, newly stamped.
    server_.set("/page", {404, "text/html", "gone"});
    server_.set("/favicon.ico", {404, "text/html", "gone"});
    now_ = kNow + 3599;
    manager().reloadSources(true);
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-reload")));
    EXPECT_EQ(iconTimeOf("Page"), std::floor(kNow)) << "not yet due";
    const std::size_t seen = server_.requests().size();
    now_ = kNow + 3600;
    manager().reloadSources(true);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return iconTimeOf("Page") == std::floor(kNow + 3600); }, 20));
    EXPECT_EQ(iconOf("Page"), b64) << "a failed refresh keeps the icon";
    bool pageAsked = false, faviconAsked = false;
    for (std::size_t i = seen; i < server_.requests().size(); ++i) {
        pageAsked |= server_.requests()[i].path == "/page";
        faviconAsked |= server_.requests()[i].path == "/favicon.ico";
    }
    EXPECT_TRUE(pageAsked);
    EXPECT_TRUE(faviconAsked);
}

TEST_F(SharedIcons, ChangesToSourcesRestartTheirRefresh) {
    const std::string png = catalogtest::png(16);
    server_.set("/slow", {200, "text/html", "<html></html>", {}, false, true});
    server_.set("/page", html("<html><head><link rel=\"icon\" href=\"/i.png\"></head></html>"));
    server_.set("/i.png", {200, "image/png", png});
    source("Slow", server_.base() + "/slow", FVBookSource::TypeWebPage);
    auto other = source("Other", server_.base() + "/page", FVBookSource::TypeWebPage);
    show();
    // (Storing Other's icon is itself a change of the sources: the slow fetch may have restarted.)
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !iconOf("Other").empty(); }, 20));
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return server_.hits("/slow") == server_.closedByClient("/slow") + 1; }, 20));
    const int closed = server_.closedByClient("/slow"), asked = server_.hits("/slow");

    // Renaming one source closes the other's slow fetch and starts its refresh again.
    library().updateUserSource(other, "Renamed", other->location());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.closedByClient("/slow") == closed + 1; }, 20));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.hits("/slow") == asked + 1; }, 20));
    EXPECT_EQ(iconOf("Renamed"), FVDataAdditions::base64Encoding(png)) << "a fresh icon is not fetched again";
    EXPECT_EQ(server_.hits("/page"), 1);

    // A new address resets the icon time: the new site's icon is fetched.
    catalogtest::Server elsewhere;
    const std::string ico = "OTHER-ICO";
    elsewhere.set("/home", html("<html><head><title>home</title></head></html>"));
    elsewhere.set("/favicon.ico", {200, "image/x-icon", ico});
    library().updateUserSource(library().userSources()[1], "Renamed", elsewhere.base() + "/home");
    EXPECT_TRUE(core::runMainLoopUntil([&] { return iconOf("Renamed") == FVDataAdditions::base64Encoding(ico); }, 20));
    EXPECT_EQ(elsewhere.hits("/home"), 1);
    EXPECT_EQ(elsewhere.hits("/favicon.ico"), 1);
    while (server_.release("/slow")) {
    }
}

}  // namespace
