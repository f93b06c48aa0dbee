// Feeds fetched from a server on 127.0.0.1: pages, redirects, logins, cancels and
// failures in plain words.
#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "FVAuthenticationManager.h"
#include "FVBasicAuthenticationCredential.h"
#include "FVCatalog.h"
#include "FVCatalogEntry.h"
#include "FVURLAuthenticationChallenge.h"
#include "Settling.h"
#include "platform/core/MainLoop.h"

namespace {

using catalogtest::Reply;

// Turns a missing address into the text "(none)", so that present and absent addresses are
// compared as plain strings and a failure prints both.
std::string text(const std::optional<net::URL>& url) { return url ? url->absoluteString() : "(none)"; }

// The body goes in as raw XML, so a caller escapes its own ampersands and angle brackets. The
// default namespace on the root covers unprefixed elements in the body.
std::string feed(const std::string& body) {
    return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">" + body + "</feed>";
}

using catalogtest::AnsweringSource;

// Loads and waits for the action.
bool load(FVCatalog& catalog, bool nextPage = false) {
    bool done = false;
    auto action = [&done](FVCatalog&) { done = true; };
    bool started = nextPage ? catalog.loadNextPageWithTarget(action) : catalog.loadDataWithTarget(action);
    // This check does not end the function. The return below tests the flag again, so a refused
    // load gives false at once instead of waiting for an action that will not come.
    EXPECT_TRUE(started);
    return started && core::runMainLoopUntil([&] { return done; }, 30);
}

}  // namespace

TEST(CatalogLoad, PagesAndRedirects) {
    catalogtest::Server server;
    // The redirect moves the feed into another folder, which shows which address relative links
    // use: "a.epub" becomes /moved/a.epub, where the address first asked for would have given
    // /a.epub.
    server.set("/feed", Reply{.redirect = server.base() + "/moved/feed.xml"});
    server.set("/moved/feed.xml",
               Reply{.body = feed("<title>Moved</title><link rel=\"next\" type=\"application/atom+xml\" href=\"p2.xml\"/>"
                                  "<entry><title>A</title><link type=\"application/epub+zip\" href=\"a.epub\"/></entry>")});
    server.set("/moved/p2.xml",
               Reply{.body = feed("<title>Page two</title><entry><title>B</title>"
                                  "<link type=\"application/epub+zip\" href=\"b.epub\"/></entry>")});
    auto catalog = FVCatalog::catalogWithURL(server.url("/feed"));
    EXPECT_FALSE(catalog->hasNextPage());
    ASSERT_TRUE(load(*catalog));
    EXPECT_EQ(catalog->dataLoadStatus(), FVCatalog::Loaded);
    EXPECT_TRUE(catalog->loaded());
    EXPECT_EQ(text(catalog->URL()), server.base() + "/moved/feed.xml");
    ASSERT_EQ(catalog->entries().size(), 1u);
    EXPECT_EQ(text(catalog->entries()[0]->URL()), server.base() + "/moved/a.epub");
    EXPECT_FALSE(catalog->loadDataWithTarget({})) << "a loaded first page is not loaded again";

    // The next link came with the first page, as "p2.xml" beside /moved/feed.xml. Loading it goes
    // through the other branch of load() and has a status of its own.
    ASSERT_TRUE(catalog->hasNextPage());
    ASSERT_TRUE(load(*catalog, true));
    EXPECT_EQ(catalog->nextPageLoadStatus(), FVCatalog::Loaded);
    // Page two carries the title "Page two", but a later page only adds its entries, so the first
    // page's title stands.
    EXPECT_EQ(catalog->title(), "Moved");
    EXPECT_EQ(text(catalog->URL()), server.base() + "/moved/feed.xml") << "a next page keeps the catalog's address";
    ASSERT_EQ(catalog->entries().size(), 2u);
    EXPECT_EQ(text(catalog->entries()[1]->URL()), server.base() + "/moved/b.epub");
    // Page two has no next link, so the old one must be gone after loading. Were it kept, the last
    // call would fetch p2.xml again and add B twice.
    EXPECT_FALSE(catalog->hasNextPage());
    EXPECT_FALSE(catalog->loadNextPageWithTarget({}));
}

TEST(CatalogLoad, FailuresInPlainWords) {
    catalogtest::Server server;
    // The body breaks off before its closing tags. The message expected below is the one for
    // unreadable catalog data, not one that speaks of the 404 status.
    server.set("/html", Reply{.status = 404, .contentType = "text/html", .body = "<html><body>Not here"});
    server.set("/elsewhere", Reply{.redirect = "ftp://127.0.0.1:9/feed.xml"});
    struct Case {
        std::string name;
        std::optional<net::URL> url;
        std::string error;  // empty: any text
    };
    const std::vector<Case> cases = {
        {"a page that is no feed", server.url("/html"), "Error reading catalog data. Please try again later."},
        {"a dead server", net::URL::withString("http://127.0.0.1:9/feed.xml"), ""},
        {"a redirect to another scheme", server.url("/elsewhere"), ""},
        {"a local file", net::URL::withString("file:///etc/hostname"),
         "Unable to initialize connection to catalog: file:///etc/hostname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalog = FVCatalog::catalogWithURL(c.url);
        // A failed load still starts and still calls the action, even for the file address, so
        // load() is true here and the failure shows in the status alone.
        ASSERT_TRUE(load(*catalog));
        EXPECT_EQ(catalog->dataLoadStatus(), FVCatalog::LoadFailed);
        ASSERT_TRUE(catalog->dataLoadError());
        if (!c.error.empty()) {
            EXPECT_EQ(*catalog->dataLoadError(), c.error);
        }
        EXPECT_FALSE(catalog->dataLoadError()->empty());
        EXPECT_FALSE(catalog->loaded());
        // Clearing the error also takes the status from LoadFailed back to NotLoaded.
        catalog->resetDataLoadError();
        EXPECT_EQ(catalog->dataLoadStatus(), FVCatalog::NotLoaded) << "a failed page may be loaded again";
    }
    // A catalog without an address has nothing to fetch: the load is refused, and its status reads
    // Loaded rather than NotLoaded or LoadFailed.
    auto none = FVCatalog::catalogWithURL(std::nullopt);
    EXPECT_FALSE(none->loadDataWithTarget({}));
    EXPECT_EQ(none->dataLoadStatus(), FVCatalog::Loaded);
}

TEST(CatalogLoad, CancelResetsThePageAndCallsTheAction) {
    catalogtest::Server server;
    // A stalled reply keeps the load running for as long as the test needs, so the cancel below
    // cannot race with an answer.
    server.set("/slow", Reply{.stall = true});
    auto catalog = FVCatalog::catalogWithURL(server.url("/slow"));
    int calls = 0;
    ASSERT_TRUE(catalog->loadDataWithTarget([&](FVCatalog&) { ++calls; }));
    EXPECT_EQ(catalog->dataLoadStatus(), FVCatalog::Loading);
    // One load at a time: while the status is Loading, a second request is refused and its action
    // is not taken over.
    EXPECT_FALSE(catalog->loadDataWithTarget({}));
    // Waiting for the hit makes sure that the request has reached the server, so the cancel meets
    // a load under way.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server.hits("/slow") == 1; }, 30));
    // The action runs inside cancelLoad itself: the count is already 1 on the next line, with no
    // turn of the main loop between.
    catalog->cancelLoad();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(catalog->dataLoadStatus(), FVCatalog::NotLoaded);
    catalog->cancelLoad();
    EXPECT_EQ(calls, 1) << "nothing runs, nothing happens";
    // Going away mid-load is quiet.
    EXPECT_TRUE(catalog->loadDataWithTarget([&](FVCatalog&) { ++calls; }));
    // Unlike cancelLoad, dropping the catalog must not call the action, so the count stays at the
    // 1 left by the earlier cancel.
    catalog.reset();
    // The server never answers: only the going away could call, through the loop.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(calls, 1);
}

TEST(CatalogLoad, SecureCatalog) {
    catalogtest::Server server;
    server.set("/secure/feed", Reply{.body = feed("<title>Members</title>")});
    auto source = std::make_shared<AnsweringSource>();
    // The manager is shared by the whole process, so the source set here has to be taken out again
    // at the end, or later tests would get its logins.
    auto& manager = FVAuthenticationManager::sharedManager();
    manager.setCredentialSource(source);

    source->login = std::make_pair("reader", "secret");
    auto catalog = FVCatalog::catalogWithURL(server.url("/secure/feed"));
    ASSERT_TRUE(load(*catalog));
    EXPECT_EQ(catalog->dataLoadStatus(), FVCatalog::Loaded);
    EXPECT_TRUE(catalog->authenticated());
    EXPECT_FALSE(catalog->authenticationCanceled());
    EXPECT_EQ(catalog->title(), "Members");
    // One title in the list means that the source was asked for a login once during the load.
    EXPECT_EQ(source->titles, std::vector<std::string>{"Secure Catalog"});

    // Another server: the session would answer the first one with the login it was given.
    catalogtest::Server other;
    other.set("/secure/feed", Reply{.body = feed("<title>Members</title>")});
    // With no login to give, the source's answer counts as a cancelled login, and the load ends as
    // LoadFailed.
    source->login.reset();
    auto refused = FVCatalog::catalogWithURL(other.url("/secure/feed"));
    ASSERT_TRUE(load(*refused));
    EXPECT_EQ(refused->dataLoadStatus(), FVCatalog::LoadFailed);
    EXPECT_TRUE(refused->authenticationCanceled());
    EXPECT_NE(refused->dataLoadError().value_or(""), "Error reading catalog data. Please try again later.")
        << "a cancelled login is not read as a broken feed";
    // The reset clears the cancelled flag along with the error, so a new attempt does not start
    // out as cancelled.
    refused->resetDataLoadError();
    EXPECT_FALSE(refused->authenticationCanceled());
    manager.setCredentialSource(nullptr);
}
