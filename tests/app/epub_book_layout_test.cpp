// Books as their makers laid them out, on the real reading screen: a right-to-left book turns
// toward the left (clicks, keys and the help that explains them), its positions on the slider
// and in the position display agree, and a section that holds only a picture is one page;
// pictures and drawings standing in the spine are shown as pages, and a section's own direction
// and language are kept. A page process started ahead of need draws a book as its own would.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "BuildConfig.h"
#include "FVBookController.h"
#include "FVBookPositionHUDView.h"
#include "FVBookTouchZonesView.h"
#include "FVEPUBBookView.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "OwnDisplay.h"
#include "PictureSupport.h"
#include "ReaderOpening.h"
#include "RealInput.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "ZipTestWriter.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using testsupport::SimulatedRun;

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("EPUBBookLayout");

namespace fs = std::filesystem;

// Copies by iterator range, so zero bytes inside picture data survive on the way into the archive.
std::string bytes(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

// The attributes are joined directly to the namespace attribute, so a non-empty value must begin
// with a space, as " dir=..." does. The body goes in unescaped and must already be well-formed
// markup.
std::string xhtml(const std::string& body, const std::string& htmlAttributes = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"" +
           htmlAttributes + "><head><title>t</title></head><body>" + body + "</body></html>";
}

// A package of the given items and spine, with attributes on the spine element.
std::string package(const std::string& title, const std::vector<std::vector<std::string>>& items,
                    const std::vector<std::string>& spine, const std::string& spineAttributes) {
    // The title doubles as the book's identifier, so books with different titles also differ in
    // their identifiers. Neither is escaped.
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">"
                    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
                    title + "</dc:title><dc:identifier id=\"id\">" + title + "</dc:identifier></metadata><manifest>";
    // An item is an id, a path and a media type, in that order, with an optional fourth string
    // written out as a raw attribute. The plate picture uses the fourth to name its fallback page.
    for (const auto& i : items)
        s += "<item id=\"" + i[0] + "\" href=\"" + i[1] + "\" media-type=\"" + i[2] + "\"" +
             (i.size() > 3 ? " " + i[3] : std::string()) + "/>";
    // As in xhtml(), the attributes need their own leading space, or they would run into the
    // element's name.
    s += "</manifest><spine" + spineAttributes + ">";
    // The order here decides the section numbers the tests use, counted from 0: in a spine of
    // cover, text, end, the text is section 1.
    for (const auto& id : spine) s += "<itemref idref=\"" + id + "\"/>";
    return s + "</spine></package>";
}

class EPUBBookLayout : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests need not ask for a
    // display themselves.
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        testsupport::startAfresh();
        defaults().setEnableTips(false);
    }
    // The shared library is static state that outlives the fixture, so it is cleared before
    // another test begins.
    void TearDown() override { FVLibrary::setSharedLibrary(nullptr); }

    static FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

    // Waits for the reader to take input before handing it back. Callers assert on the pointer
    // before using it.
    static std::shared_ptr<FVBookController> open(SimulatedRun& run, const std::string& file) {
        return readertest::openBook(run, file, {readertest::ReaderOpenOptions::Until::TakingInput});
    }

    // The same condition as in open(), for a reader that is already open and has just been moved.
    static bool settled(FVBookController& reader, double timeout = 60) {
        return readertest::waitForReader(reader, {readertest::ReaderOpenOptions::Until::TakingInput, timeout});
    }

    // Waits until the reader stands on the page (after a turn or a jump).
    static bool standsOn(FVBookController& reader, int section, int page, double timeout = 30) {
        // Sections count from 0 and pages from 1. The position is awaited first and the settling
        // second, because a reader still at its old place could already count as settled. The
        // timeout covers only the first wait; settled() uses its own default of 60 seconds. The
        // book view is tested on each poll before its page is read.
        return core::runMainLoopUntil(
                   [&] {
                       return reader.section() == section && reader.bookView() &&
                              static_cast<int>(reader.bookView()->page()) == page;
                   },
                   timeout) &&
               settled(reader);
    }

    // Creates the folder on demand and returns the full path, so pictures from a run end up
    // together in the build tree. A folder that already exists is no error.
    static std::string artifact(const std::string& name) {
        const std::string folder = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
        fs::create_directories(folder);
        return folder + "/" + name;
    }

    // Holds the books the tests write. As a fixture member it outlives the local reader and run
    // that use those files.
    testsupport::TempDir dir;
};

// The percentage the position display shows, and the slider's value, agree.
void expectSliderAgreesWithTheDisplay(FVBookController& reader, const std::string& where) {
    // Names the calling place in failure messages, as the helper runs at several positions of the
    // same book.
    SCOPED_TRACE(where);
    const std::string text = reader.outlets().positionHUDView->bookPositionText();
    // The text must start with a number to convert. The assertion that follows leaves only this
    // helper, so the calling test goes on after a failure.
    int shown = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d%% into Book", &shown), 1) << text;
    const double value = reader.outlets().positionControl->value();
    // The slider's value is a share of the book, turned into a percentage and rounded to the
    // nearest whole: 0.496 becomes 49.6 and then 50.
    EXPECT_EQ(shown, static_cast<int>(std::lround(value * 100.0))) << text << ", slider at " << value;
}

// Walks one book from its first page to its last. The cover is a single picture, so one turn from
// it crosses into the text; the text is long enough for turns inside a section; the short end
// section gives a last page where the display must read 100%.
TEST_F(EPUBBookLayout, ARightToLeftBookTurnsLeftwardAndItsSliderAgreesWithThePositionDisplay) {
    std::string text;
    // Sixty paragraphs make the section run past two pages, which the clicks and the jump to a
    // middle page depend on.
    for (int i = 0; i < 60; ++i)
        text += "<p>Paragraph " + std::to_string(i) +
                " of a right-to-left book, long enough that the section runs over several pages of the "
                "reading screen, whichever face and size the reader has chosen for the text.</p>";
    const std::string file = dir.file("rtl.epub");
    testsupport::writeFile(
        file, ziptest::epub("OPS/package.opf",
                            {{"OPS/package.opf",
                              package("Right To Left",
                                      {{"cover", "cover.xhtml", "application/xhtml+xml"},
                                       {"text", "text.xhtml", "application/xhtml+xml"},
                                       {"end", "end.xhtml", "application/xhtml+xml"},
                                       {"art", "cover.png", "image/png"}},
                                      {"cover", "text", "end"}, " page-progression-direction=\"rtl\"")},
                             {"OPS/cover.xhtml", xhtml("<div><img src=\"cover.png\" alt=\"Cover\"/></div>")},
                             {"OPS/cover.png", bytes(testsupport::solidImage(600, 900, 0.8, 0.2, 0.1).pngData())},
                             {"OPS/text.xhtml", xhtml(text)},
                             {"OPS/end.xhtml", xhtml("<p>The end.</p>")}}));
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    auto reader = open(run, file);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->pageProgressionIsRightToLeft());
    // A freshly opened book stands on the first page of section 0, and the turns below are counted
    // from there.
    ASSERT_TRUE(standsOn(*reader, 0, 1));
    EXPECT_EQ(reader->bookView()->pageCount(), 1) << "a section of one picture is one page, with no blank one after it";

    // The help says what the zones do in this book.
    auto help = FVBookTouchZonesView::loadFromInterface(reader->pageProgressionIsRightToLeft());
    ASSERT_TRUE(help);
    auto label = [&](int tag) { return dynamic_cast<ui::Label*>(help->viewWithTag(tag))->text(); };
    // The argument is the direction of the turn, 1 for forward and -1 for back. In this book the
    // left zone must therefore carry the forward text.
    EXPECT_EQ(label(2), FVBookTouchZonesView::leftText(1)) << "the left zone goes forward";
    EXPECT_EQ(label(6), FVBookTouchZonesView::rightText(-1)) << "the right zone goes back";

    // The position can become available later than the page itself, so the slider and display are
    // compared only after this wait.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->bookPositionAvailable(); }, 30));
    expectSliderAgreesWithTheDisplay(*reader, "the first page");

    auto* window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    // Left goes forward, Right back, pressed on the keyboard of the X server; Page Down keeps
    // its meaning.
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    // Keys sent this way pass through the X server to the window, which is why the window had to
    // be shown first.
    testsupport::RealInput input(*window);
    ASSERT_TRUE(input.available());
    input.key("Left");
    ASSERT_TRUE(standsOn(*reader, 1, 1)) << "Left turned to the next page";
    // Kept for the jump to a middle page further down, when the reader stands in this section
    // again.
    const int pages = reader->bookView()->pageCount();
    ASSERT_GT(pages, 2);
    // Going back from the first page of the text lands on the cover's last page, which is also its
    // page 1.
    input.key("Right");
    ASSERT_TRUE(standsOn(*reader, 0, 1)) << "Right turned back";
    // Handed straight to the window, not through the X server. Page Down means the next page
    // whatever the reading direction, so it goes the same way as Left here.
    EXPECT_TRUE(window->handleKey(ui::Key::PageDown));
    ASSERT_TRUE(standsOn(*reader, 1, 1));

    // A click in the left zone goes forward, one in the right zone back.
    auto& surface = *reader->outlets().gestureView;
    // The points are given as shares of the surface's size, one tenth and nine tenths across at
    // half height, so they fall near the sides at any window size.
    const ui::Rect b = surface.bounds();
    reader->gestureViewDidTapAndHold(surface, false, {b.width() * 0.1, b.height() / 2});
    ASSERT_TRUE(standsOn(*reader, 1, 2)) << "a click on the left went forward";
    reader->gestureViewDidTapAndHold(surface, false, {b.width() * 0.9, b.height() / 2});
    ASSERT_TRUE(standsOn(*reader, 1, 1)) << "a click on the right went back";

    // Integer division picks the page: with 9 pages, 9 / 2 + 1 is page 5, and with the minimum of
    // 3 it is page 2.
    reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, pages / 2 + 1));
    ASSERT_TRUE(standsOn(*reader, 1, pages / 2 + 1));
    expectSliderAgreesWithTheDisplay(*reader, "a middle page");

    // A read position is the section number plus the share read of it, so 2.99 lies at the very
    // end of section 2.
    reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(2.99));
    // The section is awaited on its own first because the page count in the next call is read
    // before standsOn() starts waiting. Without this it could be the count of the text section.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->section() == 2; }, 30));
    ASSERT_TRUE(standsOn(*reader, 2, reader->bookView()->pageCount()));
    expectSliderAgreesWithTheDisplay(*reader, "the last page");
    EXPECT_EQ(reader->outlets().positionHUDView->bookPositionText(), "100% into Book");
    // The controls are brought up for the saved picture, and the main loop runs briefly so they
    // can be drawn before the snapshot.
    reader->setControlsVisible(true, false, false);
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(window->snapshotPNG(artifact("epub-rtl-last-page.png")));
    run.terminate();
}

// A green drawing whose script, were it run, would mark the drawing.
const std::string kScriptedDrawing =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
    "width=\"100%\" height=\"100%\" viewBox=\"0 0 300 400\"><rect width=\"300\" height=\"400\" "
    "fill=\"rgb(20,170,40)\"/><script>document.documentElement.setAttribute('data-ran', '1');</script></svg>";

// A page's picture in the container, once the page has drawn: the pixel at a share of its size.
testsupport::Pixel pixelOfPage(const gfx::Image& page, double x, double y) {
    // Shares keep the checks independent of the page's size: 0.98 of a 600 pixel width is column
    // 588. A share must stay below 1, since 1.0 would give an index one past the last pixel.
    return testsupport::pixelAt(page, static_cast<int>(page.width() * x), static_cast<int>(page.height() * y));
}

// The spine makes the photo, plate, drawing and Arabic page sections 0 to 3. The plate's fallback
// page is listed in the manifest but not in the spine; its words must not appear, which the empty
// body text checked for the first two sections also proves.
TEST_F(EPUBBookLayout, PicturesAndDrawingsInTheSpineArePagesAndASectionKeepsItsDirection) {
    // The cells are named by their order in the markup, so their places on screen show which way
    // the table runs.
    const std::string table =
        "<table style=\"width: 100%\"><tr><td id=\"first\">\u0623\u0648\u0644</td>"
        "<td id=\"second\">\u062B\u0627\u0646</td></tr></table>";
    const std::string file = dir.file("pages.epub");
    testsupport::writeFile(
        file,
        ziptest::epub(
            "OPS/package.opf",
            {{"OPS/package.opf",
              package("Pages",
                      {{"photo", "images/photo.jpg", "image/jpeg"},
                       {"plate", "images/plate.png", "image/png", "fallback=\"plate-page\""},
                       {"plate-page", "plate.xhtml", "application/xhtml+xml"},
                       {"drawing", "images/drawing.svg", "image/svg+xml"},
                       {"arabic", "arabic.xhtml", "application/xhtml+xml"}},
                      {"photo", "plate", "drawing", "arabic"}, "")},
             {"OPS/images/photo.jpg", bytes(testsupport::solidImage(400, 300, 0.85, 0.1, 0.1).jpegData(0.95))},
             {"OPS/images/plate.png", bytes(testsupport::solidImage(300, 400, 0.1, 0.2, 0.85).pngData())},
             {"OPS/plate.xhtml", xhtml("<p>The plate's words.</p>")},
             {"OPS/images/drawing.svg", kScriptedDrawing},
             {"OPS/arabic.xhtml", xhtml(table, " dir=\"rtl\" lang=\"ar\" xml:lang=\"ar\"")}}));
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    auto reader = open(run, file);
    ASSERT_TRUE(reader);
    // The cast gives access to js(), used below to question the page's document. The pointer is
    // borrowed from the reader, which must stay alive while it is used.
    auto* view = dynamic_cast<FVEPUBBookView*>(reader->bookView().get());
    ASSERT_TRUE(view);
    auto container = reader->outlets().bookContainerView;

    struct Picture {
        const char* name;
        int red, green, blue;
        bool wide;  // wider than the page's shape: it spans the page's width
    };
    // The colours are the fills given to the pictures, scaled to bytes: 0.85 * 255 is about 217,
    // 0.1 * 255 about 26, and 0.2 * 255 is 51. The drawing states its own as rgb(20,170,40). Only
    // the 400 by 300 JPEG is wider than it is tall.
    const Picture pictures[] = {{"JPEG", 217, 26, 26, true}, {"PNG", 26, 51, 217, false}, {"SVG", 20, 170, 40, false}};
    for (int section = 0; section < 3; ++section) {
        const Picture& p = pictures[section];
        SCOPED_TRACE(p.name);
        // Section 0 is already showing after opening. The others are reached by a whole read
        // position, which means the start of that section, so page 1 is expected.
        if (section > 0) {
            view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(section));
            ASSERT_TRUE(standsOn(*reader, section, 1));
        }
        EXPECT_EQ(view->pageCount(), 1);
        gfx::Image page;
        // The reader can stand on a page before its picture is painted, so a new snapshot is taken
        // on each poll until the centre has the right colour. The last one stays in page for the
        // checks that follow. The tolerance leaves room for JPEG loss.
        const bool shown = core::runMainLoopUntil(
            [&] {
                page = container->snapshotImage();
                return testsupport::looksLike(pixelOfPage(page, 0.5, 0.5), p.red, p.green, p.blue, 24);
            },
            10);
        EXPECT_TRUE(shown) << testsupport::describe(pixelOfPage(page, 0.5, 0.5));
        // Samples close to both side edges would show the page's background if the picture were
        // narrower than the page.
        if (p.wide) {
            // Fitted to the page as the picture-book view fits it: edge to edge across.
            EXPECT_TRUE(testsupport::looksLike(pixelOfPage(page, 0.02, 0.5), p.red, p.green, p.blue, 24))
                << testsupport::describe(pixelOfPage(page, 0.02, 0.5));
            EXPECT_TRUE(testsupport::looksLike(pixelOfPage(page, 0.98, 0.5), p.red, p.green, p.blue, 24))
                << testsupport::describe(pixelOfPage(page, 0.98, 0.5));
        }
        if (section == 2) {
            // A drawing keeps the reader's page margins: it stands clear of every edge.
            const auto edge = [&](const std::string& side) {
                // The script's answer arrives as text. One that is not a number becomes -1, which
                // fails the checks on the left and top edges.
                return core::parseDouble(view->js("document.querySelector('svg').getBoundingClientRect()." + side))
                    .value_or(-1);
            };
            EXPECT_GT(edge("left"), 0);
            EXPECT_GT(edge("top"), 0);
            // The fallback of 0 makes an unreadable window width fail against an edge that lies
            // inside the page.
            EXPECT_LT(edge("right"), core::parseDouble(view->js("window.innerWidth")).value_or(0));
            EXPECT_LT(edge("bottom"), core::parseDouble(view->js("window.innerHeight")).value_or(0));
            // Backs the measured edges with what was actually drawn: the corner pixel lies in the
            // margin and must not have the drawing's colour.
            const auto corner = testsupport::pixelAt(page, 1, 1);
            EXPECT_FALSE(testsupport::looksLike(corner, p.red, p.green, p.blue, 24)) << testsupport::describe(corner);
            EXPECT_TRUE(page.writePNG(artifact("epub-drawing-spine-page.png")));
        }
        // Never the picture's bytes as text.
        if (section < 2) EXPECT_EQ(view->js("document.body.textContent.trim()"), "");
        if (section == 0) EXPECT_TRUE(page.writePNG(artifact("epub-picture-spine-page.png")));
    }
    // Must run while the drawing is still the current document. Its script would set data-ran on
    // the root element; getAttribute gives null when the attribute is absent, and the script turns
    // that into an empty string.
    EXPECT_EQ(view->js("document.querySelector('svg').getAttribute('data-ran') || ''"), "") << "no script ran";

    view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(3));
    ASSERT_TRUE(standsOn(*reader, 3, 1));
    // The language was given on the html element through xhtml()'s attributes, so this shows that
    // they reach the displayed document.
    EXPECT_EQ(view->js("document.documentElement.lang"), "ar");
    // In a left-to-right table the first cell would have the smaller left edge. With the section's
    // rtl direction kept, it must have the larger one.
    const double first = core::parseDouble(view->js("document.getElementById('first').getBoundingClientRect().left"))
                             .value_or(-1);
    const double second =
        core::parseDouble(view->js("document.getElementById('second').getBoundingClientRect().left")).value_or(-1);
    EXPECT_GT(first, second) << "the table's first column stands on the right";
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(container->snapshotImage().writePNG(artifact("epub-rtl-table-page.png")));
    run.terminate();
}

// The program keeps a page process started ahead of need, and the reading page takes it: it
// draws the book's cover picture and its drawings as a process of its own does, and runs no
// script of the book's.
TEST_F(EPUBBookLayout, APageProcessStartedAheadDrawsTheBooksPicturesAndRunsNoScriptOfTheirs) {
    const std::string file = dir.file("ahead.epub");
    testsupport::writeFile(
        file, ziptest::epub("OPS/package.opf",
                            {{"OPS/package.opf",
                              package("Ahead",
                                      {{"cover", "cover.xhtml", "application/xhtml+xml"},
                                       {"art", "cover.png", "image/png"},
                                       {"drawing", "drawing.svg", "image/svg+xml"}},
                                      {"cover", "drawing"}, "")},
                             {"OPS/cover.xhtml", xhtml("<div><img src=\"cover.png\" alt=\"Cover\"/></div>")},
                             {"OPS/cover.png", bytes(testsupport::solidImage(600, 900, 0.8, 0.2, 0.1).pngData())},
                             {"OPS/drawing.svg", kScriptedDrawing}}));
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    // The spare has to be ready before the book is opened. Otherwise the reading page might start
    // a process of its own, and the test would not cover the one started ahead.
    ui::WebView::setKeepsSpareReady(true);
    ASSERT_TRUE(core::runMainLoopUntil([] { return ui::WebView::spareIsReady(); }, 30));
    // A running count for the whole program, so the test compares the difference made by opening
    // the book and not the total.
    const int taken = ui::WebView::sparesTaken();
    auto reader = open(run, file);
    ASSERT_TRUE(reader);
    EXPECT_EQ(ui::WebView::sparesTaken(), taken + 1) << "the reading page took the process started ahead";
    auto* view = dynamic_cast<FVEPUBBookView*>(reader->bookView().get());
    ASSERT_TRUE(view);
    auto container = reader->outlets().bookContainerView;
    // Polls as the picture test does and returns the last snapshot, matching or not, so that the
    // caller can save it. A mismatch is reported without leaving the lambda.
    const auto shows = [&](int red, int green, int blue) {
        gfx::Image page;
        const bool shown = core::runMainLoopUntil(
            [&] {
                page = container->snapshotImage();
                return testsupport::looksLike(pixelOfPage(page, 0.5, 0.5), red, green, blue, 24);
            },
            10);
        EXPECT_TRUE(shown) << testsupport::describe(pixelOfPage(page, 0.5, 0.5));
        return page;
    };
    // The cover's fill in bytes: 0.8 * 255 is 204, 0.2 * 255 is 51, and 0.1 * 255 rounds to 26.
    EXPECT_TRUE(shows(204, 51, 26).writePNG(artifact("epub-cover-in-process-started-ahead.png")));
    view->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(1));
    ASSERT_TRUE(standsOn(*reader, 1, 1));
    // Waiting for the drawing's colour also makes sure it has been drawn before the next line
    // looks for a trace of its script.
    shows(20, 170, 40);
    EXPECT_EQ(view->js("document.querySelector('svg').getAttribute('data-ran') || ''"), "") << "no script ran";
    // The setting is static and would carry over to tests that run later in the same process.
    ui::WebView::setKeepsSpareReady(false);
    run.terminate();
}

}  // namespace
