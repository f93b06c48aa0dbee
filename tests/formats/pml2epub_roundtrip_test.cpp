// eReader books made by the test writer, dumped by the eReader library and converted: the
// EPUB holds the book's chapters, text and images, and opens as EPUB content.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../ereader/PalmWriter.h"
#include "FVBookNavigationPoint.h"
#include "Pml2EpubTestSupport.h"
#include "epub/FVEPUBBookContent.h"
#include "styledtext/CPPPMX.h"

namespace fs = std::filesystem;

namespace {

palmtest::Book sampleBook() {
    palmtest::Book book;
    // Title and author are Latin-1 bytes like the text, so \xE9 stands for é. The package is later
    // expected to hold them as UTF-8, with the & escaped.
    book.title = "Caf\xE9 & Co";
    book.author = "Ana \xC5str\xF6m";
    // Palm Latin-1 bytes in the text, and escapes for what Latin-1 cannot hold.
    book.pml = "\\X0Chapter One\\X0\n"
               "Caf\xE9 \\iitalic\\i \\bbold\\b \\a150 \\U263A na\xEFve.\\Fn=\"fn1\"1\\Fn \\Sd=\"sb1\"see\\Sd\n"
               "\\m=\"cover.png\"\n"
               "\\q=\"#end\"Jump\\q\n"
               "\\X0Chapter Two\\X0\n"
               "Text of two.\n"
               "\\X1Part \\a233\\X1\n"
               "\\Q=\"end\"The end \\m=\"pic.png\".\n";
    // Each offset is the byte position of a chapter's tag in pml, so the text must be complete
    // before this line. A search string that no longer matched would cast npos to 4294967295. The
    // third name is plain "Part" while the contents are expected to say "Part é", a label that
    // only the tag in the text can supply.
    book.chapters = {{0, "Chapter One"},
                     {uint32_t(book.pml.find("\\X0Chapter Two")), "Chapter Two"},
                     {uint32_t(book.pml.find("\\X1Part")), "Part"}};
    // The ids must match the \Fn and \Sd tags in the text. Both notes come out as anchors in the
    // last section, which is why the links in chapter one are expected to lead to section3.xhtml.
    book.footnotes = {{"fn1", "Footnote \\Bone\\B."}};
    book.sidebars = {{"sb1", "Sidebar text."}};
    book.images = {{"cover.png", palmtest::MakePNG(3, 2, 200, 10, 10)}, {"pic.png", palmtest::MakePNG(2, 2, 0, 0, 9)}};
    return book;
}

// What the importer does: open the book, dump it next to where the EPUB goes, convert.
struct Converted {
    testsupport::TempDir dir;
    std::string epub() const { return dir.path() + "/target"; }
    // Stays false on every early return. These returns also leave error empty, because only
    // convertFile is given it to fill, and the test then prints "no book".
    bool ok = false;
    std::optional<core::Error> error;

    explicit Converted(const palmtest::Book& book, palmtest::Compression compression) {
        // The caller's book is const and serves both compressions, so the setting goes on a copy.
        palmtest::Book layout = book;
        layout.compression = compression;
        const std::string path = dir.file("Book.pdb");
        if (!layout.Build().WriteTo(path)) return;
        std::unique_ptr<CPPPMX> pmx(CPPPMX::Create(path.c_str()));
        if (!pmx || pmx->GetState() != pmxStateOpen) return;
        // The dump and the EPUB share this folder: DumpPML writes into it, and the conversion then
        // reads Book.pml and Book_img from it.
        fs::create_directories(epub());
        if (!pmx->DumpPML(epub().c_str())) return;
        FVPML2EPUB converter;
        converter.setTitle(pmx->GetInfo()->Title().GetCFStringRef());
        converter.setAuthor(pmx->GetInfo()->Author().GetCFStringRef());
        ok = converter.convertFile(epub() + "/Book.pml", epub(), epub() + "/Book_img", false, error);
    }
};

}  // namespace

TEST(Pml2EpubRoundTrip, ChaptersTextAndImagesSurvive) {
    const palmtest::Book book = sampleBook();
    // Both compressions must give exactly the same EPUB, so one set of expectations serves them.
    for (auto compression : {palmtest::Compression::Zlib, palmtest::Compression::PalmDoc}) {
        Converted converted(book, compression);
        ASSERT_TRUE(converted.ok) << (converted.error ? converted.error->description : "no book");
        const std::string epub = converted.epub();
        pml2epubtest::expectAllWellFormed(epub, "round trip");

        // The number is the nesting level: \X0 gives 0 and \X1 gives 1. \a233 in the last title is
        // decoded to U+00E9.
        std::vector<std::pair<std::string, int>> expected = {
            {"Chapter One", 0}, {"Chapter Two", 0}, {"Part \u00E9", 1}};
        EXPECT_EQ(pml2epubtest::navPoints(epub), expected);

        // \a150 is a Windows-1252 number, the en dash, and therefore comes out as &#8211; and not
        // &#150;. \U263A keeps its hexadecimal digits, and raw Latin-1 bytes become UTF-8.
        std::string one = pml2epubtest::body(pml2epubtest::ops(epub, "section1.xhtml"));
        for (const char* part : {"Caf\u00E9 <em>italic</em> <strong>bold</strong> &#8211; &#x263A; na\u00EFve.",
                                 "<sup><a href=\"section3.xhtml#fn1\">1</a></sup>",
                                 "<a href=\"section3.xhtml#sb1\">see</a>",
                                 "<img src=\"cover.png\" alt=\"Image: cover.png\" />",
                                 "<a href=\"section3.xhtml#end\">Jump</a>"})
            EXPECT_NE(one.find(part), std::string::npos) << part << "\n" << one;
        EXPECT_NE(pml2epubtest::ops(epub, "section2.xhtml").find("Text of two."), std::string::npos);
        std::string three = pml2epubtest::body(pml2epubtest::ops(epub, "section3.xhtml"));
        for (const char* part : {"<a id=\"end\" />The end <img src=\"pic.png\"", "<a id=\"sb1\"><br />\nSidebar text.</a>",
                                 "<a id=\"fn1\"><br />\nFootnote <strong>one</strong>.</a>"})
            EXPECT_NE(three.find(part), std::string::npos) << part << "\n" << three;

        std::string opf = pml2epubtest::ops(epub, "book.opf");
        EXPECT_NE(opf.find("<dc:title>Caf\u00E9 &amp; Co</dc:title>"), std::string::npos) << opf;
        EXPECT_NE(opf.find("<dc:creator opf:role=\"aut\">Ana \u00C5str\u00F6m</dc:creator>"), std::string::npos);
        EXPECT_NE(opf.find("<meta name=\"cover\" content=\"cover\"/>"), std::string::npos);
        // Images are compared byte for byte, so a conversion may neither re-encode nor cut them.
        for (const auto& image : book.images)
            EXPECT_EQ(pml2epubtest::ops(epub, image.name), std::string(image.png.begin(), image.png.end()));
    }
}

TEST(Pml2EpubRoundTrip, TheConvertedFolderOpensAsEPUBContent) {
    Converted converted(sampleBook(), palmtest::Compression::Zlib);
    ASSERT_TRUE(converted.ok);
    auto content = std::make_shared<FVEPUBBookContent>(converted.epub(), converted.dir.file("cache"));
    EXPECT_EQ(content->title(), "Caf\u00E9 & Co");
    EXPECT_EQ(content->creator(), "Ana \u00C5str\u00F6m");
    ASSERT_EQ(content->sectionCount(), 3);
    // Sections count from 0 but their files from 1: section 0 is section1.xhtml.
    for (int section = 0; section < 3; ++section)
        EXPECT_TRUE(content->pathForSection(section).ends_with("section" + std::to_string(section + 1) + ".xhtml"));
    auto points = content->navigationPoints();
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 3u);
    const char* labels[] = {"Chapter One", "Chapter Two", "Part \u00E9"};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*points)[i]->label(), labels[i]);
    // Only the difference in level is checked, since this reader's top level need not be 0.
    EXPECT_EQ((*points)[2]->level(), (*points)[0]->level() + 1);
    auto cover = content->coverData();
    ASSERT_TRUE(cover);
    // sampleBook() builds the same images at each call, so its first one, cover.png, gives the
    // expected size.
    EXPECT_EQ(cover->size(), sampleBook().images[0].png.size());
}
