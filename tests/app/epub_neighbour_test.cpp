// A turn across a chapter's end on the real reading screen, when the reader has rested long
// enough for the page view to lay the neighbouring chapter out in its second web view: the
// turn shows it at once, with the page effect and no loading screen, and the page is the
// one a load of that place shows. A change of the letters or of the window's size before
// the turn never lets a page laid out for the old ones show.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "Artifacts.h"
#include "EPUBTestBook.h"
#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVBookSearcher.h"
#include "FVEPUBBookView.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "PictureSupport.h"
#include "ReaderOpening.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Window.h"

using testsupport::SimulatedRun;

namespace {

using testsupport::differingShare;

class EPUBNeighbour : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        testsupport::startAfresh();
        defaults().setEnableTips(false);
        // Three chapters of several pages each, every line saying which chapter it is in.
        std::vector<epubtest::Section> sections;
        for (const char* name : {"one", "two", "three"}) {
            std::string text = std::string("<h1>Chapter ") + name + "</h1>";
            for (int i = 0; i < 50; ++i)
                text += "<p>Line " + std::to_string(i) + " of chapter " + name + ", long enough to fill a line.</p>";
            sections.push_back({std::string(name) + ".xhtml", text, ""});
        }
        epubtest::writeBook(dir.file("three"), sections);
        epubtest::packBook(dir.file("three"), dir.file("three.epub"));
    }
    void TearDown() override { FVLibrary::setSharedLibrary(nullptr); }

    static FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

    std::shared_ptr<FVBookController> open(SimulatedRun& run) {
        readertest::ReaderOpenOptions options;
        options.until = readertest::ReaderOpenOptions::Until::Rested;
        options.hideControls = true;
        return readertest::openBook(run, dir.file("three.epub"), options);
    }

    // Shown, not loading, no turn running, and taking input.
    static bool rested(FVBookController& reader, double timeout = 10) {
        return readertest::waitForReader(reader, {readertest::ReaderOpenOptions::Until::Rested, timeout});
    }

    static FVEPUBBookView* page(FVBookController& reader) {
        return dynamic_cast<FVEPUBBookView*>(reader.bookView().get());
    }

    static bool go(FVBookController& reader, double readPosition) {
        reader.bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(readPosition));
        return core::runMainLoopUntil([&] { return std::floor(reader.readPosition()) == std::floor(readPosition); },
                                      10) &&
               rested(reader);
    }

    // Waits until the page view holds the chapter ready for a turn into it. The first one
    // waits for the second web view's page process to start as well.
    static bool neighbourReady(FVBookController& reader, int section, bool atEnd, double timeout = 10) {
        return core::runMainLoopUntil(
            [&] {
                bool end = false;
                auto* view = page(reader);
                return view && view->readyNeighbour(&end) == section && end == atEnd;
            },
            timeout);
    }

    struct Screen {
        int section = -1;
        double page = 0;
        int pageCount = 0;
        double readPosition = -1;
        gfx::Image picture;
    };

    // The screen once it has settled: two pictures in a row alike.
    static Screen settled(FVBookController& reader) {
        Screen s;
        s.section = reader.section();
        s.page = reader.page();
        s.pageCount = reader.positionState().pageCount;
        s.readPosition = reader.readPosition();
        auto container = reader.outlets().bookContainerView;
        gfx::Image last;
        core::runMainLoopUntil(
            [&] {
                gfx::Image next = container->snapshotImage();
                const bool same = last && next && differingShare(last, next) < 0.0005;
                last = next;
                return same;
            },
            10);
        s.picture = last;
        return s;
    }

    // The same place loaded afresh, by way of another chapter.
    static Screen freshLoad(FVBookController& reader, double readPosition, double elsewhere) {
        if (!go(reader, elsewhere) || !go(reader, readPosition)) return {};
        return settled(reader);
    }

    static void expectSameScreen(const Screen& turned, const Screen& loaded) {
        EXPECT_EQ(turned.section, loaded.section);
        EXPECT_EQ(turned.page, loaded.page);
        EXPECT_EQ(turned.pageCount, loaded.pageCount);
        EXPECT_EQ(turned.readPosition, loaded.readPosition);
        ASSERT_TRUE(turned.picture && loaded.picture);
        EXPECT_LT(differingShare(turned.picture, loaded.picture), 0.001) << "the same page, laid out alike";
    }

    // A key turn: the new screen shows in the same call, and no loading screen shows until
    // the turn has run its course.
    static void turnWithoutLoading(FVBookController& reader, bool forward, int section, bool lastPage) {
        auto* window = ui::Window::keyWindow();
        ASSERT_TRUE(window);
        auto* spinner = reader.outlets().loadIndicator.get();
        ASSERT_TRUE(window->handleKey(forward ? ui::Key::Right : ui::Key::Left));
        EXPECT_EQ(section, reader.section()) << "shown at once";
        EXPECT_EQ(lastPage ? reader.positionState().pageCount : 1.0, reader.page());
        EXPECT_GT(reader.positionState().pageCount, 1);
        bool loadingShown = false;
        auto watch = [&] {
            if (reader.loading() || spinner->isAnimating() || reader.bookView()->alpha() < 1.0 ||
                reader.bookView()->loading())
                loadingShown = true;
        };
        watch();
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                watch();
                return !reader.turning() && reader.sliding() == 0 && reader.outlets().bookSnapshotView->isHidden() &&
                       reader.outlets().gestureView->isUserInteractionEnabled();
            },
            10))
            << "the turn ends";
        EXPECT_FALSE(loadingShown) << "no loading screen during the turn";
        EXPECT_EQ(section, reader.section());
        EXPECT_EQ(lastPage ? reader.positionState().pageCount : 1.0, reader.page());
    }

    testsupport::TempDir dir;
};

TEST_F(EPUBNeighbour, ATurnIntoAChapterMadeReadyShowsNoLoadingScreenWithEveryEffect) {
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setTransitionDuration(0.2);
    auto reader = open(run);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(page(*reader));
    bool first = true;
    for (const char* effect : {"None", "Slide", "Curl"}) {
        SCOPED_TRACE(effect);
        defaults().setPageEffect(std::string(effect));
        // The last page of the first chapter: the next one is made ready while the reader rests.
        ASSERT_TRUE(go(*reader, 0.999));
        ASSERT_GT(reader->positionState().pageCount, 1);
        ASSERT_EQ(reader->positionState().pageCount, reader->page());
        ASSERT_TRUE(neighbourReady(*reader, 1, false, first ? 30 : 10));
        first = false;
        turnWithoutLoading(*reader, true, 1, false);
        // And back: the chapter left is ready at its last page.
        ASSERT_TRUE(neighbourReady(*reader, 0, true));
        turnWithoutLoading(*reader, false, 0, true);
    }
    run.terminate();
}

// A key's slide never moves the page aside, so its end leaves the page alone: a call into
// the page to put it back would come just as the slide's last frame is due.
TEST_F(EPUBNeighbour, AKeysSlideEndsWithoutPuttingThePageBack) {
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setTransitionDuration(0.2);
    defaults().setPageEffect(std::string("Slide"));
    auto reader = open(run);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(go(*reader, 0.0));
    ASSERT_GE(reader->positionState().pageCount, 2);
    ASSERT_EQ(1.0, reader->page());
    auto* view = page(*reader);
    ASSERT_TRUE(view);
    // Every call that puts the page back is counted in the page itself.
    ASSERT_EQ("1", view->js("(function () { var put = window.offsetPosition; window.fvPutBack = 0;"
                            " window.offsetPosition = function (d) { window.fvPutBack++; return put(d); };"
                            " return 1; })()"));
    auto* window = reader->view()->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->handleKey(ui::Key::Right));
    EXPECT_TRUE(reader->turning()) << "the slide runs";
    ASSERT_TRUE(rested(*reader)) << "the slide ends";
    EXPECT_EQ(2.0, reader->page());
    EXPECT_EQ("0", view->js("String(window.fvPutBack)"));
    run.terminate();
}

TEST_F(EPUBNeighbour, ThePageOfAReadyTurnIsThePageALoadShows) {
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    auto reader = open(run);
    ASSERT_TRUE(reader);
    // Search hits marked in every chapter: the chapter made ready carries them too.
    auto searcher = std::make_shared<FVBookSearcher>(reader->bookContent());
    searcher->searchForTerms("long enough", nullptr, 0);
    reader->bookView()->highlightSearchResults(searcher);
    ASSERT_TRUE(go(*reader, 0.999));
    ASSERT_TRUE(neighbourReady(*reader, 1, false, 30));
    turnWithoutLoading(*reader, true, 1, false);
    ASSERT_TRUE(rested(*reader));
    const Screen forward = settled(*reader);
    const double nextHit = reader->bookView()->pageOfNextSearchResult(searcher);
    ASSERT_TRUE(forward.picture.writePNG(testsupport::artifactPath("epub-neighbour-forward.png")));
    expectSameScreen(forward, freshLoad(*reader, forward.readPosition, 2.5));
    EXPECT_EQ(nextHit, reader->bookView()->pageOfNextSearchResult(searcher)) << "the hits, where a load has them";

    // Backward into the last page of the chapter before, from the first page of the next.
    ASSERT_TRUE(go(*reader, 2.0));
    ASSERT_TRUE(neighbourReady(*reader, 1, true));
    turnWithoutLoading(*reader, false, 1, true);
    ASSERT_TRUE(rested(*reader));
    const Screen backward = settled(*reader);
    expectSameScreen(backward, freshLoad(*reader, backward.readPosition, 0.5));
    run.terminate();
}

// A second page is held only one turn away from another chapter: a page of the first chapter
// that is not its last lets it go, and the last page takes it up again.
TEST_F(EPUBNeighbour, TheSecondPageIsHeldOnlyAtAChaptersEnds) {
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    auto reader = open(run);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(go(*reader, 0.999));
    ASSERT_TRUE(neighbourReady(*reader, 1, false, 30));
    ASSERT_GE(reader->positionState().pageCount, 2);
    reader->shiftScreen(-1, true);
    ASSERT_TRUE(rested(*reader));
    ASSERT_EQ(0, reader->section());
    ASSERT_EQ(reader->positionState().pageCount - 1, reader->page());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !page(*reader)->holdsNeighbourPage(); }, 10))
        << "the next chapter's page still held a turn before the last page";
    reader->shiftScreen(1, true);
    ASSERT_TRUE(rested(*reader));
    EXPECT_TRUE(neighbourReady(*reader, 1, false)) << "ready again on the last page";
}

TEST_F(EPUBNeighbour, AChangeOfLettersOrWindowSizeBeforeTheTurnShowsNoStalePage) {
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    const float scale = defaults().fontScale();
    auto reader = open(run);
    ASSERT_TRUE(reader);

    // Larger letters, after the next chapter was laid out with the old ones.
    ASSERT_TRUE(go(*reader, 0.999));
    ASSERT_TRUE(neighbourReady(*reader, 1, false, 30));
    reader->shiftFontSize(1);
    ASSERT_FALSE(reader->loading()) << "restyled in place";
    // The chapter's last page again (it has more of them now), before the neighbour is laid
    // out anew.
    reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(0.999));
    ASSERT_EQ(reader->positionState().pageCount, reader->page());
    EXPECT_EQ(FVBookNotFound, page(*reader)->readyNeighbour()) << "laid out for other letters";
    reader->shiftScreen(1, true);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->section() == 1; }, 10));
    ASSERT_TRUE(rested(*reader));
    const Screen larger = settled(*reader);
    expectSameScreen(larger, freshLoad(*reader, larger.readPosition, 2.5));

    // A narrower window, after the chapter before was laid out for the wider one.
    ASSERT_TRUE(go(*reader, 1.0));
    ASSERT_TRUE(neighbourReady(*reader, 0, true));
    auto* window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    const double width = reader->view()->bounds().width(), height = reader->view()->bounds().height();
    gtk_window_set_default_size(window->gtkWindow(), static_cast<int>(width) - 200, static_cast<int>(height));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->view()->bounds().width() == width - 200; }, 10));
    EXPECT_EQ(FVBookNotFound, page(*reader)->readyNeighbour()) << "laid out for another size";
    ASSERT_TRUE(rested(*reader));
    reader->shiftScreen(-1, true);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->section() == 0; }, 10));
    ASSERT_TRUE(rested(*reader));
    const Screen narrower = settled(*reader);
    EXPECT_EQ(narrower.pageCount, narrower.page) << "the chapter's last page";
    expectSameScreen(narrower, freshLoad(*reader, narrower.readPosition, 2.5));
    defaults().setFontScale(scale);
    run.terminate();
}

TEST_F(EPUBNeighbour, AChapterMadeReadyBehindAPageWithAPictureBackdropShowsAsALoadWould) {
    // The page lets the backdrop picture through: the chapter made ready lies beside it, cut
    // off, rather than below it.
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    const std::string png = dir.file("back.png");
    ASSERT_TRUE(gfx::Image::blank(8, 8).writePNG(png));
    std::string bytes;
    core::Paths::readFile(png, bytes);
    defaults().setBackgroundImageData(core::Data(bytes.begin(), bytes.end()));
    auto reader = open(run);
    ASSERT_TRUE(reader);
    ASSERT_EQ("transparent", page(*reader)->webViewBackgroundColorName());
    ASSERT_TRUE(go(*reader, 0.999));
    ASSERT_TRUE(neighbourReady(*reader, 1, false, 30));
    turnWithoutLoading(*reader, true, 1, false);
    ASSERT_TRUE(rested(*reader));
    const Screen forward = settled(*reader);
    ASSERT_TRUE(forward.picture.writePNG(testsupport::artifactPath("epub-neighbour-transparent.png")));
    expectSameScreen(forward, freshLoad(*reader, forward.readPosition, 2.5));
    run.terminate();
}

}  // namespace
