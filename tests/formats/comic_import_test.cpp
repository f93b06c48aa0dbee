// Comic archives converted into picture books: ZIP and RAR archives made here, the hostile
// ones included, and what the conversion leaves on the disk (inside the folder and outside).
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "FVBookExploder.h"
#include "FVBookTranslatorRegistry.h"
#include "RarTestWriter.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "comic/FVCBRTranslator.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBPath.h"
#include "epub/FVOPFItem.h"
#include "epub/FVOPFMetaData.h"
#include "epub/FVXHTMLParser.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

enum class Kind { Zip, Rar };

// Builds the same list of files in either format, so a test can run both through one table. For
// RAR, a name ending in a slash becomes a folder entry; the ZIP writer gets the name as it is.
std::string archive(Kind kind, const Files& files) {
    if (kind == Kind::Zip) {
        std::vector<ziptest::Entry> entries;
        for (const auto& [name, data] : files) entries.push_back({name, data, 0});
        return ziptest::build(entries);
    }
    std::vector<rartest::Entry> entries;
    for (const auto& [name, data] : files)
        entries.push_back({name, data, core::hasSuffix(name, "/") ? rartest::Kind::Folder : rartest::Kind::File});
    return rartest::build(entries);
}

// A real picture whose bytes are its own for each tag (the tag is written into it), so that a
// page can be told by its bytes and still decodes.
std::string picture(const std::string& tag) {
    // Two by two pixels are enough: the picture has to decode, not to look like anything.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    // The options are a variadic list of key and value pairs that ends at a null pointer, hence
    // the cast: the compiler cannot convert variadic arguments to the type the callee reads.
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, "tEXt::Title", tag.c_str(),
                                                 static_cast<char*>(nullptr));
    g_object_unref(pixbuf);
    // An empty string stands for a failed save. The buffer belongs to GLib, so the bytes are
    // copied out before g_free, which accepts null.
    std::string bytes = saved ? std::string(buffer, size) : std::string();
    g_free(buffer);
    return bytes;
}

// The whole entry name goes into the tag, folders included, so vol1/001.jpg and vol2/001.jpg get
// different bytes. The bytes are PNG whatever the name ends in, so the tests that use names such
// as 02.jpg also show that a page is judged by its data and not by its extension.
std::string bytesOf(const std::string& name) { return picture("picture bytes of " + name); }

// A shell command that writes the bytes into a file (octal escapes: printf passes them as bytes).
std::string printfInto(const std::string& bytes, const std::string& file) {
    std::string escaped;
    // Escaping each byte keeps quotes, percent signs and NULs out of the script text. The width is
    // fixed at three digits so that a digit following in the data is not taken into the escape.
    // The loop variable is unsigned because a byte such as 0x89 must print as \211; sign-extended
    // to an int it would print as eleven digits.
    for (unsigned char c : bytes) escaped += core::format("\\%03o", c);
    return "printf '" + escaped + "' > " + file;
}

// The outcome of one conversion: content is null when no book came of it, and error then holds the
// reason. source and target are the paths used, so tests can look at the disk afterwards.
struct Converted {
    std::shared_ptr<FVEPUBBookContent> content;
    std::optional<std::string> error;
    std::string source;
    std::string target;
};

// Writes the archive into dir and converts it into books/target, whose parent does not exist yet
// and is made on the way. The result's content still reads its files below dir, so dir has to
// outlive it.
Converted convert(const testsupport::TempDir& dir, const std::string& fileName, const std::string& bytes) {
    Converted c;
    c.source = dir.file(fileName);
    c.target = dir.file("books/target");
    testsupport::writeFile(c.source, bytes);
    auto translator = FVCBRTranslator::translatorWithPath(c.source, c.target, dir.file("cache"), std::nullopt);
    // A null translator means that the file was not recognised; it is turned into an error text so
    // that callers have one place to look.
    if (!translator) {
        c.error = "not taken";
        return c;
    }
    // The returned flag is not needed, because success and failure are read from bookContent() and
    // translateError().
    translator->translate();
    c.content = std::dynamic_pointer_cast<FVEPUBBookContent>(translator->bookContent());
    c.error = translator->translateError();
    return c;
}

// The pages as the picture-book view reads them: the page's pictures, each resolved in the book.
struct Page {
    std::string src;
    std::string alt;
    // Stays empty when src does not lead to a file in the book.
    std::optional<std::string> bytes;
};
// Reads section 0, because a converted comic is a single section with its pictures one after
// another. imageSrcs and imageAlts run in parallel, so one index serves both. The sources stay
// percent-encoded as they stand in the page. A missing or unparsable section gives an empty list,
// which the size checks in the tests then catch.
std::vector<Page> pagesOf(FVEPUBBookContent& content) {
    std::vector<Page> pages;
    auto section = content.dataForSection(0);
    if (!section) return pages;
    // The view borrows the bytes of section, which therefore has to stay in scope while the parser
    // is used.
    FVXHTMLParser parser(std::string_view(reinterpret_cast<const char*>(section->data()), section->size()));
    auto info = parser.parseImages();
    if (!info) return pages;
    for (std::size_t i = 0; i < info->imageSrcs.size(); ++i) {
        Page p{info->imageSrcs[i], info->imageAlts[i], std::nullopt};
        if (auto data = content.dataAtPath(p.src)) p.bytes = std::string(data->begin(), data->end());
        pages.push_back(p);
    }
    return pages;
}

// Falls back to the source as written when it is not valid percent encoding, so the comparison
// shows the odd name instead of losing it.
std::string decoded(const std::string& src) { return FVEPUBPath::percentDecoded(src).value_or(src); }

// Every file below a folder, links included, relative.
std::vector<std::string> everythingBelow(const std::string& folder) {
    // The error code keeps a missing folder from throwing: it gives an empty list, so "nothing
    // left" holds whether the folder is empty or gone. Links are listed, but linked folders are
    // not entered, which is the iterator's default.
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(it->path().lexically_relative(folder).generic_string());
    // Directory order is unspecified, so the list is sorted. The order is by byte, which is why
    // META-INF comes before comicbook.opf in the expected lists, and names starting with a digit
    // come before both.
    std::sort(out.begin(), out.end());
    return out;
}

struct Row {
    const char* what;
    Files files;
    std::vector<std::string> pages;  // decoded sources, in order; empty: no book
};

TEST(ComicImport, ArchivesBecomePictureBooksWithTheirPagesInOrder) {
    // The data strings are blank because the loop fills them in with bytesOf(name). The expected
    // order is by byte value, so B comes before a, and 100%.png before Issue #1.jpg before Tom &
    // Jerry.jpg. Folders are dropped from a page's name unless that would make two pages share
    // one.
    const std::vector<Row> rows = {
        {"folders flattened", {{"b/02.jpg", ""}, {"a/01.png", ""}, {"c/03.gif", ""}}, {"01.png", "02.jpg", "03.gif"}},
        {"upper case first", {{"a.jpg", ""}, {"B.jpg", ""}}, {"B.jpg", "a.jpg"}},
        {"hidden companion", {{"01.jpg", ""}, {"._01.jpg", ""}}, {"01.jpg"}},
        {"blanks", {{"my page 1.jpg", ""}}, {"my page 1.jpg"}},
        {"upper-case extension", {{"X.JPG", ""}}, {"X.JPG"}},
        {"markup characters",
         {{"Tom & Jerry.jpg", ""}, {"Issue #1.jpg", ""}, {"100%.png", ""}},
         {"100%.png", "Issue #1.jpg", "Tom & Jerry.jpg"}},
        {"clashing names keep their folders",
         {{"vol2/001.jpg", ""}, {"vol1/001.jpg", ""}},
         {"vol1/001.jpg", "vol2/001.jpg"}},
        {"text beside pictures", {{"notes.txt", ""}, {"p.jpeg", ""}}, {"p.jpeg"}},
    };
    for (Kind kind : {Kind::Zip, Kind::Rar}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(kind == Kind::Zip ? "ZIP: " : "RAR: ") + row.what);
            // Each row gets its own folder, since convert() writes to the same relative target
            // each time.
            testsupport::TempDir dir;
            Files files;
            for (const auto& [name, _] : row.files) files.push_back({name, bytesOf(name)});
            auto c = convert(dir, kind == Kind::Zip ? "book.cbz" : "book.cbr", archive(kind, files));
            ASSERT_TRUE(c.content) << c.error.value_or("");
            EXPECT_EQ(c.content->sectionCount(), 1);
            EXPECT_EQ(c.content->customBookViewClassName(), "FVEPUBPictureBookView");
            EXPECT_EQ(c.content->contentType(), "ePub");
            auto pages = pagesOf(*c.content);
            std::vector<std::string> names;
            for (const auto& p : pages) names.push_back(decoded(p.src));
            EXPECT_EQ(names, row.pages);
            for (const auto& p : pages) {
                // Each page shows the bytes of the entry it came from.
                const std::string entry = std::find_if(row.files.begin(), row.files.end(), [&](const auto& f) {
                                              // A flattened page 01.png is matched to its entry
                                              // a/01.png by its ending. In the hidden companion
                                              // row both names end in 01.jpg, and the first match
                                              // wins, so the real page has to stand first in that
                                              // row.
                                              return core::hasSuffix(f.first, decoded(p.src));
                                          })->first;
                EXPECT_EQ(p.bytes, bytesOf(entry)) << p.src;
            }
            auto cover = c.content->coverData();
            ASSERT_TRUE(cover);
            // The cover is the first page in reading order, byte for byte.
            EXPECT_EQ(std::string(cover->begin(), cover->end()), pages.empty() ? "" : *pages[0].bytes);
            EXPECT_EQ(testsupport::readFile(c.target + "/mimetype"), "application/epub+zip");
            // Compared as a whole, line breaks included, so a change in the layout of the written
            // file shows up here.
            EXPECT_EQ(testsupport::readFile(c.target + "/META-INF/container.xml"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                      "<rootfiles>\n"
                      "<rootfile full-path=\"comicbook.opf\" media-type=\"application/oebps-package+xml\"/>\n"
                      "</rootfiles>\n"
                      "</container>");
        }
    }
}

TEST(ComicImport, NamesAreEscapedForLinksAndMarkup) {
    testsupport::TempDir dir;
    auto c =
        convert(dir, "book.cbz",
                archive(Kind::Zip, {{"my page 1.jpg", picture("a")}, {"X.JPG", picture("b")}, {"Issue #1.jpg", picture("c")}}));
    ASSERT_TRUE(c.content) << c.error.value_or("");
    const std::string opf = testsupport::readFile(c.target + "/comicbook.opf");
    const std::string page = testsupport::readFile(c.target + "/comicbook.xhtml");
    // The id keeps the name as it is while the href is percent-encoded. A bare # in a link would
    // start a fragment and cut the name at "Issue ", so it has to become %23. The media type is
    // "image/" and the extension as spelled in the name, which is why X.JPG gives image/JPG below.
    EXPECT_NE(opf.find("<item id=\"my page 1.jpg\" href=\"my%20page%201.jpg\" media-type=\"image/jpg\" />"),
              std::string::npos)
        << opf;
    EXPECT_NE(opf.find("<item id=\"X.JPG\" href=\"X.JPG\" media-type=\"image/JPG\" />"), std::string::npos);
    EXPECT_NE(opf.find("<item id=\"Issue #1.jpg\" href=\"Issue%20%231.jpg\""), std::string::npos);
    EXPECT_NE(opf.find("<folivo:pictureBook content-mode=\"aspect-fit\" />"), std::string::npos);
    // The alt text is the file name without its extension, and it is not percent-encoded.
    EXPECT_NE(page.find("<img src=\"my%20page%201.jpg\" alt=\"my page 1\"/>"), std::string::npos) << page;
    auto pages = pagesOf(*c.content);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].alt, "Issue #1");
    // Goes the whole way round: the mode is written into the package by the conversion and read
    // back by the EPUB classes.
    EXPECT_EQ(c.content->metaData()->pictureBookContentMode, "aspect-fit");
}

TEST(ComicImport, ArchivesWithoutPicturesOrUnreadableAnswerNilWithAReason) {
    // reason is compared as a prefix, because some messages go on with details. An empty reason
    // accepts whatever error text comes, but there still has to be one.
    struct Case {
        const char* what;
        std::string fileName;
        std::string bytes;
        std::string reason;
    };
    // The first entry is 5000 bytes long so that a cut at byte 1000 falls inside its data, after
    // the entry has been announced.
    std::string rar = rartest::build({{"01.jpg", std::string(5000, 'x')}, {"02.jpg", "y"}});
    // In the encrypted archive a good page comes first, so its file may already be written when
    // the second entry stops the conversion; it has to be removed again. The placeholders have
    // picture names but do not decode, which is a different reason from holding no pictures.
    const std::vector<Case> cases = {
        {"ZIP with text only", "t.cbz", archive(Kind::Zip, {{"readme.txt", "hello"}}),
         "The archive holds no pictures."},
        {"RAR with text only", "t.cbr", archive(Kind::Rar, {{"readme.txt", "hello"}}),
         "The archive holds no pictures."},
        {"RAR cut in its first picture", "cut.cbr", rar.substr(0, 1000), "The archive is damaged: "},
        {"RAR with an encrypted entry", "enc.cbr",
         rartest::build({{"01.jpg", picture("plain")}, {"02.jpg", "secret", rartest::Kind::File, true}}),
         "The archive is encrypted."},
        {"neither", "x.cbz", std::string(200, 'z'), ""},
        {"ZIP of 2-byte placeholders", "p.cbz", archive(Kind::Zip, {{"01.jpg", "\xFF\xD8"}, {"02.png", "\x89P"}}),
         "The file is damaged or incomplete."},
        {"RAR of 2-byte placeholders", "p.cbr", archive(Kind::Rar, {{"01.jpg", "\xFF\xD8"}, {"02.gif", "GI"}}),
         "The file is damaged or incomplete."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        auto r = convert(dir, c.fileName, c.bytes);
        EXPECT_FALSE(r.content);
        ASSERT_TRUE(r.error);
        EXPECT_TRUE(core::hasPrefix(*r.error, c.reason)) << *r.error;
        EXPECT_FALSE(fs::exists(r.target + "/comicbook.opf"));
        // Nothing of a failed conversion stays, the encrypted entry's bytes least of all.
        EXPECT_EQ(everythingBelow(r.target), std::vector<std::string>{});
    }
}

TEST(ComicImport, HostileEntriesNeverLeaveTheFolder) {
    for (Kind kind : {Kind::Zip, Kind::Rar}) {
        SCOPED_TRACE(kind == Kind::Zip ? "ZIP" : "RAR");
        testsupport::TempDir dir;
        // Written as named from books/target, ../../evil.jpg would land in dir itself and
        // a/../../up.jpg in books, so the sweep over dir below would list them. Names that would
        // stay inside, such as ./dot.jpg and a//b.jpg, are left out as well: an odd path is
        // skipped, not tidied up.
        const Files files = {{"../../evil.jpg", picture("evil")}, {"/abs.jpg", picture("abs")},
                             {"a/../../up.jpg", picture("up")},   {"dir/", ""},
                             {"./dot.jpg", picture("dot")},       {"a//b.jpg", picture("empty")},
                             {"ok.jpg", picture("ok")}};
        auto c = convert(dir, kind == Kind::Zip ? "h.cbz" : "h.cbr", archive(kind, files));
        ASSERT_TRUE(c.content) << c.error.value_or("");
        // Inside: the one good page and the package, no file "dir".
        EXPECT_EQ(everythingBelow(c.target),
                  (std::vector<std::string>{"META-INF", "META-INF/container.xml", "comicbook.opf", "comicbook.xhtml",
                                            "mimetype", "ok.jpg"}));
        // Outside: the test's whole folder holds nothing but the archive, the book and its cache.
        for (const auto& f : everythingBelow(dir.path()))
            EXPECT_TRUE(core::hasPrefix(f, "books/target") || core::hasPrefix(f, "cache") || f == "books" ||
                        f == (kind == Kind::Zip ? "h.cbz" : "h.cbr"))
                << f;
        // An absolute path would fall outside the folder that the sweep covers, so it is checked
        // on its own.
        EXPECT_FALSE(fs::exists("/abs.jpg"));
    }
}

TEST(ComicImport, RarLinksAreSkippedAndTheSourceIsReadInPlace) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("secret.jpg"), "the reader's own file");
    // For a symbolic link, the data field is the path it points to. Both links have picture names,
    // so it is the kind of the entry that must rule them out, not the extension.
    const std::string bytes = rartest::build({
        {"01.jpg", picture("one")},
        {"link.jpg", dir.file("secret.jpg"), rartest::Kind::SymbolicLink},
        {"up.jpg", "../secret.jpg", rartest::Kind::SymbolicLink},
        {"file.rar", "a member named like the old working copy"},
        {"sub/", "", rartest::Kind::Folder},
    });
    auto c = convert(dir, "book.cbr", bytes);
    ASSERT_TRUE(c.content) << c.error.value_or("");
    auto pages = pagesOf(*c.content);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bytes, picture("one"));
    for (const auto& f : everythingBelow(c.target)) {
        struct stat st {};
        // lstat describes the link itself; stat would follow it and report the file behind, so the
        // check could not fail.
        ASSERT_EQ(::lstat((c.target + "/" + f).c_str(), &st), 0);
        EXPECT_FALSE(S_ISLNK(st.st_mode)) << f;
    }
    EXPECT_EQ(testsupport::readFile(c.source), bytes) << "the source file is unchanged";
    EXPECT_EQ(testsupport::readFile(dir.file("secret.jpg")), "the reader's own file");
}

TEST(ComicImport, ArchivesAreToldByTheirBytesNotTheirNames) {
    // Each archive carries the other format's extension, and both must still give their one page.
    for (auto [name, bytes] :
         std::vector<std::pair<std::string, std::string>>{
             {"zip.cbr", archive(Kind::Zip, {{"z.png", picture("zip page")}})},
             {"rar.cbz", archive(Kind::Rar, {{"r.png", picture("rar page")}})}}) {
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        auto c = convert(dir, name, bytes);
        ASSERT_TRUE(c.content) << c.error.value_or("");
        EXPECT_EQ(pagesOf(*c.content).size(), 1u);
    }
}

TEST(ComicImport, BooksThatUnpackPastTheCapAreRefusedBeforeWriting) {
    struct Case {
        const char* what;
        std::string fileName;
        std::string bytes;
    };
    // Each ZIP page is 1 GiB, below the 2 GB cap by itself, so it is the sum of 3 GiB that must be
    // refused. The RAR entry holds a single byte but states 0xC0000000, which is 3 GiB, so the
    // stated size is enough for a refusal.
    const std::uint64_t gib = 1ull << 30;
    const std::vector<Case> cases = {
        {"ZIP of three 1 GiB pages", "bomb.cbz",
         ziptest::build({ziptest::spaces("1.jpg", gib), ziptest::spaces("2.jpg", gib), ziptest::spaces("3.jpg", gib)})},
        {"RAR claiming 3 GiB", "bomb.cbr",
         rartest::build({{"1.jpg", "x", rartest::Kind::File, false, 0xC0000000u}, {"2.jpg", "y"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        auto r = convert(dir, c.fileName, c.bytes);
        EXPECT_FALSE(r.content);
        EXPECT_EQ(r.error, FVBookExploder::unpackedSizeError());
        EXPECT_EQ(everythingBelow(r.target), std::vector<std::string>{});
    }
}

TEST(ComicImport, TargetsThatAreNoFolderAreRefused) {
    testsupport::TempDir dir;
    // The page need not be a real picture here: pages are looked at in translate(), which this
    // test does not call.
    testsupport::writeFile(dir.file("book.cbz"), archive(Kind::Zip, {{"a.jpg", "a"}}));
    testsupport::writeFile(dir.file("file"), "x");
    for (const std::string& target : {std::string(), dir.file("file")}) {
        try {
            // A target that cannot be used throws, unlike an archive that is not recognised, which
            // gives a null translator.
            FVCBRTranslator::translatorWithPath(dir.file("book.cbz"), target, dir.file("cache"), std::nullopt);
            ADD_FAILURE() << "taken: '" << target << "'";
        } catch (const core::Exception& e) {
            // The text after the colon is not compared, since it depends on what went wrong with
            // that target.
            EXPECT_TRUE(core::hasPrefix(e.reason(), "Unable to create target directory '" + target + "': "))
                << e.reason();
        }
    }
    EXPECT_EQ(testsupport::readFile(dir.file("file")), "x");
    // Made with its parents when missing.
    EXPECT_TRUE(FVCBRTranslator::translatorWithPath(dir.file("book.cbz"), dir.file("a/b/c"), "", std::nullopt));
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
}

TEST(ComicImport, CancellingStopsTheConversionAndWritesNoPackage) {
    testsupport::TempDir dir;
    std::vector<ziptest::Entry> entries;
    // 300 pages of 1 MiB stay under the 2 GB cap, so the conversion does start, yet they take long
    // enough to write that the cancel can come in the middle.
    for (int i = 0; i < 300; ++i) entries.push_back(ziptest::spaces(core::format("%03d.jpg", i), 1u << 20));
    testsupport::writeFile(dir.file("big.cbz"), ziptest::build(entries));
    const std::string target = dir.file("target");
    auto translator = FVCBRTranslator::translatorWithPath(dir.file("big.cbz"), target, dir.file("cache"), std::nullopt);
    ASSERT_TRUE(translator);
    translator->translateInBackgroundWithCompletionTarget([](FVBookTranslator&) {});
    // Wait until the unpacking has begun, then stop it.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !core::Paths::regularFilesBelow(target).empty(); }, 60));
    // Nothing waits or runs the main loop between the cancel and the checks below, so by the time
    // this returns the worker must have stopped and its files must be gone. If the cancel merely
    // asked it to stop, a page could still appear after the last check.
    EXPECT_TRUE(translator->cancelTranslate());
    EXPECT_FALSE(translator->bookContent());
    EXPECT_FALSE(fs::exists(target + "/comicbook.opf"));
    EXPECT_TRUE(core::Paths::regularFilesBelow(target).empty()) << "the pages written so far are removed";
}

TEST(ComicImport, TheFactoryKnowsComicsAndTheirConvertedFolders) {
    testsupport::TempDir dir;
    auto& registry = FVBookTranslatorRegistry::sharedRegistry();
    testsupport::writeFile(dir.file("book.cbz"), archive(Kind::Zip, {{"a.jpg", picture("a")}}));
    core::Dictionary options{{FVBookTranslatorTargetPath, core::Value(dir.file("target"))},
                             {FVBookTranslatorCacheDirectory, core::Value(dir.file("cache"))}};
    auto translator = registry.translatorForPath(dir.file("book.cbz"), false, options);
    // The cast shows which translator the registry chose; a non-null pointer alone would not.
    ASSERT_TRUE(std::dynamic_pointer_cast<FVCBRTranslator>(translator));
    ASSERT_TRUE(translator->translate()) << translator->translateError().value_or("");

    // Opened again from its folder, with the archive as the original: an EPUB that says what it was.
    core::Dictionary reopen{{FVBookTranslatorOriginalPath, core::Value(dir.file("book.cbz"))},
                            {FVBookTranslatorTargetPath, core::Value(dir.file("target"))},
                            {FVBookTranslatorCacheDirectory, core::Value(dir.file("cache"))}};
    // This time the path is the converted folder, so the registry must not choose the comic
    // translator, which would try to unpack it again.
    auto again = registry.translatorForPath(dir.file("target"), false, reopen);
    ASSERT_TRUE(again);
    EXPECT_FALSE(std::dynamic_pointer_cast<FVCBRTranslator>(again));
    ASSERT_TRUE(again->translate()) << again->translateError().value_or("");
    // Straight after a conversion the content calls itself ePub, as the first test shows. Opened
    // with an original path, it takes its type from that archive instead.
    EXPECT_EQ(again->bookContent()->contentType(), "CBZ");

    // The extension is enough here and its case does not matter; with no bytes given, the file
    // does not have to exist.
    EXPECT_EQ(FVCBRTranslator::contentTypeOfFile("/x/a.cbr", std::nullopt), "CBR");
    EXPECT_EQ(FVCBRTranslator::contentTypeOfFile("/x/a.CBZ", std::nullopt), "CBZ");
    EXPECT_EQ(FVCBRTranslator::contentTypeOfFile("/x/a.epub", std::nullopt), std::nullopt);
    // A name without an extension is told by its first bytes. Zeros after the four letters are
    // enough, so the rest of the archive is not examined for this answer.
    core::Data rar(100, 0);
    std::memcpy(rar.data(), "Rar!", 4);
    EXPECT_EQ(FVCBRTranslator::contentTypeOfFile("/x/download", rar), "CBR");
}

}  // namespace

namespace {

// A stand-in for the unar program, first on the PATH while it lives: a script that writes
// what it is given into the folder after "-o", and records its arguments. Its lsar prints
// the listing given, or fails as for an archive it cannot read.
class StandInUnar {
public:
    // body is shell text that runs inside the output folder, so the relative names in it land
    // where the conversion expects unpacked files. With listing left blank, lsar exits with 1 and
    // no sizes are known beforehand.
    StandInUnar(const testsupport::TempDir& dir, const std::string& body, const std::string& listing = "")
        : oldPath_(std::getenv("PATH")) {
        const std::string bin = dir.file("bin");
        fs::create_directories(bin);
        // The quoted EOF keeps the shell from expanding anything in the listing, so JSON passes
        // through unchanged.
        testsupport::writeFile(bin + "/lsar", listing.empty() ? "#!/bin/sh\nexit 1\n"
                                                               : "#!/bin/sh\ncat <<'EOF'\n" + listing + "\nEOF\n");
        // Without the execute permission a search of the PATH would pass this file over and could
        // find an installed program.
        fs::permissions(bin + "/lsar", fs::perms::owner_all);
        // The arguments are recorded first, one to a line, so the record exists even when body
        // fails. A test can therefore take a missing unar-args file to mean that the program was
        // not started.
        testsupport::writeFile(
            bin + "/unar",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > '" +
                dir.file("unar-args") +
                "'\n"
                "while [ $# -gt 0 ]; do case \"$1\" in -o) out=\"$2\"; shift 2;; *) shift;; esac; done\n"
                "cd \"$out\" || exit 3\n" +
                body);
        fs::permissions(bin + "/unar", fs::perms::owner_all);
        ::setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
    }
    // The PATH belongs to the whole process, so it has to be put back before other tests run.
    // Declare the object after its TempDir: it is then destroyed first, and the PATH does not
    // outlast the folder it names.
    ~StandInUnar() { ::setenv("PATH", oldPath_.c_str(), 1); }

private:
    std::string oldPath_;
};

TEST(ComicImport, TheCapHoldsWhileUnarRuns) {
    // The flag on the archive and the last field of the second entry mark it as solid, which is
    // what brings unar into play.
    const std::string solid = rartest::build(
        {{"01.png", "one"}, {"02.png", "two", rartest::Kind::File, false, std::nullopt, true}}, rartest::SolidArchive);
    {
        // It writes past the cap (a sparse file states its size without filling the disk)
        // and would go on for a minute: it is stopped and what it wrote goes.
        testsupport::TempDir dir;
        // lsar fails here, so the size has to be noticed while the program writes. exec puts sleep
        // in the shell's place; otherwise stopping the shell could leave sleep running as a
        // separate process.
        StandInUnar unar(dir, "printf one > 01.png && truncate -s 3G 02.png && exec sleep 60\n");
        const auto start = std::chrono::steady_clock::now();
        auto c = convert(dir, "solid.cbr", solid);
        EXPECT_FALSE(c.content);
        EXPECT_EQ(c.error.value_or(""), FVBookExploder::unpackedSizeError());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "stopped while it ran";
        EXPECT_EQ(everythingBelow(c.target), std::vector<std::string>{});
    }
    {
        // The listing states more than the cap: refused before anything is unpacked.
        testsupport::TempDir dir;
        // 3 and 3,000,000,000 bytes add up to more than 2 GB, although the body would write just
        // three bytes.
        StandInUnar unar(dir, "printf one > 01.png\n",
                         R"({"lsarFormatVersion": 2, "lsarContents": [)"
                         R"({"XADFileName": "01.png", "XADFileSize": 3},)"
                         R"({"XADFileName": "02.png", "XADFileSize": 3000000000}]})");
        auto c = convert(dir, "solid.cbr", solid);
        EXPECT_FALSE(c.content);
        EXPECT_EQ(c.error.value_or(""), FVBookExploder::unpackedSizeError());
        EXPECT_FALSE(fs::exists(dir.file("unar-args"))) << "unar never ran";
        EXPECT_EQ(everythingBelow(c.target), std::vector<std::string>{});
    }
    {
        // A listing within the cap lets it run.
        testsupport::TempDir dir;
        testsupport::writeFile(dir.file("one.png"), picture("one"));
        testsupport::writeFile(dir.file("two.png"), picture("two"));
        // The listing states 6 bytes in all, less than the copied pictures really take, and gives
        // no names. The conversion still succeeds, so the listing serves as a check against the
        // cap and not as a list of the files to expect.
        StandInUnar unar(dir, "cp '" + dir.file("one.png") + "' 01.png && cp '" + dir.file("two.png") + "' 02.png\n",
                         R"({"lsarContents": [{"XADFileSize": 3}, {"XADFileSize": 3}]})");
        auto c = convert(dir, "solid.cbr", solid);
        ASSERT_TRUE(c.content) << c.error.value_or("");
        EXPECT_EQ(pagesOf(*c.content).size(), 2u);
    }
}

TEST(ComicImport, SolidRarArchivesFallBackToUnarAndItsFilesAreChecked) {
    const std::string solid = rartest::build(
        {{"01.png", picture("one")}, {"02.png", picture("two"), rartest::Kind::File, false, std::nullopt, true}},
        rartest::SolidArchive);
    {
        // What libarchive says of such an archive without the program.
        testsupport::TempDir dir;
        StandInUnar unar(dir, "exit 1\n");
        auto c = convert(dir, "solid.cbr", solid);
        ASSERT_FALSE(c.content);
        EXPECT_NE(c.error.value_or("").find("solid"), std::string::npos) << c.error.value_or("");
        EXPECT_TRUE(fs::exists(dir.file("unar-args"))) << "the program was tried";
        EXPECT_EQ(everythingBelow(c.target), std::vector<std::string>{});
    }
    {
        testsupport::TempDir dir;
        testsupport::writeFile(dir.file("outside/secret.png"), "secret");
        // The body leaves one page in a subfolder, one at the top, a hidden companion, a link to a
        // picture outside and a link to a folder outside. Just the first two may become pages, and
        // vol/01.png has to end up as plain 01.png.
        StandInUnar unar(dir,
                         "mkdir -p vol && " + printfInto(picture("one"), "vol/01.png") + " && " +
                             printfInto(picture("two"), "02.png") + "\n"
                         "printf hidden > ._02.png\n"
                         "ln -s '" +
                             dir.file("outside/secret.png") +
                             "' 03.png\n"
                             "ln -s '" +
                             dir.file("outside") + "' linked\n");
        auto c = convert(dir, "solid.cbr", solid);
        ASSERT_TRUE(c.content) << c.error.value_or("");
        std::vector<std::string> srcs;
        // Joins name and bytes so that one comparison checks both; a question mark stands for a
        // page that does not resolve.
        for (const auto& p : pagesOf(*c.content)) srcs.push_back(p.src + "=" + p.bytes.value_or("?"));
        EXPECT_EQ(srcs, (std::vector<std::string>{"01.png=" + picture("one"), "02.png=" + picture("two")}));
        // Its own arguments only, the archive read where it lies, and its folder gone afterwards.
        EXPECT_EQ(testsupport::readFile(dir.file("unar-args")).substr(0, 6), "-q\n-D\n");
        EXPECT_NE(testsupport::readFile(dir.file("unar-args")).find(c.source), std::string::npos);
        EXPECT_EQ(everythingBelow(c.target),
                  (std::vector<std::string>{"01.png", "02.png", "META-INF", "META-INF/container.xml", "comicbook.opf",
                                            "comicbook.xhtml", "mimetype"}));
    }
    // The real program, which the setup installs, reads the same archive.
    if (gchar* real = g_find_program_in_path("unar")) {
        g_free(real);
        testsupport::TempDir dir;
        auto c = convert(dir, "solid.cbr", solid);
        ASSERT_TRUE(c.content) << c.error.value_or("");
        std::vector<std::string> srcs;
        for (const auto& p : pagesOf(*c.content)) srcs.push_back(p.src + "=" + p.bytes.value_or("?"));
        EXPECT_EQ(srcs, (std::vector<std::string>{"01.png=" + picture("one"), "02.png=" + picture("two")}));
    }
}

}  // namespace

namespace {

TEST(ComicImport, DamagedZipEntriesLeaveNoFileAndTheOtherPagesStay) {
    testsupport::TempDir dir;
    ziptest::Entry good{"01.jpg", picture("good page"), 8};
    ziptest::Entry badCRC{"02.jpg", "damaged page", 8};
    // Overrides the checksum, so the mismatch shows after the data has been unpacked; whatever was
    // written by then has to go.
    badCRC.crc = 1234;
    // The length of 7 is given because a plain literal would end at the NUL. Functions that take C
    // strings would see the name as 03, without its extension.
    ziptest::Entry nul{std::string("03\0.jpg", 7), "hidden behind a NUL", 0};
    ziptest::Entry shortData{"04.jpg", "cut", 0};
    // States 3000 bytes for an entry that holds 3.
    shortData.uncompressedSize = 3000;
    auto c = convert(dir, "damaged.cbz", ziptest::build({good, badCRC, nul, shortData}));
    ASSERT_TRUE(c.content) << c.error.value_or("");
    auto pages = pagesOf(*c.content);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bytes, picture("good page"));
    // The exact list shows that the three bad entries left nothing behind, not even a partial file
    // or one named 03.
    EXPECT_EQ(everythingBelow(c.target), (std::vector<std::string>{"01.jpg", "META-INF", "META-INF/container.xml",
                                                                   "comicbook.opf", "comicbook.xhtml", "mimetype"}));
}

}  // namespace

namespace {

TEST(ComicImport, APageThatDoesNotDecodeIsLeftOut) {
    for (Kind kind : {Kind::Zip, Kind::Rar}) {
        SCOPED_TRACE(kind == Kind::Zip ? "ZIP" : "RAR");
        testsupport::TempDir dir;
        // The good pages stand on either side of the bad ones, so 04.png appears only if the
        // conversion goes on after a page that fails. Half of a PNG still starts with a valid
        // signature, so looking at the first bytes would not be enough to drop 03.png.
        const std::string first = picture("first"), last = picture("last");
        auto c = convert(dir, kind == Kind::Zip ? "c.cbz" : "c.cbr",
                         archive(kind, {{"01.png", first},
                                        {"02.jpg", "\xFF\xD8"},
                                        {"03.png", first.substr(0, first.size() / 2)},
                                        {"04.png", last}}));
        ASSERT_TRUE(c.content) << c.error.value_or("");
        std::vector<std::string> srcs;
        for (const auto& p : pagesOf(*c.content)) srcs.push_back(p.src);
        EXPECT_EQ(srcs, (std::vector<std::string>{"01.png", "04.png"})) << "never a blank page";
        // The package must not name the dropped pages either, or it would list items that the book
        // does not hold.
        const std::string opf = testsupport::readFile(c.target + "/comicbook.opf");
        EXPECT_EQ(opf.find("02.jpg"), std::string::npos);
        EXPECT_EQ(opf.find("03.png"), std::string::npos);
    }
}

}  // namespace
