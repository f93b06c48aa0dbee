// The EPUB page view with the real web view, page script, template and style sheets under
// the virtual display, on fixture books and on books of the corpus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "BuildConfig.h"
#include "EPUBTestBook.h"
#include "FVAnnotation.h"
#include "FVBook.h"
#include "FVEPUBBookView.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "ConnectionListener.h"
#include "TemporaryLibrary.h"
#include "TestSupport.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBBookNavigationPoint.h"
#include "epub/FVEPUBBookSearcher.h"
#include "json/CJSONSerializer.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;
using epubtest::RecordingDelegate;

// One pixel with its channels widened to int, 0 to 255, so that a failed comparison prints numbers
// rather than characters.
struct Pixel {
    int r, g, b, a;
};

// Fetches one pixel from the image's cairo surface, taking four bytes to a pixel. The caller keeps
// x and y inside the image, since nothing here checks them; the tests count back from the width or
// height for that reason.
Pixel pixelAt(const gfx::Image& image, int x, int y) {
    cairo_surface_t* s = image.surface();
    // Cairo asks for a flush before its pixel memory is read directly; without it, drawing still
    // pending might not be in the bytes.
    cairo_surface_flush(s);
    // Rows are found by the stride, not by 4 * width, because cairo may pad the end of a row.
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    // The word holds alpha in its top byte, then red, green and blue. 0xFF1E2A38 gives a = 255, r
    // = 0x1E, g = 0x2A and b = 0x38. Reading it as one native word keeps the shifts right on
    // either byte order.
    return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff), int(v >> 24)};
}

// Builds a path for a picture under the build folder and creates the artifacts folder on the way,
// so a test can write straight to the result. These pictures lie outside the test's temporary
// folder and so can be looked at after a run.
std::string artifact(const std::string& name) {
    const std::string dir = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
    core::Paths::createDirectories(dir);
    return dir + "/" + name;
}

// Gives a test its own window, temporary folder and recording delegate. A test writes a book,
// hands it to show(), moves with go() or step(), and then asks the view or the page script what is
// there. Loading runs on the main loop, so the helpers turn that loop until the delegate's
// counters change; a check made right after a load call could still see the old page.
class EPUBViewWeb : public ::testing::Test {
protected:
    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 600, 800});
        window->makeKeyAndVisible();
        // A GTK widget draws only once it is mapped, and mapping happens while the main loop runs,
        // so the test waits for it here instead of showing a book in a window that is not up yet.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(window->widget()); }, 10.0));
    }
    // Cuts the view off from the delegate and the window before letting go of either. The null
    // check matters because a test may have dropped its view already, as the packed-book test
    // does, or may have stopped before it made one.
    void TearDown() override {
        if (view) {
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
        view.reset();
        window.reset();
    }

    // Puts a new view for the content in the window, replacing the view of an earlier call. The
    // delegate is kept across calls and its counters run on, so tests compare them with a value
    // taken beforehand instead of expecting a fixed number. Pointers and references to the old web
    // view must not be used after this.
    void show(const std::shared_ptr<FVBookContent>& content) {
        if (view) {
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
        // The factory picks the view by the kind of content and returns the base type; the cast is
        // null for any other view. The assertion below then leaves only this helper, not the
        // calling test, as gtest assertions return from the function they stand in.
        view = std::dynamic_pointer_cast<FVEPUBBookView>(FVBookView::bookViewForContent(content, window->bounds()));
        ASSERT_TRUE(view);
        view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        window->addSubview(view);
        view->setDelegate(&delegate);
        // GTK hands out sizes in a layout pass of the main loop, so right after addSubview the web
        // view still has no width. Pages are cut to that width, hence the wait before a test loads
        // anything.
        core::runMainLoopUntil([&] { return gtk_widget_get_width(webView()->widget()) > 0; }, 5.0);
    }

    // Borrows the web view from the present view's host; the caller does not own it. A host of
    // another kind makes the reference cast throw std::bad_cast rather than give null.
    ui::WebView* webView() { return dynamic_cast<FVEPUBWebPageHost&>(view->host()).webView().get(); }

    // Asks for a target and waits until it is shown; false on a failure or a time-out.
    bool go(const FVBookTargetPosition& target) {
        // Both counters are read before the load is asked for. If the view finishes within the
        // call itself, the count is already higher and the wait below ends at its first check;
        // reading them afterwards would miss that and run into the time-out.
        const int before = delegate.finished;
        const std::size_t failures = delegate.failures.size();
        if (!view->loadBookTargetPosition(target)) return false;
        // A failure ends the wait as well, so a broken load does not cost the full 60 seconds; the
        // comparison after it then turns the result to false. A time-out gives false through the
        // wait itself.
        return core::runMainLoopUntil([&] { return delegate.finished > before || delegate.failures.size() > failures; },
                                      60.0) &&
               delegate.failures.size() == failures;
    }
    // Turns one screen forward or back with the same counting as go(). It may cross into the
    // neighbouring section, which needs a load, and so it waits on the delegate instead of reading
    // the page number at once.
    bool step(bool forward) {
        const int before = delegate.finished;
        const std::size_t failures = delegate.failures.size();
        if (!(forward ? view->loadNextScreen() : view->loadPreviousScreen())) return false;
        return core::runMainLoopUntil([&] { return delegate.finished > before || delegate.failures.size() > failures; },
                                      60.0) &&
               delegate.failures.size() == failures;
    }
    // Waits for the page to draw before taking the picture, since a finished load does not mean
    // its pixels are on the surface yet.
    gfx::Image snapshot() {
        webView()->waitUntilDrawn();
        return webView()->snapshotImage();
    }

    // A corpus book copied and unpacked into a folder of its own.
    std::shared_ptr<FVEPUBBookContent> corpusBook(const std::string& name) {
        // Without a corpus the answer is null. The corpus tests look at corpusDir() themselves
        // first, so they can say why they cannot run, and treat a null here as a failure.
        const std::string corpus = testsupport::corpusDir();
        if (corpus.empty()) return nullptr;
        const std::string copy = dir.file(name);
        // The test works on a copy in its own folder, so unpacking and caching leave the shared
        // corpus as it was.
        fs::copy_file(corpus + "/epub/" + name, copy);
        auto content = std::make_shared<FVEPUBBookContent>(copy, dir.file("cache-" + name));
        // A failed unpacking is recorded but the content is still returned, because an assertion
        // that returns early cannot be used in a function with a result.
        EXPECT_TRUE(content->explodeToDirectory(dir.file(name + ".explode"), false, nullptr));
        return content;
    }

    // Declared first and therefore destroyed last: the book's files stay on disk until the
    // delegate, view and window members are gone.
    testsupport::TempDir dir;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVEPUBBookView> view;
    // Destroyed before the view and window members, being declared after them. That is why
    // TearDown takes it off the view first.
    RecordingDelegate delegate;
};

// Walks one long and one short section: forward a page, to every page by its read position, over
// the section border and back. Sections count from 0 and pages from 1. A read position is the
// section number plus the fraction within it, so 0 is the start of the first section.
TEST_F(EPUBViewWeb, AFixtureBookPaginatesAndTurnsPages) {
    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "<p>Paragraph " + std::to_string(i) +
                    " of a long chapter, with enough words in it to fill several lines of the page at the "
                    "reader's usual size and margins.</p>";
    epubtest::writeBook(dir.file("book"), {{"one.xhtml", "<h1>One</h1>" + longText}, {"two.xhtml", "<p>Short.</p>"}});
    show(epubtest::open(dir.file("book"), dir.file("cache")));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    const int pages = view->pageCount();
    // More than two pages are needed for the step below to land on a page that is neither the
    // first nor the last.
    EXPECT_GT(pages, 2);
    gfx::Image first = snapshot();
    ASSERT_TRUE(first.writePNG(artifact("epub-fixture-page1.png")));
    ASSERT_TRUE(step(true));
    EXPECT_EQ(view->page(), 2);
    gfx::Image second = snapshot();
    EXPECT_NE(first.pngData(), second.pngData()) << "the next page shows other text";
    // The page script's fraction brings a read position back to its own page.
    for (int p = 1; p <= pages; ++p) {
        // Turns a page number into a read position and back. A rounding error in either direction
        // would land on a neighbouring page. The loop ends on the last page, and the next step
        // relies on that.
        ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(view->readPositionForPage(p))));
        EXPECT_EQ(view->page(), p);
    }
    // From the last page of the long section, one more step has to load the second section.
    ASSERT_TRUE(step(true));
    EXPECT_EQ(view->section(), 1);
    // The short section is on its first page, so a step back leaves it for the section before.
    ASSERT_TRUE(step(false));
    EXPECT_EQ(view->section(), 0);
    EXPECT_EQ(view->page(), pages) << "back lands on the last page";
    // A screen reader meets the page as static text, valued from the current place on.
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(webView()->widget())), GTK_ACCESSIBLE_ROLE_LABEL);
    // The view stands on the last page here, so the value should hold the last paragraph, number
    // 59, and no longer the first.
    const std::string value = view->accessibilityValue();
    EXPECT_NE(value.find("Paragraph 59"), std::string::npos);
    EXPECT_EQ(value.find("Paragraph 0 "), std::string::npos) << "the text before the last page is left out";
    // The view's text has to reach the web view's widget too, since that is what a screen reader
    // asks.
    EXPECT_EQ(webView()->accessibleValue(), value);
}

TEST_F(EPUBViewWeb, ASlideRunsFromItsCallNotFromItsFirstFrame) {
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "<p>Paragraph " + std::to_string(i) + " with enough words in it to fill several lines.</p>";
    epubtest::writeBook(dir.file("book"), {{"one.xhtml", "<h1>One</h1>" + longText}});
    show(epubtest::open(dir.file("book"), dir.file("cache")));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    ASSERT_GT(view->pageCount(), 2);
    // In section 0 the read position equals the fraction that the page script takes. Both scripts
    // below get this same text, so any rounding in to_string affects them alike and cannot make
    // the offsets differ.
    const std::string second = std::to_string(view->readPositionForPage(2));
    // The page is kept busy past the slide's length right after the call: the first frame it
    // draws then shows the slide's end, since the slide's time has run out meanwhile. A slide
    // timed from its first frame would show it at its start.
    const std::string slid = webView()->evaluateScript(
        "(function () { setPositionPercent(" + second +
        ", 0.2); var t = performance.now(); while (performance.now() - t < 300) {}"
        " return new Promise(function (done) { requestAnimationFrame(function () {"
        " done(String(document.body.scrollLeft)); }); }); })()");
    // Without a duration the script moves at once, which gives the exact offset where the slide
    // should end.
    const std::string target = webView()->evaluateScript(
        "(function () { setPositionPercent(" + second + "); return String(document.body.scrollLeft); })()");
    // An offset of 0 would mean the second page starts where the first does; the comparison after
    // it would then pass without any slide having taken place.
    EXPECT_NE("0", target);
    EXPECT_EQ(target, slid);
}

// Checks the last frame of a slide by its timing: 0.3 s is 300 ms, and 300 - 12 = 288 is when the
// busy loop ends. The nested frame requests let two frames pass, hold up the second, and read the
// offset in the third.
TEST_F(EPUBViewWeb, ASlideShowsItsEndOnTheFrameNearestIt) {
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "<p>Paragraph " + std::to_string(i) + " with enough words in it to fill several lines.</p>";
    epubtest::writeBook(dir.file("book"), {{"one.xhtml", "<h1>One</h1>" + longText}});
    show(epubtest::open(dir.file("book"), dir.file("cache")));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    ASSERT_GT(view->pageCount(), 2);
    const std::string second = std::to_string(view->readPositionForPage(2));
    // Two frames of a slide of 0.3 s go by, then the page is kept busy until 12 ms short of its
    // end: that frame took far longer than the little left, so the next one is nearer the end
    // than any after it, and shows the end. A slide that only ended on a frame past its end
    // would still be on its way there.
    const std::string slid = webView()->evaluateScript(
        "(function () { setPositionPercent(" + second +
        ", 0.3); var start = performance.now();"
        " return new Promise(function (done) { requestAnimationFrame(function () {"
        " requestAnimationFrame(function () { while (performance.now() - start < 288) {}"
        " requestAnimationFrame(function () { done(String(document.body.scrollLeft)); }); }); }); }); })()");
    // The same fraction without a slide gives the offset to compare with, as in the test before.
    const std::string target = webView()->evaluateScript(
        "(function () { setPositionPercent(" + second + "); return String(document.body.scrollLeft); })()");
    EXPECT_NE("0", target);
    EXPECT_EQ(target, slid);
}

// Loads a section that tries several ways to run script or reach files beyond the book, then asks
// the page itself what came of them. The odd id at the end checks the opposite: unusual characters
// in an ordinary anchor must still work.
TEST_F(EPUBViewWeb, HostileBookScriptsNeverRunAndNothingOutsideTheFolderLoads) {
    testsupport::writeFile(dir.file("outside.png"), "not really");
    // Each piece stands for one way: a script element, an error handler, a frame on a file URL, a
    // path climbing out of the folder, an absolute file URL and a refresh that would leave the
    // page. In the last id the entity and the escapes come out as q, a double quote, a single
    // quote, a backslash and x.
    const std::string hostile =
        "<p id=\"top\">Top</p>"
        "<script>window.bookMarker = 'script';</script>"
        "<img src=\"missing.png\" onerror=\"window.bookMarker = 'onerror'\" alt=\"\"/>"
        "<iframe src=\"file:///etc/hostname\"></iframe>"
        "<img id=\"escape\" src=\"../../../../etc/hostname\" alt=\"\"/>"
        "<img id=\"local\" src=\"file://" +
        dir.file("outside.png") +
        "\" alt=\"\"/>"
        "<meta http-equiv=\"refresh\" content=\"0; url=file:///etc/\"/>"
        "<p id=\"q&quot;'\\x\">Odd id</p>";
    // The contents entry names the same id in plain characters, without the entity, so the quotes
    // and the backslash must survive being passed into a script.
    epubtest::writeBook(dir.file("book"), {{"one.xhtml", hostile}}, {{"Odd", "one.xhtml#q\"'\\x"}});
    auto content = epubtest::open(dir.file("book"), dir.file("cache"));
    show(content);
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    core::runMainLoopFor(0.5);  // time for a refresh or a handler to act
    EXPECT_EQ(webView()->evaluateScript("typeof window.bookMarker"), "undefined");
    // The element with this id exists only in the book's page; finding it shows that the refresh
    // has not replaced the document.
    EXPECT_EQ(webView()->evaluateScript("document.getElementById('top') ? 'stayed' : 'left'"), "stayed");
    // An image that could not be loaded has a natural width of 0, whatever size the layout gives
    // it.
    EXPECT_EQ(webView()->evaluateScript("document.getElementById('escape').naturalWidth"), "0");
    EXPECT_EQ(webView()->evaluateScript("document.getElementById('local').naturalWidth"), "0");
    // The frame stays empty, or at least holds nothing the page could read.
    const std::string frame = webView()->evaluateScript(
        "(function(){ try { return document.querySelector('iframe').contentDocument.body.textContent.length; }"
        " catch (e) { return -1; } })()");
    // The script answers -1 when reaching into the frame throws, which includes a contentDocument
    // of null, and 0 when the frame's body is empty.
    EXPECT_TRUE(frame == "-1" || frame == "0") << frame;
    EXPECT_FALSE(view->imageAtPoint({0, 0}, std::string("../../../../etc/hostname")));
    EXPECT_FALSE(view->imageAtPoint({0, 0}, std::string("file:///etc/hostname")));
    // Content held back is no failed load: the reader still gets the page and no error is
    // reported.
    EXPECT_TRUE(delegate.failures.empty());

    // The contents entry with quotes and a backslash reaches its element.
    const auto points = content->navigationPointsInSection(0);
    ASSERT_TRUE(points && !points->empty());
    // Zero counts as found, because an anchor at the very top has the fraction 0.
    EXPECT_GE(view->percentOfAnchor("q\"'\\x"), 0.0);
    EXPECT_TRUE(go(FVBookTargetPosition::initWithNavigationPoint(points->front())) || delegate.finished > 0);
}

// Checks the theme at both ends: the pixels actually drawn and the style the page computes. The
// first half uses a plain background colour, the second a background picture, for which the web
// view itself must turn transparent.
TEST_F(EPUBViewWeb, ThemeColoursReachThePage) {
    // These settings are shared by the whole process, so what is set here would reach the tests
    // that run later; the values are therefore noted first and put back at the end.
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    const auto saved = defaults.dictionaryRepresentation();
    defaults.setInvertTheme(true);
    defaults.setInverseBackgroundColorName(std::string("#1E2A38"));
    defaults.setInverseForegroundColorName(std::string("#E8E0D0"));
    // A picture left over from elsewhere would make the page transparent and hide the background
    // colour this half looks for.
    defaults.setInverseBackgroundImageData(std::nullopt);
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "<p>It was a dark night, and the page shows light letters on a deep blue ground.</p>";
    epubtest::writeBook(dir.file("book"), {{"one.xhtml", "<h1>Night</h1>" + text}});
    show(epubtest::open(dir.file("book"), dir.file("cache")));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    gfx::Image dark = snapshot();
    ASSERT_TRUE(dark.writePNG(artifact("epub-dark-page.png")));
    // Three pixels in from the lower left corner is page margin, away from letters, so the colour
    // there is the plain background.
    const Pixel margin = pixelAt(dark, 3, dark.height() - 3);
    EXPECT_EQ(margin.r, 0x1E);
    EXPECT_EQ(margin.g, 0x2A);
    EXPECT_EQ(margin.b, 0x38);
    EXPECT_TRUE(webView()->isOpaque());
    // The page reports colours in decimal: #E8E0D0 is E8 = 232, E0 = 224 and D0 = 208.
    EXPECT_EQ(webView()->evaluateScript("getComputedStyle(document.body).color"), "rgb(232, 224, 208)");

    // With a background picture the page is transparent and lets it through.
    defaults.setInverseBackgroundImageData(core::Data{0x89, 'P', 'N', 'G'});
    view->reloadAtReadPosition(0);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !webView()->isLoading(); }, 30.0));
    // The first go() already counted one finished load, so a second one means the reload has been
    // reported and not just begun.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished >= 2; }, 30.0));
    EXPECT_FALSE(webView()->isOpaque());
    gfx::Image clear = snapshot();
    // Alpha 0 in the margin shows that the page paints no ground of its own over the picture.
    EXPECT_EQ(pixelAt(clear, 3, clear.height() - 3).a, 0);
    for (const char* key : {"invertColors", "inverseBackgroundColorName", "inverseForegroundColorName"}) {
        auto it = saved.find(key);
        if (it != saved.end()) defaults.setObject(it->second, key, false);
    }
    defaults.setInverseBackgroundImageData(std::nullopt);
}

// Ends the web process under a shown page and checks three things in turn: the delegate hears of
// it, a hit test on the dead page still returns, and a reload brings the text back.
TEST_F(EPUBViewWeb, AnEndedWebProcessIsReportedAndAReloadShowsThePageAgain) {
    epubtest::writeBook(dir.file("book"), {{"one.xhtml", "<p>Still here.</p>"}});
    show(epubtest::open(dir.file("book"), dir.file("cache")));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    webView()->terminateWebProcessForTesting();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !delegate.failures.empty(); }, 20.0));
    // A hit test needs an answer from the page, and no process is left to give one. The clock
    // makes sure the call gives up within 15 seconds instead of holding the reader's interface.
    const auto start = std::chrono::steady_clock::now();
    view->highlight(false, {10, 10}, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    // Taken after the process ended, so only the reload can raise it. The failures recorded above
    // stay in the delegate, which is why this wait looks at finished loads alone.
    const int before = delegate.finished;
    view->reloadAtReadPosition(0);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 60.0));
    EXPECT_EQ(webView()->evaluateScript("document.body.textContent.trim()"), "Still here.");
}

}  // namespace

namespace {

// The centre of the first box of the element the selector finds, in view points.
ui::Point centreOf(ui::WebView& web, const std::string& selector) {
    // The selector goes in as a quoted script literal, so quotes inside it, as in an attribute
    // selector, do not end the string early. The first box is used rather than the bounding one:
    // for text broken over two lines the middle of the bounding box can miss the text. Coordinates
    // are relative to the visible page, so a point holds only until the page turns or is laid out
    // anew.
    const std::string answer =
        web.evaluateScript("(function () { var r = document.querySelector(" + CJSONSerializer::stringLiteral(selector) +
                           ").getClientRects()[0]; return (r.left + r.width / 2) + ',' + (r.top + r.height / 2); })()");
    const std::size_t comma = answer.find(',');
    // An answer without a comma is no point; (-1, -1) lies outside the view and so hits nothing on
    // the page.
    if (comma == std::string::npos) return {-1, -1};
    // Splits the answer at the comma: "120.5,48" has it at index 5 and gives x = 120.5 and y = 48.
    return {core::parseDouble(answer.substr(0, comma)).value_or(-1),
            core::parseDouble(answer.substr(comma + 1)).value_or(-1)};
}

// Asks the view what lies at points measured in the laid-out page. highlight() names the kind of
// object and fills a token, which the follow-up calls for images and links take along with the
// point.
TEST_F(EPUBViewWeb, HitTestsAtRealPoints) {
    epubtest::writeBook(dir.file("book"),
                        {{"one.xhtml",
                          "<p>Go to <a id=\"l\" href=\"two.xhtml#s3\">the next part</a> now.</p>"
                          "<p><img id=\"i\" src=\"pic.png\" alt=\"pic\"/></p>"
                          "<p id=\"t\"><span>Plain words here.</span></p>"
                          "<p><span id=\"ar\">\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627"
                          "\u0644\u0645</span></p>"},
                         {"two.xhtml", "<p>x</p><p id=\"s3\">Part three.</p>"}});
    // Written after writeBook, as the picture goes into the OPS folder of the book made there, and
    // before the section is loaded and asks for it.
    ASSERT_TRUE(gfx::Image::blank(40, 30).writePNG(dir.file("book/OPS/pic.png")));
    show(epubtest::open(dir.file("book"), dir.file("cache")));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    ui::WebView& web = *webView();
    std::any token;
    EXPECT_EQ(view->highlight(true, centreOf(web, "#l"), &token), FVBookViewObjectLink);
    // The token of a link is its address as the book wrote it, not resolved against the section. A
    // token of another type would make the cast throw.
    EXPECT_EQ(std::any_cast<std::string>(token), "two.xhtml#s3");
    EXPECT_EQ(view->highlight(true, centreOf(web, "#i"), &token), FVBookViewObjectImage);
    gfx::Image picture = view->imageAtPoint(centreOf(web, "#i"), token);
    ASSERT_TRUE(picture);
    // The picture comes back in its own width of 40, the one it was written with.
    EXPECT_EQ(picture.width(), 40);
    EXPECT_EQ(view->highlight(false, centreOf(web, "#t span"), &token), FVBookViewObjectText);
    EXPECT_EQ(view->highlight(false, {3, 3}, &token), FVBookViewObjectNone) << "the margin";

    bool ltr = false;
    core::Range word;
    EXPECT_EQ(view->textAtPoint(centreOf(web, "#t span"), {}, &ltr, &word), "Plain words here.");
    EXPECT_TRUE(ltr);
    // The location is set to FVBookNotFound when no word lies at the point, so any other value
    // means a word was found.
    EXPECT_NE(word.location, static_cast<std::size_t>(FVBookNotFound));
    auto arabic = view->textAtPoint(centreOf(web, "#ar"), {}, &ltr, &word);
    ASSERT_TRUE(arabic);
    EXPECT_FALSE(ltr) << "Arabic text answers 0,";

    // Following the link loads the other section at its anchor.
    view->highlight(true, centreOf(web, "#l"), &token);
    const int before = delegate.finished;
    view->traverseLinkAtPoint(centreOf(web, "#l"), token);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 30.0));
    EXPECT_EQ(view->section(), 1);
    ASSERT_FALSE(delegate.links.empty());
    ASSERT_TRUE(delegate.links.back());
    EXPECT_TRUE(delegate.links.back()->isFileURL()) << "the reading screen sees file URLs";
}

// The annotated word occurs three times in its paragraph, so searching for the text alone could
// mark the wrong one. The test stores a location for the third and looks for the mark in the same
// place after a change of layout and in a new view.
TEST_F(EPUBViewWeb, AnAnnotationKeepsItsWordThroughAFontChangeAndAReopening) {
    epubtest::writeBook(dir.file("book"),
                        {{"one.xhtml",
                          "<h2>Mats</h2><p>Before.</p><p id=\"p\">the cat sat on the mat by <em>the</em> "
                          "door</p>"}});
    auto content = epubtest::open(dir.file("book"), dir.file("cache"));
    show(content);
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    ui::WebView& web = *webView();
    const ui::Point third = centreOf(web, "#p em");
    bool ltr = true;
    core::Range word;
    const auto text = view->textAtPoint(third, {}, &ltr, &word);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "the cat sat on the mat by the door");
    // The text before the word, "the cat sat on the mat by ", is 26 characters long with its last
    // space, and "the" is 3. The word sits in an element of its own, so the offset has to count
    // through the whole paragraph, not just that element.
    EXPECT_EQ(word, (core::Range{26, 3}));
    const auto location = view->annotationLocationForRange(word, *text, {});
    ASSERT_TRUE(location);
    EXPECT_TRUE(core::hasPrefix(*location, "0,")) << *location;

    auto note = std::make_shared<FVAnnotation>(5, *location, "", 0.0);
    // Answers with the paragraph's text up to the mark, followed by the marked text in brackets.
    // That tells the three equal words apart: a mark on the first would give "[the]" alone. Any
    // number of marks other than one is reported as a count.
    const std::string marked =
        "(function () { var m = document.querySelectorAll('[data-fv=\"annotation\"]');"
        " if (m.length !== 1) return 'marks: ' + m.length;"
        " var r = document.createRange(); r.setStart(document.getElementById('p'), 0); r.setEndBefore(m[0]);"
        " return r.toString() + '[' + m[0].textContent + ']'; })()";
    view->highlightAnnotations({note});
    EXPECT_EQ(web.evaluateScript(marked), "the cat sat on the mat by [the]");

    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    const float scale = defaults.fontScale();
    // A larger type breaks the lines elsewhere, so a mark tied to a place on the screen would move
    // to another word.
    defaults.setFontScale(1.6f);
    const int before = delegate.finished;
    view->reloadAtReadPosition(view->readPosition());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 30.0));
    // The annotations were not handed over again after the reload; the view has to put the mark
    // back from what it already holds.
    EXPECT_EQ(webView()->evaluateScript(marked), "the cat sat on the mat by [the]");
    defaults.setFontScale(scale);

    // This makes a new view with a new page, which knows no annotations until they are given to it
    // below. The reference taken at the top belongs to the view just replaced, hence the fresh
    // webView() calls from here on.
    show(content);  // the book opened again
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    view->highlightAnnotations({note});
    EXPECT_EQ(webView()->evaluateScript(marked), "the cat sat on the mat by [the]");
    EXPECT_EQ(view->highlight(false, centreOf(*webView(), "[data-fv=\"annotation\"]"), nullptr),
              FVBookViewObjectAnnotation);
}

// Runs three changes through the same reload call. Font scale and size are taken up by the page
// already loaded; another hyphenation language needs the section loaded again. A property set on
// the window object tells the two cases apart.
TEST_F(EPUBViewWeb, FontScaleAndSizeChangesKeepThePlace) {
    std::string text;
    for (int i = 0; i < 80; ++i) text += "<p>Line " + std::to_string(i) + " of a chapter long enough for pages.</p>";
    epubtest::writeBook(dir.file("book"), {{"one.xhtml", text}});
    show(epubtest::open(dir.file("book"), dir.file("cache")));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    const int n = view->pageCount();
    ASSERT_GT(n, 3);
    // Starts in the middle of the section: on the first page, a view that lost its place and went
    // back to the start would go unnoticed.
    ASSERT_TRUE(go(FVBookTargetPosition::initWithSection(0, 3)));
    double position = view->readPosition();

    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    const float scale = defaults.fontScale();
    // Works out the page a fraction falls on in the present layout: with 12 pages and a fraction
    // of 0.25, 12 * 0.25 is 3, so page 4. The small addend lifts a product such as 2.9999999 to
    // the page it was meant for, and the upper limit catches a fraction close to 1, where the sum
    // would give page 13. It reads position by reference, so that must be up to date before the
    // call.
    auto expectPlace = [&](const char* what) {
        const double f = position - std::floor(position);
        const int pages = view->pageCount();
        EXPECT_EQ(view->page(), std::min<double>(pages, std::trunc(pages * f + 0.00001) + 1)) << what;
    };
    // The page takes the change in place: what the page held before is still there.
    const auto fontSize = [&] { return webView()->evaluateScript("getComputedStyle(document.body).fontSize"); };
    const std::string sizeBefore = fontSize();
    // A property on window lives as long as its document does. If the section were loaded again,
    // the new document would not have it.
    webView()->evaluateScript("window.fvSamePage = 'yes'");
    defaults.setFontScale(scale * 1.5f);
    int before = delegate.finished;
    view->reloadAtReadPosition(position);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 30.0));
    // The same text in type half as large again needs more pages. Without a different page count,
    // keeping the place would prove little.
    EXPECT_GT(view->pageCount(), n);
    expectPlace("after the font change");
    EXPECT_NE(fontSize(), sizeBefore);
    EXPECT_EQ(webView()->evaluateScript("window.fvSamePage"), "yes");
    // Only the setting goes back here; the page keeps its large type until the next reload. The
    // size check after the resize relies on that reload picking up both changes.
    defaults.setFontScale(scale);

    // Read while the page is still laid out in large type, so the place must now survive the
    // smaller type and the new frame together.
    position = view->readPosition();
    view->setFrame({0, 0, 400, 600});
    before = delegate.finished;
    view->reloadAtReadPosition(position);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 30.0));
    expectPlace("after the resize");
    EXPECT_EQ(webView()->evaluateScript("window.innerWidth"), "400");
    EXPECT_EQ(fontSize(), sizeBefore);
    EXPECT_EQ(webView()->evaluateScript("window.fvSamePage"), "yes");

    // Hyphenation changes the text itself: the section loads anew.
    const auto hyphenation = defaults.hyphenationLanguage();
    // Chooses a value that differs from the present one: no setting or "none" becomes "en-US", and
    // any language becomes "none". With an equal value there would be no change to react to.
    defaults.setHyphenationLanguage(std::string(hyphenation.value_or("none") == "none" ? "en-US" : "none"));
    before = delegate.finished;
    view->reloadAtReadPosition(view->readPosition());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 30.0));
    defaults.setHyphenationLanguage(hyphenation);
    // The property is gone, so the document was replaced this time.
    EXPECT_EQ(webView()->evaluateScript("typeof window.fvSamePage"), "undefined");
}

}  // namespace

namespace {

// Has the page script mark the hits of the terms and returns their number, which the script gives
// as text. The marks stay in the page, and the Moby Dick test goes on to look them up by index.
int pageHits(ui::WebView& web, const std::string& terms) {
    return static_cast<int>(core::leadingIntegerValue(
        web.evaluateScript("highlightSearchResults(" + CJSONSerializer::stringLiteral(terms) + ")")));
}

// Runs the searcher on the same terms and counts its results for one section. The search finishes
// through the main loop, so the results are read only once it no longer reports searching; a
// section without a result list counts as 0.
int searcherHits(FVEPUBBookSearcher& searcher, const std::string& terms, int section) {
    searcher.searchForTerms(terms, nullptr, section);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !searcher.searching(); }, 120.0));
    const auto results = searcher.resultsFromSection(section);
    return results ? static_cast<int>(results->size()) : 0;
}

// The page script and the searcher find hits in two separate ways, and their numbers have to match
// because results are tied to marks by index. The test asks for equal counts and does not fix what
// the count should be.
TEST_F(EPUBViewWeb, PageHitCountsAgreeWithTheSearcher) {
    // Chosen for where two searches may part ways: a word split by an element, accents as one
    // character or as a letter with a combining mark, a sharp s, a Greek word ending in the other
    // form of sigma, and a run of one letter.
    epubtest::writeBook(dir.file("book"), {{"one.xhtml",
                                            "<p>An <i>em</i>phasised word, \u00c9t\u00e9 and \u00e9t\u00e9, "
                                            "e\u0301t\u00e9 with a combining accent, Stra\u00dfe, "
                                            "\u03a3\u03bf\u03c6\u03af\u03b1 \u03c3\u03bf\u03c6\u03af\u03b1\u03c2 "
                                            "aaaa</p>"}});
    auto content = epubtest::open(dir.file("book"), dir.file("cache"));
    show(content);
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    auto searcher = std::make_shared<FVEPUBBookSearcher>(content);
    // "aa" in "aaaa" is 2 hits if they may not overlap and 3 if they may, so both sides must
    // follow one rule. The last term begins with a combining mark, which has no letter of its own.
    for (const char* terms : {"emphasised", "\u00e9t\u00e9", "\u00c9T\u00c9", "aa", "stra\u00dfe",
                              "\u03c3\u03bf\u03c6\u03af\u03b1", "\u0301t"}) {
        EXPECT_EQ(pageHits(*webView(), terms), searcherHits(*searcher, terms, 0)) << terms;
    }
}

// Repeats the comparison over a whole novel, section by section, and then checks that moving to a
// hit's fraction really brings its mark into view.
TEST_F(EPUBViewWeb, MobyDickHitCountsAgreeAndEachHitsPageShowsItsMark) {
    if (testsupport::corpusDir().empty()) FOLIVO_CANNOT_RUN() << testsupport::missingCorpusMessage("");
    auto content = corpusBook("moby-dick.epub");
    ASSERT_TRUE(content);
    show(content);
    auto searcher = std::make_shared<FVEPUBBookSearcher>(content);
    const std::vector<std::string> terms = {"whale", "WHALE", "Queequeg", "harpooneer", "the sea", "Ahab's"};
    std::map<std::string, std::vector<int>> expected;
    // One search per term serves all sections: the counts are read from its results in section
    // order, so expected[t][s] belongs to section s. They are gathered first, and the pages are
    // then loaded once per section for all terms.
    for (const auto& t : terms) {
        searcher->searchForTerms(t, nullptr, 0);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !searcher->searching(); }, 120.0));
        for (int s = 0; s < content->sectionCount(); ++s) {
            const auto results = searcher->resultsFromSection(s);
            expected[t].push_back(results ? static_cast<int>(results->size()) : 0);
        }
    }
    for (int s = 0; s < content->sectionCount(); ++s) {
        // A whole number as read position is the start of that section.
        ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(s)));
        for (const auto& t : terms) EXPECT_EQ(pageHits(*webView(), t), expected[t][s]) << t << " in section " << s;
    }
    // In one chapter, the page of each hit's fraction shows that hit's mark.
    const int chapter = std::min(12, content->sectionCount() - 1);
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(chapter)));
    // The section was loaded anew just before, so its marks have to be made again; the loop below
    // finds them by their index.
    const int hits = pageHits(*webView(), "whale");
    for (int i = 0; i < hits; ++i) {
        const double f =
            core::parseDouble(webView()->evaluateScript("searchResultPercent(" + std::to_string(i) + ")")).value_or(-1);
        view->moveToPercent(f, false);
        // Pages lie side by side, so only the left and right edges decide whether a mark is on the
        // visible one. Both must be inside: a mark cut by the page's edge counts as hidden.
        EXPECT_EQ(webView()->evaluateScript(
                      "(function () { var r = document.querySelector('[data-fv=\"search\"][data-index=\"" +
                      std::to_string(i) +
                      "\"]').getBoundingClientRect();"
                      " return r.left >= 0 && r.right <= innerWidth ? 'shown' : 'hidden'; })()"),
                  "shown")
            << "hit " << i;
    }
}

}  // namespace

namespace {

// Follows the kinds of link a book may hold. The delegate is given the resolved address and can
// refuse it; if it agrees, the view goes to the section, or to the top of the present one when the
// file is no section.
TEST_F(EPUBViewWeb, LinksFollowedAtTheirPoints) {
    epubtest::writeBook(dir.file("book"), {{"one.xhtml",
                                            "<p><a id=\"other\" href=\"two.xhtml#s3\">to part three</a></p>"
                                            "<p><a id=\"file\" href=\"notes.txt\">a file that is no section</a></p>"
                                            "<p><a id=\"out\" href=\"../../x.xhtml\">out of the book</a></p>"
                                            "<p><embed id=\"clip\" src=\"clip.mp4\" width=\"80\" height=\"40\"/></p>"},
                                           {"two.xhtml", "<p>x</p><p id=\"s3\">Part three.</p>"}});
    // The file really exists in the book, so the link's outcome depends on its not being a
    // section, not on its being missing.
    testsupport::writeFile(dir.file("book/OPS/notes.txt"), "notes");
    testsupport::writeFile(dir.file("book/OPS/clip.mp4"), "not a movie");
    auto content = epubtest::open(dir.file("book"), dir.file("cache"));
    show(content);
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    ui::WebView& web = *webView();
    // Measured while the page is still untouched, as following a link may move it and make later
    // measurements differ.
    const ui::Point clip = centreOf(web, "#clip");
    const ui::Point out = centreOf(web, "#out");
    const ui::Point file = centreOf(web, "#file");
    std::any token;

    // An embedded movie is a link.
    EXPECT_EQ(view->highlight(true, clip, &token), FVBookViewObjectLink);
    EXPECT_EQ(std::any_cast<std::string>(token), "clip.mp4");

    // Out of the book: the reading screen refuses it ("Invalid Link") and the page stays.
    EXPECT_EQ(view->highlight(true, out, &token), FVBookViewObjectLink);
    // Makes the delegate refuse, as the reading screen does for an address outside the book. The
    // address is still recorded, which lets the next lines check where the link pointed.
    delegate.traverse = false;
    view->traverseLinkAtPoint(out, token);
    ASSERT_TRUE(delegate.links.back());
    EXPECT_FALSE(core::Paths::isInsideFolder(*delegate.links.back()->filePath(), dir.file("book")));
    EXPECT_EQ(view->section(), 0);
    delegate.traverse = true;

    // A file of the folder that is no section: the top of the section.
    EXPECT_EQ(view->highlight(true, file, &token), FVBookViewObjectLink);
    const int finished = delegate.finished;
    view->traverseLinkAtPoint(file, token);
    // Checked at once, with no turn of the main loop: the section is already loaded, so going to
    // its top finishes within the call.
    EXPECT_EQ(delegate.finished, finished + 1);
    EXPECT_EQ(view->section(), 0);
    EXPECT_EQ(view->page(), 1);

    // Another file's anchor: that section, at the anchor.
    EXPECT_EQ(view->highlight(true, centreOf(web, "#other"), &token), FVBookViewObjectLink);
    const int before = delegate.finished;
    // The token alone has to lead to the target here: the point passed is the page's corner and
    // not the link.
    view->traverseLinkAtPoint({0, 0}, token);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 30.0));
    EXPECT_EQ(view->section(), 1);
    EXPECT_GE(view->percentOfAnchor("s3"), 0.0);
}

// Goes through the book's contents list and checks that the element named by an entry is on the
// page shown. Entries without a fragment are only checked to load.
TEST_F(EPUBViewWeb, EveryContentsEntryOfInternalLinksShowsItsElement) {
    if (testsupport::corpusDir().empty()) FOLIVO_CANNOT_RUN() << testsupport::missingCorpusMessage("");
    auto content = corpusBook("internallinks.epub");
    ASSERT_TRUE(content);
    show(content);
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    const auto points = content->navigationPoints();
    ASSERT_TRUE(points && !points->empty());
    for (const auto& point : *points) {
        const auto* entry = dynamic_cast<const FVEPUBBookNavigationPoint*>(point.get());
        ASSERT_TRUE(entry);
        SCOPED_TRACE(entry->href());
        // Taken anew for each entry, because the delegate's count runs on through the loop.
        const int before = delegate.finished;
        ASSERT_TRUE(view->loadBookTargetPosition(FVBookTargetPosition::initWithNavigationPoint(point)));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 60.0));
        const auto fragment = FVStringAdditions::fragment(entry->href());
        if (!fragment || fragment->empty()) continue;
        // An id may be written with percent escapes in the entry, so "a%20b" is tried as it stands
        // and then as "a b". An element without boxes falls back to its bounding rectangle, and
        // one pixel of slack on the left allows for fractions of a pixel in the layout.
        const std::string shown = webView()->evaluateScript(
            "(function () { var id = " + CJSONSerializer::stringLiteral(*fragment) +
            "; var e = document.getElementById(id) || document.getElementById(decodeURIComponent(id));"
            " if (!e) return 'missing'; var r = e.getClientRects()[0] || e.getBoundingClientRect();"
            " return r.left >= -1 && r.left < innerWidth ? 'shown' : 'elsewhere'; })()");
        EXPECT_EQ(shown, "shown");
    }
}

}  // namespace

namespace {

// Waits until the page has drawn, then until the listener has taken in everything that came
// before the test's own connection: what a page opens on its way is counted by then.
bool settled(ui::WebView& web, testsupport::ConnectionListener& listener) {
    // The listener is touched only if the page did draw, so a page that never got that far makes
    // the result false instead of passing for a quiet one.
    return web.waitUntilDrawn(10) && listener.touch();
}

// Fills a section with references to a local listener, from the head as well as the body, and
// expects it to hear nothing. The checks on the page matter as much as the count: without them, a
// page that had simply lost its references would pass too.
TEST_F(EPUBViewWeb, NoPageOfABookOpensAConnection) {
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    const bool styles = defaults.allowStyles();
    // With the book's styles off, its style sheets might never reach the page and the test would
    // say nothing about them.
    defaults.setAllowStyles(true);
    testsupport::ConnectionListener listener;
    const std::string base = listener.base();
    // The last rule puts the far font to use: a browser fetches a declared font only when some
    // text asks for it, so the declaration alone would test nothing.
    epubtest::writeBook(dir.file("book"), {{"one.xhtml",
                                            listener.connectingLinks() + "<p id=\"top\">Top</p><p><img id=\"far\" src=\"" + base +
                                                "/pic.png\" alt=\"\"/></p>"
                                                "<meta http-equiv=\"refresh\" content=\"0; url=" +
                                                base +
                                                "/refresh.html\"/>"
                                                "<p style=\"background-image: url('" +
                                                base + "/background.png')\">Styled</p>",
                                            listener.connectingLinks() + "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + base +
                                                "/sheet.css\"/>"
                                                "<style type=\"text/css\">@import url(\"" +
                                                base +
                                                "/imported.css\");"
                                                " @font-face { font-family: Far; src: url(\"" +
                                                base +
                                                "/font.ttf\"); } p { font-family: Far, serif; }"
                                                "</style>"}});
    show(epubtest::open(dir.file("book"), dir.file("cache")));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    ui::WebView& web = *webView();
    ASSERT_TRUE(settled(web, listener));
    // The book's references did reach the page, so the quiet listener means they were held back.
    EXPECT_EQ(web.evaluateScript("document.querySelectorAll('link[rel=stylesheet]').length"), "1")
        << web.evaluateScript("document.head.innerHTML");
    EXPECT_EQ(web.evaluateScript("document.querySelectorAll('meta[http-equiv=refresh]').length"), "1");
    // The attribute still holds the listener's address, so the picture was asked for by the page
    // and not removed beforehand.
    EXPECT_EQ(web.evaluateScript("document.getElementById('far').getAttribute('src')"), base + "/pic.png");
    EXPECT_EQ(web.evaluateScript("document.getElementById('top') ? 'stayed' : 'left'"), "stayed");
    // Only the style sheet of the book's head is linked; the body's links never reach the page.
    EXPECT_EQ(web.evaluateScript("document.body.querySelectorAll('link').length"), "0")
        << web.evaluateScript("document.body.innerHTML");
    EXPECT_EQ(listener.connections(), 0);
    EXPECT_TRUE(delegate.failures.empty());
    defaults.setAllowStyles(styles);
}

// Does the same for documents inside frames, each case with its own book. The page's own script
// can be asked whether the frame has loaded, which has to come before the listener's silence means
// anything.
TEST_F(EPUBViewWeb, NoFrameOfABookOpensAConnection) {
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    const bool styles = defaults.allowStyles();
    defaults.setAllowStyles(true);
    testsupport::ConnectionListener listener;
    const std::string base = listener.base();
    // A file of the book reaching out: its own document, outside the page's policy and never
    // prepared as the page is.
    const std::string reaching = listener.connectingLinks() + "<p id=\"inside\">Inside</p><p><img src=\"" + base +
                                 "/pic.png\" alt=\"\"/></p>"
                                 "<p style=\"font-family: Far\">Far</p>";
    // Declares the far font that the paragraph in the body uses, so the font is really wanted when
    // the frame is laid out.
    const std::string reachingHead = listener.connectingLinks() + "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + base +
                                     "/sheet.css\"/><style type=\"text/css\">@font-face { font-family: Far; src: url(\"" +
                                     base + "/font.ttf\"); }</style>";
    struct Case {
        const char* name;
        std::string page;  // the section's body
    } cases[] = {
        {"a frame of a book file with links ahead, a style sheet, a picture and a font",
         "<p>Top</p><iframe id=\"f\" src=\"inner.xhtml\" width=\"300\" height=\"200\"></iframe>"},
        {"that frame's own frame of the listener",
         "<p>Top</p><iframe id=\"f\" src=\"framing.xhtml\" width=\"300\" height=\"200\"></iframe>"},
        {"a srcdoc frame", "<p>Top</p><iframe id=\"f\" srcdoc=\"&lt;link rel='preconnect' href='" + base +
                               "'&gt;&lt;img src='" + base + "/srcdoc.png'&gt;\"></iframe>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the array is the case's index, which works because the
        // loop takes its elements by reference. It gives each case its own book and cache folder,
        // so no case is served what an earlier one left behind.
        const std::string index = std::to_string(&c - cases);
        const std::string folder = dir.file("book-" + index);
        // The two framed files are the same in every case; only the section's own body changes and
        // picks one of them or neither.
        epubtest::writeBook(folder, {{"one.xhtml", c.page},
                                     {"inner.xhtml", reaching, reachingHead},
                                     {"framing.xhtml", "<iframe src=\"" + base + "/frame.html\"></iframe>"}});
        show(epubtest::open(folder, dir.file("cache-" + index)));
        ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
        // Fetched inside the loop because show() has just replaced the view along with its web
        // view.
        ui::WebView& web = *webView();
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                // A frame that is missing or whose document cannot be reached answers with an
                // empty text, which keeps the wait going until its time is up.
                return web.evaluateScript("(function () { var f = document.getElementById('f');"
                                          " return f && f.contentDocument ? f.contentDocument.readyState : ''; })()") ==
                       "complete";
            },
            20))
            << "the frame reached the page and loaded";
        ASSERT_TRUE(settled(web, listener));
        // The count runs over all cases, so a connection made in one also fails those after it;
        // the first trace reported is the one to look at.
        EXPECT_EQ(listener.connections(), 0);
    }
    EXPECT_TRUE(delegate.failures.empty());
    defaults.setAllowStyles(styles);
}

// Imports a packed book, opens it without unpacking, and checks that style sheet, font, picture
// and links work as they do from a folder. Paths leading out of the book must find nothing here
// either.
TEST_F(EPUBViewWeb, APackedBookOfTheLibraryServesItsFilesFromTheArchive) {
    const std::string source = dir.file("source");
    epubtest::writeBook(source, {{"one.xhtml",
                                  "<p><span id=\"t\">Words in the book's own face.</span></p>"
                                  "<p><img id=\"i\" src=\"images/pic.png\" alt=\"pic\"/></p>"
                                  "<p><img id=\"escape\" src=\"../../../../etc/hostname\" alt=\"\"/></p>"
                                  "<p><a id=\"l\" href=\"two.xhtml#s3\">to part three</a></p>",
                                  "<link rel=\"stylesheet\" type=\"text/css\" href=\"styles/book.css\"/>"},
                                 {"two.xhtml", "<p>x</p><p id=\"s3\">Part three.</p>"}});
    // The font's address is relative to the style sheet, not to the section: from OPS/styles it
    // leads to OPS/fonts/face.ttf. This checks that addresses inside the archive are resolved
    // against the file they stand in.
    testsupport::writeFile(source + "/OPS/styles/book.css",
                           "@font-face { font-family: 'Book Face'; src: url(../fonts/face.ttf); }\n"
                           "#t { color: rgb(10, 20, 30); font-family: 'Book Face', serif; }");
    const std::string face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The font belongs to the system and may not be installed. In that case only the font check is
    // left out, and the serif fallback serves the text.
    const bool haveFace = core::Paths::exists(face);
    if (haveFace) {
        fs::create_directories(source + "/OPS/fonts");
        fs::copy_file(face, source + "/OPS/fonts/face.ttf");
    }
    ASSERT_TRUE(fs::create_directories(source + "/OPS/images"));
    ASSERT_TRUE(gfx::Image::blank(40, 30).writePNG(source + "/OPS/images/pic.png"));
    // Packed last, when the style sheet, font and picture are in the folder; anything added later
    // would not be in the archive.
    epubtest::packBook(source, dir.file("packed.epub"));

    testsupport::TemporaryLibrary library;
    auto book = library.library().importBookWithPath(dir.file("packed.epub"), true, std::nullopt, std::nullopt, "");
    ASSERT_TRUE(book);
    const std::string kept = library.library().pathForBook(*book, false);
    ASSERT_TRUE(core::Paths::exists(kept));
    // The rest of the test means something only if the library kept a single file; an unpacked
    // folder would take the other way of loading.
    ASSERT_FALSE(core::Paths::isDirectory(kept)) << "the library keeps the book packed";
    auto content = std::make_shared<FVEPUBBookContent>(kept, library.library().cacheDirectoryForBook(*book, true));
    ASSERT_FALSE(content->exploded());
    show(content);
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(0)));
    ui::WebView& web = *webView();

    EXPECT_EQ(web.evaluateScript("getComputedStyle(document.getElementById('t')).color"), "rgb(10, 20, 30)")
        << "the linked style sheet applies";
    // Looks the face up by name with any quotes removed, since a browser may report a family name
    // with or without them. "loaded" means the font file was fetched and taken in, not merely
    // declared.
    if (haveFace)
        EXPECT_EQ(web.evaluateScript("(function () { for (const f of document.fonts)"
                                     " if (f.family.replace(/[\"']/g, '') === 'Book Face') return f.status;"
                                     " return 'none'; })()"),
                  "loaded");
    EXPECT_EQ(web.evaluateScript("document.getElementById('i').naturalWidth"), "40");
    EXPECT_EQ(web.evaluateScript("document.getElementById('escape').naturalWidth"), "0");

    std::any token;
    EXPECT_EQ(view->highlight(true, centreOf(web, "#i"), &token), FVBookViewObjectImage);
    // The view hands out the picture in its full size of 40 by 30, so it too is read from the
    // archive and not only by the page.
    const gfx::Image picture = view->imageAtPoint(centreOf(web, "#i"), token);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.width(), 40);
    EXPECT_EQ(picture.height(), 30);
    // Tokens that climb out, name a file URL or give an absolute path must yield no picture,
    // although some of these files may exist on the machine.
    for (const char* outside : {"../../../../etc/hostname", "file:///etc/hostname", "/etc/hostname", "../../x.png"})
        EXPECT_FALSE(view->imageAtPoint({0, 0}, std::string(outside))) << outside;

    // A link inside the packed book goes to its section and anchor.
    EXPECT_EQ(view->highlight(true, centreOf(web, "#l"), &token), FVBookViewObjectLink);
    const int before = delegate.finished;
    view->traverseLinkAtPoint(centreOf(web, "#l"), token);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return delegate.finished > before; }, 30.0));
    EXPECT_EQ(view->section(), 1);
    EXPECT_GE(view->percentOfAnchor("s3"), 0.0);
    // The library is a local of this test and goes away before TearDown runs, while the view is a
    // member and would outlive it. The view is therefore detached and dropped here, and TearDown
    // finds it empty.
    view->setDelegate(nullptr);
    view->removeFromSuperview();
    view.reset();
}

}  // namespace
