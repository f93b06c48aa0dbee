// The PDF page view: positions and targets, drawing (checked on pixels), zoom rendering,
// links, the hit test and the page text, with the view made on its own (positions) and
// under the virtual display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "BuildConfig.h"
#include "EPUBTestBook.h"
#include "FVAnnotation.h"
#include "FVPDFBookView.h"
#include "FVPDFPageView.h"
#include "FVZoomableImageView.h"
#include "FolivoDefaults.h"
#include "PdfTestWriter.h"
#include "TestSupport.h"
#include "pdf/FVPDFBookContent.h"
#include "pdf/FVPDFBookNavigationPoint.h"
#include "pdf/FVPDFBookSearchResult.h"
#include "pdf/FVPDFTranslator.h"
#include "platform/core/MainLoop.h"

namespace {

using epubtest::RecordingDelegate;
using PdfFixtures::Link;

// Gives null both when the file cannot be translated and when the content is of another class,
// since the dynamic cast then yields an empty pointer. Callers need to check only the one result.
std::shared_ptr<FVPDFBookContent> open(const std::string& path) {
    auto translator = FVPDFTranslator::translatorWithPath(path, "", std::nullopt);
    if (!translator || !translator->translate()) return nullptr;
    return std::dynamic_pointer_cast<FVPDFBookContent>(translator->bookContent());
}

// Channels from 0 to 255, held as int so that a failed expectation prints numbers instead of
// characters. The colours are as cairo stores them, already multiplied by alpha, so a fully
// transparent pixel reads as four zeros.
struct Pixel {
    int r, g, b, a;
};

// Takes x and y in the coordinates of a view 600 wide, so it fits only images drawn for that
// width. An image 1200 pixels wide gives scale 2, and the point (300, 410) then reads pixel (600,
// 820). The point must lie inside the image, as nothing here checks the range.
Pixel pixelAt(const gfx::Image& image, double x, double y) {
    cairo_surface_t* s = image.surface();
    // Drawing that cairo still holds back must reach the memory before the bytes are read
    // directly.
    cairo_surface_flush(s);
    // The image may be drawn at the screen's scale.
    const double scale = static_cast<double>(image.width()) / 600.0;
    const int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
    // Rows are found by the stride and not by 4 * width, because cairo may pad each row.
    const unsigned char* row = cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s);
    uint32_t v;
    // Copying into a native 32-bit value gives 0xAARRGGBB on either byte order, so the shifts
    // below need no case for it, and the byte pointer is never read through a type it was not made
    // for.
    std::memcpy(&v, row + 4 * px, 4);
    return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff), int(v >> 24)};
}

// A page with the given content and link annotations; with kidPointsBackUp the page tree
// counts a second page whose kid is the tree itself.
std::string singlePage(const std::string& content, const std::string& annots, bool kidPointsBackUp = false) {
    return PdfFixtures::onePage(content, "/Annots [" + annots + "]", "", [&](PdfTestWriter& w, int pages, int page) {
        if (!kidPointsBackUp) return;
        // With the tree as object 2 and the page as object 3, the kids would read [3 0 R 2 0 R].
        // The media box and the font are written here because this is the whole dictionary of the
        // tree, from which pages inherit them.
        w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R " + std::to_string(pages) +
                         " 0 R] /Count 2 /MediaBox [0 0 300 400] /Resources << /Font << /F1 1 0 R >> >> >>");
    });
}

// Full alpha is part of the test: an undrawn pixel has zero in every channel and would otherwise
// pass as black. The limits leave room for smoothing at edges.
bool isBlack(Pixel p) { return p.a == 255 && p.r < 40 && p.g < 40 && p.b < 40; }
bool isWhite(Pixel p) { return p.a == 255 && p.r > 215 && p.g > 215 && p.b > 215; }

class PdfView : public ::testing::Test {
protected:
    // The defaults are shared by the whole process, so a theme left inverted by one test would
    // change the pixels of the next. It is reset on both sides of each test.
    void SetUp() override { FolivoDefaults::sharedDefaults().setInvertTheme(false); }
    void TearDown() override {
        FolivoDefaults::sharedDefaults().setInvertTheme(false);
        // Members are destroyed in reverse order, so the delegate goes before the view. Clearing
        // it here keeps the view from holding a pointer to a dead object in between.
        if (view) view->setDelegate(nullptr);
    }
    // Replaces the fixture's content and view with those of a new book. The 600 x 800 frame is
    // what the points and pixel positions in the tests are worked out for.
    std::shared_ptr<FVPDFBookView> make(const std::string& bytes, const std::string& name = "b.pdf") {
        testsupport::writeFile(dir.file(name), bytes);
        content = open(dir.file(name));
        EXPECT_TRUE(content);
        view =
            std::dynamic_pointer_cast<FVPDFBookView>(FVBookView::bookViewForContent(content, ui::Rect(0, 0, 600, 800)));
        EXPECT_TRUE(view);
        view->setDelegate(&delegate);
        return view;
    }
    // The page count is part of the file name, so books of different lengths made in one test do
    // not overwrite each other in the temporary folder.
    std::shared_ptr<FVPDFBookView> makeText(int pages) {
        return make(PdfFixtures::textBook(std::vector<std::string>(static_cast<std::size_t>(pages), "text")),
                    "t" + std::to_string(pages) + ".pdf");
    }
    // Reads the page view at the moment of the call, so it must be called again after a page turn
    // or reload to see the new drawing.
    gfx::Image shown() const { return view->pageView().image(); }

    testsupport::TempDir dir;
    std::shared_ptr<FVPDFBookContent> content;
    std::shared_ptr<FVPDFBookView> view;
    RecordingDelegate delegate;
};

}  // namespace

TEST_F(PdfView, ReadPositionsAndLocations) {
    makeText(10);
    EXPECT_EQ(view->capabilities(), 182u);
    EXPECT_EQ(view->pageView().page(), 0u);
    ASSERT_TRUE(view->gotoPage(1, true));
    EXPECT_EQ(view->readPosition(), 0.0);
    view->gotoPage(10, true);
    EXPECT_EQ(view->readPosition(), 1.0);
    view->gotoPage(4, true);
    // A position is (page - 1) / (pages - 1), so page 4 of 10 gives 3 / 9, stored with six
    // decimals.
    EXPECT_EQ(view->bookmarkLocationForReadPosition(view->readPosition()), "0.333333");
    // Going back, 0.333333 * 9 + 1 is 3.999997, so the page must be rounded: cutting off the
    // fraction would give page 3. The middle, 0.5, gives 5.5 and goes up to page 6. Values beyond
    // the range, infinity included, stop at the nearer end, and "nan" falls to page 1.
    struct Case {
        const char* location;
        unsigned page;
    } cases[] = {{"0.333333", 4}, {"0.5", 6}, {"-3", 1}, {"1e300", 10}, {"inf", 10}, {"nan", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const double r = view->readPositionForBookmarkLocation(c.location);
        EXPECT_EQ(view->pageForReadPosition(r), c.page);
        ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(r)));
        EXPECT_EQ(view->page(), c.page);
        EXPECT_TRUE(view->readPositionVisible(r));
    }
    // Every page comes back to itself through its stored location, for 10 and 26 pages.
    for (int pages : {10, 26}) {
        makeText(pages);
        // With 26 pages the steps are 1 / 25 = 0.04, which six decimals hold exactly. With 10
        // pages they are ninths, which lose their tail when stored, so both kinds of rounding are
        // covered.
        for (unsigned p = 1; p <= static_cast<unsigned>(pages); ++p) {
            view->gotoPage(p, false);
            const auto location = view->bookmarkLocationForReadPosition(view->readPosition());
            ASSERT_TRUE(location);
            const double r = view->readPositionForBookmarkLocation(*location);
            // Moving away first makes the next check mean something: if the target were ignored,
            // the view would otherwise already stand on page p.
            view->gotoPage(1, false);
            ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(r)));
            EXPECT_EQ(view->page(), p) << pages << " pages, via " << *location;
        }
    }
}

TEST_F(PdfView, TargetsAndTurning) {
    makeText(10);
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(0)));
    EXPECT_FALSE(view->loadPreviousScreen());
    // Pages run from 1 to the page count. A number outside that range is refused and the current
    // page stays, as the check after the two calls shows.
    EXPECT_FALSE(view->gotoPage(0, true));
    EXPECT_FALSE(view->gotoPage(11, true));
    EXPECT_EQ(view->page(), 1.0);
    EXPECT_TRUE(view->loadNextScreen());
    EXPECT_EQ(delegate.willLoad.back().direction, 1);
    view->gotoPage(10, true);
    EXPECT_FALSE(view->loadNextScreen());
    EXPECT_TRUE(view->loadPreviousScreen());
    EXPECT_EQ(delegate.willLoad.back().direction, -1);

    auto annotation = std::make_shared<FVAnnotation>(0u, "0.333333", "", 0.0);
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithAnnotation(annotation)));
    EXPECT_EQ(view->page(), 4.0);
    // The range and the text play no part in this answer: it is the location of the page shown,
    // still page 4 from the annotation.
    EXPECT_EQ(view->annotationLocationForRange({0, 1}, "x", {}), "0.333333");
    auto hit = std::make_shared<FVPDFBookSearchResult>("x", core::Range{0, 1}, 8);
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSearchResult(hit)));
    EXPECT_EQ(view->page(), 8.0);
    // Neither 0 nor 11 is a page of this book, so the read position decides instead, and 0.5 leads
    // to page 6 by the rounding described for the location table.
    for (double page : {0.0, 11.0}) {
        FVBookTargetPosition target(0.5, 0, page, nullptr, nullptr, nullptr);
        ASSERT_TRUE(view->loadBookTargetPosition(target));
        EXPECT_EQ(view->page(), 6.0) << "page " << page;
    }
    // Here it is the other way round: -1 is no read position, so the valid page number is used.
    FVBookTargetPosition three(-1, 0, 3, nullptr, nullptr, nullptr);
    ASSERT_TRUE(view->loadBookTargetPosition(three));
    EXPECT_EQ(view->page(), 3.0);

    // Dragging: not past either end; 0 hides the neighbour.
    view->gotoPage(10, false);
    // A negative offset pulls in the next page, and the last page has none.
    EXPECT_FALSE(view->offsetScreen(-20));
    EXPECT_TRUE(view->offsetScreen(20));
    EXPECT_EQ(view->offsetPageView().page(), 9u);
    EXPECT_FALSE(view->offsetPageView().isHidden());
    // The previous page sits one full view width to the left of the dragged page, so at an offset
    // of 20 its left edge is at -580.
    EXPECT_EQ(view->offsetPageView().frame().x(), 20 - 600);
    EXPECT_TRUE(view->offsetScreen(0));
    EXPECT_TRUE(view->offsetPageView().isHidden());
    // Ending the drag also resets the neighbour to page 0, the value that stands for no page, so a
    // later drag starts from nothing.
    EXPECT_EQ(view->offsetPageView().page(), 0u);
    view->gotoPage(1, false);
    EXPECT_FALSE(view->offsetScreen(20));
    EXPECT_TRUE(view->offsetScreen(-20));
    EXPECT_EQ(view->offsetPageView().page(), 2u);

    // One page reads 0 and announces 0.
    makeText(1);
    // Making the view and earlier moves may have left announcements, and the count below must be
    // of this load alone.
    delegate.willLoad.clear();
    // With one page the formula would divide 0 by 0, so the position has to be pinned to 0
    // whatever was asked for. Direction 0 reports that no page was turned.
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(0.7)));
    EXPECT_EQ(view->readPosition(), 0.0);
    ASSERT_EQ(delegate.willLoad.size(), 1u);
    EXPECT_EQ(delegate.willLoad[0].position, 0.0);
    EXPECT_EQ(delegate.willLoad[0].direction, 0);
}

TEST_F(PdfView, NavigationPointsOfPagesAndTargets) {
    make(PdfFixtures::sampleBook());
    view->gotoPage(8, false);
    EXPECT_EQ(view->navigationPoint()->label(), "Three");
    // The target is only asked about here, not loaded. Position 1.0 stands for the last page, so
    // the entry in force at the end of the book is expected.
    EXPECT_EQ(view->navigationPointForBookTargetPosition(FVBookTargetPosition::initWithReadPosition(1.0))->label(),
              "Four");
    // The position is -1, so the page number decides, and a fractional one such as 5.7 is
    // accepted.
    EXPECT_EQ(view->navigationPointForBookTargetPosition(FVBookTargetPosition(-1, 0, 5.7, nullptr, nullptr, nullptr))
                  ->label(),
              "Two");
    auto four = (*content->navigationPoints())[5];
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithNavigationPoint(four)));
    EXPECT_EQ(view->page(), 9.0);
}

TEST_F(PdfView, DrawsFittedInvertedClippedAndRotated) {
    make(PdfFixtures::sampleBook());
    view->gotoPage(1, false);
    // The 300 x 400 page grows to fill 600 x 800: the dark box at (200..400, 260..560) on
    // white paper.
    EXPECT_TRUE(isBlack(pixelAt(shown(), 300, 410)));
    // This point is two units inside the corner of the box and the next one four units outside its
    // left edge, so a small shift or a wrong scale shows up.
    EXPECT_TRUE(isBlack(pixelAt(shown(), 202, 262)));
    EXPECT_TRUE(isWhite(pixelAt(shown(), 196, 410)));
    EXPECT_TRUE(isWhite(pixelAt(shown(), 500, 400)));

    FolivoDefaults::sharedDefaults().setInvertTheme(true);
    // The page already drawn keeps its colours until it is drawn again, hence the reload after
    // changing the theme.
    view->reloadAtReadPosition(0);
    EXPECT_TRUE(isWhite(pixelAt(shown(), 300, 410)));
    EXPECT_TRUE(isBlack(pixelAt(shown(), 500, 400)));
    // Page 4's trim box (2:3) leaves margins at the sides: black under the inverted theme.
    view->gotoPage(4, false);
    EXPECT_TRUE(isBlack(pixelAt(shown(), 10, 400)));
    FolivoDefaults::sharedDefaults().setInvertTheme(false);
    // The 0 does not send the view to page 1: the checks below still find page 4, whose centre is
    // blue where page 1 has its dark box. The reload redraws the page shown.
    view->reloadAtReadPosition(0);
    // Only the trim box is drawn, fitted (533 x 800) and centred: blue inside, nothing at the
    // sides (the reader's background shows there).
    Pixel inside = pixelAt(shown(), 300, 400), margin = pixelAt(shown(), 10, 400);
    EXPECT_EQ(inside.b, 255);
    EXPECT_LT(inside.r, 20);
    EXPECT_EQ(margin.a, 0);
    // The margin on each side is (600 - 533) / 2, about 33, so x = 40 is just inside the drawn
    // page while x = 10 lies in the margin.
    EXPECT_EQ(pixelAt(shown(), 40, 400).b, 255);
    // The rotated page lies landscape: its dark corner box at the top left of the drawn area
    // (600 x 450 from y 175).
    view->gotoPage(5, false);
    EXPECT_TRUE(isBlack(pixelAt(shown(), 30, 200)));
    EXPECT_TRUE(isBlack(pixelAt(shown(), 60, 300)));
    EXPECT_TRUE(isWhite(pixelAt(shown(), 80, 200)));
    // Five units above the drawn area, which begins at (800 - 450) / 2 = 175, nothing has been
    // painted.
    EXPECT_EQ(pixelAt(shown(), 30, 170).a, 0);
}

TEST_F(PdfView, ZoomRenderingIsTheBoundsTimesTheZoomCapped) {
    make(PdfFixtures::sampleBook());
    view->gotoPage(1, false);
    bool completed = false;
    // The view measures 600 x 800, so a maximum of 4 gives 2400 x 3200 exactly. A width of 0 marks
    // the case whose size is only held between limits.
    struct Case {
        double maximum;
        int width, height;
    } cases[] = {{4.0, 2400, 3200}, {10.0, 0, 0}};
    for (const auto& c : cases) {
        view->setMaximumZoomScale(c.maximum);
        view->setZoomCompleteTarget([&](FVBookView&) { completed = true; });
        // A reference into the image view and not a copy, so the size checks must come before the
        // target is cleared, which drops the picture.
        const gfx::Image& zoomed = view->imageView().image();
        ASSERT_TRUE(zoomed);
        EXPECT_TRUE(view->pageView().isHidden());
        EXPECT_FALSE(view->imageView().isHidden());
        if (c.width) {
            EXPECT_EQ(zoomed.width(), c.width);
            EXPECT_EQ(zoomed.height(), c.height);
        } else {
            // 6000 x 8000 would be 48 megapixels: capped, aspect kept.
            EXPECT_LE(static_cast<double>(zoomed.width()) * zoomed.height(), FVPDFBookView::kMaximumZoomPixels);
            // The lower limit keeps a cap that shrinks the picture far too much from passing.
            EXPECT_GT(zoomed.width(), 3000);
            EXPECT_NEAR(static_cast<double>(zoomed.width()) / zoomed.height(), 0.75, 0.01);
        }
        // An empty target ends zooming: the large picture is let go and the ordinary page view
        // takes its place again.
        view->setZoomCompleteTarget({});
        EXPECT_FALSE(view->imageView().image());
        EXPECT_FALSE(view->pageView().isHidden());
        EXPECT_TRUE(view->imageView().isHidden());
    }
    // Setting and clearing the target must not call it.
    EXPECT_FALSE(completed);
}

TEST_F(PdfView, LinksWhereTheyAreDrawn) {
    make(PdfFixtures::sampleBook());
    view->gotoPage(1, false);
    struct Case {
        const char* name;
        unsigned page;
        ui::Point point;
        const char* key;
        std::string value;
    } cases[] = {
        {"URI on a page smaller than the view", 1, {140, 720}, "url", PdfFixtures::kURI},
        {"just outside, at tolerance 0.3", 1, {245, 720}, "url", PdfFixtures::kURI},
        {"a name", 1, {400, 720}, "dest", "Chap2"},
        {"a string", 1, {400, 160}, "dest", "NamesOnly"},
        {"on a page larger than the view", 8, {125, 700}, "url", PdfFixtures::kURI},
        {"on the rotated page", 5, {60, 280}, "url", PdfFixtures::kURI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->gotoPage(c.page, false);
        std::any token;
        // The hit test returns the kind of object and puts a dictionary into the token. Its key
        // tells the link's sort: "url" for an address, "dest" for a named place in the book.
        ASSERT_EQ(view->highlight(true, c.point, &token), FVBookViewObjectLink);
        const auto* dict = std::any_cast<core::Dictionary>(&token);
        ASSERT_TRUE(dict);
        ASSERT_TRUE(dict->count(c.key));
        EXPECT_EQ(dict->at(c.key).string(), c.value);
        EXPECT_TRUE(view->highlightView().frame().contains(c.point));
        // Passing false removes the marking, and the token pointer may be null when the caller
        // does not need the result.
        view->highlight(false, c.point, nullptr);
        EXPECT_EQ(view->highlightView().frame(), ui::Rect());
    }
    // Followed once the reading screen agrees: a "Dests" entry and a name only in the tree.
    struct Follow {
        ui::Point point;
        double page;
    } follows[] = {{{400, 720}, 5}, {{400, 160}, 7}, {{140, 160}, 4}};
    for (const auto& f : follows) {
        view->gotoPage(1, false);
        std::any token;
        ASSERT_EQ(view->highlight(false, f.point, &token), FVBookViewObjectLink);
        // The delegate's answer decides whether the link is followed. When it declines, the link
        // has still been reported, as a file URL for a place inside the book, but the page stays.
        delegate.traverse = false;
        view->traverseLinkAtPoint(f.point, token);
        EXPECT_EQ(view->page(), 1.0);
        ASSERT_TRUE(delegate.links.back());
        EXPECT_TRUE(delegate.links.back()->isFileURL());
        delegate.traverse = true;
        view->traverseLinkAtPoint(f.point, token);
        EXPECT_EQ(view->page(), f.page);
    }
    // An outside link is only handed to the reading screen.
    view->gotoPage(1, false);
    std::any url;
    view->highlight(false, {140, 720}, &url);
    view->traverseLinkAtPoint({140, 720}, url);
    EXPECT_EQ(view->page(), 1.0);
    EXPECT_EQ(delegate.links.back()->absoluteString(), PdfFixtures::kURI);
}

TEST_F(PdfView, TextUnderThePointAndForAccessibility) {
    make(PdfFixtures::sampleBook());
    view->gotoPage(1, false);
    std::any token;
    ASSERT_EQ(view->highlight(true, {300, 410}, &token), FVBookViewObjectText);
    // Text is marked as a whole page and not by the word or line under the point.
    EXPECT_EQ(view->highlightView().frame(), view->pageView().frame());
    EXPECT_EQ(view->textAtPoint({300, 410}, token, nullptr, nullptr), "Hello  caf\xC3\xA9");
    view->gotoPage(6, false);
    EXPECT_EQ(view->highlight(true, {300, 400}, &token), FVBookViewObjectNone);
    view->gotoPage(11, false);
    EXPECT_EQ(view->accessibilityValue(), " needle eleven  Page 12 ");
}

// The last three rectangles cover the whole 300 x 400 page, so the tested point lies in all of
// them. The token must come from the named destination, which shows that the launch action before
// it did not stop the search.
TEST_F(PdfView, BrokenLinksArePassedOver) {
    // A 2-number "Rect", an action whose "S" names no key, a "Dest" naming nothing, and a
    // good link after them.
    make(singlePage("BT /F1 18 Tf 20 350 Td (text) Tj ET",
                    "<< /Subtype /Link /Rect [0 0] /A << /S /URI /URI (http://two.example/) >> >> "
                    "<< /Subtype /Link /Rect [0 0 300 400] /A << /S /Launch /F (x) >> >> "
                    "<< /Subtype /Link /Rect [0 0 300 400] /Dest /Nowhere >> "
                    "<< /Subtype /Link /Rect [0 0 300 400] /Dest 42 >> "),
         "links.pdf");
    view->gotoPage(1, false);
    std::any token;
    // The unnamed destination is a link that leads nowhere: followed, it leaves the page.
    ASSERT_EQ(view->highlight(false, {300, 400}, &token), FVBookViewObjectLink);
    const auto* dict = std::any_cast<core::Dictionary>(&token);
    ASSERT_TRUE(dict && dict->count("dest"));
    EXPECT_EQ(dict->at("dest").string(), "Nowhere");
    view->traverseLinkAtPoint({300, 400}, token);
    EXPECT_EQ(view->page(), 1.0);
}

TEST_F(PdfView, DrawsAgainOnceTheSizeSettles) {
    make(PdfFixtures::sampleBook());
    view->gotoPage(1, false);
    // The image is measured in device pixels, so its width is divided by the screen's scale to
    // compare it with the view's 600.
    ASSERT_EQ(view->pageView().image().width() / std::max(1, gtk_widget_get_scale_factor(view->widget())), 600);
    for (double width : {500.0, 450.0, 400.0}) {  // a window being dragged smaller
        view->setFrame(ui::Rect(0, 0, width, 800));
        view->layoutIfNeeded();
    }
    // The main loop has not run since the resizing, so the delayed drawing cannot have happened
    // and the old size still stands.
    EXPECT_EQ(view->pageView().drawnSize().width, 600) << "not at every step of the drag";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return view->pageView().drawnSize().width == 400; }, 10));
    // The size recorded is the view's and not the page's: the 3:4 page fitted to a width of 400 is
    // only about 533 high.
    EXPECT_EQ(view->pageView().drawnSize().height, 800);
}

TEST_F(PdfView, APageTheDocumentDoesNotGiveShowsAndHitsNothing) {
    // A page tree that counts two pages but whose second kid points back up: the document
    // counts a page it then does not give. The one real page is black, with text and a link
    // over all of it, so anything of it drawn or hit on the missing page would show (the
    // object view cannot read such a tree, so even the real page offers no link or text).
    make(singlePage("0 g 0 0 300 400 re f 1 g BT /F1 18 Tf 20 200 Td (text) Tj ET",
                    "<< /Subtype /Link /Rect [0 0 300 400] /A << /S /URI /URI (http://x.example/) >> >>", true),
         "loop.pdf");
    ASSERT_TRUE(content);
    // The test needs a library that counts the second page but returns nothing for it. Where the
    // count is lower or the page is given, the case cannot be set up.
    if (content->doc()->pageCount() < 2 || content->doc()->page(2))
        FOLIVO_CANNOT_RUN() << "this poppler gives every page it counts";
    ASSERT_TRUE(view->gotoPage(1, false));
    ASSERT_TRUE(shown());
    // Without this check, finding no black on page 2 would prove nothing, since the first page
    // might never have been drawn.
    ASSERT_TRUE(isBlack(pixelAt(shown(), 300, 400))) << "the real page is drawn";
    std::any token;
    ASSERT_TRUE(view->gotoPage(2, false));
    EXPECT_EQ(view->page(), 2.0);
    // The token is filled beforehand so that the check below can tell a miss that clears it from
    // one that leaves it alone.
    token = 1;
    EXPECT_EQ(view->highlight(true, {300, 400}, &token), FVBookViewObjectNone);
    EXPECT_FALSE(token.has_value());
    EXPECT_EQ(view->highlightView().frame(), ui::Rect());
    EXPECT_EQ(view->highlight(false, {10, 10}, &token), FVBookViewObjectNone);
    // The missing page may have no image at all, and the pixel helper needs a surface to read, so
    // it is called only when there is one.
    if (const gfx::Image image = shown()) {
        EXPECT_FALSE(isBlack(pixelAt(image, 300, 400))) << "nothing of the real page is drawn";
    }
}
