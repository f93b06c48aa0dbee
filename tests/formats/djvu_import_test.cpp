// The DjVu importer: books made at test time with DjVuLibre's tools become "file.pdf" of the
// right pages, sizes and pictures; damaged books and cancelled runs leave nothing behind.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DjVuTestBook.h"
#include "FVBookTranslatorRegistry.h"
#include "TestSupport.h"
#include "djvu/FVDJVUTranslator.h"
#include "pdf/FVPDFBookContent.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/pdf/Document.h"
#include "platform/pdf/Object.h"
#include "platform/pdf/Page.h"

namespace fs = std::filesystem;

namespace {

using namespace djvutest;

// Each letter of pages stands for one page, so "cb" gives two. A failure of the tools is recorded
// but does not stop the test; the path comes back either way.
std::string makeBook(testsupport::TempDir& dir, const std::string& pages) {
    const std::string book = dir.file("book.djvu");
    EXPECT_TRUE(djvutest::makeBook(dir.file("work"), pages, book));
    return book;
}

// The first image below a page's resources (cairo may wrap it in a form).
std::optional<std::pair<double, double>> imageSize(const pdf::Object& resources, int depth = 0) {
    const pdf::Object xobjects = resources.get("XObject");
    // The depth starts at 0 and a search at depth 5 gives up, so forms that refer to each other in
    // a circle cannot recurse for ever.
    if (!xobjects.isDictionary() || depth > 4) return std::nullopt;
    for (const auto& key : xobjects.keys()) {
        const pdf::Object x = xobjects.get(key);
        if (x.get("Subtype").name() == std::string("Image"))
            return std::make_pair(x.get("Width").number().value_or(0), x.get("Height").number().value_or(0));
        if (auto inner = imageSize(x.get("Resources"), depth + 1)) return inner;
    }
    return std::nullopt;
}

std::shared_ptr<FVDJVUTranslator> translator(const std::string& book, const std::string& target,
                                             const std::string& cache) {
    return FVDJVUTranslator::translatorWithPath(book, target, cache, std::nullopt);
}

// Everything in the folder whose name is not "file.pdf".
std::vector<std::string> strayFiles(const std::string& folder) {
    std::vector<std::string> stray;
    for (const auto& f : core::Paths::regularFilesBelow(folder))
        if (f != "file.pdf") stray.push_back(f);
    return stray;
}

}  // namespace

TEST(DjVuImport, TwoPagesBecomeAPDFOfLetterPagesWithTheirPictures) {
    testsupport::TempDir dir;
    const std::string book = makeBook(dir, "cb");
    const std::string target = dir.file("target");
    auto t = translator(book, target, dir.file("cache"));
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->translate()) << t->translateError().value_or("");
    auto content = std::dynamic_pointer_cast<FVPDFBookContent>(t->bookContent());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->contentType(), "PDF");
    EXPECT_TRUE(strayFiles(target).empty());

    auto doc = pdf::Document::open(target + "/file.pdf");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 2);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        auto page = doc->page(n);
        ASSERT_TRUE(page);
        // A letter page is 8.5 x 11 inches, which at 72 points to the inch is 612 x 792.
        EXPECT_NEAR(page->mediaBox().width, 612, 0.5);
        EXPECT_NEAR(page->mediaBox().height, 792, 0.5);
        auto size = imageSize(doc->pageObject(n).get("Resources"));
        ASSERT_TRUE(size);
        // The longer side of the picture has to be exactly 1024 pixels, and the other follows the
        // page's proportions: 1024 x 612 / 792 is about 791.3, hence the tolerance of one pixel
        // for a whole number.
        EXPECT_EQ(std::max(size->first, size->second), 1024);
        EXPECT_NEAR(size->first, 1024.0 * kWidth / kHeight, 1);
    }

    // Page 1 drawn at its own size in points: the box where the colour page had it (100 dpi).
    auto page = doc->page(1);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 612, 792);
    cairo_t* cr = cairo_create(surface);
    // A new image surface starts out as zeros, which is black in this format. Without the white
    // ground, places the page leaves unpainted would fail the brightness checks beside the box.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    page->draw(cr, page->mediaBox(), ui::Rect{0, 0, 612, 792});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Takes a position in pixels of the 100 dpi original and gives the mean brightness there, 0 to
    // 255. A position of 500 becomes 500 x 0.72 = 360 on the surface, which has one pixel per
    // point.
    auto pixel = [&](double xPx, double yPx) {
        const int x = int(xPx * 0.72), y = int(yPx * 0.72);
        auto* data = cairo_image_surface_get_data(surface);
        // Rows lie a stride apart, which may be more than the width times 4. An RGB24 pixel is a
        // 32-bit word in the machine's byte order with red in bits 16 to 23, so it is read whole
        // and then shifted.
        std::uint32_t v = *reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
        return (((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3;
    };
    EXPECT_LT(pixel((kBoxLeft + kBoxRight) / 2.0, (kBoxTop + kBoxBottom) / 2.0), 90u) << "inside the box";
    EXPECT_GT(pixel(kBoxRight + 100, kBoxBottom + 100), 200u) << "beside the box";
    EXPECT_GT(pixel(kBoxLeft - 50, kBoxTop - 50), 200u) << "above the box";
    cairo_surface_destroy(surface);
}

TEST(DjVuImport, ASecondTranslationConvertsNothing) {
    testsupport::TempDir dir;
    const std::string book = makeBook(dir, "cb");
    const std::string target = dir.file("target");
    auto first = translator(book, target, dir.file("cache"));
    ASSERT_TRUE(first && first->translate());
    struct stat before {};
    ASSERT_EQ(::stat((target + "/file.pdf").c_str(), &before), 0);
    // The source is gone: a run of the converter would fail.
    fs::remove(book);
    // The 208 bytes still carry the DjVu signature, so the path is recognised as a book, but they
    // hold no page to convert. A successful translate therefore has to rest on the PDF already in
    // target.
    testsupport::writeFile(book, "AT&TFORM" + std::string(200, 'x'));

    auto second = translator(book, target, dir.file("cache"));
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->translate()) << second->translateError().value_or("");
    struct stat after {};
    ASSERT_EQ(::stat((target + "/file.pdf").c_str(), &after), 0);
    // The inode number would change if a new file had replaced the old one, and the modification
    // time if the old one had been written again, so both are compared.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    // The converted folder handed back as the book (re-opening after cache trimming).
    core::Dictionary options{{FVBookTranslatorTargetPath, core::Value(target)},
                             {FVBookTranslatorCacheDirectory, core::Value(dir.file("cache"))}};
    auto again = FVBookTranslatorRegistry::sharedRegistry().translatorForPath(target, false, options);
    ASSERT_TRUE(std::dynamic_pointer_cast<FVDJVUTranslator>(again));
    ASSERT_TRUE(again->translate()) << again->translateError().value_or("");
    EXPECT_EQ(again->bookContent()->contentType(), "PDF");
}

TEST(DjVuImport, DamagedBooksGiveAReasonAndLeaveNoFile) {
    testsupport::TempDir dir;
    const std::string good = testsupport::readFile(makeBook(dir, "cb"));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case still begins like a DjVu book, so the failure comes from converting and not from
    // recognition. In the last one two chunks claim 0xfffffff0 bytes, nearly 4 GiB, in a file of
    // 24 + 200 = 224 bytes. Its literal is split after the byte f0 because the D that follows
    // would be read as another hex digit.
    const std::vector<Case> cases{
        {"truncated", good.substr(0, good.size() / 2)},
        {"cut in the header", good.substr(0, 120)},
        {"magic then noise", "AT&TFORM" + std::string(300, '\x7f')},
        {"huge declared chunk", std::string("AT&TFORM\xff\xff\xff\xf0"
                                            "DJVMDIRM\xff\xff\xff\xf0",
                                            24) +
                                    std::string(200, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string book = dir.file(std::string("bad-") + c.name + ".djvu");
        testsupport::writeFile(book, c.bytes);
        const std::string target = dir.file(std::string("target-") + c.name);
        auto t = translator(book, target, dir.file("cache"));
        ASSERT_TRUE(t);
        EXPECT_FALSE(t->translate());
        EXPECT_FALSE(t->bookContent());
        EXPECT_NE(t->translateError().value_or("").find("The DjVu book could not be converted: "), std::string::npos)
            << t->translateError().value_or("");
        EXPECT_TRUE(core::Paths::regularFilesBelow(target).empty());
    }
}

TEST(DjVuImport, APageThatClaimsTooManyPixelsIsRefusedBeforeItIsDecoded) {
    testsupport::TempDir dir;
    std::string bytes = testsupport::readFile(makeBook(dir, "b"));
    // The page's INFO chunk claims 30000 x 30000 pixels (900 million) for its small drawing.
    const std::size_t info = bytes.find("INFO");
    ASSERT_NE(info, std::string::npos);
    const std::string side("\x75\x30", 2);  // 30000, big-endian
    // After the four letters come four bytes of chunk length, so the data starts at info + 8 with
    // the width and then the height, two bytes each. 0x7530 is 0x75 x 256 + 0x30 = 29952 + 48 =
    // 30000.
    bytes.replace(info + 8, 2, side);
    bytes.replace(info + 10, 2, side);
    const std::string book = dir.file("huge.djvu");
    testsupport::writeFile(book, bytes);
    const std::string target = dir.file("target-huge");
    auto t = translator(book, target, dir.file("cache"));
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->translate());
    EXPECT_NE(t->translateError().value_or("").find("page 1 is too large (30000 x 30000 pixels)"), std::string::npos)
        << t->translateError().value_or("");
    EXPECT_TRUE(core::Paths::regularFilesBelow(target).empty());
}

TEST(DjVuImport, CancellingLeavesNoFile) {
    testsupport::TempDir dir;
    const std::string book = makeBook(dir, std::string(60, 'c'));
    const std::string target = dir.file("target");
    auto t = translator(book, target, dir.file("cache"));
    ASSERT_TRUE(t);
    t->translateInBackgroundWithCompletionTarget([](FVBookTranslator&) {});
    // Wait until the conversion has begun writing, then stop it.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !core::Paths::regularFilesBelow(target).empty(); }, 60));
    // True means that the cancel came in time. The folder is checked straight afterwards with no
    // further wait, so the half-written file must be gone by the time this call returns.
    EXPECT_TRUE(t->cancelTranslate());
    EXPECT_FALSE(t->bookContent());
    EXPECT_TRUE(core::Paths::regularFilesBelow(target).empty());

    // The converter itself stops between pages when asked.
    int asked = 0;
    std::string why;
    EXPECT_FALSE(FVDJVUTranslator::convertToPDF(
        book, dir.file("out.pdf"), [&] { return ++asked > 1; }, why));
    // The first question is answered with no and the second with yes, so a count of 2 shows that
    // the converter did not ask again after being told to stop. A cancelled run returns false with
    // why left empty, which tells it from a failed one.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(why.empty()) << why;
}

TEST(DjVuImport, RecognisedByNameAndBySignature) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool djvu;
    };
    // A hundred bytes is the shortest file that the signature alone identifies: the same text cut
    // to 99 is refused below. With the extension .djvu the content does not matter.
    const std::string magic = "AT&TFORM" + std::string(92, 'x');  // 100 bytes
    const std::vector<Case> cases{
        {"book.djvu", "anything", true},
        {"book.bin", magic, true},
        {"short.bin", magic.substr(0, 99), false},
        {"book.pdf", "%PDF-1.4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(dir.file(c.name), c.bytes);
        EXPECT_EQ(FVDJVUTranslator::contentTypeOfFile(dir.file(c.name), std::nullopt).has_value(), c.djvu);
        auto made = FVBookTranslatorRegistry::sharedRegistry().translatorForPath(
            dir.file(c.name), false,
            {{FVBookTranslatorTargetPath, core::Value(dir.file(std::string("t-") + c.name))},
             {FVBookTranslatorCacheDirectory, core::Value(dir.file("cache"))}});
        // The cast gives null both for another kind of translator and for none, so the registry
        // may answer either way for files that are not DjVu.
        EXPECT_EQ(static_cast<bool>(std::dynamic_pointer_cast<FVDJVUTranslator>(made)), c.djvu);
    }
}
