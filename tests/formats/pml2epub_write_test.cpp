// Writing the EPUB folder: package files, images, failures, cancelling; and the helpers the
// converter reads text and fills templates with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "Pml2EpubTestSupport.h"
#include "ereader/FVPMLEncodings.h"
#include "ereader/FVPMLTemplate.h"

namespace fs = std::filesystem;
using pml2epubtest::Conversion;

// Each \X0 pair opens a chapter, so this text must give two section files, each with its manifest
// item. No publisher is set, which is why the package says "Unknown".
TEST(Pml2EpubWrite, WritesTheFolderOfAnEPUB) {
    Conversion conversion;
    conversion.converter.setTitle("Title");
    conversion.converter.setAuthor("Author & Co");
    ASSERT_TRUE(conversion.run("\\X0One\\X0 a\\X0Two\\X0 b"));
    EXPECT_FALSE(conversion.error);
    const std::string epub = conversion.epub();
    EXPECT_EQ(testsupport::readFile(epub + "/mimetype"), "application/epub+zip");
    EXPECT_NE(testsupport::readFile(epub + "/META-INF/container.xml").find("full-path=\"OPS/book.opf\""),
              std::string::npos);
    std::string opf = pml2epubtest::ops(epub, "book.opf");
    for (const char* line : {"<dc:creator opf:role=\"aut\">Author &amp; Co</dc:creator>",
                             "<item id=\"section2\" href=\"section2.xhtml\" media-type=\"application/xhtml+xml\" />",
                             "<itemref idref=\"section1\" linear=\"yes\"/>",
                             "<reference type=\"text\" title=\"section2\" href=\"section2.xhtml\"/>",
                             "<dc:publisher>Unknown</dc:publisher>"})
        EXPECT_NE(opf.find(line), std::string::npos) << line;
    // The book has no images, so the package must not name a cover.
    EXPECT_EQ(opf.find("name=\"cover\""), std::string::npos);
    EXPECT_EQ(pml2epubtest::sectionFileCount(epub), 2);
    pml2epubtest::expectAllWellFormed(epub, "plain book");
    EXPECT_TRUE(conversion.converter.validateSectionFiles());
    EXPECT_FALSE(conversion.converter.cancelConvert());  // nothing runs any more
    // A refused cancel must not leave the cancelled flag set.
    EXPECT_FALSE(conversion.converter.convertCanceled());
}

TEST(Pml2EpubWrite, ImagesAreListedUnderSafeNames) {
    // With copy the source images stay where they are; without it they are moved. The resulting
    // EPUB has to be the same either way.
    for (bool copy : {true, false}) {
        Conversion conversion;
        const std::string images = conversion.images();
        // Each name tests a rule: an extension in capitals, a character XML must escape, a file
        // that is no image, two names the EPUB uses itself, a byte that is not UTF-8, and a
        // control character.
        for (const char* name : {"cover.png", "a&b.png", "pic.JPG", "notes.txt", "book.opf", "section2.xhtml",
                                 "caf\xE9.png", "bell\x07.png"})
            testsupport::writeFile(images + "/" + name, std::string("image ") + name);
        // A link and a folder whose names end in .png: neither may be listed or carried over,
        // whatever the link points at.
        testsupport::writeFile(conversion.dir.file("outside.png"), "outside");
        fs::create_symlink(conversion.dir.file("outside.png"), images + "/link.png");
        fs::create_directory(images + "/folder.png");

        ASSERT_TRUE(conversion.run("\\m=\"caf\xE9.png\"\\m=\"cover.png\"", copy));
        const std::string epub = conversion.epub();
        std::string opf = pml2epubtest::ops(epub, "book.opf");
        EXPECT_NE(opf.find("<meta name=\"cover\" content=\"cover\"/>"), std::string::npos) << opf;
        EXPECT_NE(opf.find("<item id=\"cover\" href=\"cover.png\" media-type=\"image/png\" />"), std::string::npos);
        EXPECT_NE(opf.find("href=\"a&amp;b.png\" media-type=\"image/png\""), std::string::npos) << opf;
        EXPECT_NE(opf.find("href=\"pic.JPG\" media-type=\"image/jpeg\""), std::string::npos) << opf;
        EXPECT_NE(opf.find("href=\"caf\u00E9.png\" media-type=\"image/png\""), std::string::npos) << opf;
        EXPECT_EQ(opf.find("notes.txt"), std::string::npos);
        for (const char* absent : {"link.png", "folder.png", "bell"}) EXPECT_EQ(opf.find(absent), std::string::npos);
        // Image ids are unique and never a section's.
        EXPECT_NE(opf.find("id=\"img-1\""), std::string::npos);
        // Four images are listed. cover.png takes the id "cover", so a&b.png, pic.JPG and the café
        // image share out img-1 to img-3, and img-4 must not appear.
        EXPECT_NE(opf.find("id=\"img-3\""), std::string::npos);
        EXPECT_EQ(opf.find("id=\"img-4\""), std::string::npos);

        // The text names the image as the folder now holds it.
        EXPECT_NE(conversion.sectionBody(1).find("<img src=\"caf\u00E9.png\""), std::string::npos);
        EXPECT_EQ(pml2epubtest::ops(epub, "caf\u00E9.png"), "image caf\xE9.png");
        // A file that is no image still travels with the book, although the manifest leaves it
        // out.
        EXPECT_EQ(pml2epubtest::ops(epub, "notes.txt"), "image notes.txt");
        // symlink_status looks at the link itself. Plain exists() follows it and would report a
        // link with a lost target as absent.
        EXPECT_FALSE(fs::exists(fs::symlink_status(epub + "/OPS/link.png")));
        EXPECT_FALSE(fs::exists(epub + "/OPS/folder.png"));
        EXPECT_FALSE(fs::exists(epub + "/OPS/section2.xhtml"));  // one section only
        EXPECT_TRUE(pml2epubtest::wellFormed(opf));  // the package, not the image called book.opf
        EXPECT_EQ(fs::exists(images + "/a&b.png"), copy);
        // The image called book.opf is not taken in either mode, so it remains in the source
        // folder even when the others are moved.
        EXPECT_TRUE(fs::exists(images + "/book.opf"));
        pml2epubtest::expectAllWellFormed(epub, copy ? "copied images" : "moved images");
    }
}

TEST(Pml2EpubWrite, FailuresAreReportedAndCleanedUp) {
    // A file where the folder should be.
    {
        Conversion conversion;
        // The output path is occupied by a regular file. The error has to name that path, and the
        // cleanup must not delete what the conversion did not create.
        testsupport::writeFile(conversion.epub(), "not a folder");
        EXPECT_FALSE(conversion.run("text"));
        ASSERT_TRUE(conversion.error);
        EXPECT_NE(conversion.error->description.find(conversion.epub()), std::string::npos);
        EXPECT_EQ(testsupport::readFile(conversion.epub()), "not a folder");
    }
    // A section that cannot be written: its error is passed on; the caller's own files in the
    // folder stay, the book's are taken away.
    {
        Conversion conversion;
        testsupport::writeFile(conversion.epub() + "/Book.pml", "keep me");
        // Putting a file below section1.xhtml turns that name into a folder, so the converter
        // cannot write its section there.
        testsupport::writeFile(conversion.epub() + "/OPS/section1.xhtml/blocker", "x");
        EXPECT_FALSE(conversion.run("text"));
        ASSERT_TRUE(conversion.error);
        EXPECT_NE(conversion.error->description.find("section1.xhtml"), std::string::npos)
            << conversion.error->description;
        EXPECT_EQ(testsupport::readFile(conversion.epub() + "/Book.pml"), "keep me");
        // Cleanup removes these three entries by name and not the whole output folder, because
        // Book.pml lies beside them.
        for (const char* gone : {"/mimetype", "/META-INF", "/OPS"}) EXPECT_FALSE(fs::exists(conversion.epub() + gone));
    }
    // A file that cannot be read.
    FVPML2EPUB converter;
    std::optional<core::Error> error;
    testsupport::TempDir dir;
    // The input is missing, so the call must fail before it creates the output folder.
    EXPECT_FALSE(converter.convertFile(dir.file("absent.pml"), dir.file("book"), "", false, error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(fs::exists(dir.file("book")));
}

// One thread converts while another keeps asking for a cancel. Which one wins is a matter of
// timing, so the test tries up to five times and checks the outcome only when a cancel really
// stopped a run.
TEST(Pml2EpubWrite, ACancelStopsTheConversionAndLeavesNothing) {
    std::string pml;
    // Every \X0 title starts a new section, so 5000 of them keep the conversion busy long enough
    // for a cancel to land.
    for (int i = 0; i < 5000; ++i) pml += "\\X0Chapter " + std::to_string(i) + "\\X0 \\iSome\\i text.\n";
    for (int attempt = 0; attempt < 5; ++attempt) {
        Conversion conversion;
        std::atomic<bool> done{false}, cancelled{false};
        // cancelConvert returns false while nothing runs, so the thread repeats it until a running
        // conversion accepts. The done flag ends the loop if the conversion finishes first.
        std::thread canceller([&] {
            while (!done && !cancelled) cancelled = conversion.converter.cancelConvert();
        });
        bool ok = conversion.run(pml);
        // This must come before the join: if no cancel was accepted, the loop would otherwise
        // never end. The join in turn must come before conversion goes out of scope, as the thread
        // uses it by reference.
        done = true;
        canceller.join();
        // The conversion may win the race (or finish its last file as the cancel lands): try again.
        if (!cancelled || ok) continue;
        EXPECT_TRUE(conversion.converter.convertCanceled());
        // A cancel is not a failure: run returns false, but no error is set and the output folder
        // is gone.
        EXPECT_FALSE(conversion.error);
        EXPECT_FALSE(fs::exists(conversion.epub()));
        return;
    }
    FAIL() << "no cancel reached a running conversion";
}

TEST(Pml2EpubWrite, TextIsReadInTheFirstEncodingThatDecodesIt) {
    using FVPMLEncodings::Encoding;
    struct Case {
        std::string bytes;
        Encoding encoding;
        std::string text;
    } cases[] = {
        {"caf\xE9 \x80 \x93q\x94", Encoding::WindowsCP1252, "caf\u00E9 \u20AC \u201Cq\u201D"},
        // UTF-8 bytes are valid Windows-1252 too, and that comes first.
        {"\xC3\xA9", Encoding::WindowsCP1252, "\u00C3\u00A9"},
        // 0x81 is undefined in Windows-1252: Windows-1251 reads it.
        {"\x81\xE9", Encoding::WindowsCP1251, "\u0403\u0439"},
        // Bytes undefined in all five code pages, but valid UTF-8.
        {"\xD0\x98\xD1\x81", Encoding::UTF8, "\u0418\u0441"},
    };
    // The last case traced: 0x81 rules out Windows-1252 and 0x98 rules out Windows-1251. As UTF-8,
    // D0 98 gives U+0418 and D1 81 gives U+0441.
    for (const Case& c : cases) {
        auto decoded = FVPMLEncodings::decodeFirst(c.bytes);
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(decoded->encoding, c.encoding) << c.text;
        EXPECT_EQ(decoded->text, c.text);
    }
    // Something always decodes: ISO 8859-1 takes any byte.
    EXPECT_TRUE(FVPMLEncodings::decodeFirst("\x81\x98\xFF"));
    // decode tries just the encoding it is given, with no fallback. 0x81 has no character in
    // Windows-1252, 0x98 has none in Windows-1251, and 0xC3 alone is a UTF-8 sequence without its
    // second byte.
    EXPECT_FALSE(FVPMLEncodings::decode("\x81", Encoding::WindowsCP1252));
    EXPECT_FALSE(FVPMLEncodings::decode("\x98", Encoding::WindowsCP1251));
    EXPECT_FALSE(FVPMLEncodings::decode("\xC3", Encoding::UTF8));
}

// An & that already begins an entity is left alone, so text escaped before is not escaped twice.
// Control characters are dropped except the tab, and a byte that is not UTF-8 becomes U+FFFD. The
// literal is split after \x01 because the b would otherwise count as a hex digit.
TEST(Pml2EpubWrite, EscapingAndTemplates) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"A & B", "A &amp; B"},
        {"A &amp; B", "A &amp; B"},
        {"<\">", "&lt;&quot;&gt;"},
        {"a\x01" "b\x1F\tc", "ab\tc"},
        {"\xFF", "\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(FVPML2EPUB::encodeXMLString(c.in), c.out) << c.in;

    // %@ and %d take the arguments in order, %% writes one percent sign, and a placeholder with no
    // argument left writes nothing. The % in "10%;" starts no placeholder and stays, which lets
    // templates hold CSS.
    EXPECT_EQ(FVPMLTemplate::fill("margin-left: 10%; %@ %d%% %@", {"a", "3"}), "margin-left: 10%; a 3% ");
    EXPECT_EQ(FVPMLTemplate::fill("100%", {}), "100%");
}
