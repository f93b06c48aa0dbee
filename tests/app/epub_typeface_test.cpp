// The page keeps its typeface, size and theme through what reloads it: a resize of the window,
// a change of its shape from tall to wide, and a restyle after a change in Settings. Moby-Dick
// brings faces of its own and rules for wide windows ((orientation: landscape) sets its
// paragraphs in sans-serif); the body text stays in the reader's face throughout, and its
// headings keep their larger sizes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "Artifacts.h"
#include "FVBookController.h"
#include "FVEPUBBookView.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/ui/Window.h"

using testsupport::SimulatedRun;

namespace {

namespace fs = std::filesystem;

std::string artifact(const std::string& name) { return testsupport::artifactPath(name); }

bool settled(FVBookController& reader, double timeout = 60) {
    return core::runMainLoopUntil(
        [&] {
            return reader.contentRendered() && !reader.loading() && reader.bookView() &&
                   !reader.bookView()->loading() && reader.outlets().gestureView->isUserInteractionEnabled();
        },
        timeout);
}

// The share of pixels in which two pictures of the same size differ by more than a little.
double differingShare(const gfx::Image& a, const gfx::Image& b) {
    if (!a || !b || a.width() != b.width() || a.height() != b.height()) return 1.0;
    long differing = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            const auto p = testsupport::pixelAt(a, x, y), q = testsupport::pixelAt(b, x, y);
            if (std::abs(p.red - q.red) > 8 || std::abs(p.green - q.green) > 8 || std::abs(p.blue - q.blue) > 8)
                ++differing;
        }
    return static_cast<double>(differing) / ((a.width() / 2.0) * (a.height() / 2.0));
}

// What the page's text is set in: the computed family and size of the body text (a paragraph),
// and the size of a heading beside it.
struct Face {
    std::string family;
    std::string fontSize;
    std::string headingSize;
    bool operator==(const Face&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Face& face) {
    return out << face.family << " at " << face.fontSize << ", headings at " << face.headingSize;
}

Face faceOf(FVEPUBBookView& view) {
    Face face;
    face.family = view.js("getComputedStyle(document.querySelector('p') || document.body).fontFamily");
    face.fontSize = view.js("getComputedStyle(document.querySelector('p') || document.body).fontSize");
    face.headingSize = view.js("(function(){var h=document.querySelector('h1,h2,h3');"
                               "return h?getComputedStyle(h).fontSize:'';})()");
    return face;
}

double pixels(const std::string& size) { return std::atof(size.c_str()); }

class EPUBTypeface : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        testsupport::startAfresh();
    }
    void TearDown() override { FVLibrary::setSharedLibrary(nullptr); }
    testsupport::TempDir dir;
};

TEST_F(EPUBTypeface, ResizingReshapingAndRestylingKeepTheFace) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/moby-dick.epub");
    fs::copy_file(corpus + "/epub/moby-dick.epub", dir.file("moby-dick.epub"));
    SimulatedRun run;
    run.settle();
    auto& defaults = FolivoDefaults::sharedDefaults();
    defaults.setEnableTips(false);
    defaults.setPageEffect(std::string("None"));
    auto book = FVLibrary::sharedLibrary()->importBookWithPath(dir.file("moby-dick.epub"), true, std::nullopt,
                                                              std::nullopt, "");
    ASSERT_TRUE(book);
    run.delegate->presentBook(book, false);
    auto reader = run.delegate->bookController();
    ASSERT_TRUE(reader && settled(*reader));
    // Chapter 1's first page.
    const int chapter = 10;
    reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(chapter));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->section() == chapter; }, 60));
    ASSERT_TRUE(settled(*reader));
    auto* view = dynamic_cast<FVEPUBBookView*>(reader->bookView().get());
    ASSERT_TRUE(view);
    auto* window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    auto container = reader->outlets().bookContainerView;

    const Face before = faceOf(*view);
    const std::string readersFace = defaults.fontFace().value_or("");
    ASSERT_FALSE(readersFace.empty());
    std::string family = before.family;
    std::erase(family, '"');
    EXPECT_EQ(0u, family.rfind(readersFace + ",", 0)) << before << ": the reader's face first";
    EXPECT_GT(pixels(before.headingSize), pixels(before.fontSize)) << before << ": headings stand out";
    // The page's picture once it has stopped changing: two pictures some frames apart agree.
    gfx::Image first = container->snapshotImage();
    bool still = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !still && std::chrono::steady_clock::now() < until;) {
        ASSERT_TRUE(testsupport::waitForFrames(GTK_WIDGET(window->gtkWindow()), 2));
        gfx::Image next = container->snapshotImage();
        still = first && differingShare(first, next) == 0.0;
        first = next;
    }
    ASSERT_TRUE(still) << "the page's picture kept changing";
    ASSERT_TRUE(first.writePNG(artifact("epub-typeface-before.png")));

    // Each change reloads the section; the face stays, and back at the first size the page is
    // the same picture.
    auto resize = [&](int width, int height) {
        ASSERT_TRUE(testsupport::resizeOnTheServer(*window, width, height)) << "the X server kept the old size";
        ASSERT_TRUE(core::runMainLoopUntil([&] { return window->bounds().width() == width; }, 10))
            << "the window's view did not follow the new size";
        // The reload comes a moment (0.2 s) after the last size change.
        ASSERT_TRUE(testsupport::waitPastTimers(0.2));
        EXPECT_TRUE(settled(*reader));
    };
    // A change of the settings reaches the page through a notification, then a restyle or load.
    auto changed = [&] {
        ASSERT_TRUE(testsupport::waitPastTimers(0.2));
        EXPECT_TRUE(settled(*reader));
    };
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"a wider window", [&] { resize(900, 1024); }},
        {"a wide window", [&] { resize(1024, 768); }},
        {"a restyle after Settings",
         [&] {
             // A change in Settings and its undoing: two restyles of the page.
             const float spacing = defaults.lineSpacing();
             defaults.setLineSpacing(spacing + 0.5f);
             changed();
             defaults.setLineSpacing(spacing);
             changed();
         }},
        {"a reload after Settings",
         [&] {
             // A setting the section's markup depends on loads the page afresh, twice.
             defaults.setAllowImages(false);
             changed();
             defaults.setAllowImages(true);
             changed();
         }},
        {"the first size again", [&] { resize(768, 1024); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        view = dynamic_cast<FVEPUBBookView*>(reader->bookView().get());
        ASSERT_TRUE(view);
        EXPECT_EQ(faceOf(*view), before);
    }
    gfx::Image again;
    const bool same = core::runMainLoopUntil(
        [&] {
            again = container->snapshotImage();
            return differingShare(first, again) < 0.002;
        },
        10);
    EXPECT_TRUE(again.writePNG(artifact("epub-typeface-after.png")));
    EXPECT_TRUE(same) << differingShare(first, again) << " of the page differs";
    run.terminate();
}

}  // namespace
