// URLs: parsing, references resolved against a base, fragments and file URLs.
#include <gtest/gtest.h>

#include "platform/net/URL.h"

// Covers net::URL from text to path: a reference is parsed against an optional base and compared
// as absolute text and fragment, then file paths go into URLs and come back out, with an empty
// optional standing for input that yields no URL or no path.
TEST(NetURL, ReferencesResolveAgainstTheBase) {
    const auto base = net::URL::withString("file:///books/b1/OPS/text/ch1.xhtml");
    ASSERT_TRUE(base);
    struct Case {
        const char* reference;
        const char* absolute;  // nullptr: no URL
        // The text after the first # only, so "a#b#c" gives "b#c"; a URL without a fragment gives
        // an empty string.
        const char* fragment;
    } cases[] = {
        {"ch2.xhtml#s3", "file:///books/b1/OPS/text/ch2.xhtml#s3", "s3"},
        {"../images/a%20b.png", "file:///books/b1/OPS/images/a%20b.png", ""},
        {"#note-1", "file:///books/b1/OPS/text/ch1.xhtml#note-1", "note-1"},
        {"../../../../../etc/hostname", "file:///etc/hostname", ""},
        {"http://127.0.0.1:8080/book.epub", "http://127.0.0.1:8080/book.epub", ""},
        {"a#b#c", "file:///books/b1/OPS/text/a#b#c", "b#c"},
    };
    // The base has four folders, so the fifth ".." of the hostname case finds nothing left to
    // remove and stops at the root. Escapes such as %20 stay as written.
    for (const auto& c : cases) {
        const auto url = net::URL::withString(c.reference, &*base);
        if (!c.absolute) {
            EXPECT_FALSE(url) << c.reference;
            continue;
        }
        ASSERT_TRUE(url) << c.reference;
        EXPECT_EQ(url->absoluteString(), c.absolute);
        EXPECT_EQ(url->fragment(), c.fragment) << c.reference;
    }
    EXPECT_EQ(net::URL::withString("x.html", nullptr), std::nullopt) << "no base: a relative text is no URL";
}

TEST(NetURL, FileURLsAndPaths) {
    const auto url = net::URL::fileURLWithPath("/tmp/My Books/\u00e9t\u00e9 #1.epub");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_FALSE(url->hasFragment()) << "a # in a file name is escaped";
    // The path comes back unescaped: space, accents and # must match the input exactly.
    EXPECT_EQ(url->filePath(), "/tmp/My Books/\u00e9t\u00e9 #1.epub");
    EXPECT_EQ(net::URL::fileURLWithPath("relative/path"), std::nullopt);
    EXPECT_EQ(net::URL::withString("file:///a/%00b")->filePath(), std::nullopt) << "an escaped NUL is no path";
    EXPECT_EQ(net::URL::withString("http://h/a")->filePath(), std::nullopt);
    const auto withFragment = net::URL::withString("file:///a/b.xhtml#x");
    EXPECT_EQ(withFragment->absoluteStringWithoutFragment(), "file:///a/b.xhtml");
    EXPECT_EQ(withFragment->filePath(), "/a/b.xhtml");
}
