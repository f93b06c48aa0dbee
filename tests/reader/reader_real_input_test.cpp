// The reading screen's input sent as real X events through the X test extension, so that the
// way from GTK's own controllers to the reader is covered too: a wheel step, a click in the
// bookmark corner, a drag across the page, a held press on a link and a Ctrl+scroll; and a curl
// held part of the way by a drag over a real EPUB page, pictured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Artifacts.h"
#include "EPUBTestBook.h"
#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVBookTargetPosition.h"
#include "FVZoomableImageView.h"
#include "RealInput.h"
#include "TestBookView.h"
#include "ReaderScreenTest.h"
#include "OwnDisplay.h"
#include "WindowSupport.h"
#include "platform/ui/Toolbar.h"
#include "PictureSupport.h"
#include "platform/core/MainLoop.h"

using readertest::defaults;
using readertest::TestBookOptions;

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("ReaderRealInputTest");

class ReaderRealInputTest : public readertest::ReaderScreenTest {
protected:
    std::pair<int, int> where() const { return {controller_->section(), static_cast<int>(controller_->page())}; }
    readertest::TestBookView& view() { return *dynamic_cast<readertest::TestBookView*>(controller_->bookView().get()); }
    // An EPUB of two parts of thirty paragraphs of a few lines each, imported as `name` and shown
    // settled, the controls hidden and the screen pictured.
    void openWordyBook(const std::string& name) {
        std::vector<epubtest::Section> sections;
        for (int s = 0; s < 2; ++s) {
            std::string body = "<h1>Part " + std::to_string(s + 1) + "</h1>";
            for (int p = 0; p < 30; ++p)
                body += "<p>Paragraph " + std::to_string(p + 1) + " of part " + std::to_string(s + 1) +
                        " runs on for a few lines, so that the page is full of words from its top to its "
                        "bottom and the page under the curl shows words of its own.</p>";
            sections.push_back({"s" + std::to_string(s) + ".xhtml", body, ""});
        }
        epubtest::writeBook(dir_.file(name + "-book"), sections);
        epubtest::packBook(dir_.file(name + "-book"), dir_.file(name));
        show();
        auto book = library_->importBookWithPath(dir_.file(name), true, std::nullopt, std::nullopt, "");
        ASSERT_TRUE(book);
        controller_->setBook(book);
        ASSERT_TRUE(rendered(30));
        controller_->setControlsVisible(false, false, false);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 10));
    }
};

TEST_F(ReaderRealInputTest, WheelCornerDragAndCtrlScrollFromTheXServer) {
    TestBookOptions options;
    options.pagesPerSection = {4, 4, 4};
    options.capabilities |= FVBookViewCapabilityFontScale;
    openBook({}, options);
    testsupport::RealInput input(*window_);
    ASSERT_TRUE(input.available());
    controller_->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(1, 2));
    ASSERT_TRUE(rendered());

    input.wheel({384, 500}, 1);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return where() == std::make_pair(1, 3); }, 5)) << "a wheel step turns";
    ASSERT_TRUE(rendered());

    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->bookPositionAvailable(); }, 5));
    // Below the top bar, inside the corner's square.
    controller_->setControlsVisible(false, true, false);
    input.click({740, 60});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !library_->bookmarksInBook(*controller_->book()).empty(); }, 5))
        << "a click in the corner bookmarks the page";

    input.drag({600, 500}, {200, 510});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return where() == std::make_pair(1, 4); }, 5)) << "a drag turns";
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return controller_->outlets().gestureView->isUserInteractionEnabled() && !controller_->loading(); }, 5));

    // A held press on a link follows it once the hold is taken (the built-in half second).
    view().setRegions({{{300, 300, 100, 100}, FVBookViewObjectLink, 7}});
    view().clearHitCalls();
    input.hold({350, 350}, 1.0);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            for (const auto& call : view().hitCalls())
                if (call.name == "traverseLinkAtPoint") return true;
            return false;
        },
        5))
        << "the hold followed the link";
    EXPECT_EQ(std::make_pair(1, 4), where()) << "and turned no page";
    view().setRegions({});

    defaults().setFontScale(1.0f);
    ASSERT_TRUE(rendered());
    input.ctrlScroll({384, 500}, 2);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return controller_->resizeView() != nullptr; }, 5))
        << "Ctrl+scroll previews a font size";
    controller_->cancelResizeAction();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !controller_->resizeView(); }, 10));
}

// The share of pixels (every second one each way) in the columns from x0 to x1 and the rows
// from y0 to y1 (all rows: y1 0) in which two pictures of a window differ.
double differingShareInColumns(const gfx::Image& a, const gfx::Image& b, int x0, int x1, int y0 = 0, int y1 = 0) {
    int differing = 0, all = 0;
    for (int y = y0; y < (y1 > 0 ? y1 : a.height()); y += 2)
        for (int x = x0; x < x1; x += 2) {
            const std::uint32_t p = testsupport::rgbAt(a, x, y), q = testsupport::rgbAt(b, x, y);
            int most = 0;
            for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            differing += most > 24;
            ++all;
        }
    return all ? double(differing) / all : 0;
}

TEST_F(ReaderRealInputTest, ACurlHeldPartOfTheWayByADragOverAnEPUBPage) {
    defaults().setPageEffect(std::string("Curl"));
    // The curl starts from the settled page's picture.
    ASSERT_NO_FATAL_FAILURE(openWordyBook("curl.epub"));
    const gfx::Image before = window_->snapshotImage();
    ASSERT_TRUE(before);

    testsupport::RealInput input(*window_);
    ASSERT_TRUE(input.available());
    // Pressed at x 700 and moved 0.4 of the width (307 of 768 points) to the left, level.
    input.press({700, 500});
    for (double x = 650; x > 400; x -= 50) input.moveTo({x, 500});
    input.moveTo({393, 500});
    auto& screen = *controller_->outlets().bookSnapshotView;
    ASSERT_TRUE(core::runMainLoopUntil([&] { return std::abs(screen.pageTurnPercent() - 0.4) < 0.002; }, 5))
        << "the curl stands at " << screen.pageTurnPercent();
    EXPECT_EQ(12, controller_->sliding()) << "a forward turn under the pointer";
    ASSERT_TRUE(testsupport::waitForFrames(GTK_WIDGET(window_->gtkWindow()), 2));
    const gfx::Image held = window_->snapshotImage();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held.writePNG(testsupport::artifactPath("reader-curl-held.png")));
    // The sheet is rolled up to the left, drawn over a narrower width and shaded, and the next
    // page shows on the right beside it.
    EXPECT_GT(differingShareInColumns(before, held, 0, 400), 0.3) << "the turning sheet";
    EXPECT_GT(differingShareInColumns(before, held, 600, 768), 0.05) << "the page underneath";

    input.release({393, 500});
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return controller_->sliding() == 0 && controller_->outlets().gestureView->isUserInteractionEnabled(); }, 10));
    EXPECT_TRUE(rendered());
}

// A font size previewed by Ctrl+scroll on an EPUB page shows the page as that size lays it out:
// once the zoom rests, the preview is the page laid out anew, line for line what Save shows.
TEST_F(ReaderRealInputTest, TheCtrlScrollFontSizePreviewBreaksLinesWhereTheSavedSizeWill) {
    defaults().setFontScale(1.0f);
    ASSERT_NO_FATAL_FAILURE(openWordyBook("sizes.epub"));

    testsupport::RealInput input(*window_);
    ASSERT_TRUE(input.available());
    input.ctrlScroll({384, 500}, 2);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->resizeView() != nullptr; }, 10))
        << "Ctrl+scroll previews a font size";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->previewLayoutScale() != 1.0; }, 10))
        << "the page is laid out at the previewed size";
    const double previewed = controller_->previewLayoutScale();
    EXPECT_GT(previewed, 1.0);
    // The Save bar has risen into place.
    auto& bar = *controller_->outlets().resizeToolbar;
    const double height = controller_->view()->bounds().height();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return bar.frame().maxY() <= height + 0.5; }, 10));
    testsupport::waitForFrames(GTK_WIDGET(window_->gtkWindow()), 2);
    const gfx::Image preview = window_->snapshotImage();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview.writePNG(testsupport::artifactPath("reader-font-size-preview-laid-out.png")));

    controller_->saveResizeAction();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !controller_->resizeView(); }, 10));
    EXPECT_NEAR(previewed, defaults().fontScale(), 1e-3);
    ASSERT_TRUE(rendered(30));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return controller_->orientedScreenImage() != nullptr; }, 10));
    testsupport::waitForFrames(GTK_WIDGET(window_->gtkWindow()), 2);
    const gfx::Image saved = window_->snapshotImage();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved.writePNG(testsupport::artifactPath("reader-font-size-saved.png")));
    // The text above the bar's place: the same words on the same lines. A magnified picture of
    // the page at the old size differs over much of it.
    const int textBottom = static_cast<int>(height - ui::Toolbar::kHeight - 30);
    EXPECT_LT(differingShareInColumns(preview, saved, 0, preview.width(), 0, textBottom), 0.01)
        << "the preview's lines are not the saved size's";
}

}  // namespace
