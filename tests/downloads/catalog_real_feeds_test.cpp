// Feeds shaped like those that public catalogs serve: paging links without a type, search
// offered only through an OpenSearch description, several authors and contributors,
// covers without a type, samples beside the book, and loans typed as Atom entries.
#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "FVAuthenticationManager.h"
#include "FVCatalog.h"
#include "FVCatalogEntry.h"
#include "FVOpenSearchDescription.h"
#include "Settling.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/AlertView.h"

namespace {

using catalogtest::Reply;

// The document address for feeds parsed from memory. An href of "t.png" ends up at /opds/t.png and
// one of "/b.epub" at the root of the host.
const net::URL kFeedURL = *net::URL::withString("http://books.test/opds/root.xml");

// Works on a copy and puts the namespace in place of each marker, so "{opds}image/thumbnail" in a
// fixture becomes the full relation name before the parser sees it.
std::string withOPDS(std::string text) {
    for (auto at = text.find("{opds}"); at != std::string::npos; at = text.find("{opds}", at))
        text.replace(at, 6, FVCatalog::OPDSNamespace);
    return text;
}

// The id and title are supplied here, so a body holds just links and entries. The marker is
// replaced after joining, which lets the shared pieces below keep "{opds}" unexpanded until they
// get here.
std::string feed(const std::string& body) {
    return withOPDS(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
        "xmlns:dc=\"http://purl.org/dc/terms/\" xmlns:opds=\"{opds}2010/catalog\">\n"
        "<id>urn:test</id><title>Catalog</title>\n" +
        body + "\n</feed>");
}

std::string text(const std::optional<net::URL>& url) { return url ? url->absoluteString() : "(none)"; }

// The Url elements go in as raw XML, so an ampersand inside a template has to be written as
// "&amp;". They take the OpenSearch namespace from the root unless they bring a prefix of their
// own.
std::string description(const std::string& urls) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpenSearchDescription xmlns=\"") +
           FVOpenSearchDescription::Namespace +
           "\">\n"
           "<ShortName>Books</ShortName><Description>Search the books</Description>\n" +
           urls + "\n</OpenSearchDescription>";
}

// Asks until the catalog is done with its description.
bool settle(FVCatalog& catalog) {
    // The result is dropped on purpose: the call is made because it starts the fetch when the feed
    // names a description. If nothing is being fetched, the wait below ends at once. The feed must
    // have been read before, since an unread one has no description to ask for.
    catalog.searchable();
    return core::runMainLoopUntil([&] { return !catalog.isLoadingSearchDescription(); }, 30);
}

}  // namespace

TEST(RealCatalogFeeds, EntriesAndPagesReadBack) {
    struct Case {
        std::string name;
        std::string body;  // feed-level links and one entry
        // A field that a row leaves out is still checked, with "(none)" or the other default as
        // the expected value. For this one, a next link without a type counts as a feed page,
        // while one typed text/html does not.
        std::string next = "(none)";
        // An Atom type alone does not make an entry a nested catalog. The loan and the plain
        // acquisition are typed as Atom entries and stay books; the "sort/popular" link is typed
        // as a feed and gives a catalog.
        bool nested = false;
        // The first author is taken wherever it stands, so "The Writer" wins although "A Narrator"
        // comes before. A contributor steps in only when the entry has no author, and then the
        // first of them counts.
        std::string author;
        // Whether a link is a sample weighs more than its format: /free/3.pdf wins over the EPUB
        // samples listed before and after it. A purchase link typed text/html is a page and no
        // book, so there the sample remains the location. A link to an Atom entry cannot be opened
        // as a book, so without another link the location is "(none)".
        std::string location = "(none)";
        // Speaks of the link that was chosen, not of what the entry offers: with /buy/9.pdf as the
        // location this is false, although a sample is listed too.
        bool sample = false;
        // Where the relations do not tell the pictures apart, the type ranks them: PNG beats the
        // GIF listed first, and the one picture serves as both thumbnail and cover.
        std::string thumbnail = "(none)";
        // An untyped link counts as a picture only through its relation, which must be one of the
        // catalog namespace, in the newer or the older spelling. The address plays no part:
        // "/covers/77" has no extension and is accepted, while "/covers/x.jpg" under "alternate"
        // is not. A foreign relation that merely contains the words "cover-image" does not match
        // either.
        std::string cover = "(none)";
    };
    // Shared by the rows that test something other than the book link. It has an EPUB link and no
    // author or picture, so those rows expect /b.epub, and whatever else they find comes from
    // their own additions.
    const std::string book =
        "<title>Principia</title><id>urn:b</id>"
        "<link rel=\"{opds}acquisition\" type=\"application/epub+zip\" href=\"/b.epub\"/>";
    const std::vector<Case> cases = {
        {.name = "next page without a type",
         .body = "<link rel=\"next\" href=\"root.xml?after=50\"/><entry>" + book + "</entry>",
         .next = "http://books.test/opds/root.xml?after=50",
         .location = "http://books.test/b.epub"},
        {.name = "next page typed as an OPDS feed",
         .body = "<link rel=\"next\" type=\"application/atom+xml;profile=opds-catalog;kind=acquisition\" "
                 "href=\"/p/2\"/><entry>" +
                 book + "</entry>",
         .next = "http://books.test/p/2",
         .location = "http://books.test/b.epub"},
        {.name = "a next web page is no next feed page",
         .body = "<link rel=\"next\" type=\"text/html\" href=\"/p/2.html\"/><entry>" + book + "</entry>",
         .location = "http://books.test/b.epub"},
        {.name = "the first author, not a later one or the editor",
         .body = "<entry>" + book +
                 "<author><name>Isaac Newton</name><uri>/a/1</uri></author>"
                 "<author><name>Andrew Motte</name></author>"
                 "<contributor><name>Florian Cajori</name></contributor></entry>",
         .author = "Isaac Newton",
         .location = "http://books.test/b.epub"},
        {.name = "an author after a contributor",
         .body = "<entry>" + book +
                 "<contributor><name>A Narrator</name></contributor><author><name>The Writer</name></author></entry>",
         .author = "The Writer",
         .location = "http://books.test/b.epub"},
        {.name = "the first contributor when no author",
         .body = "<entry>" + book +
                 "<contributor><name>First Editor</name></contributor>"
                 "<contributor><name>Second Editor</name></contributor></entry>",
         .author = "First Editor",
         .location = "http://books.test/b.epub"},
        {.name = "untyped cover and thumbnail",
         .body = "<entry>" + book +
                 "<link rel=\"{opds}image\" href=\"/covers/1.jpg\"/>"
                 "<link rel=\"{opds}image/thumbnail\" href=\"/covers/1-small.jpg\"/></entry>",
         .location = "http://books.test/b.epub",
         .thumbnail = "http://books.test/covers/1-small.jpg",
         .cover = "http://books.test/covers/1.jpg"},
        {.name = "older spellings without a type",
         .body = "<entry>" + book +
                 "<link rel=\"{opds}thumbnail\" href=\"t.png\"/>"
                 "<link rel=\"{opds}cover\" href=\"c.png\"/></entry>",
         .location = "http://books.test/b.epub",
         .thumbnail = "http://books.test/opds/t.png",
         .cover = "http://books.test/opds/c.png"},
        {.name = "a relation of a vendor's own is no image relation",
         .body = "<entry>" + book +
                 "<link rel=\"x-shop-cover-image\" href=\"/covers/x.jpg\"/>"
                 "<link rel=\"x-shop-cover-image-thumbnail\" href=\"/covers/x-small.jpg\"/></entry>",
         .location = "http://books.test/b.epub"},
        {.name = "an untyped link with no image relation is no image",
         .body = "<entry>" + book + "<link rel=\"alternate\" href=\"/covers/x.jpg\"/></entry>",
         .location = "http://books.test/b.epub"},
        {.name = "typed images still rank by type",
         .body = "<entry>" + book +
                 "<link type=\"image/gif\" href=\"g.gif\"/><link type=\"image/png\" href=\"p.png\"/></entry>",
         .location = "http://books.test/b.epub",
         .thumbnail = "http://books.test/opds/p.png",
         .cover = "http://books.test/opds/p.png"},
        {.name = "only a sample",
         .body = "<entry><title>Store Book</title>"
                 "<link rel=\"{opds}acquisition/sample\" type=\"application/epub+zip\" href=\"/sample/9.epub\"/>"
                 "</entry>",
         .location = "http://books.test/sample/9.epub",
         .sample = true},
        {.name = "a sample and a purchase page",
         .body = "<entry><title>Store Book</title>"
                 "<link rel=\"{opds}acquisition/sample\" type=\"application/epub+zip\" href=\"/sample/9.epub\"/>"
                 "<link rel=\"{opds}acquisition/buy\" type=\"text/html\" href=\"/buy/9\"/></entry>",
         .location = "http://books.test/sample/9.epub",
         .sample = true},
        {.name = "a sample and a purchased download",
         .body = "<entry><title>Store Book</title>"
                 "<link rel=\"{opds}acquisition/sample\" type=\"application/epub+zip\" href=\"/sample/9.epub\"/>"
                 "<link rel=\"{opds}acquisition/buy\" type=\"application/pdf\" href=\"/buy/9.pdf\"/></entry>",
         .location = "http://books.test/buy/9.pdf"},
        {.name = "a sample in a better format and the open-access book",
         .body = "<entry><title>Free Book</title>"
                 "<link rel=\"{opds}acquisition/sample\" type=\"application/epub+zip\" href=\"/sample/3.epub\"/>"
                 "<link rel=\"{opds}acquisition/open-access\" type=\"application/pdf\" href=\"/free/3.pdf\"/>"
                 "<link rel=\"{opds}acquisition/sample\" type=\"application/epub+zip\" href=\"/sample/3b.epub\"/>"
                 "</entry>",
         .location = "http://books.test/free/3.pdf"},
        {.name = "a loan typed as an Atom entry",
         .body = "<entry><title>Library Book</title>"
                 "<link rel=\"{opds}acquisition/borrow\" "
                 "type=\"application/atom+xml;type=entry;profile=opds-catalog\" href=\"/loans/borrow/77\"/>"
                 "<link rel=\"{opds}image\" href=\"/covers/77\"/></entry>",
         .cover = "http://books.test/covers/77"},
        {.name = "a plain acquisition typed as an Atom entry",
         .body = "<entry><title>Indirect</title>"
                 "<link rel=\"{opds}acquisition\" type=\"application/atom+xml;type=entry\" href=\"/get/5\"/></entry>"},
        {.name = "a subsection is still a nested feed",
         .body = "<entry><title>Popular</title>"
                 "<link rel=\"{opds}sort/popular\" type=\"application/atom+xml;profile=opds-catalog\" href=\"/pop\"/>"
                 "</entry>",
         .nested = true,
         .location = "http://books.test/pop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalog = FVCatalog::catalogWithData(feed(c.body), kFeedURL);
        ASSERT_EQ(catalog->dataLoadStatus(), FVCatalog::Loaded);
        EXPECT_EQ(text(catalog->nextPageURL()), c.next);
        // Ends the test before the index below could reach into an empty list.
        ASSERT_EQ(catalog->entries().size(), 1u);
        const auto& item = catalog->entries()[0];
        // Checked ahead of the split because nested catalogs and books both have an address.
        EXPECT_EQ(text(item->URL()), c.location);
        auto entry = std::dynamic_pointer_cast<FVCatalogEntry>(item);
        // The remaining checks go through the entry pointer, which is asserted only for rows that
        // expect a book, so a nested row has to leave the loop body here.
        if (c.nested) {
            EXPECT_TRUE(std::dynamic_pointer_cast<FVCatalog>(item));
            continue;
        }
        ASSERT_TRUE(entry) << "the entry stays an entry";
        EXPECT_EQ(entry->author(), c.author);
        EXPECT_EQ(entry->isSample(), c.sample);
        EXPECT_EQ(text(entry->thumbnailURL()), c.thumbnail);
        EXPECT_EQ(text(entry->contentImageURL()), c.cover);
    }
}

// A link that cannot serve as the book's location must not get lost, since it is what tells of the
// loan. The borrow link comes first here but points to an Atom entry, so the sample becomes the
// location and both links stay listed.
TEST(RealCatalogFeeds, LoansAndPurchasesStayLinksOfTheEntry) {
    auto catalog = FVCatalog::catalogWithData(
        feed("<entry><title>Library Book</title>"
             "<link rel=\"{opds}acquisition/borrow\" type=\"application/atom+xml;type=entry;profile=opds-catalog\" "
             "href=\"/loans/borrow/77\"/>"
             "<link rel=\"{opds}acquisition/sample\" type=\"application/epub+zip\" href=\"/sample/77.epub\"/></entry>"),
        kFeedURL);
    ASSERT_EQ(catalog->entries().size(), 1u);
    auto entry = std::dynamic_pointer_cast<FVCatalogEntry>(catalog->entries()[0]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(text(entry->URL()), "http://books.test/sample/77.epub");
    EXPECT_TRUE(entry->isSample());
    ASSERT_EQ(entry->links().size(), 2u);
    // The links keep the order of the feed, and the relation is the full name with the namespace,
    // not the short marker of the fixture.
    EXPECT_EQ(entry->links()[0]->rel().value_or(""), std::string(FVCatalog::OPDSNamespace) + "acquisition/borrow");
    // The href of a link is given as the feed wrote it. Unlike the entry's URL, it has not been
    // resolved against the document.
    EXPECT_EQ(entry->links()[0]->href().value_or(""), "/loans/borrow/77");
}

TEST(RealCatalogFeeds, OpenSearchTemplates) {
    struct Case {
        std::string written;
        std::string usable;  // "(none)": not usable
    };
    // An optional parameter in the query goes together with its name and separator, so
    // "&page={startPage?}&n={count?}" vanishes, and when the first one goes, the next takes its
    // place behind the question mark. In a path just the placeholder is removed, and the slash
    // stays. A fragment is kept, and "{searchTerms?}" loses its mark. A required parameter other
    // than the terms, a brace left open, or no place for the terms makes the template unusable.
    const std::vector<Case> cases = {
        {"/s?q={searchTerms}&page={startPage?}&n={count?}&lang=en", "/s?q={searchTerms}&lang=en"},
        {"/s?page={startPage?}&q={searchTerms}", "/s?q={searchTerms}"},
        {"/s/{searchTerms}/{startPage?}", "/s/{searchTerms}/"},
        {"/s?q={searchTerms?}", "/s?q={searchTerms}"},
        {"/s?q={searchTerms}&x={opds:facet?}#top", "/s?q={searchTerms}#top"},
        {"/s?q={searchTerms}&n={count}", "(none)"},
        {"/s?q={searchTerms}&lang={language", "(none)"},
        {"/s?all=1", "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FVOpenSearchDescription::usableTemplate(c.written).value_or("(none)"), c.usable) << c.written;

    // Templates are resolved against the description's own address, which lies in /os/ and not
    // beside the feed in /opds/.
    const net::URL at = *net::URL::withString("http://books.test/os/description.xml");
    // Wraps the given Url elements in a whole description and writes "(none)" when no template can
    // be used, so each check below is a comparison of two strings.
    auto read = [&](const std::string& urls) {
        return FVOpenSearchDescription::searchTemplateInData(description(urls), at).value_or("(none)");
    };
    // The order in the document does not decide: the OPDS template stands last and still wins over
    // the plain Atom one before it.
    EXPECT_EQ(read("<Url type=\"text/html\" template=\"/web?q={searchTerms}\"/>"
                   "<Url type=\"application/atom+xml\" template=\"plain?q={searchTerms}\"/>"
                   "<Url type=\"application/atom+xml;profile=opds-catalog\" template=\"opds?q={searchTerms}\"/>"),
              "http://books.test/os/opds?q={searchTerms}")
        << "an OPDS profile is preferred, a web page is never used";
    EXPECT_EQ(read("<Url type=\"application/atom+xml\" template=\"http://other.test/q/{searchTerms}\"/>"),
              "http://other.test/q/{searchTerms}");
    // A reference that is only a query keeps the whole path of the document, file name included,
    // so "description.xml" stays in the result.
    EXPECT_EQ(read("<Url type=\"application/atom+xml\" template=\"?q={searchTerms}\"/>"),
              "http://books.test/os/description.xml?q={searchTerms}");
    // The braces must come through the resolving unescaped. As %7B and %7D the placeholder would
    // no longer be found when the terms are filled in.
    EXPECT_EQ(read("<Url type=\"application/atom+xml\" template=\"/find?{searchTerms}\"/>"),
              "http://books.test/find?{searchTerms}");
    // The type fits, but the relation marks the template as one for suggestions, so it is not used
    // for searching.
    EXPECT_EQ(read("<Url type=\"application/atom+xml\" rel=\"suggestions\" template=\"/s?q={searchTerms}\"/>"),
              "(none)");
    // Here the template is nothing but the placeholder. It is refused, although it does contain
    // the terms.
    EXPECT_EQ(read("<Url type=\"application/atom+xml\" template=\"{searchTerms}\"/>"), "(none)");
    // In a description the namespace counts: a Url element from another one is passed over. The
    // feed parser differs, as it matches elements by local name in any namespace.
    EXPECT_EQ(read("<x:Url xmlns:x=\"urn:other\" type=\"application/atom+xml\" template=\"/s?q={searchTerms}\"/>"),
              "(none)");
}

TEST(RealCatalogFeeds, SearchThroughADescription) {
    catalogtest::Server server;
    // From /opds/root.xml, "../os/description.xml" leads to /os/description.xml. The second search
    // link has no place for terms in its address, so it could only name another description, and
    // the first one is to be used.
    server.set("/opds/root.xml",
               Reply{.body = feed("<link rel=\"search\" type=\"application/opensearchdescription+xml\" "
                                  "href=\"../os/description.xml\"/><link rel=\"search\" "
                                  "type=\"application/atom+xml\" href=\"/never.xml\"/>")});
    // The usable template is relative to /os/ and carries two optional parameters, so this one
    // reply exercises the choice by type, the dropping of parameters and the resolving together.
    server.set("/os/description.xml",
               Reply{.contentType = "application/opensearchdescription+xml",
                     .body = description("<Url type=\"text/html\" template=\"/web?q={searchTerms}\"/>"
                                         "<Url type=\"application/atom+xml;profile=opds-catalog\" "
                                         "template=\"find?q={searchTerms}&amp;page={startPage?}&amp;n={count?}\"/>")});
    auto catalog = FVCatalog::catalogWithURL(server.url("/opds/root.xml"));
    int posted = 0;
    // The observer is bound to this catalog's address, so posts about other catalogs do not add to
    // the count.
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        FVCatalog::SearchableChangeNotification, core::NotificationObject(static_cast<const void*>(catalog.get())),
        [&](const core::Notification&) { ++posted; });

    EXPECT_FALSE(catalog->searchable()) << "nothing is fetched before the feed is read";
    bool done = false;
    ASSERT_TRUE(catalog->loadDataWithTarget([&](FVCatalog&) { done = true; }));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return done; }, 30));
    ASSERT_EQ(catalog->dataLoadStatus(), FVCatalog::Loaded);
    // Reading the feed only notes where the description is. It is fetched when someone first asks
    // whether the catalog can be searched.
    EXPECT_EQ(server.hits("/os/description.xml"), 0);

    // This call starts the fetch and answers false in the meantime, so a caller has to ask again
    // after the notification.
    EXPECT_FALSE(catalog->searchable()) << "not yet: the description is on its way";
    EXPECT_FALSE(catalog->searchCatalogURLWithTerms("x"));
    // The post is the sign that the answer has changed from false to true, which the next line
    // relies on.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return posted > 0; }, 30));
    EXPECT_TRUE(catalog->searchable());
    // Asking again must neither fetch nor post again. The counts of 1 below are taken after these
    // calls for that reason.
    for (int i = 0; i < 5; ++i) catalog->searchable();
    // The terms are trimmed and escaped as one value, and the optional page and count parameters
    // have left no trace in the address.
    EXPECT_EQ(text(catalog->searchCatalogURLWithTerms(" Tom & Jerry ")),
              server.base() + "/os/find?q=Tom%20%26%20Jerry");
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(server.hits("/os/description.xml"), 1);
    // Once the first search link has been taken, the second is not fetched.
    EXPECT_EQ(server.hits("/never.xml"), 0);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST(RealCatalogFeeds, DescriptionsThatGiveNoSearch) {
    catalogtest::Server server;
    std::string huge = description("<Url type=\"application/atom+xml\" template=\"/s?q={searchTerms}\"/>");
    // The description would give a search if it were shorter. The comment alone is as long as the
    // limit, and the text around it takes the whole over, so size is the only reason for refusing
    // it.
    huge.insert(huge.find("<ShortName>"),
                "<!--" + std::string(FVOpenSearchDescription::MaximumDescriptionSize, 'x') + "-->");
    struct Case {
        std::string name;
        std::optional<Reply> reply;  // none: the server answers 404
    };
    const std::vector<Case> cases = {
        {"not XML", Reply{.contentType = "text/html", .body = "<html><body>Search<p>here</body>"}},
        {"only a web page of results",
         Reply{.body = description("<Url type=\"text/html\" template=\"/web?q={searchTerms}\"/>")}},
        {"a required parameter we cannot fill",
         Reply{.body =
                   description("<Url type=\"application/atom+xml\" template=\"/s?q={searchTerms}&amp;k={key}\"/>")}},
        {"over 1 MiB", Reply{.body = huge}},
        {"not there", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the vector is the row number, so the third row uses
        // /os/2.xml. It needs the loop variable to be a reference, since a copy would not lie
        // inside the vector. A path of its own lets each row count its hits from zero on the
        // shared server.
        const std::string path = "/os/" + std::to_string(&c - cases.data()) + ".xml";
        if (c.reply) server.set(path, *c.reply);
        // The feed comes from memory and takes just its address from the server, so the
        // description is the one thing fetched. The link is typed as Atom but has no place for the
        // terms, and is therefore taken as the address of a description.
        auto catalog = FVCatalog::catalogWithData(
            feed("<link rel=\"search\" type=\"application/atom+xml\" href=\"" + path + "\"/>"),
            server.url("/opds/root.xml"));
        int posted = 0;
        // With no object given, posts from whichever catalog are counted, which is stricter than
        // binding to this one.
        auto token = core::NotificationCenter::defaultCenter().addObserver(
            FVCatalog::SearchableChangeNotification, {}, [&](const core::Notification&) { ++posted; });
        ASSERT_TRUE(settle(*catalog));
        EXPECT_EQ(server.hits(path), 1);
        // Asks again after the failure. The two checks behind it show that the failure is
        // remembered: no new fetch is running and the count of hits stays at 1.
        EXPECT_FALSE(catalog->searchable());
        EXPECT_FALSE(catalog->isLoadingSearchDescription()) << "asked again, it is not fetched again";
        EXPECT_EQ(server.hits(path), 1);
        // Searchable was false before and is false now, so there is no change to announce, and no
        // alert may show the failure either.
        EXPECT_EQ(posted, 0);
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }
}

// The description lies under /secure/ like the feed and is fetched by a later request of its own,
// so the login has to work for that request too.
TEST(RealCatalogFeeds, DescriptionOfASecureCatalog) {
    catalogtest::Server server;
    server.set("/secure/root.xml",
               Reply{.body = feed("<link rel=\"search\" "
                                  "type=\"application/opensearchdescription+xml\" href=\"os.xml\"/>")});
    server.set(
        "/secure/os.xml",
        Reply{.body = description("<Url type=\"application/atom+xml\" template=\"/secure/s?q={searchTerms}\"/>")});
    auto source = std::make_shared<catalogtest::AnsweringSource>();
    auto& manager = FVAuthenticationManager::sharedManager();
    // Set on the manager that the whole process shares, and taken out again on the last line so
    // that later tests do not meet this source.
    manager.setCredentialSource(source);
    source->login = std::make_pair("reader", "secret");
    auto catalog = FVCatalog::catalogWithURL(server.url("/secure/root.xml"));
    bool done = false;
    ASSERT_TRUE(catalog->loadDataWithTarget([&](FVCatalog&) { done = true; }));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return done; }, 30));
    ASSERT_EQ(catalog->dataLoadStatus(), FVCatalog::Loaded);
    // Can only start here, after the feed has been loaded, because the address of the description
    // is in the feed.
    ASSERT_TRUE(settle(*catalog));
    EXPECT_TRUE(catalog->searchable());
    EXPECT_EQ(text(catalog->searchCatalogURLWithTerms("a")), server.base() + "/secure/s?q=a");
    manager.setCredentialSource(nullptr);
}

TEST(RealCatalogFeeds, GoingAwayWhileTheDescriptionLoadsIsQuiet) {
    catalogtest::Server server;
    server.set("/os/slow.xml", Reply{.stall = true});
    auto catalog = FVCatalog::catalogWithData(feed("<link rel=\"search\" href=\"/os/slow.xml\"/>"),
                                              server.url("/opds/root.xml"));
    int posted = 0;
    // Not bound to the catalog, which is destroyed below, so a late post is counted whatever
    // object it names.
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        FVCatalog::SearchableChangeNotification, {}, [&](const core::Notification&) { ++posted; });
    EXPECT_FALSE(catalog->searchable()) << "an untyped search link names a description too";
    // The hit proves that the request is out, so the catalog goes away during the fetch and not
    // before it.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server.hits("/os/slow.xml") == 1; }, 30));
    EXPECT_TRUE(catalog->isLoadingSearchDescription());
    // Drops the test's reference while the fetch is open. The count below must stay at zero, since
    // observers should not hear from a catalog that is gone.
    catalog.reset();
    // The server never answers: only the going away could post, through the loop.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_EQ(posted, 0);
}
