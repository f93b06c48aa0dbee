/*
 * Builds small EPUB archives as strings, writes them to a temporary folder and checks how a book
 * content opens, answers and unpacks them. The helpers make the page and NCX texts, ziptest adds
 * the package and zips them, and FVEPUBBookContent reads the result by path, keeping the parsed
 * package in a cache folder where a test names one. Its exploder then writes the entries to a
 * directory, which is set before the start, and the same content object goes on reading from
 * there. Background runs need the main loop, so those tests turn it until the work has ended.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "FVBookExploder.h"
#include "FVBookNavigationPoint.h"
#include "OutsideFolder.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBTranslator.h"
#include "epub/FVOPFMetaData.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

namespace {

const char* kXHTML = "application/xhtml+xml";

std::string page(const std::string& body) {
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>" + body + "</p></body></html>";
}

std::string ncx(const std::string& points) {
    return "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" + points + "</navMap></ncx>";
}

// The src is read relative to the folder of the NCX file and may be percent-encoded. Neither it
// nor the label is escaped here.
std::string navPoint(int order, const std::string& label, const std::string& src) {
    return "<navPoint playOrder=\"" + std::to_string(order) + "\"><navLabel><text>" + label +
           "</text></navLabel><content src=\"" + src + "\"/></navPoint>";
}

// The reason of the FVBookContentException that opening the file raises, or "" when it opens.
std::string openingFailure(const std::string& path, const std::string& cache = {}) {
    try {
        std::make_shared<FVEPUBBookContent>(path, cache);
        return "";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.name(), "FVBookContentException");
        return e.reason();
    }
}

// The marker keeps missing data apart from an empty entry, which gives "".
std::string text(const std::optional<core::Data>& d) { return d ? std::string(d->begin(), d->end()) : "<nil>"; }

// A book with its package in OEBPS/, its table of contents in OEBPS/Nav/, names that need
// percent-encoding, and section names that end alike.
std::string sampleBook() {
    // Section 11 comes before section 1 because "Text/11.xhtml" ends in "1.xhtml": a lookup that
    // compared bare endings would find section 0 first. The pictures are out of name order with
    // the cover between the other two, so that manifest order can be told from sorting, and
    // leaving out the cover shifts an index.
    std::string opf = ziptest::opf(
        "<dc:title>Sample</dc:title><dc:creator>A. Writer</dc:creator><meta name=\"cover\" content=\"cov\"/>",
        {{"s11", "Text/11.xhtml", kXHTML},
         {"s1", "Text/1.xhtml", kXHTML},
         {"sp", "Text/my%20chapter.xhtml", kXHTML},
         {"se", "Text/caf%C3%A9.xhtml", kXHTML},
         {"z1", "Images/b.gif", "image/gif"},
         {"cov", "Images/c.jpg", "image/jpeg"},
         {"a1", "Images/a.png", "image/png"},
         {"ncx", "Nav/toc.ncx", "application/x-dtbncx+xml"}},
        {"s11", "s1", "sp", "se"});
    // The archive holds the decoded names while the manifest has the encoded ones: %C3%A9 is the
    // two UTF-8 bytes of é. The NCX links climb with ".." out of OEBPS/Nav/ to reach OEBPS/Text/.
    return ziptest::epub("OEBPS/content.opf",
                         {{"OEBPS/content.opf", opf},
                          {"OEBPS/Text/11.xhtml", page("eleven")},
                          {"OEBPS/Text/1.xhtml", page("one")},
                          {"OEBPS/Text/my chapter.xhtml", page("mine")},
                          {"OEBPS/Text/café.xhtml", page("café")},
                          {"OEBPS/Images/b.gif", "GIF89a"},
                          {"OEBPS/Images/c.jpg", "\xFF\xD8\xFFjpeg"},
                          {"OEBPS/Images/a.png", "\x89PNG"},
                          {"OEBPS/Nav/toc.ncx",
                           ncx(navPoint(1, "Eleven", "../Text/11.xhtml#start") + navPoint(2, "One", "../Text/1.xhtml") +
                               navPoint(3, "Mine", "../Text/my%20chapter.xhtml"))}});
}

}  // namespace

TEST(EpubContent, OpeningFailuresNameTheBook) {
    // No archive below contains a.xhtml, yet the case that opens does so with this package:
    // opening needs a spine entry, not the section's file.
    std::string goodOPF = ziptest::opf("", {{"a", "a.xhtml", kXHTML}}, {"a"});
    std::string container = "<container><rootfiles><rootfile full-path=\"content.opf\"/></rootfiles></container>";
    struct Case {
        std::string what;
        std::string bytes;
        std::string reason;
    };
    // Whether a book counts as encrypted depends on the algorithms named in encryption.xml, not on
    // the presence of that file: AES refuses the book, the two font algorithms let it open. An
    // expected reason of "" means that the book opens. A package that is missing and one that
    // cannot be parsed give the same reason.
    const Case cases[] = {
        {"no container", ziptest::build({{"mimetype", "application/epub+zip", 0}, {"content.opf", goodOPF}}),
         "Required container.xml file missing from zip: book.epub"},
        {"container without a package",
         ziptest::build({{"META-INF/container.xml", "<container><rootfiles/></container>"}}),
         "Unable parse container data from zip: book.epub"},
        {"package that is not XML", ziptest::epub("content.opf", {{"content.opf", "{\"json\": true}"}}),
         "Unable to parse OPF data from zip: book.epub"},
        {"package missing", ziptest::epub("content.opf", {{"other.opf", goodOPF}}),
         "Unable to parse OPF data from zip: book.epub"},
        {"empty spine", ziptest::epub("content.opf", {{"content.opf", ziptest::opf("", {{"a", "a.xhtml", kXHTML}}, {})}}),
         "EPUB metadata has no spine."},
        {"encrypted text",
         ziptest::epub("content.opf",
                       {{"content.opf", goodOPF},
                        {"META-INF/encryption.xml",
                         "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><EncryptedData "
                         "xmlns=\"http://www.w3.org/2001/04/xmlenc#\"><EncryptionMethod "
                         "Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/></EncryptedData></encryption>"}}),
         "The book book.epub is encrypted (protected by DRM) and cannot be read."},
        {"obfuscated fonts only",
         ziptest::epub("content.opf",
                       {{"content.opf", goodOPF},
                        {"META-INF/encryption.xml",
                         "<encryption><EncryptedData><EncryptionMethod Algorithm=\"http://www.idpf.org/2008/embedding\"/>"
                         "</EncryptedData><EncryptedData><EncryptionMethod Algorithm=\"http://ns.adobe.com/pdf/enc#RC\"/>"
                         "</EncryptedData></encryption>"}}),
         ""},
        {"archive without entries", ziptest::build({}), "The ebook file did not contain any data. It may be corrupt: book.epub"},
        {"not an archive", "plain text", "Could not open zip file: book.epub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        testsupport::writeFile(dir.file("book.epub"), c.bytes);
        EXPECT_EQ(openingFailure(dir.file("book.epub")), c.reason);
        // Through the translator the reason becomes the failure text.
        if (auto translator = FVEPUBTranslator::translatorWithPath(dir.file("book.epub"), "")) {
            EXPECT_EQ(translator->translate(), c.reason.empty());
            EXPECT_EQ(translator->translateError().value_or(""), c.reason);
        } else {
            // The translator may be refused for these two, which offer no entries at all. In the
            // other cases it has to be made, and a failure has to come from translate.
            EXPECT_TRUE(c.what == "archive without entries" || c.what == "not an archive");
        }
    }
}

TEST(EpubContent, MetadataCacheIsUsedUntilItIsStale) {
    testsupport::TempDir dir;
    std::string book = dir.file("book.epub"), cache = dir.file("cache"), cacheFile = dir.file("cache/metadata");
    auto bookTitled = [](const std::string& title) {
        return ziptest::epub("content.opf",
                             {{"content.opf", ziptest::opf("<dc:title>" + title + "</dc:title>", {{"a", "a.xhtml", kXHTML}}, {"a"})},
                              {"a.xhtml", page("a")}});
    };
    testsupport::writeFile(book, bookTitled("First"));
    EXPECT_EQ(std::make_shared<FVEPUBBookContent>(book, cache)->title(), "First");
    ASSERT_TRUE(fs::exists(cacheFile));

    // The package changed, but the cache answers.
    testsupport::writeFile(book, bookTitled("Second"));
    EXPECT_EQ(std::make_shared<FVEPUBBookContent>(book, cache)->title(), "First");

    // An older version and a damaged file are parsed afresh (and the cache rewritten).
    std::string saved = testsupport::readFile(cacheFile);
    std::string older = saved;
    // Changing this one byte makes the good copy an older version. The rest stays whole and still
    // says "First", so getting "Second" proves a fresh parse. The index 14 depends on the layout
    // of the saved form and has to move with it.
    older[14] = 3;
    testsupport::writeFile(cacheFile, older);
    EXPECT_EQ(std::make_shared<FVEPUBBookContent>(book, cache)->title(), "Second");
    EXPECT_NE(testsupport::readFile(cacheFile), older);
    // This is half of the first, sound copy: reading has to notice that the data ends early
    // instead of answering "First" or throwing.
    testsupport::writeFile(cacheFile, saved.substr(0, saved.size() / 2));
    EXPECT_EQ(std::make_shared<FVEPUBBookContent>(book, cache)->title(), "Second");

    // A cached package without a spine is refused like a parsed one.
    testsupport::writeFile(cacheFile, FVOPFMetaData::create()->archivedData());
    // The book on disk has a spine, so this reason can come only from the cached package, which
    // was read successfully and is therefore not replaced by a fresh parse.
    EXPECT_EQ(openingFailure(book, cache), "EPUB metadata has no spine.");
}

TEST(EpubContent, ContentsComeFromTheNavigationDocumentWhenTheNCXFails) {
    const std::string nav =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
        "<nav epub:type=\"toc\"><ol><li><a href=\"../Text/a.xhtml\">Nav A</a><ol><li><a href=\"../Text/b.xhtml#x\">"
        "Nav B</a></li></ol></li></ol></nav></body></html>";
    // The closing tags of navMap and ncx take 9 + 6 = 15 characters. The cases that cut 10
    // therefore leave the point complete, stop inside the closing tag of navMap and add the broken
    // "<<", so the parser meets the error after it has already passed "NCX A".
    const std::string goodNCX = ncx(navPoint(1, "NCX A", "Text/a.xhtml"));
    struct Case {
        std::string what;
        std::optional<std::string> ncxFile;  // nullopt: named in the manifest, missing from the archive
        bool hasNav;
        std::string contents;  // section 0 ; section 1
    };
    // The navigation document is used when the NCX is missing, unreadable, broken partway or
    // without points, even if a point came before the break. Points from a broken NCX are kept
    // when there is nothing better. "NCX A" belongs to section 0 alone, hence the nil for section
    // 1.
    const Case cases[] = {
        {"NCX named but missing", std::nullopt, true, "Nav A|Nav B"},
        {"NCX that is not XML", std::string("not xml <<"), true, "Nav A|Nav B"},
        {"NCX that breaks after a point", goodNCX.substr(0, goodNCX.size() - 10) + "<<", true, "Nav A|Nav B"},
        {"NCX without points", ncx(""), true, "Nav A|Nav B"},
        {"NCX that reads", goodNCX, true, "NCX A|<nil>"},
        {"NCX that breaks, no navigation document", goodNCX.substr(0, goodNCX.size() - 10) + "<<", false,
         "NCX A|<nil>"},
        {"neither", std::nullopt, false, "<nil>|<nil>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        std::vector<std::vector<std::string>> items = {{"a", "Text/a.xhtml", kXHTML},
                                                       {"b", "Text/b.xhtml", kXHTML},
                                                       {"ncx", "toc.ncx", "application/x-dtbncx+xml"}};
        // The file nav.xhtml is in the archive in every case; this manifest entry with its nav
        // property decides whether the book has a navigation document.
        if (c.hasNav) items.push_back({"nav", "Nav/nav.xhtml", kXHTML, "properties=\"nav\""});
        Files files = {{"OPS/package.opf", ziptest::opf("<dc:title>T</dc:title>", items, {"a", "b"})},
                       {"OPS/Text/a.xhtml", page("a")},
                       {"OPS/Text/b.xhtml", page("b")},
                       {"OPS/Nav/nav.xhtml", nav}};
        if (c.ncxFile) files.push_back({"OPS/toc.ncx", *c.ncxFile});
        testsupport::writeFile(dir.file("book.epub"), ziptest::epub("OPS/package.opf", files));
        // Parsed, then read back from the cache: the same contents both times.
        for (int opening = 0; opening < 2; ++opening) {
            auto content = std::make_shared<FVEPUBBookContent>(dir.file("book.epub"), dir.file("cache"));
            std::string got;
            for (int section = 0; section < 2; ++section) {
                // A section without points gives null and not an empty list, so the first element
                // can be read whenever there is a list.
                auto points = content->navigationPointsInSection(section);
                got += section ? "|" : "";
                got += points ? (*points)[0]->label() : "<nil>";
            }
            EXPECT_EQ(got, c.contents) << "opening " << opening;
        }
    }
}

TEST(EpubContent, ACacheFromBeforeNavigationDocumentsIsReadAgain) {
    testsupport::TempDir dir;
    const std::string nav =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
        "<nav epub:type=\"toc\"><ol><li><a href=\"a.xhtml\">Start</a></li></ol></nav></body></html>";
    testsupport::writeFile(dir.file("book.epub"),
                           ziptest::epub("package.opf", {{"package.opf", ziptest::opf("", {{"a", "a.xhtml", kXHTML},
                                                                                            {"nav", "nav.xhtml", kXHTML,
                                                                                             "properties=\"nav\""}},
                                                                                      {"a"})},
                                                         {"a.xhtml", page("a")},
                                                         {"nav.xhtml", nav}}));
    ASSERT_EQ(std::make_shared<FVEPUBBookContent>(dir.file("book.epub"), dir.file("cache"))->navigationPoints()->size(),
              1u);
    // The saved form of a package read before navigation documents were: no contents, and
    // it ends where the navigation document's item now follows.
    auto before = FVOPFMetaData::unarchive(testsupport::readFile(dir.file("cache/metadata")));
    ASSERT_TRUE(before);
    before->removeNavigationPoints();
    before->setNavigationDocument(nullptr);
    // With no navigation document set, its item is the last byte of the saved form, and dropping
    // it leaves data that stops one item early. The spine is still there, so it is this missing
    // end that has to cause the fresh parse.
    const std::string saved = before->archivedData();
    testsupport::writeFile(dir.file("cache/metadata"), saved.substr(0, saved.size() - 1));
    auto again = std::make_shared<FVEPUBBookContent>(dir.file("book.epub"), dir.file("cache"));
    ASSERT_TRUE(again->navigationPoints());
    EXPECT_EQ(again->navigationPoints()->size(), 1u);
}

TEST(EpubContent, SectionsPathsContentsAndImages) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("book.epub"), sampleBook());
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("book.epub"), "");
    EXPECT_EQ(content->title(), "Sample");
    EXPECT_EQ(content->creator(), "A. Writer");
    EXPECT_EQ(content->contentType(), "ePub");
    EXPECT_EQ(content->customBookViewClassName(), std::nullopt);
    EXPECT_TRUE(content->explodable());
    EXPECT_FALSE(content->exploded());
    EXPECT_EQ(content->originalPath(), std::nullopt);  // the same as path
    ASSERT_EQ(content->sectionCount(), 4);
    EXPECT_EQ(content->sectionZipPathAtIndex(0), "OEBPS/Text/11.xhtml");
    // While the book is packed this path keeps the percent-encoding of the manifest. Once it is
    // unpacked the same call gives a decoded path on disk, as the unpacking test checks.
    EXPECT_EQ(content->pathForSection(2), "OEBPS/Text/my%20chapter.xhtml");
    EXPECT_EQ(text(content->dataForSection(1)), page("one"));
    EXPECT_EQ(text(content->dataForSection(2)), page("mine"));  // the decoded name after the raw one
    EXPECT_EQ(text(content->dataForSection(3)), page("café"));

    struct Lookup {
        std::string path;
        std::size_t section;
    };
    // Matching goes by whole path components from the end: "Text/1.xhtml" fits below other leading
    // folders, while "21.xhtml" does not count as "1.xhtml". Steps of "." and ".." are resolved,
    // and encoded and plain spellings find the same section.
    const Lookup lookups[] = {
        {"11.xhtml", 0},
        {"1.xhtml", 1},  // not the end of "11.xhtml"
        {"Text/1.xhtml", 1},
        {"./Text/../Text/1.xhtml", 1},
        {"my chapter.xhtml", 2},
        {"my%20chapter.xhtml", 2},
        {"café.xhtml", 3},
        {"/home/reader/books/7/OEBPS/Text/1.xhtml", 1},
        {"/home/reader/books/7/OEBPS/Text/21.xhtml", core::NotFound},
        {"2.xhtml", core::NotFound},
        {"", core::NotFound},
    };
    for (const auto& l : lookups) EXPECT_EQ(content->sectionWithPath(l.path), l.section) << l.path;

    // The table of contents sits in its own folder; its links still find their sections.
    auto labels = [&](int section) {
        auto points = content->navigationPointsInSection(section);
        if (!points) return std::string("<nil>");
        std::string s;
        for (const auto& p : *points) s += p->label() + ";";
        return s;
    };
    EXPECT_EQ(labels(0), "Eleven;");
    EXPECT_EQ(labels(1), "One;");
    EXPECT_EQ(labels(2), "Mine;");
    EXPECT_EQ(labels(3), "<nil>");
    // The valid sections are 0 to 3, so 4 is the first index past the end. The message gives the
    // count as its max, not the last index.
    for (int bad : {4, -1}) {
        try {
            content->navigationPointsInSection(bad);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.reason(), core::format("Item index %d is out of range of max 4", bad));
        }
    }
    EXPECT_EQ(content->navigationPoints()->size(), 3u);

    EXPECT_EQ(text(content->coverData()), "\xFF\xD8\xFFjpeg");
    // Images in manifest order, the cover left out.
    EXPECT_EQ(text(content->imageDataAtIndex(0)), "GIF89a");
    EXPECT_EQ(text(content->imageDataAtIndex(1)), "\x89PNG");
    // Three pictures less the cover leave indexes 0 and 1. An index out of range, -1 included,
    // gives no data and does not throw, unlike navigationPointsInSection.
    EXPECT_EQ(text(content->imageDataAtIndex(2)), "<nil>");
    EXPECT_EQ(text(content->imageDataAtIndex(-1)), "<nil>");
    EXPECT_EQ(text(content->dataAtPath("OEBPS/missing.xhtml")), "<nil>");
    EXPECT_EQ(text(content->dataAtPath("")), "<nil>");

    // A spine entry the manifest lacks.
    testsupport::writeFile(dir.file("ghost.epub"),
                           ziptest::epub("c.opf", {{"c.opf", ziptest::opf("", {{"a", "a.xhtml", kXHTML}}, {"a", "ghost"})}}));
    // Opening succeeds although the spine names an item that the manifest lacks; the error waits
    // until that section's path is asked for.
    auto ghost = std::make_shared<FVEPUBBookContent>(dir.file("ghost.epub"), "");
    try {
        ghost->sectionZipPathAtIndex(1);
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.reason(), "Could not find spine item ghost in item manifest");
    }
}

TEST(EpubContent, UnpacksEveryEntryInsideItsFolder) {
    testsupport::TempDir dir;
    // The climbing entries have names of their own, so that a copy that got out can be looked
    // for where it would have landed: at the top of the disk and in every folder above.
    const std::string escaped = testsupport::uniqueEntryName("escaped");
    const std::string up = testsupport::uniqueEntryName("up");
    const std::string absolute = testsupport::uniqueEntryName("absolute");
    const std::string deep = testsupport::uniqueEntryName("deep");
    std::string climbToTheTop;
    // Forty steps are meant to exceed the depth of the temporary folder. A ".." at the top of the
    // disk stays there, so surplus steps still end at the top.
    for (int i = 0; i < 40; ++i) climbToTheTop += "../";
    std::string opf = ziptest::opf("", {{"a", "a%20b.xhtml", kXHTML}, {"e", "empty.xhtml", kXHTML}}, {"a", "e"});
    // The entries that climb, the absolute one and the one with a NUL in its name are left out
    // while the unpack as a whole succeeds. "OPS/../../" enters one folder and leaves two, so
    // looking at the start of the name alone would miss it. The NUL name is given its length, 3 +
    // 1 + 8 = 12, because a plain C string would end at "nul".
    std::string bytes = ziptest::build({{"mimetype", "application/epub+zip", 0},
                                        {"META-INF/container.xml",
                                         "<container><rootfiles><rootfile full-path=\"OPS/c.opf\"/></rootfiles></container>"},
                                        {"OPS/c.opf", opf},
                                        {"OPS/a b.xhtml", page("ab")},
                                        {"OPS/empty.xhtml", "", 0},
                                        {"OPS/folder/", "", 0},
                                        {"../../" + escaped, "out"},
                                        {"OPS/../../" + up, "out"},
                                        {"/" + absolute, "out"},
                                        {climbToTheTop + deep, "out"},
                                        {std::string("nul\0name.txt", 12), "out"}});
    testsupport::writeFile(dir.file("in/book.epub"), bytes);

    std::vector<std::uint64_t> sizes;
    // The writer is set on the class and not on one content, and it writes to a local variable
    // here, so it has to be taken away again before sizes goes out of scope.
    FVEPUBBookContent::setSectionSizeCacheWriter(
        [&](const std::vector<std::uint64_t>& s, const std::string&) { sizes = s; });
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("in/book.epub"), dir.file("cache"));
    auto exploder = content->exploder();
    ASSERT_TRUE(exploder);
    exploder->setDirectory(dir.file("in/book.epub.explode"));
    bool done = false;
    exploder->explodeInBackgroundWithCompletionTarget([&](FVBookExploder& e) {
        done = true;
        EXPECT_TRUE(core::isMainThread());
        EXPECT_EQ(e.explodeError(), std::nullopt);
    });
    // The report arrives on the main thread through its loop, so the test has to run the loop;
    // merely sleeping would leave done false.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return done; }, 20));
    FVEPUBBookContent::setSectionSizeCacheWriter(nullptr);

    std::string folder = dir.file("in/book.epub.explode");
    EXPECT_TRUE(content->exploded());
    EXPECT_EQ(content->path(), folder);
    EXPECT_EQ(content->originalPath(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir.file("in/book.epub")));  // moved, not copied
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir.path()).string());
    // Directory iteration has no fixed order. The sort goes by bytes, which puts capitals first:
    // META-INF, OPS, then mimetype.
    std::sort(files.begin(), files.end());
    // The list covers the whole temporary folder, so a file left next to the target would show as
    // well. The metadata file comes from opening the book with a cache, and the bare folder entry
    // adds no file.
    EXPECT_EQ(files, (std::vector<std::string>{"cache/metadata", "in/book.epub.explode/META-INF/container.xml",
                                               "in/book.epub.explode/OPS/a b.xhtml", "in/book.epub.explode/OPS/c.opf",
                                               "in/book.epub.explode/OPS/empty.xhtml", "in/book.epub.explode/mimetype"}));
    EXPECT_EQ(fs::file_size(folder + "/OPS/empty.xhtml"), 0u);
    for (const std::string& name : {escaped, up, absolute, deep})
        EXPECT_EQ(testsupport::escapedCopies(folder + "/OPS", name), std::vector<std::string>{}) << name;
    // And the look-out does see a copy where there is one.
    testsupport::writeFile(dir.file(escaped), "planted");
    EXPECT_EQ(testsupport::escapedCopies(folder + "/OPS", escaped), std::vector<std::string>{dir.file(escaped)});
    fs::remove(dir.file(escaped));
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{page("ab").size(), 0}));

    // The same content now reads from the folder.
    EXPECT_EQ(text(content->dataForSection(0)), page("ab"));
    EXPECT_EQ(content->pathForSection(0), folder + "/OPS/a b.xhtml");
    EXPECT_EQ(content->sectionWithPath(folder + "/OPS/a b.xhtml"), 0u);
    EXPECT_FALSE(FVEPUBBookContent::explodedPathInDirectory(folder, "../x"));
    EXPECT_FALSE(FVEPUBBookContent::explodedPathInDirectory(folder, ""));
    EXPECT_FALSE(FVEPUBBookContent::explodedPathInDirectory("", "a"));
    EXPECT_FALSE(exploder->explode());  // done already
}

TEST(EpubContent, CopyKeepsTheBookAndADamagedBookLeavesNoFolder) {
    testsupport::TempDir dir;
    std::string opf = ziptest::opf("", {{"a", "a.xhtml", kXHTML}}, {"a"});
    testsupport::writeFile(dir.file("good.epub"), ziptest::epub("c.opf", {{"c.opf", opf}, {"a.xhtml", page("a")}}));
    auto good = std::make_shared<FVEPUBBookContent>(dir.file("good.epub"), "");
    auto exploder = good->exploder();
    exploder->setDirectory(dir.file("good"));
    // With copy set the archive stays and originalPath goes on naming it. In the move tested above
    // no archive is left, and originalPath stays nullopt.
    exploder->setCopy(true);
    EXPECT_TRUE(exploder->explode());
    EXPECT_TRUE(fs::exists(dir.file("good.epub")));
    EXPECT_EQ(good->path(), dir.file("good"));
    EXPECT_EQ(good->originalPath(), dir.file("good.epub"));

    // The container and the package are sound, so the book opens. The damage to a.xhtml comes to
    // light during the unpack, and whatever was written by then has to go along with the folder.
    std::string damaged = ziptest::build({{"mimetype", "application/epub+zip", 0},
                                          {"META-INF/container.xml",
                                           "<container><rootfiles><rootfile full-path=\"c.opf\"/></rootfiles></container>"},
                                          {"c.opf", opf},
                                          {"a.xhtml", page("a"), 8, false, false, 42u}});
    testsupport::writeFile(dir.file("bad.epub"), damaged);
    auto bad = std::make_shared<FVEPUBBookContent>(dir.file("bad.epub"), "");
    auto badExploder = bad->exploder();
    badExploder->setDirectory(dir.file("bad"));
    EXPECT_FALSE(badExploder->explode());
    EXPECT_EQ(badExploder->explodeError(), "The entry \"a.xhtml\" of bad.epub is damaged.");
    EXPECT_FALSE(fs::exists(dir.file("bad")));
    EXPECT_TRUE(fs::exists(dir.file("bad.epub")));
    EXPECT_FALSE(bad->exploded());
    EXPECT_EQ(bad->path(), dir.file("bad.epub"));
}

TEST(EpubContent, ACancelledUnpackLeavesNoFolderAndNoReport) {
    testsupport::TempDir dir;
    Files files{{"c.opf", ziptest::opf("", {{"a", "a.xhtml", kXHTML}}, {"a"})}, {"a.xhtml", page("a")}};
    // 400 files of 2000 bytes, 800,000 in all, give the cancel a chance to come while the unpack
    // is still running.
    for (int i = 0; i < 400; ++i) files.push_back({"pad/" + std::to_string(i) + ".txt", std::string(2000, 'x')});
    testsupport::writeFile(dir.file("book.epub"), ziptest::epub("c.opf", files));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("book.epub"), "");
    auto exploder = content->exploder();
    exploder->setDirectory(dir.file("out"));
    bool reported = false;
    exploder->explodeInBackgroundWithCompletionTarget([&](FVBookExploder&) { reported = true; });
    bool canceled = exploder->cancelExplode();
    // The work in the background keeps the exploder alive by itself. Once the test lets go of its
    // own pointer, the object's end shows that neither the work nor a pending report is left, so
    // reported is final and no callback can touch it after the test returns.
    std::weak_ptr<FVBookExploder> weak = exploder;
    exploder.reset();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return weak.expired(); }, 20));
    // Either the cancel came in time, or the unpack had finished and stands.
    EXPECT_EQ(reported, !canceled);
    EXPECT_EQ(fs::exists(dir.file("out")), !canceled);
    EXPECT_EQ(content->exploded(), !canceled);
    EXPECT_TRUE(fs::exists(dir.file("book.epub")) == canceled);
}
