// An eReader book whose text dumps to more than the converter reads into memory is refused
// with its size, and leaves no working files.
#include <gtest/gtest.h>

#include "ereader_import_support.h"

using namespace ereaderimport;

TEST(EReaderTextLimit, ATextTooLargeToConvertIsRefusedWithItsSize) {
    testsupport::TempDir dir;
    palmtest::Book book;
    book.compression = palmtest::Compression::Zlib;
    book.recordSize = 60000;
    const std::string line = "All work and no play makes a dull book.\n";
    const std::size_t size = (65u << 20) + 1;
    book.pml.reserve(size + line.size());
    while (book.pml.size() < size) book.pml += line;
    writeBook(dir.file("Large.pdb"), book.Build());
    ASSERT_LT(std::filesystem::file_size(dir.file("Large.pdb")), 8u << 20) << "a small file";

    auto translator = translatorFor(dir.file("Large.pdb"), dir.file("target"), dir.file("cache"));
    ASSERT_TRUE(translator);
    EXPECT_FALSE(translator->translate());
    const std::string error = translator->translateError().value_or("");
    EXPECT_NE(error.find("The text of this book is 65 MB, more than the 64 MB Folivo reads at once."),
              std::string::npos)
        << error;
    EXPECT_FALSE(holdsWorkingFiles(dir.file("target")));
}
