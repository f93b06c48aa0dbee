// The picture-book view over a small picture EPUB: positions, steps across sections, anchors,
// search in the pictures' alternative texts, content modes, the neighbours it holds, the
// finger drag, the slide, zoom and hostile pictures.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "EPUBTestBook.h"
#include "FVBookSearcher.h"
#include "FVEPUBPictureBookView.h"
#include "FVZoomableImageView.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBBookNavigationPoint.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

using epubtest::RecordingDelegate;

namespace {

// The colour of picture i of section s, so a test can tell which one shows.
struct Colour {
    int r, g, b;
};
// Sections are 60 apart in red and pictures 50 apart in green, far more than the tolerance of 3
// used when reading them back. The highest pair, section 2 and picture 3, would be (160, 180,
// 200), so nothing passes 255.
Colour colourOf(int s, int i) { return {40 + 60 * s, 30 + 50 * i, 200}; }

// Makes a flat picture of one colour, so a single pixel read anywhere in it is enough to name it.
std::string colourPNG(int width, int height, Colour c) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The bytes are encoded while the surface still exists, and the drawing context is closed
    // first so that its work is complete.
    const auto png = gfx::Image::fromSurface(surface).pngData();
    cairo_surface_destroy(surface);
    return std::string(png.begin(), png.end());
}

// The body is put in as it stands, without escaping, so callers must pass well-formed markup
// unless a broken section is what they want.
std::string xhtml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
           "<title>p</title></head><body>" +
           body + "</body></html>";
}

// The name must follow the pattern used for the files in the book: section 0 and picture 1 give
// p0_1.png. The alternative text is not escaped either.
std::string img(int s, int i, const std::string& alt) {
    return "<img src=\"p" + std::to_string(s) + "_" + std::to_string(i) + ".png\" alt=\"" + alt + "\"/>";
}

// The book as an EPUB's files: section 0 with four pictures ("a1" before picture 2, "end"
// after the last), 1 with two, 2 with three, 3 with text only.
std::vector<std::pair<std::string, std::string>> bookFiles(const std::string& mode) {
    std::vector<std::pair<std::string, std::string>> files;
    // These counts must agree with the pictures placed in the sections below, or a section would
    // name a file that does not exist.
    const int counts[] = {4, 2, 3};
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < counts[s]; ++i)
            files.push_back(
                {"OPS/p" + std::to_string(s) + "_" + std::to_string(i) + ".png", colourPNG(40, 30, colourOf(s, i))});
    // The texts matter to the search test: "Cat" and "A cat" both contain the term in different
    // case, the third does not, and the fourth is empty. The anchors stand between pictures and
    // carry no picture of their own.
    files.push_back({"OPS/s0.xhtml", xhtml(img(0, 0, "Cat") + img(0, 1, "A cat") + "<a id=\"a1\"/>" + img(0, 2, "dog") +
                                           img(0, 3, "") + "<a id=\"end\"/>")});
    files.push_back({"OPS/s1.xhtml", xhtml(img(1, 0, "one") + img(1, 1, "two"))});
    files.push_back({"OPS/s2.xhtml", xhtml(img(2, 0, "x") + img(2, 1, "y") + img(2, 2, "z"))});
    files.push_back({"OPS/s3.xhtml", xhtml("<p>Afterword, no pictures.</p>")});
    // The contents name only the middle of section 0 and the start of section 2. Sections 1 and 3
    // have no entry, which the navigation test relies on.
    files.push_back(
        {"OPS/toc.ncx",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
         "version=\"2005-1\"><head/><docTitle><text>P</text></docTitle><navMap>"
         "<navPoint id=\"n1\" playOrder=\"1\"><navLabel><text>Dogs</text></navLabel><content src=\"s0.xhtml#a1\"/>"
         "</navPoint><navPoint id=\"n2\" playOrder=\"2\"><navLabel><text>Third</text></navLabel>"
         "<content src=\"s2.xhtml\"/></navPoint></navMap></ncx>"});
    std::vector<std::vector<std::string>> items = {{"ncx", "toc.ncx", "application/x-dtbncx+xml"}};
    std::vector<std::string> spine;
    // The spine takes the sections in order, so a section's number in the tests is also its place
    // in the book.
    for (int s = 0; s < 4; ++s) {
        items.push_back({"s" + std::to_string(s), "s" + std::to_string(s) + ".xhtml", "application/xhtml+xml"});
        spine.push_back("s" + std::to_string(s));
    }
    // The mode is copied unchanged into the package's picture-book element, which lets a test try
    // odd case and unknown values.
    files.insert(files.begin(),
                 {"OPS/c.opf", ziptest::opf("<dc:title>Pictures</dc:title><folivo:pictureBook xmlns:folivo=\"urn:x\" "
                                            "content-mode=\"" +
                                                mode + "\"/>",
                                            items, spine)});
    return files;
}

// Unpacked as the library keeps books; the same files also make a packed EPUB.
void writeUnpacked(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
    // The container names OPS/c.opf, so the package must be among the files under exactly that
    // path.
    testsupport::writeFile(folder + "/mimetype", "application/epub+zip");
    testsupport::writeFile(folder + "/META-INF/container.xml",
                           "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
                           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                           "<rootfile full-path=\"OPS/c.opf\" media-type=\"application/oebps-package+xml\"/>"
                           "</rootfiles></container>");
    for (const auto& [name, bytes] : files) testsupport::writeFile(folder + "/" + name, bytes);
}

class PictureBookViewTest : public ::testing::Test {
protected:
    // These tests put the view into a real window, so they cannot run without a display. The
    // mixed-case mode chosen here is checked by the content mode test.
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        open("ASPECT-Fill");
    }
    void TearDown() override {
        // The delegate is declared last and so destroyed first. The check for null is needed
        // because one test drops the view itself.
        if (view) view->setDelegate(nullptr);
    }
    // Can be called again within a test to replace the book, window and view. A change takes
    // effect only if its name matches one of the book's files; other names are passed over, so an
    // additional file has to be written separately.
    void open(const std::string& mode, const std::vector<std::pair<std::string, std::string>>& changes = {}) {
        // The counter gives each book a folder and cache of its own, so nothing read from an
        // earlier one can be found again.
        folder = dir.file("book-" + std::to_string(++books));
        auto files = bookFiles(mode);
        for (const auto& change : changes)
            for (auto& file : files)
                if (file.first == change.first) file.second = change.second;
        writeUnpacked(folder, files);
        content = epubtest::open(folder, folder + ".cache");
        // Checked before the view is made, because this name, taken from the content, is what
        // should select the picture-book view.
        ASSERT_EQ(std::optional<std::string>("FVEPUBPictureBookView"), content->customBookViewClassName());
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 400, 300});
        auto made = FVBookView::bookViewForContent(content, ui::Rect{0, 0, 400, 300});
        view = std::dynamic_pointer_cast<FVEPUBPictureBookView>(made);
        ASSERT_TRUE(view) << "picture books open in the picture-book view";
        view->setDelegate(&delegate);
        window->addSubview(view);
        window->makeKeyAndVisible();
    }
    // Goes to a read position and waits until it shows.
    void go(double readPosition) {
        // The count is taken before the load starts, so a load that finishes inside the call is
        // noticed as well as one that finishes later.
        const int before = delegate.finished;
        ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(readPosition)));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 10));
    }
    // The caller must have taken the count before starting the move. Taken afterwards, it could
    // already include the finish being waited for.
    bool waitForFinish(int before) {
        return core::runMainLoopUntil([&] { return delegate.finished > before; }, 10);
    }
    // The picture the view shows: (section, index) by its colour; (-1, -1) for none.
    std::pair<int, int> shown() const {
        const gfx::Image& image = view->imageView().image();
        if (!image) return {-1, -1};
        // A point well inside the 40 x 30 picture. The image itself is read and not the screen, so
        // the content mode has no influence.
        const auto p = testsupport::pixelAt(image, 5, 5);
        for (int s = 0; s < 3; ++s)
            for (int i = 0; i < 4; ++i)
                if (testsupport::looksLike(p, colourOf(s, i).r, colourOf(s, i).g, colourOf(s, i).b, 3)) return {s, i};
        // A picture of an unknown colour gets its own answer, so it is not mistaken for an empty
        // screen.
        return {-2, -2};
    }

    testsupport::TempDir dir;
    int books = 0;
    std::string folder;
    std::shared_ptr<FVEPUBBookContent> content;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVEPUBPictureBookView> view;
    RecordingDelegate delegate;
};

using Shown = std::pair<int, int>;

TEST_F(PictureBookViewTest, PositionsFallOnPictures) {
    go(0.0);
    EXPECT_EQ(178u, view->capabilities());
    EXPECT_EQ(4, view->pageCount());
    struct Case {
        double fraction;
        int index;
    };
    // The index is the whole part of the fraction times the picture count: 0.26 * 4 is 1.04,
    // giving 1, and 0.7625 * 4 is 3.05, giving 3. At 1.0 the product is 4, one too many, and the
    // last picture is used.
    for (const Case& c : {Case{0.0, 0}, {0.0125, 0}, {0.26, 1}, {0.7625, 3}, {0.99, 3}, {1.0, 3}}) {
        EXPECT_EQ(c.index, view->indexForPercent(c.fraction)) << c.fraction;
    }
    // A picture's position lies a twentieth of a step after its start: (0 + 0.05) / 4 is 0.0125
    // and (3 + 0.05) / 4 is 0.7625. Rounding to six decimals therefore cannot push it back into
    // the picture before.
    EXPECT_DOUBLE_EQ(0.0125, view->percentForIndex(0));
    EXPECT_DOUBLE_EQ(0.7625, view->percentForIndex(3));
    EXPECT_EQ(0.0, view->percentForIndex(-1));

    go(0.7625);
    EXPECT_EQ(Shown(0, 3), shown());
    // Pages count from 1 and indexes from 0, so index 3 is page 4. One picture fills the screen,
    // so the first and last page shown are the same.
    EXPECT_EQ(4.0, view->page());
    EXPECT_EQ(4.0, view->endPage());
    EXPECT_DOUBLE_EQ(0.7625, view->readPosition());
    // 0.80 * 4 is 3.2 and still falls on picture 3, while 0.70 * 4 is 2.8 and falls on picture 2.
    // In 1.80 the whole part names section 1, which is not shown.
    EXPECT_TRUE(view->readPositionVisible(0.80));
    EXPECT_FALSE(view->readPositionVisible(0.70));
    EXPECT_FALSE(view->readPositionVisible(1.80));
    EXPECT_EQ(std::optional<std::string>("0.762500"), view->bookmarkLocationForReadPosition(view->readPosition()));
    EXPECT_DOUBLE_EQ(2.3, view->readPositionForBookmarkLocation("2.300000"));

    // The reading screen reloads after a resize: the same picture comes back.
    const int before = delegate.finished;
    view->reloadAtReadPosition(view->readPosition());
    ASSERT_TRUE(waitForFinish(before));
    EXPECT_EQ(Shown(0, 3), shown());
}

TEST_F(PictureBookViewTest, ContentModesFollowThePackage) {
    EXPECT_EQ(ui::ContentMode::ScaleAspectFit, view->imageView().contentMode()) << "\"ASPECT-Fill\"";
    struct Case {
        const char* mode;
        ui::ContentMode expected;
    };
    // Case is ignored, both aspect modes give the fitted mode, and an unknown word falls back to
    // centring.
    for (const Case& c : {Case{"aspect-fit", ui::ContentMode::ScaleAspectFit},
                          {"ASPECT-Fill", ui::ContentMode::ScaleAspectFit},
                          {"Fill", ui::ContentMode::ScaleToFill},
                          {"tile", ui::ContentMode::Center}}) {
        EXPECT_EQ(c.expected, FVEPUBPictureBookView::contentModeForPictureBook(c.mode)) << c.mode;
        // Opening a whole book with each mode also checks the way from the package to the view,
        // beyond the plain conversion above.
        open(c.mode);
        EXPECT_EQ(c.expected, view->imageView().contentMode()) << c.mode;
        // The neighbour must use the same mode, or a picture would change its size when a drag or
        // slide hands it over.
        EXPECT_EQ(c.expected, view->offsetImageView().contentMode()) << c.mode;
    }
}

TEST_F(PictureBookViewTest, ScreenStepsCrossSections) {
    go(2.0);
    EXPECT_EQ(Shown(2, 0), shown());
    // Earlier announcements are removed so that the first one left belongs to the step back.
    delegate.willLoad.clear();
    int before = delegate.finished;
    ASSERT_TRUE(view->loadPreviousScreen());
    // Stepping into another section loads it asynchronously, so the wait must end before the
    // section or picture is read.
    ASSERT_TRUE(waitForFinish(before));
    EXPECT_EQ(1, view->section());
    EXPECT_EQ(1, view->index());
    EXPECT_EQ(Shown(1, 1), shown()) << "the previous section's last picture";
    const auto announced = delegate.willLoad.front();
    EXPECT_EQ(-1.0, announced.position) << "a target at the end is announced as unknown";
    EXPECT_EQ(-1, announced.direction);
    EXPECT_TRUE(announced.async);

    before = delegate.finished;
    ASSERT_TRUE(view->loadNextScreen());
    ASSERT_TRUE(waitForFinish(before));
    EXPECT_EQ(Shown(2, 0), shown());
    // Steps inside a loaded section show their picture at once, so no wait is needed here, unlike
    // the steps around it.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(view->loadNextScreen());
    EXPECT_EQ(Shown(2, 2), shown());

    // The section with text only is one empty page with finite positions, and the last.
    before = delegate.finished;
    ASSERT_TRUE(view->loadNextScreen());
    ASSERT_TRUE(waitForFinish(before));
    EXPECT_EQ(3, view->section());
    EXPECT_EQ(Shown(-1, -1), shown());
    EXPECT_EQ(1, view->pageCount());
    EXPECT_EQ(1.0, view->page());
    EXPECT_EQ(1.0, view->endPage());
    EXPECT_TRUE(std::isfinite(view->readPosition()));
    // An empty section counts as one page, which avoids a division by zero: 3 + (0 + 0.05) / 1 is
    // 3.05.
    EXPECT_DOUBLE_EQ(3.05, view->readPosition());
    EXPECT_FALSE(view->loadNextScreen());
    EXPECT_FALSE(view->offsetScreen(-40));
    // A drag to the right is refused although section 2 comes before this one: dragging finds
    // neighbours only within the section, while the step back below does cross over.
    EXPECT_FALSE(view->offsetScreen(40));
    before = delegate.finished;
    ASSERT_TRUE(view->loadPreviousScreen());
    ASSERT_TRUE(waitForFinish(before));
    EXPECT_EQ(Shown(2, 2), shown());

    go(0.0);
    EXPECT_FALSE(view->loadPreviousScreen()) << "nothing before the first picture";
    EXPECT_FALSE(view->loadSection(4));
    EXPECT_FALSE(view->loadSection(-1));
}

TEST_F(PictureBookViewTest, AnchorsAndContentsEntries) {
    go(0.0);
    EXPECT_EQ(nullptr, view->navigationPoint()) << "no entry before a1";
    view->moveToAnchor("end", true);
    EXPECT_EQ(3, view->index()) << "an anchor after the last picture names the last";
    EXPECT_EQ(Shown(0, 3), shown());
    // An unknown anchor leads to the section's first picture instead of leaving the view on the
    // last one.
    view->moveToAnchor("nowhere", true);
    EXPECT_EQ(Shown(0, 0), shown());

    const auto points = content->navigationPoints().value();
    ASSERT_EQ(2u, points.size());
    // The entry lies in the section already loaded, so the move is complete on return. The entry
    // for section 2 further down needs a wait.
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithNavigationPoint(points[0])));
    EXPECT_EQ(2, view->index());
    EXPECT_EQ(Shown(0, 2), shown());
    EXPECT_EQ(points[0], view->navigationPoint()) << "a1's entry";
    view->moveToAnchor("end", true);
    // Picture 3 has no entry of its own, so the nearest one before it in the section still
    // applies.
    EXPECT_EQ(points[0], view->navigationPoint());

    const int before = delegate.finished;
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithNavigationPoint(points[1])));
    ASSERT_TRUE(waitForFinish(before));
    EXPECT_EQ(Shown(2, 0), shown());
    EXPECT_EQ(points[1], view->navigationPoint());
    EXPECT_EQ(points[1], view->navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSection(2, 3)));
    // Section 1 has no entry, and the one in section 0 is not carried over into it.
    EXPECT_EQ(nullptr, view->navigationPointForBookTargetPosition(FVBookTargetPosition::initWithSection(1, 1)));
}

TEST_F(PictureBookViewTest, SearchFindsTheBookSearchHitsInAlternativeTexts) {
    go(0.0);
    auto searcher = content->searcher();
    ASSERT_TRUE(searcher->searchForTerms(std::string("cat"), nullptr, 0));
    // The search reports through the main loop, so the loop has to run until it is done before the
    // view is given the results.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !searcher->searching(); }, 10));
    view->highlightSearchResults(searcher);
    EXPECT_EQ((std::vector<int>{0, 1}), view->searchResultIndexes()) << "case ignored";
    EXPECT_EQ(searcher->searchResults().size(), view->searchResultIndexes().size()) << "the book search's hits";
    EXPECT_EQ(1.0, view->pageOfFirstSearchResult(searcher));
    EXPECT_EQ(2.0, view->pageOfNextSearchResult(searcher));
    // The argument counts hits and not pictures. Hit 1 is on picture 1, at (1 + 0.05) / 4 =
    // 0.2625, and number 2 is past the last hit and gives 0.
    EXPECT_DOUBLE_EQ(view->percentForIndex(1), view->percentForSearchResult(1));
    EXPECT_EQ(0.0, view->percentForSearchResult(2));

    // A hit in another section is found again there.
    go(1.0);
    // The view keeps hits for the current section only, and neither "one" nor "two" contains the
    // term. Page 0 stands for no hit.
    EXPECT_TRUE(view->searchResultIndexes().empty());
    EXPECT_EQ(0.0, view->pageOfFirstSearchResult(searcher));
    const auto hit = searcher->searchResults().at(1);
    const int before = delegate.finished;
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithSearchResult(hit)));
    ASSERT_TRUE(waitForFinish(before));
    EXPECT_EQ(Shown(0, 1), shown());
    // The view now stands on the last hit of the section, so there is no next one.
    EXPECT_EQ(0.0, view->pageOfNextSearchResult(searcher));
}

TEST_F(PictureBookViewTest, ASectionThatDoesNotParseKeepsThePictureShown) {
    open("aspect-fit", {{"OPS/s1.xhtml", "no markup at all"}});
    go(0.0);
    ASSERT_EQ(Shown(0, 0), shown());
    // The call succeeds because the load has merely begun. The failure arrives later through the
    // delegate, so that is what the wait looks for.
    ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(1.0)));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !delegate.failures.empty(); }, 10));
    EXPECT_EQ("Unable to parse section 1 of EPUB: " + folder, delegate.failures[0].description);
    EXPECT_EQ("FVEPUBPictureBookView", delegate.failures[0].domain);
    EXPECT_EQ(0, delegate.failures[0].code);
    EXPECT_EQ(Shown(0, 0), shown());
    // The section number must not run ahead of the picture: after a failed load both still belong
    // to section 0.
    EXPECT_EQ(0, view->section());
}

TEST_F(PictureBookViewTest, NeighboursAreHeldAndNeverMoreThanThree) {
    go(0.0);
    int most = 0;
    // The jumps go to pictures 2, 0, 3 and 1, so the held set has to change each time, and they
    // end at a picture that has a neighbour on both sides.
    for (double target : {0.5, 0.0125, 0.7625, 0.26}) {
        view->moveToPercent(target, true);
        // Counted right after the move and again at each poll, so a short excess while neighbours
        // are being swapped is seen too.
        most = std::max(most, view->heldImageCount());
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                most = std::max(most, view->heldImageCount());
                return !view->cacheImagesPending();
            },
            10));
    }
    EXPECT_LE(most, 3);
    // At picture 1: it and both neighbours held, read from the book once.
    EXPECT_EQ(1, view->index());
    EXPECT_EQ(3, view->heldImageCount());
    for (int i : {0, 1, 2}) EXPECT_TRUE(view->imageForIndex(i, true)) << i;
    // Picture 3 exists in the book, so an empty answer shows that with true the call looks only
    // among the held pictures and does not read a new one.
    EXPECT_FALSE(view->imageForIndex(3, true));
    EXPECT_TRUE(view->nextImageView().image().sameAs(view->imageForIndex(2, true)));
    EXPECT_TRUE(view->nextImageView().isHidden());

    // A move takes the held pictures at once: the neighbour shown is the one held.
    const gfx::Image next = view->imageForIndex(2, true);
    view->moveToPercent(view->percentForIndex(2), true);
    // Being the same image, and not merely an equal one, shows that the held picture was used
    // without being read again.
    EXPECT_TRUE(view->imageView().image().sameAs(next));
    EXPECT_LE(view->heldImageCount(), 3);
}

TEST_F(PictureBookViewTest, DraggingShowsTheNeighbourOneWidthBeside) {
    go(0.0);
    const double w = view->contentView().bounds().size.width;
    EXPECT_FALSE(view->offsetScreen(40)) << "nothing before the first picture";
    EXPECT_TRUE(view->offsetScreen(-40));
    EXPECT_FALSE(view->offsetImageView().isHidden());
    EXPECT_EQ(-40, view->imageView().frame().origin.x);
    // The next picture's left edge stays one width to the right of the dragged one, so with a
    // width of 400 an offset of -40 puts it at 360.
    EXPECT_EQ(w - 40, view->offsetImageView().frame().origin.x);
    EXPECT_TRUE(view->offsetImageView().image().sameAs(view->imageForIndex(1, true)));
    EXPECT_TRUE(view->offsetScreen(0));
    EXPECT_TRUE(view->offsetImageView().isHidden());
    // Ending the drag also drops the neighbour's image, so a hidden view does not keep a picture
    // alive.
    EXPECT_FALSE(view->offsetImageView().image());
    EXPECT_EQ(0, view->imageView().frame().origin.x);

    go(0.7625);
    EXPECT_FALSE(view->offsetScreen(-40)) << "nothing after the last picture";
    EXPECT_TRUE(view->offsetScreen(30));
    // Dragging right brings in the previous picture from the left, at 30 - 400 = -370 for a width
    // of 400.
    EXPECT_EQ(30 - w, view->offsetImageView().frame().origin.x);
    const auto p = testsupport::pixelAt(view->offsetImageView().image(), 2, 2);
    EXPECT_TRUE(testsupport::looksLike(p, colourOf(0, 2).r, colourOf(0, 2).g, colourOf(0, 2).b, 3));
    view->offsetScreen(0);
}

TEST_F(PictureBookViewTest, AMoveSlidesWhenTheReadingScreenAsks) {
    go(0.0);
    // Kept before the move, because the image view takes the new picture immediately while the old
    // one travels out in the other view.
    const gfx::Image first = view->imageView().image();
    delegate.slide = 0.3;
    view->moveToPercent(view->percentForIndex(1), true);
    EXPECT_FALSE(view->offsetImageView().isHidden()) << "the old picture leaves in the offset view";
    EXPECT_TRUE(view->offsetImageView().image().sameAs(first));
    EXPECT_EQ(Shown(0, 1), shown());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return view->offsetImageView().isHidden(); }, 10));
    EXPECT_FALSE(view->offsetImageView().image());
    // When the slide is over the picture must fill the content view exactly, with no rest of the
    // movement left in its frame.
    EXPECT_EQ(view->contentView().bounds(), view->imageView().frame());
}

TEST_F(PictureBookViewTest, AViewTheReadingScreenDroppedIsNeverReached) {
    go(0.0);
    // A slide, a neighbour load and a section load are all pending when the view goes.
    delegate.slide = 0.3;
    view->moveToPercent(view->percentForIndex(2), true);
    // Makes sure that work really is outstanding. If the neighbours had already been loaded,
    // dropping the view would test less than intended.
    ASSERT_TRUE(view->cacheImagesPending());
    ASSERT_TRUE(view->loadSection(1));
    const int finished = delegate.finished;
    std::weak_ptr<FVEPUBPictureBookView> weak = view;
    // The window and the fixture each hold the view, so both must let go. If a pending timer or
    // load also owned it, the weak pointer would not expire.
    view->removeFromSuperview();
    view.reset();
    EXPECT_TRUE(weak.expired());
    // Past the slide's length and the view's own waits, and frames after it: all has had its turn.
    ASSERT_TRUE(testsupport::waitPastTimers(delegate.slide));
    ASSERT_TRUE(testsupport::waitForFrames(GTK_WIDGET(window->gtkWindow()), 2));
    EXPECT_EQ(finished, delegate.finished) << "the section load reached a dropped view";
    EXPECT_TRUE(delegate.failures.empty());
}

TEST_F(PictureBookViewTest, ADoubleTapOnAZoomedPictureEndsWithAPageMove) {
    go(0.0);
    FVBookView* sender = nullptr;
    int move = 0;
    double last = 0;
    // The values are read inside the callback, where a reading screen would read them. The cast is
    // valid because this view is a picture-book view.
    view->setZoomCompleteTarget([&](FVBookView& from) {
        sender = &from;
        auto& picture = static_cast<FVPictureBookView&>(from);
        move = picture.moveToPage();
        last = picture.lastZoomScale();
    });
    view->setMaximumZoomScale(3.0);
    EXPECT_EQ(3.0, view->maximumZoomScale());
    view->setZoomScale(2.0);
    EXPECT_DOUBLE_EQ(2.0, view->zoomScale());
    auto& zoomable = view->imageView();
    const double w = zoomable.bounds().size.width;
    // At a width of 400 the tap falls at x = 333, in the right part of the picture, and the move
    // recorded is 1.
    zoomable.gestureViewDidDoubleTapAtPoint(zoomable.contentView(), {w * 5 / 6, 100});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return sender != nullptr; }, 10));
    EXPECT_EQ(view.get(), sender);
    EXPECT_EQ(1, move);
    EXPECT_DOUBLE_EQ(2.0, last);
    // Reading the move does not use it up: it stays until it is set back to 0.
    EXPECT_EQ(1, view->moveToPage());
    view->setMoveToPage(0);
    EXPECT_EQ(0, view->moveToPage());

    // Filled beforehand to show that hitting a picture clears the token, as the picture itself is
    // fetched by point.
    std::any token = std::string("x");
    EXPECT_EQ(FVBookViewObjectImage, view->highlight(true, {10, 10}, &token));
    EXPECT_FALSE(token.has_value());
    EXPECT_TRUE(view->imageAtPoint({10, 10}, token).sameAs(view->imageView().image()));
}

TEST_F(PictureBookViewTest, HostilePicturesLeaveTheScreenEmpty) {
    // From the section's file in OPS, two steps up lead to the temporary folder, so this picture
    // really exists there. An empty screen is thus not explained by a missing file.
    testsupport::writeFile(dir.file("secret.png"), colourPNG(10, 10, {1, 2, 3}));
    // One bit per pixel keeps the file small, but the 400 million pixels would take about 1.6 GB
    // at four bytes each once decoded.
    const auto huge = testsupport::monochromePNG(20000, 20000, true);
    open("aspect-fit", {{"OPS/s1.xhtml", xhtml("<img src=\"../../secret.png\" alt=\"out\"/>"
                                               "<img src=\"huge.png\" alt=\"huge\"/>"
                                               "<img src=\"/etc/passwd\" alt=\"abs\"/>")}});
    // Written after opening because it is not one of the book's standard files. Section 1 is first
    // loaded in the loop below, when the file is already in place.
    testsupport::writeFile(folder + "/OPS/huge.png", std::string(huge.begin(), huge.end()));
    // With three pictures, 0.0, 0.4 * 3 = 1.2 and 0.7 * 3 = 2.1 fall on pictures 0, 1 and 2, so
    // each one is visited.
    for (double position : {1.0, 1.4, 1.7}) {
        go(position);
        EXPECT_EQ(Shown(-1, -1), shown()) << position;
        EXPECT_FALSE(view->imageForIndex(view->index(), false)) << position;
        // Without a picture the hit test finds nothing, and it accepts a null token pointer.
        EXPECT_EQ(FVBookViewObjectNone, view->highlight(true, {10, 10}, nullptr));
    }
}

}  // namespace
