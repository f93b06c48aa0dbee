// EPUB books dropped into the shared folder get the cover their package names, whichever way it
// names it: the "cover" meta, the guide's cover reference, or, in EPUB 3, the manifest item with
// the "cover-image" property, which counts only when the older two name none. An SVG cover is
// stored drawn, as a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "FVBook.h"
#include "FVImageAdditions.h"
#include "PictureSupport.h"
#include "SharedFolderSupport.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "db/FMResultSet.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/gfx/Image.h"

namespace fs = std::filesystem;

namespace {

using sharedfolder::settle;
using DownloadSharedFolder = sharedfolder::SharedFolderTest;

// Builds small EPUB books in memory, each naming its cover in a different way, and imports them
// all in one run. Colour is the marker: each expected cover has a colour of its own and the
// pictures that must not be chosen are grey, so one pixel of the stored file tells which picture
// was taken. Package holds the parts and the expected colour, book() turns them into the bytes of
// an EPUB, and the test writes those to the shared folder, waits for the import and looks each
// book up by title.
struct Colour {
    int red, green, blue;
};

std::string bytes(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

std::string pngOf(Colour c) {
    // 60 by 80 is the 3:4 shape checked after the import. The channels are scaled from 0..255 to
    // 0..1, so 220 becomes about 0.86.
    return bytes(testsupport::solidImage(60, 80, c.red / 255.0, c.green / 255.0, c.blue / 255.0).pngData());
}

std::string jpegOf(Colour c) {
    // JPEG loses a little colour, which is one reason why the final check allows a tolerance.
    return bytes(testsupport::solidImage(60, 80, c.red / 255.0, c.green / 255.0, c.blue / 255.0).jpegData(0.95));
}

// A drawing with no size of its own but its view box, as EPUB 3 SVG covers are made.
std::string svgOf(Colour c) {
    // The text is a format string, so "100%%" comes out as "100%". With both sizes relative, the
    // 3:4 shape can only come from the 600 by 800 view box.
    return core::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
        "width=\"100%%\" height=\"100%%\" viewBox=\"0 0 600 800\"><rect x=\"0\" y=\"0\" width=\"600\" height=\"800\" "
        "fill=\"rgb(%d,%d,%d)\"/></svg>",
        c.red, c.green, c.blue);
}

// Any two of these differ by far more than the tolerance of 16 in at least one channel, so no
// cover can pass for another.
constexpr Colour kRed{220, 30, 30}, kGreen{30, 200, 40}, kBlue{30, 40, 220}, kYellow{230, 220, 20},
    kMagenta{210, 30, 200}, kGrey{128, 128, 128};

struct Package {
    // Also the file name in the shared folder and the key by which the imported book is found, so
    // it must be unique.
    std::string title;
    std::string metadata;                           // besides the title
    // Each item is an id, a path and a media type, with further attributes as an optional fourth
    // string.
    std::vector<std::vector<std::string>> items;    // besides the section
    // Not tied to the items: guide.png is in the archive and named by the guide, but has no
    // manifest entry.
    std::vector<std::pair<std::string, std::string>> files;  // under OPS/
    std::string guide;
    std::optional<Colour> cover;  // nothing: the book has none
};

std::string book(const Package& p) {
    // A copy, because the section is added to it and the package itself is const.
    auto items = p.items;
    items.push_back({"text", "text.xhtml", "application/xhtml+xml"});
    std::vector<std::pair<std::string, std::string>> files = {
        {"OPS/package.opf", ziptest::opf("<dc:title>" + p.title + "</dc:title>" + p.metadata, items, {"text"},
                                         p.guide.empty() ? std::string() : "<guide>" + p.guide + "</guide>")},
        {"OPS/text.xhtml",
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body><p>Text.</p></body></html>"}};
    for (const auto& [name, data] : p.files) files.push_back({"OPS/" + name, data});
    return ziptest::epub("OPS/package.opf", files);
}

}  // namespace

TEST_F(DownloadSharedFolder, EveryWayAPackageNamesItsCoverGivesThatCover) {
    // The first two packages also mark a grey picture as "cover-image", so they fail if the
    // property wins over the meta or the guide. In "nav cover-image" the property is one word
    // among several. The last book has a picture that nothing names as its cover, and it must not
    // be taken for one.
    const std::vector<Package> packages = {
        {"Meta Cover",
         "<meta name=\"cover\" content=\"front\"/>",
         {{"front", "front.png", "image/png"}, {"other", "other.png", "image/png", "properties=\"cover-image\""}},
         {{"front.png", pngOf(kRed)}, {"other.png", pngOf(kGrey)}},
         "",
         kRed},
        {"Guide Cover",
         "",
         {{"art", "art.png", "image/png", "properties=\"cover-image\""}},
         {{"guide.png", pngOf(kGreen)}, {"art.png", pngOf(kGrey)}},
         "<reference type=\"other.ms-coverimage-standard\" href=\"guide.png\" media-type=\"image/png\"/>",
         kGreen},
        {"Cover Image JPEG",
         "",
         {{"photo", "images/photo.jpg", "image/jpeg", "properties=\"cover-image\""}},
         {{"images/photo.jpg", jpegOf(kBlue)}},
         "",
         kBlue},
        {"Cover Image PNG",
         "",
         {{"a", "a.png", "image/png"}, {"b", "b.png", "image/png", "properties=\"nav cover-image\""}},
         {{"a.png", pngOf(kGrey)}, {"b.png", pngOf(kYellow)}},
         "",
         kYellow},
        {"Cover Image SVG",
         "",
         {{"drawing", "cover.svg", "image/svg+xml", "properties=\"cover-image\""}},
         {{"cover.svg", svgOf(kMagenta)}},
         "",
         kMagenta},
        {"No Cover", "", {{"plate", "plate.png", "image/png"}}, {{"plate.png", pngOf(kGrey)}}, "", std::nullopt},
    };
    for (const auto& p : packages) {
        testsupport::writeFile(shared + "/" + p.title + ".epub", book(p));
        settle(shared + "/" + p.title + ".epub");
    }
    library->importFileSystemBooks();
    ASSERT_TRUE(waitForImports([&] { return bookCount() == static_cast<std::int64_t>(packages.size()); }, 120))
        << bookCount() << " of " << packages.size() << " imported";

    // The books may be imported in any order, so they are matched by title and not by object id.
    std::map<std::string, unsigned> byTitle;
    auto rs = db->executeQuery("SELECT oid, title FROM book");
    while (rs && rs->next())
        byTitle[rs->stringForColumnIndex(1).value_or("")] = static_cast<unsigned>(rs->longForColumnIndex(0));
    for (const auto& p : packages) {
        SCOPED_TRACE(p.title);
        // Checked first because operator[] would add a missing title with the id 0.
        ASSERT_TRUE(byTitle.count(p.title));
        auto book = library->bookWithObjectId(byTitle[p.title]);
        ASSERT_TRUE(book);
        const std::string imageFile = library->imageFileForBook(*book, false);
        const std::string thumbnailFile = library->thumbnailFileForBook(*book, false);
        if (!p.cover) {
            EXPECT_FALSE(fs::exists(imageFile)) << "the placeholder stands for a book without a cover";
            continue;
        }
        // The full picture and the thumbnail are separate files, and both must show the right
        // cover in the right shape.
        for (const auto& file : {imageFile, thumbnailFile}) {
            SCOPED_TRACE(file);
            std::string stored;
            ASSERT_TRUE(core::Paths::readFile(file, stored));
            // Stored as a picture every screen shows as it is: a drawing is drawn at import.
            EXPECT_TRUE(FVImageAdditions::isPlainPictureData(core::Data(stored.begin(), stored.end())));
            auto picture = gfx::Image::fromFile(file);
            ASSERT_TRUE(picture);
            // Multiplied crosswise to stay in whole numbers: 60 by 80 gives 240 on both sides, and
            // so does 600 by 800 with 2400.
            EXPECT_EQ(picture.width() * 4, picture.height() * 3) << "its shape kept";
            auto centre = testsupport::pixelAt(picture, picture.width() / 2, picture.height() / 2);
            // Each channel may be off by 16, which leaves room for JPEG loss and scaling.
            EXPECT_TRUE(testsupport::looksLike(centre, p.cover->red, p.cover->green, p.cover->blue, 16))
                << testsupport::describe(centre);
        }
    }
}
