/*
 * Feeds small handwritten documents to the container, package, NCX and navigation document parsers
 * and checks the metadata object they fill. The package parser creates that object with its
 * manifest, spine and cover; the other two add navigation points to one that exists already and
 * resolve links against the path of their own document. The last test saves such an object, loads
 * it again and alters the saved bytes to see them refused. Broken input is tried along the way,
 * since some parsers keep what they read before the break and others give nothing.
 */
#include <gtest/gtest.h>

#include "ZipTestWriter.h"
#include "epub/FVContainerParser.h"
#include "epub/FVNCXParser.h"
#include "epub/FVNavigationDocumentParser.h"
#include "epub/FVOPFMetaData.h"
#include "epub/FVOPFParser.h"

namespace {

core::Data bytes(const std::string& s) { return core::Data(s.begin(), s.end()); }

// Null stands for any document that gives no usable package, which the tests of broken input rely
// on.
std::shared_ptr<FVOPFMetaData> parseOPF(const std::string& s) {
    auto parser = FVOPFParser::parserWithData(bytes(s));
    return parser ? parser->metaData() : nullptr;
}

// The navMap is complete and closed, so a test can break the document simply by appending to the
// result.
std::string ncx(const std::string& navMap) {
    return "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">"
           "<docTitle><text>Book</text></docTitle><navMap>" + navMap + "</navMap></ncx>";
}

// Nested points go inside the element, behind its content, which makes them one level deeper.
// Label and address are pasted in unescaped, so they must already be valid XML text.
std::string point(int order, const std::string& label, const std::string& src, const std::string& inner = {}) {
    return "<navPoint playOrder=\"" + std::to_string(order) + "\"><navLabel><text>" + label +
           "</text></navLabel><content src=\"" + src + "\"/>" + inner + "</navPoint>";
}

}  // namespace

// A rootfile with an empty path is passed over for the next one. Without any usable path no parser
// is made at all, so a caller holding a parser can count on rootPath().
TEST(EpubPackage, ContainerNamesThePackageDocument) {
    auto parser = FVContainerParser::parserWithData(bytes(
        "<container><rootfiles><rootfile full-path=\"\"/><rootfile full-path=\"OPS/book.opf\"/></rootfiles></container>"));
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->rootPath(), "OPS/book.opf");
    EXPECT_FALSE(FVContainerParser::parserWithData(bytes("<container><rootfiles/></container>")));
    // The input ends before the rootfile tag is closed, so its path must not be used although it
    // can be seen in full.
    EXPECT_FALSE(FVContainerParser::parserWithData(bytes("<container><rootfile full-path=\"a.opf\"")));
    EXPECT_FALSE(FVContainerParser::parserWithData({}));
}

// One document holds many special cases at once: repeated elements, odd case, blank values and an
// id without an item. A change to one rule should therefore break only the line that checks it.
TEST(EpubPackage, PackageDocumentRules) {
    auto m = parseOPF(ziptest::opf(
        "<dc:title> Moby-Dick </dc:title><dc:title>Collected Works</dc:title>"
        "<dc:creator opf:role=\"aut\" xmlns:opf=\"http://www.idpf.org/2007/opf\">Herman Melville</dc:creator>"
        "<dc:creator>An Editor</dc:creator>"
        "<dc:identifier>first</dc:identifier><dc:identifier>urn:uuid:1234</dc:identifier>"
        "<DC:LANGUAGE xmlns:DC=\"http://purl.org/dc/elements/1.1/\">en</DC:LANGUAGE>"
        "<dc:subject>Whales</dc:subject><dc:subject> </dc:subject><dc:subject>Sea</dc:subject>"
        "<dc:description>A &lt;b&gt;long&lt;/b&gt; tale&nbsp;of the sea</dc:description>"
        "<meta name=\"COVER\" content=\"pic\"/>",
        {{"c1", "c1.xhtml", "application/xhtml+xml"},
         {"pic", "images/cover.jpg", "image/jpeg"},
         {"toc", "toc.xml", "application/x-dtbncx+xml"},
         {"p2", "p2.png", "image/png"}},
        {"c1", "", "missing"}, "<pictureBook content-mode=\"  \"/>"));
    ASSERT_TRUE(m);
    // Pinned to a number, so raising the version means a change here. The test of the saved form
    // relies on 3 being older than this.
    EXPECT_EQ(m->metaDataVersion(), 4);
    EXPECT_EQ(m->title, "Moby-Dick");             // the first title,
    EXPECT_EQ(m->creator, "Herman Melville");     // the first creator,
    EXPECT_EQ(m->identifier, "urn:uuid:1234");    // the last of the others
    // The element is written DC:LANGUAGE and the cover meta is named "COVER", so neither is
    // matched by exact case.
    EXPECT_EQ(m->language, "en");
    // XML itself does not define &nbsp;, yet it has to come out as U+00A0 instead of making the
    // document fail. The escaped b tags become plain characters of the text.
    EXPECT_EQ(m->description, "A <b>long</b> tale\u00A0of the sea");
    // The blank subject is dropped, and a set is compared, so the order of subjects is not kept.
    EXPECT_EQ(m->subjects(), (std::set<std::string>{"Whales", "Sea"}));
    // The empty idref is dropped, but "missing" stays although no manifest item has that id. Code
    // that walks the spine must expect an id for which there is no item.
    EXPECT_EQ(m->spine(), (std::vector<std::string>{"c1", "missing"}));
    // A content mode of nothing but spaces counts as absent and gives the default.
    EXPECT_EQ(m->pictureBookContentMode, "aspect-fit");
    ASSERT_TRUE(m->cover());
    EXPECT_EQ(m->cover()->itemId(), "pic");
    // The item's file is called toc.xml, so the table of contents cannot be recognised by an .ncx
    // extension.
    ASSERT_TRUE(m->ncx());
    EXPECT_EQ(m->ncx()->itemId(), "toc");
    std::vector<std::string> order;
    // Manifest order is kept: sorted by id, "p2" would come before "pic" and "toc".
    for (const auto& item : m->orderedItems()) order.push_back(item->itemId());
    EXPECT_EQ(order, (std::vector<std::string>{"c1", "pic", "toc", "p2"}));
}

// The guide's type is matched without regard to case or hyphens, and a prefix such as "other." is
// allowed. A guide cover needs no manifest item: its media type comes from its own attribute or
// else from the extension, so "front.jpeg" gives image/jpeg. A cover meta counts only if its item
// exists and is an image.
TEST(EpubPackage, CoversFromMetaAndGuide) {
    struct Case {
        std::string what;
        std::string metadata;
        std::vector<std::vector<std::string>> items;
        std::string guide;
        std::optional<std::string> coverPath;
        // Read only where a cover path is given, so it stays empty in the cases without a cover.
        std::string mediaType;
    };
    const Case cases[] = {
        {"guide reference without a media type", "", {{"c", "c.xhtml", "application/xhtml+xml"}},
         "<guide><reference type=\"other.ms-coverimage-standard\" href=\"art/front.jpeg\"/></guide>", "art/front.jpeg",
         "image/jpeg"},
        {"guide reference with its own id and type", "", {{"c", "c.xhtml", "application/xhtml+xml"}},
         "<guide><reference type=\"CoverImageStandard\" id=\"g\" href=\"f.png\" media-type=\"image/png\"/></guide>",
         "f.png", "image/png"},
        {"meta naming a page, not an image", "<meta name=\"cover\" content=\"c\"/>",
         {{"c", "c.xhtml", "application/xhtml+xml"}}, "", std::nullopt, ""},
        {"meta naming nothing", "<meta name=\"cover\" content=\"none\"/>", {{"c", "c.xhtml", "application/xhtml+xml"}},
         "", std::nullopt, ""},
        {"meta after the manifest", "", {{"c", "c.xhtml", "application/xhtml+xml"}, {"img", "i.gif", "image/gif"}},
         "<meta name=\"cover\" content=\"img\"/>", "i.gif", "image/gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = parseOPF(ziptest::opf(c.metadata, c.items, {"c"}, c.guide));
        ASSERT_TRUE(m);
        // Checks both directions at once: a cover that should not be there fails just as a missing
        // one does.
        ASSERT_EQ(m->cover() != nullptr, c.coverPath.has_value());
        if (!m->cover()) continue;
        // No base path is set here, so the path is the address as written in the document.
        EXPECT_EQ(m->cover()->path(), *c.coverPath);
        EXPECT_EQ(m->cover()->mediaType(), c.mediaType);
    }
}

// Missing end tags are forgiven, but a tag that breaks off is not. The first refused input stops
// two characters behind "idref=", still inside the itemref tag. Input that is well formed but has
// another root element is refused as well.
TEST(EpubPackage, TruncatedAndBrokenPackageDocuments) {
    std::string full = ziptest::opf("<dc:title>T</dc:title>", {{"a", "a.xhtml", "application/xhtml+xml"}}, {"a"});
    // Cut inside text after the spine: what was read is kept.
    std::string cutInText = full.substr(0, full.find("</spine>")) + "</spine><guide>some te";
    auto m = parseOPF(cutInText);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->spine(), std::vector<std::string>{"a"});
    EXPECT_TRUE(m->itemWithId("a"));
    // Cut inside a tag, not XML at all, or no package: nothing.
    EXPECT_FALSE(parseOPF(full.substr(0, full.find("idref=") + 8)));
    EXPECT_FALSE(parseOPF("this is not XML"));
    EXPECT_FALSE(parseOPF("<other/>"));
}

// The base path is added only where it is not there already, and whole folder names are compared.
// "Text/a.html" therefore stays as it is, while "TextExtra/a.html" merely begins with the same
// letters and becomes "Text/TextExtra/a.html". With no base path the address is returned
// unchanged.
TEST(EpubPackage, BasePathIsPrependedAtFolderBoundaries) {
    auto m = FVOPFMetaData::create();
    EXPECT_EQ(m->prependBasePath("a.html"), "a.html");
    m->setBasePath("Text");
    EXPECT_EQ(m->prependBasePath("a.html"), "Text/a.html");
    EXPECT_EQ(m->prependBasePath("Text/a.html"), "Text/a.html");
    EXPECT_EQ(m->prependBasePath("TextExtra/a.html"), "Text/TextExtra/a.html");
    // The item joins the base path of its metadata object only in path(); its description still
    // shows the bare href.
    auto item = std::make_shared<FVOPFItem>(m, "i", "x.html", "application/xhtml+xml");
    EXPECT_EQ(item->path(), "Text/x.html");
    EXPECT_EQ(item->description(), "id=i href=x.html media-type=application/xhtml+xml");
}

// Points come out by playOrder, not in document order, and links are resolved from the folder of
// the NCX: "../Text/c3.xhtml" seen from OEBPS/Navigation gives OEBPS/Text/c3.xhtml. Parents are
// found in the sorted list, so a level that is skipped there leaves a point without one.
TEST(EpubPackage, TableOfContentsIsSortedAndLinked) {
    auto m = FVOPFMetaData::create();
    m->setBasePath("OEBPS");
    std::string doc = ncx(point(3, "Three", "../Text/c3.xhtml") +
                          point(1, " One ", "../Text/c1.xhtml#top",
                                point(2, "One.One", "./c1b.xhtml") +
                                    "<navPoint playOrder=\"5\"><navPoint playOrder=\"4\"><navLabel><text>Deep</text>"
                                    "</navLabel><content src=\"deep.xhtml\"/></navPoint></navPoint>") +
                          point(6, "Six", "c6.xhtml"));
    EXPECT_TRUE(FVNCXParser::populateMetaData(m, bytes(doc), "OEBPS/Navigation/toc.ncx"));
    auto points = m->navigationPoints();
    // The document has six points, but the one with playOrder 5 has neither label nor address and
    // is left out. Its child "Deep" stays and keeps level 2.
    ASSERT_EQ(points.size(), 5u);
    std::vector<std::string> got;
    for (const auto& p : points)
        got.push_back(p->labelIncludingAncestors(true) + " " + std::to_string(p->level()) + " " + p->path());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "One 0 OEBPS/Text/c1.xhtml#top",
                       "One\u2192One.One 1 OEBPS/Navigation/c1b.xhtml",
                       "Three 0 OEBPS/Text/c3.xhtml",
                       "Deep 2 OEBPS/Navigation/deep.xhtml",  // two levels below "Three": no parent
                       "Six 0 OEBPS/Navigation/c6.xhtml",
                   }));
    // The address stays as the document wrote it; only path() is resolved.
    EXPECT_EQ(points[0]->href(), "../Text/c1.xhtml#top");

    // A broken table keeps the points read before the break.
    auto broken = FVOPFMetaData::create();
    // False means the document broke, not that nothing was read, so a caller may still find points
    // in the object.
    EXPECT_FALSE(FVNCXParser::populateMetaData(broken, bytes(ncx(point(1, "A", "a.xhtml")) + "<<"), "toc.ncx"));
    EXPECT_EQ(broken->navigationPoints().size(), 1u);
}

// The type attribute uses the prefix "ops" rather than the customary "epub", so a parser looking
// for that prefix alone would find no contents here.
TEST(EpubPackage, NavigationDocumentGivesTheContents) {
    // Nested lists are levels; a heading (a span, or a link without an address) leads to the
    // first entry under it and is left out with none; hidden entries stay, since the hidden
    // attribute only keeps them off the page; landmarks and the page list are no contents.
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:ops=\"http://www.idpf.org/2007/ops\"><body>"
        "<nav ops:type=\"landmarks\"><ol><li><a href=\"cover.xhtml\">Cover</a></li></ol></nav>"
        "<nav ops:type=\"toc\" id=\"toc\"><h1>Contents</h1><ol>"
        "<li><a href=\"../Text/c1.xhtml\">\n   Chapter\n   <em>One</em>  </a></li>"
        "<li><span>Part Two</span><ol hidden=\"\">"
        "  <li><a href=\"../Text/c2.xhtml#s1\">Two.One</a><ol><li><a href=\"c2b.xhtml\">Deep</a></li></ol></li>"
        "  <li><a href=\"../Text/c3.xhtml\" title=\"Pictures\"><img src=\"p.png\" alt=\"\"/></a></li>"
        "</ol></li>"
        "<li><span>Empty heading</span></li>"
        "<li><a>Unlinked</a><ol><li><a href=\"../Text/c4.xhtml\">Four</a></li></ol></li>"
        "</ol></nav>"
        "<nav ops:type=\"page-list\"><ol><li><a href=\"../Text/c1.xhtml#p1\">1</a></li></ol></nav>"
        "</body></html>";
    auto m = FVOPFMetaData::create();
    m->setBasePath("OEBPS");
    EXPECT_TRUE(FVNavigationDocumentParser::populateMetaData(m, bytes(doc), "OEBPS/Navigation/nav.xhtml"));
    std::vector<std::string> got;
    // "Part Two" and "Two.One" share one path because the heading borrows the address of its first
    // entry, just as "Unlinked" does from "Four". The first label shows line breaks and runs of
    // spaces folded into single ones. "Pictures" comes from the link's title, as its image has an
    // empty alt text.
    for (const auto& p : m->navigationPoints())
        got.push_back(p->labelIncludingAncestors(true) + " " + std::to_string(p->level()) + " " + p->path());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Chapter One 0 OEBPS/Text/c1.xhtml",
                       "Part Two 0 OEBPS/Text/c2.xhtml#s1",
                       "Part Two\u2192Two.One 1 OEBPS/Text/c2.xhtml#s1",
                       "Part Two\u2192Two.One\u2192Deep 2 OEBPS/Navigation/c2b.xhtml",
                       "Part Two\u2192Pictures 1 OEBPS/Text/c3.xhtml",
                       "Unlinked 0 OEBPS/Text/c4.xhtml",
                       "Unlinked\u2192Four 1 OEBPS/Text/c4.xhtml",
                   }));

    // A document that breaks keeps what was read; one without a "toc" nav gives nothing.
    auto broken = FVOPFMetaData::create();
    // The cut leaves one finished entry while its list and nav are still open, so a point has to
    // be stored as soon as its entry is read, not when the list ends.
    const std::string cut = doc.substr(0, doc.find("<li><span>Part Two"));
    EXPECT_FALSE(FVNavigationDocumentParser::populateMetaData(broken, bytes(cut + "<<"), "nav.xhtml"));
    EXPECT_EQ(broken->navigationPoints().size(), 1u);
    auto none = FVOPFMetaData::create();
    // The result is true although there are no points: it tells whether the document could be
    // read, not whether it held any contents.
    EXPECT_TRUE(FVNavigationDocumentParser::populateMetaData(
        none, bytes("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><nav><ol><li><a href=\"a.xhtml\">A</a>"
                    "</li></ol></nav></body></html>"),
        "nav.xhtml"));
    EXPECT_TRUE(none->navigationPoints().empty());
}

TEST(EpubPackage, SavedFormRoundTripsAndRefusesOthers) {
    auto m = parseOPF(ziptest::opf("<dc:title>T</dc:title><dc:subject>S</dc:subject><meta name=\"cover\" content=\"p\"/>",
                                   {{"a", "a b.xhtml", "application/xhtml+xml"},
                                    {"p", "p.jpg", "image/jpeg"},
                                    {"n", "toc.ncx", "application/x-dtbncx+xml"},
                                    {"nav", "nav.xhtml", "application/xhtml+xml", "properties=\"scripted nav\""}},
                                   {"a"}));
    ASSERT_TRUE(m);
    m->setBasePath("OPS");
    // The points are given in reverse order, so the check that "A" comes first after loading shows
    // that the sorted order is what gets saved.
    FVNCXParser::populateMetaData(m, bytes(ncx(point(2, "B", "b.xhtml") + point(1, "A", "a.xhtml"))), "OPS/toc.ncx");
    std::string saved = m->archivedData();
    auto back = FVOPFMetaData::unarchive(saved);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isMetaDataVersionCurrent());
    // Saving the loaded object again must give the same bytes, which would show a field that is
    // written but not read back.
    EXPECT_EQ(back->archivedData(), saved);
    EXPECT_EQ(back->title, "T");
    EXPECT_EQ(back->basePath(), "OPS");
    EXPECT_EQ(back->itemWithId("a")->path(), "OPS/a b.xhtml");
    // These compare pointers: after loading, the cover, the NCX and the navigation document must
    // be the very items of the manifest, not equal copies of them.
    EXPECT_EQ(back->cover(), back->itemWithId("p"));
    EXPECT_EQ(back->ncx(), back->itemWithId("n"));
    // Found through the word "nav" in a properties list that also holds "scripted".
    EXPECT_EQ(back->navigationDocument(), back->itemWithId("nav"));
    ASSERT_EQ(back->navigationPoints().size(), 2u);
    EXPECT_EQ(back->navigationPoints()[0]->label(), "A");

    std::string older = saved;
    older[14] = 3;  // the version follows the 14-byte mark
    auto old = FVOPFMetaData::unarchive(older);
    // Both ways of dealing with an older form are accepted: refusing it, or loading it and
    // reporting that its version is not current. What must not happen is that it passes as
    // current.
    EXPECT_TRUE(!old || !old->isMetaDataVersionCurrent());
    // The cuts are an empty string, a piece of the 14-byte mark, half of the data and all but the
    // last byte. The casts give the list a single element type.
    for (std::size_t cut : {std::size_t(0), std::size_t(10), saved.size() / 2, saved.size() - 1})
        EXPECT_FALSE(FVOPFMetaData::unarchive(saved.substr(0, cut))) << cut;
    // Left-over bytes are refused too, so the data has to end exactly where the last field does.
    EXPECT_FALSE(FVOPFMetaData::unarchive(saved + "x"));
}
