// Feeds parsed from bytes: navigation and acquisition feeds, links and images, content
// kinds, search templates, and broken or hostile feeds.
#include <gtest/gtest.h>

#include "FVCatalog.h"
#include "FVCatalogEntry.h"
#include "FVWebPageCatalog.h"
#include "platform/core/Strings.h"

namespace {

// Relative addresses in the fixtures resolve against this one: "popular.xml" becomes
// /opds/popular.xml, while "/icon.png" starts at the root of the host.
const net::URL kFeedURL = *net::URL::withString("http://books.test/opds/root.xml");

// Parses straight from memory with kFeedURL as the document's address, so the status and entries
// are ready on return and no main loop has to run.
std::shared_ptr<FVCatalog> parse(const std::string& xml) { return FVCatalog::catalogWithData(xml, kFeedURL); }

// "{opds}" in a fixture stands for the OPDS namespace.
std::string withOPDS(std::string text) {
    // The 6 is the length of "{opds}". The search goes on from the start of the text just put in,
    // so the loop ends only as long as the namespace does not itself contain the marker.
    for (auto at = text.find("{opds}"); at != std::string::npos; at = text.find("{opds}", at))
        text.replace(at, 6, FVCatalog::OPDSNamespace);
    return text;
}

// The attributes are pasted right behind the last namespace declaration, so they must begin with a
// space. The marker is replaced after everything is joined, so body and attributes may both use
// it.
std::string feed(const std::string& body, const std::string& attributes = "") {
    return withOPDS("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
                    "xmlns:opds=\"{opds}2010/catalog\"" +
                    attributes + ">\n" + body + "\n</feed>");
}

// Gives null both for an index past the end and for an item of another type, such as a nested
// catalog, so a test can assert on the result in either case.
std::shared_ptr<FVCatalogEntry> entryAt(const FVCatalog& catalog, std::size_t index) {
    return index < catalog.entries().size() ? std::dynamic_pointer_cast<FVCatalogEntry>(catalog.entries()[index])
                                            : nullptr;
}

std::string text(const std::optional<net::URL>& url) { return url ? url->absoluteString() : "(none)"; }

}  // namespace

// Six entries go in and five come out. The fifth has neither a title of its own nor one on its
// link and is dropped, so "No Id", sixth in the feed, is read back at index 4.
TEST(CatalogParser, NavigationAndAcquisitionFeed) {
    auto catalog = parse(feed(R"(
  <title> Test Books </title><subtitle>Free books</subtitle><icon>/icon.png</icon>
  <author><name>Feed Keeper</name><email>keeper@books.test</email></author>
  <link rel="search" type="application/atom+xml" href="search?q={searchTerms}&amp;lang=en"/>
  <link rel="search" type="application/opensearchdescription+xml" href="/opensearch.xml"/>
  <link rel="x-books-search-suggestions" type="application/x-suggestions+json" href="/suggest?p={searchTerms}"/>
  <link rel="next" type="application/atom+xml;profile=opds-catalog" href="root.xml?page=2&amp;n=10"/>
  <entry>
    <title>Popular</title><category scheme="http://books.test/header" label=" Sections "/>
    <content type="text">The most read books</content>
    <link rel="subsection" type="application/atom+xml;profile=opds-catalog" href="popular.xml"/>
  </entry>
  <entry>
    <title>Website</title><link type="text/html" href="http://books.test/about.html"/>
  </entry>
  <entry>
    <title>Some Book</title><author><name>First</name></author><author><name>Jane Doe</name></author>
    <id>urn:uuid:1234</id>
    <link rel="{opds}acquisition" type="application/pdf" href="/get/book.pdf"/>
    <link rel="{opds}acquisition" type="application/epub+zip" href="/get/book.epub?fmt=epub&amp;id=7"/>
    <link rel="{opds}acquisition" type="application/epub+zip" href="/get/second.epub"/>
    <link rel="{opds}image" type="image/jpeg" href="cover.jpg"/>
    <link rel="{opds}image/thumbnail" type="image/png" href="thumb.png"/>
    <link type="image/bmp" href="never.bmp"/>
  </entry>
  <entry><link type="application/epub+zip" href="/get/titled-by-link.epub" title="Link Title"/></entry>
  <entry><link type="application/epub+zip" href="/get/untitled.epub"/></entry>
  <entry><title>No Id</title><link type="application/epub+zip" href="../get/./no id.epub"/>
    <link type="image/png" href="one.png"/></entry>
)"));
    ASSERT_EQ(catalog->dataLoadStatus(), FVCatalog::Loaded);
    // White space around the text is trimmed: the feed says " Test Books ". The category label "
    // Sections " is treated the same way below.
    EXPECT_EQ(catalog->title(), "Test Books");
    EXPECT_EQ(catalog->subtitle(), "Free books");
    // The feed's author has both a name and an email, and the email is what the maintainer shows.
    EXPECT_EQ(catalog->maintainer(), "keeper@books.test");
    EXPECT_EQ(text(catalog->iconURL()), "http://books.test/icon.png");
    EXPECT_EQ(catalog->searchTemplate(), "search?q={searchTerms}&lang=en") << "a template in the feed wins";
    // The template is kept relative, as the feed wrote it, and is resolved against the feed's
    // address only after the terms are filled in.
    EXPECT_EQ(text(catalog->searchCatalogURLWithTerms("a")), "http://books.test/opds/search?q=a&lang=en");
    EXPECT_TRUE(catalog->searchable());
    // The order matters: asking searchable() is what starts the fetch of a description, so this
    // check means something only after the line above.
    EXPECT_FALSE(catalog->isLoadingSearchDescription()) << "with a template, the description is not fetched";
    EXPECT_TRUE(catalog->suggestable());
    // The parameter behind the media type does not keep the link from counting as a feed page, and
    // the escaped ampersand in its href is read as a plain one.
    EXPECT_EQ(text(catalog->nextPageURL()), "http://books.test/opds/root.xml?page=2&n=10");

    ASSERT_EQ(catalog->entries().size(), 5u) << "the entry without any title is dropped";
    // The kind of link decides the type of the item: a link typed as an Atom feed gives a nested
    // catalog, a text/html link a web page, and a book link an entry.
    auto nested = std::dynamic_pointer_cast<FVCatalog>(catalog->entries()[0]);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->title(), "Popular");
    EXPECT_EQ(nested->category(), "Sections");
    EXPECT_EQ(nested->summary(), "The most read books");
    EXPECT_EQ(text(nested->URL()), "http://books.test/opds/popular.xml");
    // Only the nested catalog's address is known so far. Its own feed is not fetched while the
    // parent is parsed.
    EXPECT_EQ(nested->dataLoadStatus(), FVCatalog::NotLoaded);

    auto page = std::dynamic_pointer_cast<FVWebPageCatalog>(catalog->entries()[1]);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->category(), "Sections") << "a heading covers the entries after it";

    auto book = entryAt(*catalog, 2);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->author(), "First") << "the first author";
    EXPECT_EQ(book->UUID().value_or(""), "urn:uuid:1234");
    // Format goes before order: the PDF link stands first but loses to EPUB, and of the two EPUB
    // links the earlier one is taken.
    EXPECT_EQ(text(book->URL()), "http://books.test/get/book.epub?fmt=epub&id=7") << "EPUB wins, the first of equals";
    EXPECT_EQ(text(book->contentImageURL()), "http://books.test/opds/cover.jpg");
    EXPECT_EQ(text(book->thumbnailURL()), "http://books.test/opds/thumb.png");
    // Links that serve as neither book nor picture stay in the list: one PDF, two EPUB, the cover,
    // the thumbnail and the BMP make six.
    EXPECT_EQ(book->links().size(), 6u);

    EXPECT_EQ(entryAt(*catalog, 3)->title(), "Link Title");
    auto noId = entryAt(*catalog, 4);
    // Without an id, the resolved book address stands in for it. From /opds/root.xml, "../get/./no
    // id.epub" climbs out of /opds, loses the single dot and has its space escaped, which gives
    // /get/no%20id.epub.
    EXPECT_EQ(noId->UUID().value_or(""), "http://books.test/get/no%20id.epub");
    EXPECT_EQ(text(noId->thumbnailURL()), "http://books.test/opds/one.png") << "one plain PNG serves both";
    EXPECT_EQ(text(noId->contentImageURL()), "http://books.test/opds/one.png");
}

// Four bases are in play: the document at books.test, the feed's base at base.test, one base on
// each of two entries, and one on a link. Each expected address shows which of them was used.
TEST(CatalogParser, BasesAndLaterPages) {
    auto catalog = parse(feed(R"(
  <title>First</title>
  <entry xml:base="sub/"><title>A</title><link type="application/epub+zip" href="a.epub"/></entry>
  <entry xml:base="http://mirror.test/x/"><title>B</title>
    <link xml:base="deeper/" type="application/epub+zip" href="b.epub"/></entry>
  <entry><title>C</title><link type="application/epub+zip" href="c.epub"/></entry>
)",
                              " xml:base=\"http://base.test/feeds/\""));
    ASSERT_EQ(catalog->entries().size(), 3u);
    // A relative xml:base resolves against the document, not against an outer xml:base.
    EXPECT_EQ(text(catalog->entries()[0]->URL()), "http://books.test/opds/sub/a.epub");
    // The link's own base "deeper/" has no effect. The href is resolved against the base of its
    // entry, so the result is /x/b.epub and not /x/deeper/b.epub.
    EXPECT_EQ(text(catalog->entries()[1]->URL()), "http://mirror.test/x/b.epub");
    // An entry without a base of its own falls back to the feed's.
    EXPECT_EQ(text(catalog->entries()[2]->URL()), "http://base.test/feeds/c.epub");

    // A second page adds entries and its next link, nothing else.
    EXPECT_TRUE(catalog->parseData(feed(R"(<title>Second</title><subtitle>S</subtitle>
      <link rel="search" type="application/atom+xml" href="/s?q={searchTerms}"/>
      <link rel="next" type="application/atom+xml" href="page3.xml"/>
      <entry><title>C</title><link type="application/epub+zip" href="c.epub"/></entry>)")));
    EXPECT_EQ(catalog->title(), "First");
    // The first page had no subtitle, and the second page's "S" does not fill the gap.
    EXPECT_EQ(catalog->subtitle(), "");
    EXPECT_FALSE(catalog->searchable());
    // The base.test base belonged to the first page and is not carried over. The second page sets
    // none, so its next link resolves against the document's address.
    EXPECT_EQ(text(catalog->nextPageURL()), "http://books.test/opds/page3.xml");
    // The three entries of the first page stay in place and the new one is added behind them.
    EXPECT_EQ(catalog->entries().size(), 4u);
}

// The content is handed out as HTML whatever the feed called it, so each expected text below is
// markup ready to be shown.
TEST(CatalogParser, ContentKinds) {
    struct Case {
        std::string content;
        std::string expected;
    };
    // Plain text, which is also the reading when no type is given, is decoded by the XML parser
    // and then escaped again, so it looks the same as in the feed. The html kind is decoded once:
    // "&amp;amp;" ends as "&amp;" and "&lt;p&gt;" becomes a real tag. The xhtml kind is written
    // out anew from its elements: each carries the namespace, empty ones such as br have no
    // closing slash, and quotes inside attributes are escaped.
    const std::vector<Case> cases = {
        {"<content>Tom &amp; Jerry &lt;script&gt;</content>", "Tom &amp; Jerry &lt;script&gt;"},
        {"<content type=\"html\">&lt;p&gt;Hi &amp;amp; bye&lt;/p&gt;</content>", "<p>Hi &amp; bye</p>"},
        {"<summary type=\"text\">a &lt; b</summary>", "a &lt; b"},
        {"<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><p class=\"x&quot;y\">A &lt;b&gt;"
         "<br/>&amp;</p><img src=\"i.png\" alt=\"&lt;script&gt;\"/></div></content>",
         "<div xmlns=\"http://www.w3.org/1999/xhtml\"><p xmlns=\"http://www.w3.org/1999/xhtml\" class=\"x&quot;y\">"
         "A &lt;b&gt;<br xmlns=\"http://www.w3.org/1999/xhtml\">&amp;</p><img xmlns=\"http://www.w3.org/1999/xhtml\" "
         "src=\"i.png\" alt=\"&lt;script&gt;\"></div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto catalog = parse(feed("<entry><title>T</title><link type=\"application/epub+zip\" href=\"b.epub\"/>" +
                                  c.content + "</entry>"));
        ASSERT_EQ(catalog->entries().size(), 1u);
        // A summary arrives through content() as well, since the third case has no content
        // element.
        EXPECT_EQ(entryAt(*catalog, 0)->content(), c.expected);
    }
    // Feed content at feed level, taken when it holds text.
    auto catalog = parse(feed("<title>News</title><content type=\"text\">Read this</content>"
                              "<entry><title>T</title><link type=\"application/epub+zip\" href=\"b.epub\"/></entry>"));
    EXPECT_EQ(catalog->content(), "Read this");
}

// Both the prefix and the namespace differ from Atom's here. A parser that compared qualified
// names or the namespace would find no title and no entry.
TEST(CatalogParser, ElementsMatchByLocalNameInAnyNamespace) {
    auto catalog = parse(R"(<?xml version="1.0"?>
<a:feed xmlns:a="urn:other:atom"><a:title>Other</a:title>
  <a:entry><a:title>Book</a:title><a:link type="application/epub+zip" href="x.epub"/></a:entry>
</a:feed>)");
    EXPECT_EQ(catalog->title(), "Other");
    ASSERT_EQ(catalog->entries().size(), 1u);
    EXPECT_EQ(text(catalog->entries()[0]->URL()), "http://books.test/opds/x.epub");
}

TEST(CatalogParser, BrokenFeedsAreRefusedCleanly) {
    const std::string goodEntry = "<entry><title>Kept</title><link type=\"application/epub+zip\" href=\"k.epub\"/></entry>";
    struct Case {
        std::string name;
        std::string bytes;
        bool loads;
        // Counted even when the load fails: a feed that breaks off keeps the entries that were
        // complete before the break.
        std::size_t entries;
    };
    // This makes 10 * 1024 * 1024 = 10485760 bytes, placed in a single text node further down.
    const std::string big(10 * 1024 * 1024, 'x');
    // Cutting 7 characters takes off exactly "</feed>", so the truncated case ends inside a second
    // entry after one whole one. The two DOCTYPE cases drop everything before "<feed", because the
    // XML declaration may stand only once, ahead of the DOCTYPE. The nested entities multiply by
    // ten at each step: 10, 100, then 1000 characters, and the title names the last one three
    // times, for 3000 if fully expanded.
    const std::vector<Case> cases = {
        {"not XML", "<html><body>Sorry, <b>moved</body></html>", false, 0},
        {"empty", "", false, 0},
        {"truncated mid-entry", feed(goodEntry).substr(0, feed(goodEntry).size() - 7) + "<entry><title>Cut of", false, 1},
        {"entity bomb", "<?xml version=\"1.0\"?><!DOCTYPE feed [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
                        "&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
                            feed("<entry><title>&c;&c;&c;</title><link type=\"application/epub+zip\" href=\"k.epub\"/>"
                                 "</entry>").substr(feed("").find("<feed")),
         true, 1},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE feed [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
                                feed("<entry><title>&x;</title><link type=\"application/epub+zip\" href=\"k.epub\"/>"
                                     "</entry>").substr(feed("").find("<feed")),
         true, 1},
        {"10 MB entry text", feed("<entry><title>Long</title><content>" + big +
                                  "</content><link type=\"application/epub+zip\" href=\"l.epub\"/></entry>"),
         true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalog = parse(c.bytes);
        EXPECT_EQ(catalog->dataLoadStatus(), c.loads ? FVCatalog::Loaded : FVCatalog::LoadFailed);
        // With value_or, a loaded feed passes only if it has no error text at all, and a refused
        // one must carry exactly this sentence.
        EXPECT_EQ(catalog->dataLoadError().value_or(""),
                  c.loads ? "" : "Error reading catalog data. Please try again later.");
        EXPECT_EQ(catalog->entries().size(), c.entries);
        if (c.name == "external entity") {
            // On Unix systems /etc/passwd has a line that begins with "root:", so finding that
            // text in the title would mean the entity had been filled from the file.
            EXPECT_EQ(catalog->entries()[0]->title().find("root:"), std::string::npos);
        }
        if (c.name == "10 MB entry text") {
            // The size shows that the long text came through uncut. Comparing sizes also keeps 10
            // MB out of a failure message.
            EXPECT_EQ(entryAt(*catalog, 0)->content().size(), big.size());
        }
    }
}

// The template holds the placeholder twice, and both places must be filled with the same escaped
// terms.
TEST(CatalogParser, SearchTermsAreEscapedWhole) {
    auto catalog = parse(feed(
        "<link rel=\"search\" type=\"application/atom+xml\" href=\"/find?q={searchTerms}&amp;again={searchTerms}\"/>"));
    struct Case {
        std::string terms;
        std::string url;
    };
    // The terms are trimmed first, and blank ones give no address. What is left is escaped as one
    // query value: in "a=b+c/d?" the =, +, / and ? turn into %3D, %2B, %2F and %3F, so they cannot
    // be taken for the template's own separators. Letters outside ASCII are escaped byte by byte
    // in UTF-8, so "Ü" becomes %C3%9C.
    const std::vector<Case> cases = {
        {"   ", "(none)"},
        {" two words ", "http://books.test/find?q=two%20words&again=two%20words"},
        {"Tom & Jerry", "http://books.test/find?q=Tom%20%26%20Jerry&again=Tom%20%26%20Jerry"},
        {"C#", "http://books.test/find?q=C%23&again=C%23"},
        {"a=b+c/d?", "http://books.test/find?q=a%3Db%2Bc%2Fd%3F&again=a%3Db%2Bc%2Fd%3F"},
        {"Ünïcode", "http://books.test/find?q=%C3%9Cn%C3%AFcode&again=%C3%9Cn%C3%AFcode"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(catalog->searchCatalogURLWithTerms(c.terms)), c.url) << c.terms;
    EXPECT_FALSE(catalog->searchCatalogSuggestionsWithPrefix("a")) << "no suggestions template";
}

TEST(CatalogParser, EntriesWithoutAddressAreNeverEqual) {
    FVCatalogEntry a, b, c;
    EXPECT_FALSE(a.isEqual(b));
    // Not even an entry without an address equals itself, so code that looks for such an entry by
    // isEqual will not find it.
    EXPECT_FALSE(a.isEqual(a));
    a.setLocation("http://books.test/x.epub");
    c.setLocation("http://books.test/x.epub");
    EXPECT_TRUE(a.isEqual(c));
    // Equal entries must have equal hashes, or a hashed container would file them apart.
    EXPECT_EQ(a.hash(), c.hash());
    b.setLocation("has a space.epub");
    b.setBaseURL(kFeedURL);
    // The location may be set before the base: the address is right once both are there, with the
    // space escaped.
    EXPECT_EQ(text(b.URL()), "http://books.test/opds/has%20a%20space.epub");
    EXPECT_EQ(a.description(), "CatalogEntry title= author= location=http://books.test/x.epub");
}

TEST(CatalogParser, IconLinkOfAWebPage) {
    struct Case {
        std::string html;
        std::string icon;
    };
    // A plain "icon" wins over "shortcut icon" even when it comes later. The href is found only
    // behind the rel, with other attributes allowed between them, so the third link gives nothing.
    // In the last case the byte 0xff cannot occur in UTF-8 and the link yields no icon; the hex
    // escape ends at the dot, which is no hex digit.
    const std::vector<Case> cases = {
        {"<link rel=\"shortcut icon\" href=\"/s.ico\"><link rel=\"icon\" href=\"i.png\">", "http://books.test/opds/i.png"},
        {"<link rel=\"shortcut icon\" type=\"image/x-icon\" href=\"/s.ico\">", "http://books.test/s.ico"},
        {"<link href=\"/before.ico\" rel=\"icon\">", "(none)"},
        {"<link rel=\"icon\">", "(none)"},
        {"", "(none)"},
        {std::string("<link rel=\"icon\" href=\"x\xff.png\">"), "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(FVWebPageCatalog::iconLinkInData(c.html, kFeedURL)), c.icon) << c.html;
}
