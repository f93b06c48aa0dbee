// Pages that zoom themselves (PDF pages, comic pages): a spread or Ctrl+scroll zooms the page
// itself over the whole screen, and a page reached from a zoomed one opens zoomed at the
// same scale. First with the test format's zooming page view, then on a real PDF and a real
// comic, whose zoom a real double click ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "FVBookController.h"
#include "FVZoomingBookView.h"
#include "FVZoomableImageView.h"
#include "FVBookTargetPosition.h"
#include "FVProgressBarView.h"
#include "Artifacts.h"
#include "PdfTestWriter.h"
#include "PictureSupport.h"
#include "RealInput.h"
#include "ReaderScreenTest.h"
#include "TestBookView.h"
#include "ZipTestWriter.h"
#include "platform/core/MainLoop.h"
#include "OwnDisplay.h"
#include "platform/ui/Toolbar.h"

using readertest::defaults;
using readertest::TestBookOptions;
using readertest::TestBookView;

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("ReaderSelfZoomTest");

class ReaderSelfZoomTest : public readertest::ReaderScreenTest {
protected:
    // A zooming book of three sections of four pages, open on page 2 of section 1.
    void openZooming() {
        TestBookOptions options;
        options.pagesPerSection = {4, 4, 4};
        options.capabilities |= FVBookViewCapabilityZoom;
        openBook({}, options);
        goTo(1, 2);
    }
    void goTo(int section, int page) {
        controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(section, page));
        ASSERT_TRUE(rendered());
        ASSERT_EQ(std::make_pair(section, page), where());
    }
    TestBookView& view() { return *dynamic_cast<TestBookView*>(controller_->bookView().get()); }
    FVGestureView& surface() { return *controller_->outlets().gestureView; }
    std::pair<int, int> where() const { return {controller_->section(), static_cast<int>(controller_->page())}; }
    // Where a view stands among its parent's children (-1: not there).
    static long indexIn(const ui::View& parent, const ui::View* child) {
        const auto& views = parent.subviews();
        const auto it = std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.get() == child; });
        return it == views.end() ? -1 : static_cast<long>(it - views.begin());
    }
    // The page view zooms itself over the screen, below the dimming.
    void expectZoomingOverTheScreen() {
        auto page = controller_->bookView();
        EXPECT_EQ(controller_->resizeView(), page);
        auto& screen = *controller_->view();
        ASSERT_EQ(page->superview().get(), &screen);
        EXPECT_LT(indexIn(screen, page.get()), indexIn(screen, controller_->outlets().dimView.get()));
        EXPECT_EQ(screen.bounds(), page->frame());
    }
    // The page view is back in its container, below the progress bar, at its size.
    void expectBackInItsContainer() {
        auto page = controller_->bookView();
        auto& container = *controller_->outlets().bookContainerView;
        ASSERT_EQ(page->superview().get(), &container);
        EXPECT_LT(indexIn(container, page.get()), indexIn(container, controller_->outlets().bookPositionView.get()));
        EXPECT_EQ(container.bounds(), page->frame());
    }
};

TEST_F(ReaderSelfZoomTest, ASpreadZoomsThePageItselfAndTheNextPageOpensZoomed) {
    openZooming();
    spreadFingers(76.8);
    expectZoomingOverTheScreen();
    EXPECT_TRUE(view().hasZoomCompleteTarget());
    EXPECT_TRUE(controller_->outlets().resizeToolbar->isHidden()) << "a page that zooms itself asks nothing";
    EXPECT_NEAR(1.0, view().minimumZoomScale(), 1e-9);
    EXPECT_NEAR(2.0, view().maximumZoomScale(), 1e-9);
    EXPECT_NEAR(1.1, view().zoomScale(), 1e-9);
    EXPECT_FALSE(surface().isUserInteractionEnabled()) << "the page takes the touches after the spread";

    // The zoom ends asking for the next page at 1.8: that page opens zoomed at 1.8.
    auto page = controller_->bookView();
    view().completeZoom(1, 1.8);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return where() == std::make_pair(1, 3) && controller_->resizeView(); }, 5));
    EXPECT_EQ(page, controller_->bookView());
    expectZoomingOverTheScreen();
    EXPECT_NEAR(1.8, view().zoomScale(), 1e-9);
    EXPECT_TRUE(view().lastZoomAnimated()) << "the zoom reopens animated";
    EXPECT_FALSE(surface().isUserInteractionEnabled());
    EXPECT_EQ(0.0, controller_->pendingZoomScale());

    // Ended without a page to move to, nothing reopens and the touches come back.
    view().completeZoom(0, 1.8);
    EXPECT_FALSE(controller_->resizeView());
    expectBackInItsContainer();
    EXPECT_TRUE(surface().isUserInteractionEnabled());
    EXPECT_FALSE(view().hasZoomCompleteTarget());
    ASSERT_TRUE(testsupport::waitUntilIdle());
    ASSERT_TRUE(rendered());
    EXPECT_FALSE(controller_->resizeView());
    EXPECT_EQ(std::make_pair(1, 3), where());
}

TEST_F(ReaderSelfZoomTest, PastTheLastPageNothingReopensLater) {
    openZooming();
    goTo(2, 4);
    spreadFingers(76.8);
    ASSERT_EQ(controller_->resizeView(), controller_->bookView());
    view().completeZoom(1, 1.5);
    EXPECT_FALSE(controller_->resizeView());
    EXPECT_EQ(0.0, controller_->pendingZoomScale()) << "no turn started, so no zoom is kept";
    expectBackInItsContainer();
    // A later, unrelated page change opens unzoomed.
    goTo(1, 1);
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(controller_->resizeView());
    EXPECT_NEAR(1.0, view().zoomScale(), 1e-9);
    EXPECT_TRUE(surface().isUserInteractionEnabled());
}

// A zoom that ended at about 1 is none: the next page opens as it is, without zooming in
// and straight out again.
TEST_F(ReaderSelfZoomTest, AZoomOfAboutOneIsNotCarriedToTheNextPage) {
    openZooming();
    spreadFingers(20);
    ASSERT_EQ(controller_->resizeView(), controller_->bookView());
    view().completeZoom(1, 1.03);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return where() == std::make_pair(1, 3) && !view().loading(); }, 10));
    // The turn's load has been told to the controller once the position says page 3.
    EXPECT_FALSE(controller_->resizeView());
    EXPECT_NEAR(1.0, view().zoomScale(), 1e-9);
    EXPECT_EQ(0.0, controller_->pendingZoomScale());
    EXPECT_TRUE(surface().isUserInteractionEnabled());
    expectBackInItsContainer();
}

// A turn made while the page is still zooming in to the kept scale (the reader pressed the
// key again at once) carries that scale on, not the one the animation had got to.
TEST_F(ReaderSelfZoomTest, ATurnDuringTheOpeningZoomKeepsTheZoom) {
    format_.reset();
    show();
    testsupport::writeFile(dir_.file("four.pdf"), PdfFixtures::textBook({"One", "Two", "Three", "Four"}));
    auto book = library_->importBookWithPath(dir_.file("four.pdf"), true, std::nullopt, std::nullopt, "");
    ASSERT_TRUE(book);
    controller_->setBook(book);
    ASSERT_TRUE(rendered(30));
    spreadFingers(200);
    ASSERT_EQ(controller_->resizeView(), controller_->bookView());
    const double scale = controller_->bookView()->zoomScale();
    ASSERT_GT(scale, 1.2);
    auto zooming = std::dynamic_pointer_cast<FVZoomingBookView>(controller_->bookView());
    ASSERT_TRUE(zooming);

    ASSERT_TRUE(controller_->handleKey(ui::Key::PageDown));
    // Page 2 has loaded and its zoom is on its way up from 1.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            return controller_->page() == 2.0 && controller_->resizeView() == controller_->bookView() &&
                   zooming->imageView().scrollView().isAnimating();
        },
        10))
        << "page " << controller_->page();
    EXPECT_LT(zooming->zoomScale(), scale - 0.01) << "the opening zoom has only begun";
    ASSERT_TRUE(controller_->handleKey(ui::Key::PageDown));
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            return controller_->page() == 3.0 && controller_->resizeView() == controller_->bookView() &&
                   !zooming->imageView().scrollView().isAnimating() &&
                   std::abs(zooming->zoomScale() - scale) < 0.01;
        },
        10))
        << "page " << controller_->page() << " at zoom " << zooming->zoomScale();
}

// A real PDF and a real comic: a spread zooms the page, a real double click on the right third
// of the zoomed page zooms it out and turns, and page 2 opens zoomed at the earlier scale.
TEST_F(ReaderSelfZoomTest, PdfAndComicPagesStayZoomedAsThePagesTurn) {
    std::vector<ziptest::Entry> pictures;
    for (int i = 0; i < 3; ++i)
        pictures.push_back({"pages/p" + std::to_string(i + 1) + ".png",
                            [&] {
                                const auto png = testsupport::solidImage(300, 420, 0.2 + 0.3 * i, 0.5, 0.3).pngData();
                                return std::string(png.begin(), png.end());
                            }(),
                            0});
    struct Case {
        std::string file, bytes, picture;
    };
    const Case cases[] = {
        {"three.pdf", PdfFixtures::textBook({"First page", "Second page", "Third page"}), "reader-zoomed-pdf"},
        {"three.cbz", ziptest::build(pictures), ""},
    };
    // Comics go to their own format, not to the test format that stands in for it.
    format_.reset();
    show();
    testsupport::RealInput input(*window_);
    ASSERT_TRUE(input.available());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::writeFile(dir_.file(c.file), c.bytes);
        auto book = library_->importBookWithPath(dir_.file(c.file), true, std::nullopt, std::nullopt, "");
        ASSERT_TRUE(book);
        controller_->setBook(book);
        ASSERT_TRUE(rendered(30));
        ASSERT_TRUE(controller_->bookView()->capabilities() & FVBookViewCapabilityZoom);
        ASSERT_EQ(1.0, controller_->page());

        spreadFingers(200);
        ASSERT_EQ(controller_->resizeView(), controller_->bookView());
        const double spread = controller_->bookView()->zoomScale();
        EXPECT_NEAR(1.0 + 200.0 / 768.0, spread, 0.01);
        EXPECT_FALSE(surface().isUserInteractionEnabled());

        // Real Ctrl+scroll on the zoomed page (which has the pointer now) zooms it further,
        // and the page stays on screen as it does: the picture, not the empty background.
        input.ctrlScroll({384, 500}, 2);
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return controller_->bookView()->zoomScale() > spread + 0.05 && !controller_->bookView()->loading(); },
            10))
            << "zoom " << controller_->bookView()->zoomScale();
        const double scale = controller_->bookView()->zoomScale();
        {
            // The page's own colours where the pointer was: the PDF's white paper, the comic's
            // green picture, never the window's cream background.
            const std::string shot = testsupport::artifactPath(c.file + "-ctrl-scrolled.png");
            ASSERT_TRUE(core::runMainLoopUntil(
                [&] {
                    if (!input.snapshotPNG(shot)) return false;
                    const auto p = testsupport::pixelAt(gfx::Image::fromFile(shot), 384, 500);
                    return c.picture.empty() ? p.green > p.red + 40 : testsupport::looksLike(p, 255, 255, 255);
                },
                10))
                << testsupport::describe(testsupport::pixelAt(gfx::Image::fromFile(shot), 384, 500));
        }
        if (!c.picture.empty()) snapshot(c.picture);

        // A real double click goes to the zoomed page, below the gesture surface.
        input.doubleClick({700, 500});
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                return controller_->page() == 2.0 && controller_->resizeView() == controller_->bookView() &&
                       std::abs(controller_->bookView()->zoomScale() - scale) < 0.01;
            },
            10))
            << "page " << controller_->page() << " at zoom " << controller_->bookView()->zoomScale();
        EXPECT_EQ(0.0, controller_->pendingZoomScale());

        // Every way of turning turns the zoomed page, and the page reached shows at the same zoom.
        auto zoomedOn = [&](double page) {
            return core::runMainLoopUntil(
                [&] {
                    return controller_->page() == page && controller_->resizeView() == controller_->bookView() &&
                           std::abs(controller_->bookView()->zoomScale() - scale) < 0.01 &&
                           !surface().isUserInteractionEnabled();
                },
                10);
        };
        const std::pair<std::string, double> turns[] = {{"Page_Down", 3}, {"Left", 2}, {"click right", 3},
                                                        {"click left", 2}, {"Right", 3}, {"Page_Up", 2}};
        for (const auto& [how, page] : turns) {
            if (how == "click right")
                input.click({700, 500});
            else if (how == "click left")
                input.click({60, 500});
            else
                input.key(how);
            ASSERT_TRUE(zoomedOn(page)) << how << ": page " << controller_->page() << " at zoom "
                                        << controller_->bookView()->zoomScale();
            if (how == "Page_Down" && !c.picture.empty()) snapshot(c.picture + "-turned");
        }
        // Past the book's end nothing turns, and the page stays zoomed.
        input.key("End");
        ASSERT_TRUE(zoomedOn(3)) << "End";
        input.key("Page_Down");
        input.key("Home");
        ASSERT_TRUE(zoomedOn(1)) << "Home";
        input.key("Page_Down");
        ASSERT_TRUE(zoomedOn(2));

        // A double click in the middle of the page zooms out and stays on it (where the
        // middle is on screen depends on the zoom and where the zoomed page was scrolled).
        auto zooming = std::dynamic_pointer_cast<FVZoomingBookView>(controller_->bookView());
        ASSERT_TRUE(zooming);
        const ui::ScrollView& scroller = zooming->imageView().scrollView();
        input.doubleClick({384 * scroller.zoomScale() - scroller.contentOffset().x, 500});
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !controller_->resizeView(); }, 10))
            << "zoom " << controller_->bookView()->zoomScale() << " on page " << controller_->page();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return surface().isUserInteractionEnabled(); }, 5));
        EXPECT_EQ(2.0, controller_->page());
        expectBackInItsContainer();
    }
}

}  // namespace

