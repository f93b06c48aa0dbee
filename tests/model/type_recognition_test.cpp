// Recognising a book file's type by name, then by its first bytes, with no library open.
#include <gtest/gtest.h>

#include "FVBookTypeRecognizer.h"
#include "TestSupport.h"
#include "library_files_test_support.h"

namespace {

// 100 bytes or more with the given text at an offset.
std::string bytesWith(std::size_t offset, const std::string& text, std::size_t size = 120) {
    std::string b(size, '\x01');
    b.replace(offset, text.size(), text);
    return b;
}

}  // namespace

TEST(TypeRecognition, ByNameThenByBytes) {
    testsupport::TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        std::string type;
        std::string extension;
    };
    const std::string epubBytes = libraryfiles::epub(libraryfiles::titled("T", "A"));
    const std::vector<Case> cases = {
        // Names win over bytes: a PDF name holding an EPUB is a PDF.
        {"book.PDF", epubBytes, "application/pdf", "pdf"},
        {"b.epub", "", "application/epub+zip", "epub"},
        {"b.pdb", "", "application/ereader", "pdb"},
        {"b.cbr", "", "application/x-cbr", "cbr"},
        {"b.cbz", "", "application/x-cbz", "cbz"},
        {"b.djvu", "", "image/vnd.djvu", "djvu"},
        // Unknown names fall through to the bytes; ".prc" books are known by them only.
        {"b.prc", bytesWith(60, "PNRdPPrs"), "application/ereader", "pdb"},
        {"b.mobi", bytesWith(60, "BOOKMOBI"), "application/x-azw", "azw"},
        {"noname", bytesWith(0, "TPZ"), "application/x-azw", "azw"},
        {"noname", bytesWith(0, "Rar!"), "application/x-cbr", "cbr"},
        {"noname", bytesWith(0, "%PDF-"), "application/pdf", "pdf"},
        {"noname", bytesWith(0, "AT&TFORM"), "image/vnd.djvu", "djvu"},
        {"noname", epubBytes, "application/epub+zip", "epub"},
        // A ZIP without "mimetype" first but with a container is a book; images a comic.
        {"noname", libraryfiles::zip({{"META-INF/container.xml", "<container/>"}, {"x.txt", std::string(200, 'x')}}),
         "application/epub+zip", "epub"},
        {"noname", libraryfiles::zip({{"page1.png", std::string(200, 'p')}, {"page2.png", "q"}}), "application/x-cbz",
         "cbz"},
        // Too short to tell, or nothing known.
        {"noname", "%PDF-1.4", "application/octet-stream", ""},
        {"noname", std::string(200, 'z'), "application/octet-stream", ""},
        {"missing-file", "", "application/octet-stream", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.type);
        std::string path = dir.file(c.name);
        std::filesystem::remove(path);
        if (!c.bytes.empty() || c.name != "missing-file") testsupport::writeFile(path, c.bytes);
        if (c.name == "missing-file") std::filesystem::remove(path);
        std::string extension;
        EXPECT_EQ(FVBookTypeRecognizer::mimeTypeForPath(path, c.name, std::nullopt, &extension), c.type);
        EXPECT_EQ(extension, c.extension);
    }
    // Bytes given by the caller are used instead of the file's.
    std::string extension;
    EXPECT_EQ(FVBookTypeRecognizer::mimeTypeForPath("", "upload", core::Data(100, 0), &extension),
              "application/octet-stream");
    std::string rar = bytesWith(0, "Rar!");
    EXPECT_EQ(FVBookTypeRecognizer::mimeTypeForPath("", "upload", core::Data(rar.begin(), rar.end()), &extension),
              "application/x-cbr");
}

TEST(TypeRecognition, RememberedAnswersFollowTheFile) {
    testsupport::TempDir dir;
    FVBookTypeRecognizer recognizer;
    std::string path = dir.file("download.tmp");
    testsupport::writeFile(path, bytesWith(0, "%PDF-"));
    EXPECT_EQ(recognizer.recognize(path, "download.tmp", std::nullopt, nullptr), "application/pdf");
    EXPECT_EQ(recognizer.cacheCount(), 1u);
    // Another book under the same temporary name is looked at again.
    testsupport::writeFile(path, bytesWith(0, "Rar!", 150));
    std::string extension;
    EXPECT_EQ(recognizer.recognize(path, "download.tmp", std::nullopt, &extension), "application/x-cbr");
    EXPECT_EQ(extension, "cbr");
    // Unknown answers are not kept, so a file still being written is looked at again.
    testsupport::writeFile(dir.file("partial"), "PK");
    EXPECT_EQ(recognizer.recognize(dir.file("partial"), "partial", std::nullopt, nullptr), "application/octet-stream");
    EXPECT_EQ(recognizer.cacheCount(), 2u);
}
