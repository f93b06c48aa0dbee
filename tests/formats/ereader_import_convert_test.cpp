// eReader books from the test writer go through the translator factory, are converted once
// into an EPUB folder and open as EPUB content; the working files never outlive the
// translation, and a cancel stops it cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FVBookContent.h"
#include "FVBookNavigationPoint.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBTranslator.h"
#include "ereader/FVEReaderTranslator.h"
#include "ereader_import_support.h"
#include "platform/core/MainLoop.h"

namespace fs = std::filesystem;
using namespace ereaderimport;

namespace {

palmtest::Book sampleBook() {
    palmtest::Book book;
    book.title = "Caf\xE9 & Co";
    book.author = "Ana \xC5str\xF6m";
    // Palm Latin-1 / Windows-1252 bytes in the text, escapes for the rest.
    book.pml = "\\X0First \\a233t\\a233\\X0\n"
               "Caf\xE9 \x93quoted\x94 \\iitalic\\i \\bbold\\b \\uunder\\u \\a150 \\U263A."
               "\\Fn=\"fn1\"1\\Fn \\Sd=\"sb1\"aside\\Sd\n"
               "\\m=\"cover.png\"\n"
               "\\q=\"#end\"Jump to the end\\q\n"
               "\\X0Second\\X0\n"
               "\\cCentred text.\\c\n"
               "\\X1Part \xC5\\X1\n"
               "\\Q=\"end\"The end \\m=\"pic.png\".\n";
    book.chapters = {{0, "First"},
                     {uint32_t(book.pml.find("\\X0Second")), "Second"},
                     {uint32_t(book.pml.find("\\X1Part")), "Part"}};
    book.footnotes = {{"fn1", "A footnote."}};
    book.sidebars = {{"sb1", "A sidebar."}};
    book.images = {{"cover.png", palmtest::MakePNG(4, 3, 200, 10, 10)}, {"pic.png", palmtest::MakePNG(2, 2, 0, 0, 90)}};
    return book;
}

std::string text(const std::optional<core::Data>& data) { return data ? std::string(data->begin(), data->end()) : ""; }

// The book as the EPUB content reads it back: metadata, contents, text and pictures.
void expectSampleContent(const std::shared_ptr<FVBookContent>& content, const std::string& what) {
    auto epub = std::dynamic_pointer_cast<FVEPUBBookContent>(content);
    ASSERT_TRUE(epub) << what;
    EXPECT_EQ(epub->title(), "Caf\u00E9 & Co") << what;
    EXPECT_EQ(epub->creator(), "Ana \u00C5str\u00F6m") << what;
    ASSERT_EQ(epub->sectionCount(), 3) << what;

    auto points = epub->navigationPoints();
    ASSERT_TRUE(points && points->size() == 3) << what;
    const char* labels[] = {"First \u00E9t\u00E9", "Second", "Part \u00C5"};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*points)[i]->label(), labels[i]) << what;
    EXPECT_EQ((*points)[2]->level(), (*points)[1]->level() + 1) << what;

    const std::string one = text(epub->dataForSection(0));
    for (const char* part : {"Caf\u00E9 \u201Cquoted\u201D <em>italic</em> <strong>bold</strong>", "under", "&#8211;",
                             "&#x263A;", ">1</a></sup>", ">aside</a>", "<img src=\"cover.png\"", "Jump to the end"})
        EXPECT_NE(one.find(part), std::string::npos) << what << ": " << part << "\n" << one;
    EXPECT_NE(text(epub->dataForSection(1)).find("Centred text."), std::string::npos) << what;
    const std::string three = text(epub->dataForSection(2));
    for (const char* part : {"<a id=\"end\" />The end", "<img src=\"pic.png\"", "A footnote.", "A sidebar."})
        EXPECT_NE(three.find(part), std::string::npos) << what << ": " << part << "\n" << three;

    const palmtest::Book book = sampleBook();
    EXPECT_EQ(text(epub->coverData()), bytes(book.images[0].png)) << what;
    EXPECT_EQ(text(epub->imageDataAtIndex(0)), bytes(book.images[1].png)) << what;
}

}  // namespace

TEST(EReaderImportRecognition, TheNameFirstThenBytesSixtyToSixtySeven) {
    testsupport::TempDir dir;
    const std::string palm = bytes(sampleBook().Build().Serialize());
    ASSERT_EQ(palm.substr(60, 8), "PNRdPPrs");
    std::string pdfFirst = palm;
    pdfFirst.replace(0, 5, "%PDF-");
    const std::string junk(200, 'j');

    struct Case {
        const char* name;
        std::string fileBytes;
        std::optional<std::string> data;  // the first bytes handed in, when the caller has them
        bool eReader;
    };
    const Case cases[] = {
        {"named.pdb", "not a palm file", std::nullopt, true},  // the name decides
        {"NAMED.PDB", "not a palm file", std::nullopt, true},
        {"book.prc", palm, std::nullopt, true},  // no such name in the table: the bytes decide
        {"junk.prc", junk, std::nullopt, false},
        {"no-extension", palm, std::nullopt, true},
        {"other.txt", palm, std::nullopt, true},
        {"named.epub", palm, std::nullopt, false},
        {"named.pdf", palm, std::nullopt, false},
        {"short.prc", palm.substr(0, 99), std::nullopt, false},
        {"pdf-first.prc", pdfFirst, std::nullopt, false},
        {"missing.prc", "", std::nullopt, false},
        {"given.prc", junk, palm.substr(0, 100), true},
        {"given-junk.prc", palm, junk.substr(0, 100), false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        if (!c.fileBytes.empty()) testsupport::writeFile(path, c.fileBytes);
        std::optional<core::Data> data;
        if (c.data) data = core::Data(c.data->begin(), c.data->end());
        EXPECT_EQ(FVEReaderTranslator::eReaderContentTypeOfFile(path, data),
                  c.eReader ? std::optional<std::string>("eReader") : std::nullopt)
            << c.name;
    }

    // The program's factory takes a ".prc" book by its bytes, and passes over a ".prc" that is not one.
    EXPECT_TRUE(std::dynamic_pointer_cast<FVEReaderTranslator>(
        translatorFor(dir.file("book.prc"), dir.file("t1"), dir.file("c1"))));
    EXPECT_EQ(translatorFor(dir.file("junk.prc"), dir.file("t2"), dir.file("c2")), nullptr);
    EXPECT_FALSE(fs::exists(dir.file("t2")));
}

TEST(EReaderImportRoundTrip, ConvertsOnceIntoTheTargetAndOpensAsEPUB) {
    // How the book reaches the importer: a download of either name, the library reopening a
    // stored book (no extension) whose converted copy was trimmed away, and a capitalised name.
    struct Case {
        const char* what;
        const char* file;    // the book, below the test folder
        const char* target;  // the conversion's folder, below the test folder (not made yet)
        bool original;       // the library names the book file as the original
    };
    const Case cases[] = {
        {"download .pdb", "Downloads/Book.pdb", "Downloads/Book.translate", false},
        {"download .prc", "Downloads/Book.prc", "Downloads/Book.translate", false},
        {"capital .PDB", "Downloads/Book.PDB", "Downloads/Book.translate", false},
        {"reconverted library book", "Library/3/23", "Caches/Library/3/23", true},
    };
    const palmtest::Book book = sampleBook();
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string file = dir.file(c.file), target = dir.file(c.target), cache = dir.file("cache");
        writeBook(file, book.Build());
        const std::string before = testsupport::readFile(file);

        auto translator = translatorFor(file, target, cache, c.original ? std::optional(file) : std::nullopt);
        ASSERT_TRUE(std::dynamic_pointer_cast<FVEReaderTranslator>(translator)) << c.what;
        EXPECT_TRUE(translator->translationRequired());
        ASSERT_TRUE(translator->translate()) << c.what << ": " << translator->translateError().value_or("");
        EXPECT_EQ(translator->bookContent()->path(), target) << c.what;
        expectSampleContent(translator->bookContent(), c.what);

        // Only the EPUB stays in the target; the book file itself is untouched.
        EXPECT_EQ(entries(target), (std::set<std::string>{"META-INF", "OPS", "mimetype"})) << c.what;
        EXPECT_EQ(testsupport::readFile(file), before) << c.what;
        EXPECT_FALSE(translator->translate()) << c.what;  // converted once

        // Reopened later, the folder is EPUB content that remembers it came from an eReader book.
        auto reopened = translatorFor(target, dir.file("unused"), cache, file);
        auto epub = std::dynamic_pointer_cast<FVEPUBTranslator>(reopened);
        ASSERT_TRUE(epub) << c.what;
        EXPECT_EQ(epub->originalContentType(), "eReader") << c.what;
        EXPECT_FALSE(fs::exists(dir.file("unused"))) << c.what;
    }
}

TEST(EReaderImportRoundTrip, ABookWithoutPicturesOrChaptersIsOneSection) {
    testsupport::TempDir dir;
    palmtest::Book book;
    book.title = "Plain";
    book.pml = "Just text, \x93nothing else\x94.\n";
    writeBook(dir.file("Plain.prc"), book.Build());
    auto translator = translatorFor(dir.file("Plain.prc"), dir.file("target"), dir.file("cache"));
    ASSERT_TRUE(translator && translator->translate()) << (translator ? translator->translateError().value_or("") : "");
    auto content = std::dynamic_pointer_cast<FVEPUBBookContent>(translator->bookContent());
    ASSERT_TRUE(content);
    ASSERT_EQ(content->sectionCount(), 1);
    EXPECT_NE(text(content->dataForSection(0)).find("Just text, \u201Cnothing else\u201D."), std::string::npos);
    auto points = content->navigationPoints();
    ASSERT_TRUE(points && points->size() == 1);
    EXPECT_EQ((*points)[0]->label(), "Plain");
    EXPECT_EQ(entries(dir.file("target")), (std::set<std::string>{"META-INF", "OPS", "mimetype"}));
}

TEST(EReaderImportRoundTrip, ACopyIsRemovedWhenATranslatorIsReleasedUnused) {
    testsupport::TempDir dir;
    writeBook(dir.file("Book.prc"), sampleBook().Build());
    auto translator = translatorFor(dir.file("Book.prc"), dir.file("target"), dir.file("cache"));
    ASSERT_TRUE(translator);
    EXPECT_EQ(entries(dir.file("target")), std::set<std::string>{"Book.pdb"});
    translator.reset();
    EXPECT_TRUE(entries(dir.file("target")).empty());
    EXPECT_TRUE(fs::exists(dir.file("Book.prc")));
}

TEST(EReaderImportCancel, ACancelStopsTheTranslationAndLeavesNoWorkingFiles) {
    // A book large enough that a cancel can land in the dump or in the conversion.
    palmtest::Book book;
    book.title = "Long";
    for (int chapter = 0; chapter < 200; ++chapter) {
        book.chapters.push_back({uint32_t(book.pml.size()), "Chapter " + std::to_string(chapter)});
        book.pml += "\\X0Chapter " + std::to_string(chapter) + "\\X0\n";
        for (int line = 0; line < 40; ++line)
            book.pml += "Line " + std::to_string(line) + " of \\iits\\i chapter, with text to convert. \\a150\n";
    }
    book.images = {{"cover.png", palmtest::MakePNG(8, 8, 1, 2, 3)}};

    for (int delayMs : {0, 5, 20, 60}) {
        testsupport::TempDir dir;
        writeBook(dir.file("Long.prc"), book.Build());
        const std::string target = dir.file("target");
        auto translator = translatorFor(dir.file("Long.prc"), target, dir.file("cache"));
        ASSERT_TRUE(translator);
        EXPECT_FALSE(translator->cancelTranslate());  // idle

        bool reported = false;
        translator->translateInBackgroundWithCompletionTarget([&](FVBookTranslator&) { reported = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const bool cancelled = translator->cancelTranslate();
        EXPECT_FALSE(translator->translating());
        if (cancelled) {
            EXPECT_EQ(translator->bookContent(), nullptr) << delayMs;
            EXPECT_TRUE(translator->translateCanceled()) << delayMs;
        } else {
            ASSERT_TRUE(core::runMainLoopUntil([&] { return reported; }, 30)) << delayMs;
            EXPECT_TRUE(translator->bookContent()) << delayMs;
        }
        EXPECT_FALSE(holdsWorkingFiles(target)) << delayMs << ": " << testing::PrintToString(entries(target));
        // A queued report holds the translator until it has run or been dropped: once the
        // translator is gone, any report has had its turn.
        std::weak_ptr<FVBookTranslator> weak = translator;
        translator.reset();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return weak.expired(); }, 10)) << delayMs;
        if (cancelled) EXPECT_FALSE(reported) << delayMs;
    }
}
