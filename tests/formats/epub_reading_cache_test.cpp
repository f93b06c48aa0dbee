// Reading sections of a zipped book again and again: the archive's directory is kept while the file stays the same,
// and the section parser turns all the images of a section into data URLs from one archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVXHTMLParser.h"
#include "platform/core/Errors.h"

namespace fs = std::filesystem;

namespace {

std::string page(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t"
           "</title></head><body>" +
           body + "</body></html>";
}

std::string oneSectionBook(const std::string& body, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    std::vector<std::pair<std::string, std::string>> files = {
        {"OPS/c.opf", ziptest::opf("<dc:title>B</dc:title>", {{"s0", "s0.xhtml", "application/xhtml+xml"}}, {"s0"})},
        {"OPS/s0.xhtml", page(body)}};
    files.insert(files.end(), more.begin(), more.end());
    return ziptest::epub("OPS/c.opf", files);
}

std::string text(const std::optional<core::Data>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("(none)");
}

TEST(EpubReadingCache, SectionsReadAfterTheFileChangesComeFromTheNewFile) {
    testsupport::TempDir dir;
    const std::string file = dir.file("b.epub");
    testsupport::writeFile(file, oneSectionBook("<p>alpha</p>"));
    auto content = std::make_shared<FVEPUBBookContent>(file, "");
    EXPECT_NE(text(content->dataForSection(0)).find("alpha"), std::string::npos);
    EXPECT_NE(text(content->dataForSection(0)).find("alpha"), std::string::npos);

    // Replaced under the same name (a book downloaded again): the kept directory would point into the old file.
    fs::remove(file);
    testsupport::writeFile(file, oneSectionBook("<p>a rather longer bravo</p>", {{"OPS/x.txt", "padding"}}));
    EXPECT_NE(text(content->dataForSection(0)).find("bravo"), std::string::npos);
    // Gone: the read fails as it always did.
    fs::remove(file);
    EXPECT_THROW(content->dataForSection(0), core::Exception);
}

TEST(EpubReadingCache, AllImagesOfASectionBecomeDataURLs) {
    testsupport::TempDir dir;
    const std::string file = dir.file("b.epub");
    std::string body;
    std::vector<std::pair<std::string, std::string>> images;
    for (int i = 0; i < 5; ++i) {
        body += "<img src=\"i" + std::to_string(i) + ".png\" alt=\"\"/>";
        images.push_back({"OPS/i" + std::to_string(i) + ".png", "PNG" + std::to_string(i)});
    }
    testsupport::writeFile(file, oneSectionBook(body, images));
    const std::string section = page(body);
    FVXHTMLParser parser(section, file, std::string("OPS"));
    auto info = parser.parseImages();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->imageSrcs.size(), 5u);
    // "PNG0" in Base64.
    EXPECT_EQ(info->imageSrcs[0], "data:image/png;base64,UE5HMA==");
    EXPECT_EQ(info->imageSrcs[4], "data:image/png;base64,UE5HNA==");
}

}  // namespace
