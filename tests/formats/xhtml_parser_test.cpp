/*
 * Checks what FVXHTMLParser makes of small handwritten sections: their plain text, their list of
 * images and anchors, and the HTML body and head styles for the web view. The helpers wrap a body
 * fragment into a complete document, and most tests then compare the result with an exact string,
 * so even the spacing and the form of the end tags are fixed here. One parser can be asked
 * repeatedly and for different results. The hyphenation test also writes to the shared defaults,
 * which the parser consults when it gets no hyphenator argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FolivoDefaults.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVXHTMLParser.h"
#include "hyphenation/FVHyphenator.h"

namespace {

// Holds only the opening html tag with its namespace. Whoever uses it adds the contents and the
// end tag.
const std::string kXHTMLHead = "<html xmlns=\"http://www.w3.org/1999/xhtml\">";

// Declares no document type. The default head has a title, so a text test also shows that the
// title stays out of the body text.
std::string section(const std::string& body, const std::string& head = "<head><title>T</title></head>") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + kXHTMLHead + head + "<body>" + body + "</body></html>";
}

// EPUB 3 sections declare no DTD, so no XHTML entity is declared either.
std::string epub3Section(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n<html "
           "xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>T</title></"
           "head><body>" +
           body + "</body></html>";
}

// Passes no hyphenator, so the expected strings need no soft hyphens. "<nil>" stands for a failed
// parse and keeps it apart from a body that is merely empty.
std::string render(const std::string& xhtml, unsigned options = FVXHTMLParser::SubstituteLineBreaks,
                   bool allowStyles = true, bool allowImages = true) {
    FVXHTMLParser parser(xhtml);
    auto info = parser.parseRenderWithOptions(options, nullptr, allowStyles, allowImages);
    return info ? info->body : "<nil>";
}

}  // namespace

TEST(XhtmlText, TakesTheBodyTextWithEntitiesAnsweredOnce) {
    struct Case {
        std::string xhtml, text;
    };
    // Each escape is decoded exactly once: an escaped ampersand followed by "lt;" gives the four
    // characters "&lt;" and not "<". Numeric references and CDATA sections end up as ordinary text
    // in the same way.
    const std::vector<Case> cases = {
        // Elements add nothing: words across inline tags join; the head's text is not body text.
        {section("<p>Call me <i>Ish</i>mael.</p><p>Some years ago</p>"), "Call me Ishmael.Some years ago"},
        {section("<p>a &lt; b &amp;&amp; c &gt; d</p>"), "a < b && c > d"},
        {section("<p>&amp;lt; is written &#60;</p>"), "&lt; is written <"},
        {section("<p><![CDATA[x < y]]></p>"), "x < y"},
        // Named entities without a DTD: the XHTML character, or the name as text when unknown.
        {epub3Section("<p>A&nbsp;B &mdash; &bogus; &lt;tag&gt; &amp; more &lt; "
                      "and &amp; again</p>"),
         "A\u00A0B \u2014 &bogus; <tag> & more < and & again"},
        {section("<p>caf\xC3\xA9 \xF0\x9F\x90\xB3</p>"), "caf\xC3\xA9 \xF0\x9F\x90\xB3"},
    };
    for (const auto& c : cases) {
        FVXHTMLParser parser(c.xhtml);
        EXPECT_EQ(parser.parseText(), c.text) << c.xhtml;
    }
}

TEST(XhtmlText, BrokenDocumentsGiveTheTextBeforeTheFault) {
    // The b element is still open when the paragraph ends, which is a fatal error in XML. Only
    // parseText hands out what was collected up to there. Images and page are all or nothing, so a
    // caller has to expect an empty result from both.
    FVXHTMLParser broken(kXHTMLHead + "<body><p>first part</p><p>second <b>part</p></body></html>");
    EXPECT_EQ(broken.parseText(), "first partsecond part");
    EXPECT_FALSE(broken.parseImages());
    EXPECT_FALSE(broken.parseRenderWithOptions(0, nullptr, true, true));

    // The last sample is given its length because it begins with zero bytes. Built from the bare
    // literal it would be an empty string and repeat the first sample.
    for (std::string junk : {std::string(), std::string("not xml at all"), std::string("\0\0\xFF\xFE", 4)}) {
        FVXHTMLParser parser(junk);
        EXPECT_EQ(parser.parseText(), "");
        EXPECT_FALSE(parser.parseImages());
    }
}

TEST(XhtmlImages, ListsImagesWithAltTextsAndAnchors) {
    FVXHTMLParser parser(
        section("<a name=\"first\"/><img src=\"a.png\" alt=\"Tom &amp; "
                "Jerry\"/><img alt=\"no source\"/>"
                "<a id=\"second\"/><a href=\"x.html\" id=\"link\">x</a><img "
                "src=\"b.jpg\"/><a id=\"end\"></a>",
                "<head><img src=\"head.png\"/></head>"));
    auto info = parser.parseImages();
    ASSERT_TRUE(info);
    // Images in the head count as well, and an image without a source is skipped. Sources and
    // alternative texts run in parallel, so a missing alternative text is kept as an empty string.
    EXPECT_EQ(info->imageSrcs, (std::vector<std::string>{"head.png", "a.png", "b.jpg"}));
    EXPECT_EQ(info->imageAlts, (std::vector<std::string>{"", "Tom & Jerry", ""}));
    // The value is the number of images listed before the anchor, which is also the index of the
    // next one. "first" comes after head.png and gets 1, "second" also follows a.png and gets 2.
    // "end" gets 3, one past the last image, so the index must be checked before use. The anchor
    // that has an href is left out.
    EXPECT_EQ(info->imageAnchorIndexes, (std::map<std::string, std::size_t>{{"first", 1}, {"second", 2}, {"end", 3}}));
}

TEST(XhtmlImages, ImagesOfAZippedBookBecomeDataURLs) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("book.epub"), ziptest::build({{"OPS/img/p.PNG", "PNGDATA"}}));
    FVXHTMLParser parser(section("<img src=\"img/p.PNG\" alt=\"p\"/><img src=\"img/missing.png\"/>"),
                         dir.file("book.epub"), "OPS");
    auto info = parser.parseImages();
    ASSERT_TRUE(info);
    // The source is looked up relative to the folder "OPS" in the archive, and the upper-case
    // extension still gives image/png. The seven bytes of PNGDATA become twelve base64 characters.
    // A source the archive does not hold is left as written.
    EXPECT_EQ(info->imageSrcs, (std::vector<std::string>{"data:image/png;base64,UE5HREFUQQ==", "img/missing.png"}));
}

TEST(XhtmlRender, LineBreaksBecomeParagraphsUntilARealParagraph) {
    struct Case {
        std::string body;
        unsigned options;
        std::string expected;
    };
    // With option 2 a plain break becomes an opening paragraph tag without an end tag, which HTML
    // permits. A break with attributes stays a break, and with option 0 all of them do. The sixth
    // case shows that the decision is not final while parsing: the paragraph tag already put after
    // "one" has to become a break again once a real paragraph turns up.
    const std::vector<Case> cases = {
        {"one<br/>two<br/>three", 2, "one<p>two<p>three"},
        // A run of breaks with nothing but blanks between them makes one paragraph.
        {"one<br/><br/>\n <br/>two", 2, "one<p>\n two"},
        {"one<br/><br/>two", 2, "one<p>two"},
        {"one<br class=\"x\"/>two", 2, "one<br class=\"x\" />two"},
        {"one<br/>two", 0, "one<br />two"},
        // A real paragraph turns the substituted ones back into breaks, and breaks stay breaks after it.
        {"one<br/>two<p>three<br/>four</p>", 2, "one<br />two<p>three<br />four</p>"},
        {"<div>one<br/>two</div>", 2, "<div>one<p>two</div>"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(section(c.body), c.options), c.expected) << c.body;
}

TEST(XhtmlRender, StylesAndImagesFollowTheSettings) {
    const std::string head =
        "<head><title>T</title><link rel=\"StyleSheet\" "
        "href=\"a.css?x=1&amp;y=2\" type=\"text/css\"/>"
        "<link rel=\"alternate\" href=\"b.css\"/><style type=\"text/css\">p > b "
        "{ color: red } /* &lt;/style&gt; */</style></head>";
    const std::string body =
        "<p style=\"color: blue\">x<img src=\"i.png\" alt=\"pic\"/></p><svg "
        "width=\"10\"><circle r=\"4\"/></svg>";
    {
        FVXHTMLParser parser(section(body, head));
        auto info = parser.parseRenderWithOptions(0, nullptr, true, true);
        ASSERT_TRUE(info);
        // The rel value is matched without regard to case, and the alternate link is dropped. HTML
        // reads style text raw, so ">" is written unescaped, and a closing style tag inside the
        // comment gets a backslash so that it cannot end the element.
        EXPECT_EQ(info->headStyles,
                  (std::vector<std::string>{"<link rel=\"StyleSheet\" href=\"a.css?x=1&amp;y=2\" "
                                            "type=\"text/css\" />",
                                            "<style type=\"text/css\">p > b { color: red } /* <\\/style> "
                                            "*/</style>"}));
        EXPECT_EQ(info->combinedHeadStyles(), info->headStyles[0] + info->headStyles[1]);
        EXPECT_TRUE(info->hasBodyStyles);
        // The drawing had inherited the XHTML namespace and is given the SVG one here. The empty
        // circle gets a separate end tag, while the image is closed in place.
        EXPECT_EQ(info->body,
                  "<p style=\"color: blue\">x<img src=\"i.png\" alt=\"pic\" /></p>"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><circle "
                  "r=\"4\"></circle></svg>");
    }
    {
        FVXHTMLParser parser(section(body, head));
        // Without styles the link, the style element and the style attribute all go, and
        // hasBodyStyles turns false. Without images the image element remains but loses its
        // source, so its alternative text can still be shown. The drawing stays too, this time
        // without an added namespace.
        auto info = parser.parseRenderWithOptions(0, nullptr, false, false);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->headStyles.empty());
        EXPECT_EQ(info->combinedHeadStyles(), "");
        EXPECT_FALSE(info->hasBodyStyles);
        EXPECT_EQ(info->body,
                  "<p>x<img alt=\"pic\" /></p><svg "
                  "width=\"10\"><circle r=\"4\"></circle></svg>");
    }
}

TEST(XhtmlRender, HostileTextAndAttributesStayText) {
    struct Case {
        std::string body, expected;
    };
    // Text and attributes are escaped by different rules. In the title the quotes, the ampersand
    // and "<" are escaped, but ">" is written as it is because it cannot end a quoted value. In
    // text ">" is escaped too.
    const std::vector<Case> cases = {
        {"<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
        {"<p title='say \"hi\" &amp; &lt;go&gt;'>q</p>", "<p title=\"say &quot;hi&quot; &amp; &lt;go>\">q</p>"},
        {"<a href=\"page.html?a=1&amp;b=2\">l</a>", "<a href=\"page.html?a=1&amp;b=2\">l</a>"},
        {"<a href=\"x?&amp;amp;\">l</a>", "<a href=\"x?&amp;amp;\">l</a>"},
        {"<p>&amp;amp; &amp;lt;b&amp;gt;</p>", "<p>&amp;amp; &amp;lt;b&amp;gt;</p>"},
        // A book's own script is read raw by HTML: it keeps its "<" and cannot close itself early.
        {"<script>if (a &lt; b) s = \"&lt;/script&gt;&lt;b&gt;\";</script>",
         "<script>if (a < b) s = \"<\\/script><b>\";</script>"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(section(c.body), 0), c.expected) << c.body;

    // Without a DTD, entities after the first still come through (EPUB 3 sections).
    EXPECT_EQ(render(epub3Section("<p>&nbsp;x &lt; y &amp; z &hellip; "
                                  "&unknown;</p><p>&lt;&amp;</p>"),
                     0),
              "<p>\u00A0x &lt; y &amp; z \u2026 &amp;unknown;</p><p>&lt;&amp;</p>");
}

TEST(XhtmlRender, HyphenatesBodyTextOnlyFromTheSetting) {
    const std::string xhtml = section(
        "<p class=\"extraordinary\">An extraordinary demonstration of "
        "hyphenation <b>capabilities</b> today</p>"
        "<script>var extraordinarilyLongIdentifier = 1;</script>"
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><style>.a { "
        "letter-spacing: 1px; }</style></svg>");
    auto& defaults = FolivoDefaults::sharedDefaults();
    // The language is read at each parse and not when the parser is built: the same parser gives a
    // hyphenated page now and a plain one after the setting changes to "none".
    defaults.setHyphenationLanguage(std::string("en_US"));
    FVXHTMLParser parser(xhtml);
    auto on = parser.parseRenderWithOptions(FVXHTMLParser::SubstituteLineBreaks);
    defaults.setHyphenationLanguage(std::string("none"));
    auto off = parser.parseRenderWithOptions(FVXHTMLParser::SubstituteLineBreaks);
    ASSERT_TRUE(on && off);
    EXPECT_EQ(off->body.find("\u00AD"), std::string::npos);
    EXPECT_NE(on->body.find("ex\u00ADtra\u00ADor\u00ADdi\u00ADnary dem"), std::string::npos) << on->body;
    // Removing the soft hyphens gives the page without hyphenation: markup, attribute values and the script are
    // untouched.
    std::string stripped = on->body;
    for (std::size_t at; (at = stripped.find("\u00AD")) != std::string::npos;) stripped.erase(at, 2);
    EXPECT_EQ(stripped, off->body);
    // The comparison above removes every soft hyphen first, so it could not notice one inside the
    // script or the drawing's style. These two checks therefore search the hyphenated body itself.
    EXPECT_NE(on->body.find("var extraordinarilyLongIdentifier"), std::string::npos);
    EXPECT_NE(on->body.find(".a { letter-spacing: 1px; }"), std::string::npos);
}

TEST(XhtmlRender, SvgSectionsWithoutBodyAreTheDrawingItself) {
    FVXHTMLParser parser(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
        "height=\"10\"><text>Title</text></svg>");
    // With no body element to take the contents of, the root element itself is written out,
    // including its own tag. Its namespace is already right and appears only once. parseText falls
    // back to the root in the same way.
    auto info = parser.parseRenderWithOptions(2, nullptr, true, true);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->body, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><text>Title</text></svg>");
    EXPECT_EQ(parser.parseText(), "Title");
}
