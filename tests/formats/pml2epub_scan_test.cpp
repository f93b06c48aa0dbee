// The PML scan: what each tag writes, how the text splits into sections, the contents levels,
// anchors and links, metadata, and that no text whatever can make a file ill-formed.
#include <gtest/gtest.h>

#include <cstdint>

#include "Pml2EpubTestSupport.h"

using pml2epubtest::Conversion;

TEST(Pml2EpubScan, TagsWriteTheirMarkup) {
    struct Case {
        const char* pml;
        const char* body;
    } cases[] = {
        // Characters by number and code; only exact digit counts and valid characters.
        {"\\a150 \\a200 \\U00E9", "&#8211; &#200; &#x00E9;"},
        {"1\\a160000", "1&#160;000"},
        {"x\\a001\\a012\\a031\\UD800\\UFFFE\\U0008|\\a12y\\U12g", "x|12y12g"},
        // Text and arguments are escaped.
        {"Pride & Prejudice <b> \"q\"", "Pride &amp; Prejudice &lt;b&gt; \"q\""},
        {"a\nb", "a<br />\nb"},
        {"\\m=\"x&y\".png", "<img src=\"x&amp;y\" alt=\"Image: x&amp;y\" />.png"},
        {"\\w=\"50%\"", "<hr style=\"width: 50%;\" />"},
        {"\\q=\"<x>\"go\\q", "<a href=\"&lt;x&gt;\">go</a>"},
        {"\\Fn=\"n&1\"1<\\Fn", "<sup><a href=\"#n&amp;1\">1&lt;</a></sup>"},
        {"\\Sd=\"s\"see\\Sd", "<a href=\"#s\">see</a>"},
        // A link without its end is dropped; its text stays.
        {"\\Sd=\"s\"rest", "rest"},
        // One-output tags, silent tags and unknown tags.
        {"\\p\\-\\\\\\n\\s\\I\\d\\Zed", "<br style=\"page-break-before: always;\" />&shy;\\Zed"},
        {"\\t\\k", "<span style=\"display: block; margin-left: 10%;\"><small style=\"font-variant: small-caps; "
                   "text-transform: uppercase;\"></small></span>"},
        // Indents: written unless the line is still empty after a break.
        {"\\T=\"5%\"a", "<span style=\"padding-left: 5%\">&#160;</span>a"},
        {"a\n \\T=\"5%\"b\\T=\"0%\"", "a<br />\n b"},
        // Closing a tag closes and reopens those opened after it; what stays open is closed
        // at the end.
        {"\\i a \\b b \\i c \\b", "<em> a <strong> b </strong></em><strong> c </strong>"},
        {"\\iopen \\c", "<em>open <span style=\"display: block; text-align: center;\"></span></em>"},
        // A link reopened after another tag closes keeps its target.
        {"\\b\\q=\"#z\"x\\b y\\q", "<strong><a href=\"#z\">x</a></strong><a href=\"#z\"> y</a>"},
        // Comments never hold "--".
        {"\\vA -- B-\\v", "<!-- A - - B- -->"},
        // Sidebar blocks of the dump become anchors; anything else is text.
        {"<sidebar id=\"n\">\nNote</sidebar>", "<a id=\"n\"><br />\nNote</a>"},
        {"<sidebar id=n>x</sidebar>", "&lt;sidebar id=n&gt;x"},
    };
    for (const Case& c : cases) {
        Conversion conversion;
        ASSERT_TRUE(conversion.run(c.pml)) << c.pml;
        EXPECT_EQ(conversion.sectionBody(1), c.body) << c.pml;
        pml2epubtest::expectAllWellFormed(conversion.epub(), c.pml);
    }
}

TEST(Pml2EpubScan, ChapterTagsSplitSectionsAndCarryOpenTags) {
    Conversion conversion;
    ASSERT_TRUE(conversion.run("\\X0A\\X0 \\iOne \\X0Two\\X0 three\\i"));
    EXPECT_EQ(pml2epubtest::sectionFileCount(conversion.epub()), 2);
    EXPECT_EQ(conversion.sectionBody(1), "<h1>A</h1> <em>One </em>");
    EXPECT_EQ(conversion.sectionBody(2), "<em><h1>Two</h1> three</em>");
    auto points = pml2epubtest::navPoints(conversion.epub());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].first, "A");
    EXPECT_EQ(points[1].first, "Two");

    // Titles: tags dropped, characters decoded, cut at 80 characters without splitting one.
    Conversion titles;
    std::string longTitle(79, 'a');
    ASSERT_TRUE(titles.run("\\xCaf\\a233 \\iX\\i \\U00E9\\Q=\"k\"!\\x\\X1" + longTitle + "\xE9zz\\X1\\C2=\"C\\a150D\""));
    points = pml2epubtest::navPoints(titles.epub());
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].first, "Caf\u00E9 X \u00E9!");
    EXPECT_EQ(points[1].first, longTitle + "\u00E9");
    EXPECT_EQ(points[2].first, "C\u2013D");
}

TEST(Pml2EpubScan, ContentsFollowTheChapterLevels) {
    struct Case {
        const char* pml;
        std::vector<std::pair<std::string, int>> points;
    } cases[] = {
        {"\\X0Book\\X0\\X1Part\\X1\\X4Deep\\X4\\X0Next\\X0",
         {{"Book", 0}, {"Part", 1}, {"Deep", 2}, {"Next", 0}}},
        // A first chapter tag is at the top, whatever its level.
        {"\\X3First\\X3\\X3Second\\X3", {{"First", 0}, {"Second", 1}}},
        // One section can climb several levels before it gets a title; the next top-level
        // section must not close more points than are open.
        {"\\C1\\C2\\C3=\"Deep\"\\X0Top\\X0", {{"Deep", 0}, {"Top", 0}}},
        // No chapter tags: one section, labelled with the book's title.
        {"Just text.", {{"The Title", 0}}},
    };
    for (const Case& c : cases) {
        Conversion conversion;
        conversion.converter.setTitle("The Title");
        ASSERT_TRUE(conversion.run(c.pml)) << c.pml;
        EXPECT_EQ(pml2epubtest::navPoints(conversion.epub()), c.points) << c.pml;
        pml2epubtest::expectAllWellFormed(conversion.epub(), c.pml);
    }
}

TEST(Pml2EpubScan, LinksPointAtTheSectionOfTheirAnchor) {
    Conversion conversion;
    ASSERT_TRUE(conversion.run("\\X0One\\X0\\q=\"#n1\"go\\q \\Fn=\"fn1\"1\\Fn \\q=\"#nowhere\"x\\q"
                               "\\X0Two\\X0 t \\X0Three\\X0\\Q=\"n1\"here\\Sd=\"sb1\"side\\Sd"
                               "\n<sidebar id=\"sb1\">\nSide text.</sidebar>\n"
                               "\n<sidebar id=\"fn1\">\nA \\inote\\i.</sidebar>\n"));
    std::string one = conversion.sectionBody(1);
    EXPECT_NE(one.find("<a href=\"section3.xhtml#n1\">go</a>"), std::string::npos) << one;
    EXPECT_NE(one.find("<sup><a href=\"section3.xhtml#fn1\">1</a></sup>"), std::string::npos) << one;
    EXPECT_NE(one.find("<a href=\"#nowhere\">x</a>"), std::string::npos) << one;
    std::string three = conversion.sectionBody(3);
    EXPECT_NE(three.find("<a id=\"n1\" />here"), std::string::npos) << three;
    EXPECT_NE(three.find("<a href=\"section3.xhtml#sb1\">side</a>"), std::string::npos) << three;
    EXPECT_NE(three.find("<a id=\"sb1\"><br />\nSide text.</a>"), std::string::npos) << three;
    EXPECT_NE(three.find("<a id=\"fn1\"><br />\nA <em>note</em>.</a>"), std::string::npos) << three;
    pml2epubtest::expectAllWellFormed(conversion.epub(), "links");
}

TEST(Pml2EpubScan, MetadataComesFromCommentBlocks) {
    Conversion stored;
    ASSERT_TRUE(stored.run("\\v\nTITLE=\"A & B\"\nAUTHOR=\"Jo \"Q\"\nEISBN=\"\"\n\\vText"));
    EXPECT_EQ(stored.converter.metaData().at("TITLE"), "A & B");
    EXPECT_EQ(stored.converter.metaData().count("EISBN"), 0u);
    std::string opf = pml2epubtest::ops(stored.epub(), "book.opf");
    EXPECT_NE(opf.find("<dc:title>A &amp; B</dc:title>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:creator opf:role=\"aut\">Jo </dc:creator>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:identifier id=\"PrimaryID\" opf:scheme=\"URN\">Unknown</dc:identifier>"),
              std::string::npos);
    std::string page = stored.section(1);
    EXPECT_NE(page.find("<title>A &amp; B</title>\n"), std::string::npos) << page;
    EXPECT_NE(page.find("<meta name=\"DC.author\" content=\"Jo \" />\n"), std::string::npos) << page;
    pml2epubtest::expectAllWellFormed(stored.epub(), "metadata");

    // Nothing before the key: not metadata. The caller's title and author win.
    Conversion ignored;
    ignored.converter.setTitle("Given <Title>");
    ASSERT_TRUE(ignored.run("\\vTITLE=\"X\"\nAUTHOR=\"Y\"\\v"));
    EXPECT_EQ(ignored.converter.metaData().count("TITLE"), 0u);
    opf = pml2epubtest::ops(ignored.epub(), "book.opf");
    EXPECT_NE(opf.find("<dc:title>Given &lt;Title&gt;</dc:title>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:creator opf:role=\"aut\">Y</dc:creator>"), std::string::npos) << opf;
}

// Random texts built from the pieces that can break XML, checked file by file.
TEST(Pml2EpubScan, AnyTextGivesWellFormedFiles) {
    const char* pieces[] = {
        "\\i", "\\b", "\\X0", "\\X2", "\\x", "\\C1=\"a--b-\"", "\\C0", "\\v", "\\q=\"#a\"", "\\q", "\\Q=\"a\"",
        "\\Q=\"b&\"", "\\Sd=\"a\"", "\\Fn=\"b\"", "\\T=\"5%\"", "\\T=\"", "\\a", "\\a0", "\\a233", "\\U",
        "\\U00e9", "\\UDFFF", "<sidebar id=\"a\">", "<sidebar id=\"b\">", "</sidebar>", "<sidebar id=\"", "--",
        "-", "&", "&amp;", "<", ">", "\"", "'", "\n", "\\", "text ", "\xE9", "\x01", "\x81", "\\m=\"x\"",
        "\\w=\"", "\\-", "\\t", "\\c", "<!--", "-->", "]]>", "\\Sp", "\\k",
    };
    const std::size_t pieceCount = sizeof pieces / sizeof pieces[0];
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    Conversion conversion;
    for (int run = 0; run < 150; ++run) {
        std::string pml;
        int length = 1 + static_cast<int>(next() % 60);
        for (int k = 0; k < length; ++k) pml += pieces[next() % pieceCount];
        conversion.converter.setTitle(run % 2 ? "T--\x02&" : "");
        std::filesystem::remove_all(conversion.epub());
        ASSERT_TRUE(conversion.run(pml)) << pml;
        pml2epubtest::expectAllWellFormed(conversion.epub(), pml);
        EXPECT_TRUE(conversion.converter.validateSectionFiles()) << pml;
        if (HasFailure()) break;
    }
}
