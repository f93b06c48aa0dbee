// The PDF stand-in: documents, pages and their boxes, the drawing transform (rotation
// included), drawing into a bitmap context, objects and the content scanner.
#include <gtest/gtest.h>

#include <cairo.h>

#include "PdfLockedCopy.h"
#include "PdfTestWriter.h"
#include "TestSupport.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/pdf/Document.h"
#include "platform/pdf/Page.h"
#include "platform/pdf/Scanner.h"

namespace {

// Tests a generated twelve-page PDF at three levels: the document's structure and lock state, the
// mapping from page to view, and the operators of a page's content. The drawing tests render into
// a bitmap and read single pixels back, so they check the output against the computed transform
// and clip. The scanner test passes one Ops object through the callbacks' void pointer and
// compares the order of the recorded calls. Pages are numbered from 1 throughout.
std::uint32_t pixel(const gfx::Image& image, int x, int y) {
    // Pending drawing has to reach the surface's memory before its bytes are read directly.
    cairo_surface_flush(image.surface());
    const auto* data = cairo_image_surface_get_data(image.surface());
    const int stride = cairo_image_surface_get_stride(image.surface());
    // The stride counts bytes and may exceed width * 4, so rows are stepped by it and not by the
    // width. This reads 4 bytes a pixel, with alpha in the top byte.
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
}

// Full alpha is required, so a pixel nothing was drawn on (value 0) does not pass for black.
bool dark(std::uint32_t argb) { return (argb >> 24) == 0xFF && (argb & 0xFFFFFF) < 0x202020; }

// The file goes into the caller's folder and not one of its own, because a test may open it again
// through doc->path().
std::shared_ptr<pdf::Document> sample(testsupport::TempDir& dir) {
    testsupport::writeFile(dir.file("s.pdf"), PdfFixtures::sampleBook());
    return pdf::Document::open(dir.file("s.pdf"));
}

}  // namespace

TEST(PdfDocument, PagesBoxesAndInfo) {
    testsupport::TempDir dir;
    auto doc = sample(dir);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->locked());
    EXPECT_TRUE(doc->hasObjects());
    EXPECT_EQ(doc->pageCount(), 12);
    // With twelve pages numbered from 1, both 0 and 13 are out of range and give no page.
    EXPECT_FALSE(doc->page(0));
    EXPECT_FALSE(doc->page(13));
    // The literal is split after \x9C because the b and e that follow are hex digits and would be
    // read as part of the escape.
    EXPECT_EQ(doc->infoString("Title"),
              "\xC3\x9C"
              "ber");
    EXPECT_EQ(doc->infoString("Subject"), "s");
    EXPECT_FALSE(doc->infoString("Creator"));
    EXPECT_EQ(doc->identifierBytes()->size(), 16u);
    EXPECT_TRUE(doc->catalog().get("Outlines").isDictionary());

    auto p1 = doc->page(1);
    EXPECT_EQ(p1->mediaBox(), (pdf::Box{0, 0, 300, 400}));
    EXPECT_EQ(p1->trimBox(), p1->cropBox());
    EXPECT_EQ(doc->page(4)->trimBox(), (pdf::Box{50, 50, 200, 300}));
    EXPECT_EQ(doc->page(5)->rotation(), 90);
    // A quarter turn swaps the sides, so the width reported is the box's unrotated height.
    EXPECT_EQ(doc->page(5)->rotatedSize(doc->page(5)->cropBox()).width, 400);
    EXPECT_EQ(doc->page(8)->mediaBox(), (pdf::Box{0, 0, 1200, 1600}));
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(doc->pageNumberOfObject(doc->pageObject(n)), n);

    // A worker's view finds each page straight by the identity this view numbered it with;
    // an identity that is no page object there finds nothing.
    auto objects = pdf::Document::openObjects(doc->path());
    ASSERT_TRUE(objects);
    const auto ids = doc->pageIdentities();
    ASSERT_EQ(ids.size(), 12u);
    for (int n = 1; n <= 12; ++n) {
        // The identities are indexed from 0 and the pages from 1, hence the n - 1.
        const pdf::Object page = objects->pageObjectWithIdentity(ids[static_cast<std::size_t>(n) - 1]);
        ASSERT_TRUE(page.isDictionary()) << n;
        EXPECT_EQ(objects->pageNumberOfObject(page), n);
    }
    // The catalog is a dictionary too, so finding a dictionary under an identity is not enough: it
    // must be a page.
    EXPECT_FALSE(objects->pageObjectWithIdentity(doc->catalog().identity()).isDictionary()) << "the catalog";
    EXPECT_FALSE(objects->pageObjectWithIdentity({999999, 0}).isDictionary());
    EXPECT_FALSE(objects->pageObjectWithIdentity({}).isDictionary());
}

TEST(PdfDocument, LockedDocumentKeepsItsIdentifier) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("s.pdf"), PdfFixtures::sampleBook());
    ASSERT_TRUE(PdfFixtures::lockedCopy(dir.file("s.pdf"), dir.file("l.pdf"), "secret"));
    auto plain = pdf::Document::open(dir.file("s.pdf"));
    auto doc = pdf::Document::open(dir.file("l.pdf"));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->locked());
    // Until it is unlocked the document opens but shows no pages; its identifier can be read
    // already.
    EXPECT_EQ(doc->pageCount(), 0);
    EXPECT_EQ(doc->identifierBytes(), plain->identifierBytes());
    // A wrong password must leave the document able to take the right one afterwards.
    EXPECT_FALSE(doc->unlock("wrong"));
    EXPECT_TRUE(doc->unlock("secret"));
    EXPECT_EQ(doc->pageCount(), 12);
    EXPECT_TRUE(doc->catalog().get("Outlines").isDictionary());
    // Unlike Document::open, which returns a locked document, openObjects gives nothing when the
    // password is wrong.
    EXPECT_FALSE(pdf::Document::openObjects(dir.file("l.pdf"), std::string("wrong")));
    EXPECT_TRUE(pdf::Document::openObjects(dir.file("l.pdf"), std::string("secret")));
}

TEST(PdfDocument, DrawingTransformFitsCentresAndRotates) {
    testsupport::TempDir dir;
    auto doc = sample(dir);
    auto page = doc->page(1);
    struct Case {
        ui::Rect rect;
        ui::Point topLeft;      // page (0, 400) in the view
        ui::Point bottomRight;  // page (300, 0)
    } cases[] = {
        {{0, 0, 600, 800}, {150, 200}, {450, 600}},   // never enlarged: centred at its own size
        {{0, 0, 150, 200}, {0, 0}, {150, 200}},       // shrunk to fit
        {{10, 20, 300, 800}, {10, 220}, {310, 620}},  // aspect kept, centred down the taller rect
    };
    // Page y runs up and view y runs down, so (0, 400) is the page's top left. In the first case
    // the scale stays 1 and the margins are (600 - 300) / 2 = 150 and (800 - 400) / 2 = 200. In
    // the third, y starts at 20 + (800 - 400) / 2 = 220.
    for (const auto& c : cases) {
        pdf::Transform t = page->drawingTransform(page->cropBox(), c.rect);
        EXPECT_NEAR(t.apply(0, 400).x, c.topLeft.x, 1e-6);
        EXPECT_NEAR(t.apply(0, 400).y, c.topLeft.y, 1e-6);
        EXPECT_NEAR(t.apply(300, 0).x, c.bottomRight.x, 1e-6);
        EXPECT_NEAR(t.apply(300, 0).y, c.bottomRight.y, 1e-6);
    }
    // Turned a quarter clockwise: the page's lower left corner comes to the top left.
    auto rotated = doc->page(5);
    // The turned page fills this rect at scale 1, so page (x, y) lands at view (y, x).
    pdf::Transform t = rotated->drawingTransform(rotated->cropBox(), ui::Rect(0, 0, 400, 300));
    EXPECT_NEAR(t.apply(0, 0).x, 0, 1e-6);
    EXPECT_NEAR(t.apply(0, 0).y, 0, 1e-6);
    EXPECT_NEAR(t.apply(300, 400).x, 400, 1e-6);
    EXPECT_NEAR(t.apply(300, 400).y, 300, 1e-6);

    // Drawn, the dark box of that corner lies where the transform says.
    gfx::BitmapContext context(400, 300);
    // An opaque white ground makes the undrawn parts fail dark() by their colour.
    context.fillRect(ui::Rect(0, 0, 400, 300), gfx::Color::white());
    rotated->draw(context.cairo(), rotated->cropBox(), ui::Rect(0, 0, 400, 300));
    gfx::Image image = context.image();
    EXPECT_TRUE(dark(pixel(image, 25, 50)));   // page (50, 25): inside the 100 x 50 box
    EXPECT_FALSE(dark(pixel(image, 75, 50)));  // page (50, 75): above it
    EXPECT_FALSE(dark(pixel(image, 300, 250)));
}

TEST(PdfDocument, DrawingStaysInsideTheBox) {
    testsupport::TempDir dir;
    auto doc = sample(dir);
    auto page = doc->page(4);  // blue all over, trim box 200 x 300 at (50, 50)
    // No ground is painted here, so alpha 0 shows that the drawing never touched a pixel.
    gfx::BitmapContext context(400, 300);
    page->draw(context.cairo(), page->trimBox(), ui::Rect(0, 0, 400, 300));
    gfx::Image image = context.image();
    // Fitted: 200 wide at the 300 height, centred across.
    EXPECT_EQ(pixel(image, 200, 150) & 0xFFFFFF, 0x0000FFu);
    // The 200 wide box covers x from 100 to 300. The probes at 97, 102 and 303 sit a few pixels
    // off its edges, clear of any blending there.
    EXPECT_EQ(pixel(image, 102, 150) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(pixel(image, 97, 150) >> 24, 0u);
    EXPECT_EQ(pixel(image, 303, 150) >> 24, 0u);
}

namespace {

struct Ops {
    std::vector<std::string> seen;
};
void onTj(pdf::Scanner& s, void* info) {
    pdf::Object str;
    static_cast<Ops*>(info)->seen.push_back(s.popString(str) ? "Tj:" + *str.string() : "Tj:?");
}
void onTf(pdf::Scanner& s, void* info) {
    double size = 0;
    pdf::Object name;
    // Operands come off last first: for "/F1 18 Tf" the size is on top and the name below it. If
    // the number fails, the name is not popped.
    bool ok = s.popNumber(size) && s.popName(name);
    static_cast<Ops*>(info)->seen.push_back(ok ? "Tf:" + *name.name() + ":" + std::to_string(int(size)) : "Tf:?");
}

}  // namespace

TEST(PdfScanner, CallsBackPerOperatorWithItsOperands) {
    testsupport::TempDir dir;
    auto doc = sample(dir);
    pdf::OperatorTable table;
    table.setCallback("Tj", &onTj);
    table.setCallback("Tf", &onTf);
    Ops ops;
    // The address of ops is what both callbacks receive as info, so it has to outlive the scan.
    pdf::Scanner scanner(doc->pageObject(7), table, &ops);
    ASSERT_TRUE(scanner.scan());
    EXPECT_EQ(ops.seen, (std::vector<std::string>{"Tf:F1:18", "Tj:needle one", "Tj:and needle two"}));
    // An empty object has no content to scan, which is reported as failure and not as an empty
    // success.
    EXPECT_FALSE(pdf::Scanner(pdf::Object(), table, &ops).scan());
}
