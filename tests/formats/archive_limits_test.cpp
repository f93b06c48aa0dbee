// Archives whose entries are larger than anything the program reads into memory, and books
// that unpack to more than the cap: entries stream to files, readers refuse in plain words,
// nothing large is ever held.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "FVBookExploder.h"
#include "FVBookSearchResult.h"
#include "FVBookSizer.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBBookSearcher.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "zip/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// Unsigned 64-bit, so sums with the size caps and products such as 4 * MiB are worked out in 64
// bits.
constexpr std::uint64_t MiB = 1u << 20;
const char* kXHTML = "application/xhtml+xml";

// The body goes in unescaped, so callers must pass well-formed markup.
std::string page(const std::string& body) {
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" +
           body + "</body></html>";
}

// A book of a small section naming a word, then a section of spaces of the given size.
std::string bookWithSpaces(std::uint64_t spaces, const std::string& bigName = "OPS/big.xhtml") {
    // mimetype goes first, as the EPUB container format asks.
    std::vector<ziptest::Entry> entries;
    entries.push_back({"mimetype", "application/epub+zip", 0});
    entries.push_back(
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"OPS/c.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"});
    // Item links are relative to OPS/c.opf, so big.xhtml resolves to OPS/big.xhtml, the default of
    // bigName. The reading order puts the small section at index 0 and the big one at index 1,
    // which the tests below rely on.
    entries.push_back({"OPS/c.opf", ziptest::opf("<dc:title>Spaces</dc:title>",
                                                 {{"small", "small.xhtml", kXHTML}, {"big", "big.xhtml", kXHTML}},
                                                 {"small", "big"})});
    entries.push_back({"OPS/small.xhtml", page("<p>A needle in a haystack.</p>")});
    entries.push_back(ziptest::spaces(bigName, spaces));
    return ziptest::build(entries);
}

// Answers 0 when the size cannot be read, so a missing file fails a comparison with a large
// expected size instead of throwing.
std::size_t fileSize(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

}  // namespace

TEST(ArchiveLimits, LargeEntriesStreamToFilesButAreNeverReadIntoMemory) {
    testsupport::TempDir dir;
    // One MiB past the limit for reading into memory. The message checked in the next test puts
    // the two at 65 MB and 64 MB, so the bound of big / 500 below is about 136 KB, and a run of
    // spaces compresses to less than that.
    const std::uint64_t big = ZipArchive::MaxDataSize + MiB;
    testsupport::writeFile(dir.file("a.zip"),
                           ziptest::build({{"small.txt", "small", 8}, ziptest::spaces("big.txt", big)}));
    EXPECT_LT(fileSize(dir.file("a.zip")), big / 500) << "the archive is small, its entry large";

    auto archive = ZipArchive::archiveWithFile(dir.file("a.zip"));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->sizeOfEntryNamed("big.txt"), big);
    // An unknown name gives no value, which callers can tell from an entry of size 0.
    EXPECT_EQ(archive->sizeOfEntryNamed("missing"), std::nullopt);
    EXPECT_EQ(archive->dataForEntryNamed("big.txt"), std::nullopt) << "refused, not read";
    // The refusal also covers a call with no stream to write to and the call that saves to a path,
    // and the latter must leave no file behind.
    EXPECT_EQ(archive->dataForEntryNamedWriteToFile("big.txt", nullptr), std::nullopt);
    EXPECT_EQ(archive->dataForEntryNamedSaveToFile("big.txt", dir.file("saved.txt")), std::nullopt);
    EXPECT_FALSE(fs::exists(dir.file("saved.txt")));
    auto small = archive->dataForEntryNamed("small.txt");
    ASSERT_TRUE(small);
    EXPECT_EQ(std::string(small->begin(), small->end()), "small");

    // Streamed to a file, the whole entry arrives, its CRC checked.
    std::FILE* out = std::fopen(dir.file("big.txt").c_str(), "wb");
    ASSERT_TRUE(out);
    bool ok = false;
    // The return value is empty on success too, just as it was for the refusals above, so ok is
    // what tells whether the write worked. It starts false so that a call that does not set it
    // fails the test.
    EXPECT_EQ(archive->dataForEntryNamedWriteToFile("big.txt", out, &ok), std::nullopt);
    // Closing flushes the stdio buffer; measured before that, the file could look short.
    std::fclose(out);
    EXPECT_TRUE(ok);
    EXPECT_EQ(fileSize(dir.file("big.txt")), big);
}

TEST(ArchiveLimits, ABookWithAHugeSectionOpensAndIsSearchedSizedAndUnpackedWithoutReadingIt) {
    testsupport::TempDir dir;
    const std::uint64_t big = ZipArchive::MaxDataSize + MiB;
    testsupport::writeFile(dir.file("b.epub"), bookWithSpaces(big));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), dir.file("cache"));
    ASSERT_EQ(content->sectionCount(), 2);

    try {
        // An oversized section throws instead of answering empty. The try block is there because
        // the exception's name and reason are both checked, which EXPECT_THROW does not do.
        content->dataForSection(1);
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.name(), "FVBookContentException");
        EXPECT_EQ(e.reason(), "The entry \"OPS/big.xhtml\" of b.epub is 65 MB, more than the 64 MB read at once.");
    }

    // The search reports the section and goes on with the others.
    auto searcher = std::dynamic_pointer_cast<FVEPUBBookSearcher>(content->searcher());
    ASSERT_TRUE(searcher);
    bool ended = false;
    // A report sent while the search is still running leaves ended false; once one arrives with
    // searching() false, it stays true.
    searcher->setStatusUpdateTarget([&](FVBookSearcher& s) { ended = ended || !s.searching(); });
    ASSERT_TRUE(searcher->searchForTerms(std::string("needle"), nullptr, 1));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return ended; }, 60));
    ASSERT_EQ(searcher->searchResults().size(), 1u);
    EXPECT_EQ(searcher->searchResults()[0]->section(), 0);

    // Sizes come from the archive's directory.
    auto sizer = content->sizer();
    ASSERT_TRUE(sizer->calculateSectionSizes());
    ASSERT_EQ(sizer->sectionSizes().size(), 2u);
    // The size is exact although the section's data was refused above.
    EXPECT_EQ(sizer->sectionSizes()[1], big);

    // Unpacked (it is under the cap), the section is written whole, and an unpacked book
    // refuses to read it into memory just the same.
    auto exploder = content->exploder();
    exploder->setDirectory(dir.file("b.explode"));
    exploder->setCopy(true);
    EXPECT_TRUE(exploder->explode());
    EXPECT_EQ(exploder->explodeError(), std::nullopt);
    EXPECT_EQ(fileSize(dir.file("b.explode/OPS/big.xhtml")), big);
    EXPECT_THROW(content->dataForSection(1), core::Exception);
    EXPECT_TRUE(content->dataForSection(0));
}

TEST(ArchiveLimits, ABookThatUnpacksPastTheCapIsRefusedBeforeAnythingIsWritten) {
    testsupport::TempDir dir;
    // The big section is past the cap by itself. Deflate shrinks a run of one byte by roughly 1000
    // to 1, so 2 GB and 1 MiB become some 2 MB, within the 4 MiB allowed below.
    const std::uint64_t big = FVBookExploder::MaxUnpackedSize + MiB;
    testsupport::writeFile(dir.file("bomb.epub"), bookWithSpaces(big));
    EXPECT_LT(fileSize(dir.file("bomb.epub")), 4 * MiB) << "a few megabytes";
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("bomb.epub"), dir.file("cache"));
    auto exploder = content->exploder();
    exploder->setDirectory(dir.file("bomb.explode"));
    // The target folder must not exist afterwards, so the total has to be checked before the
    // folder is made, not while entries are being written.
    EXPECT_FALSE(exploder->explode());
    EXPECT_EQ(exploder->explodeError(), "This book unpacks to more than 2 GB.");
    EXPECT_FALSE(fs::exists(dir.file("bomb.explode")));
    EXPECT_TRUE(fs::exists(dir.file("bomb.epub"))) << "the book file is left as it was";
    EXPECT_FALSE(content->exploded());
}

TEST(ArchiveLimits, PackageFilesTooLargeToReadGiveClearErrors) {
    testsupport::TempDir dir;
    const std::uint64_t big = ZipArchive::MaxDataSize + MiB;
    // A package document of spaces: the book cannot be opened, and says why.
    testsupport::writeFile(dir.file("opf.epub"), ziptest::build({{"mimetype", "application/epub+zip", 0},
                                                                 {"META-INF/container.xml",
                                                                  "<container><rootfiles><rootfile "
                                                                  "full-path=\"OPS/c.opf\"/></rootfiles></container>"},
                                                                 ziptest::spaces("OPS/c.opf", big)}));
    try {
        // The constructor itself needs the package document, so the error comes from here and
        // there is no object to ask afterwards.
        FVEPUBBookContent content(dir.file("opf.epub"), "");
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.reason(), "The entry \"OPS/c.opf\" of opf.epub is 65 MB, more than the 64 MB read at once.");
    }

    // A table of contents of spaces: the book opens without one.
    std::vector<ziptest::Entry> entries = {
        {"mimetype", "application/epub+zip", 0},
        {"META-INF/container.xml", "<container><rootfiles><rootfile full-path=\"OPS/c.opf\"/></rootfiles></container>"},
        {"OPS/c.opf", ziptest::opf("<dc:title>T</dc:title>",
                                   {{"s", "s.xhtml", kXHTML}, {"ncx", "toc.ncx", "application/x-dtbncx+xml"}}, {"s"})},
        {"OPS/s.xhtml", page("<p>text</p>")},
        ziptest::spaces("OPS/toc.ncx", big)};
    testsupport::writeFile(dir.file("ncx.epub"), ziptest::build(entries));
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("ncx.epub"), "");
    EXPECT_EQ(content->sectionCount(), 1);
    // No value and an empty list both count as having no table of contents, so value_or folds the
    // two together.
    EXPECT_TRUE(content->navigationPoints().value_or(std::vector<std::shared_ptr<FVBookNavigationPoint>>{}).empty());
}
