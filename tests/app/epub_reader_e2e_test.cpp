// EPUB books on the real reading screen, through the shell's simulated runs: the page view
// over the real web view, turned by keys with the curl, its cached screen images, its
// load-time estimate, links that leave the book, and the place kept across a restart.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>

#include "BuildConfig.h"
#include "EPUBTestBook.h"
#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVDownloadsController.h"
#include "FVEPUBBookView.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "LoopbackServer.h"
#include "PictureSupport.h"
#include "ReaderOpening.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "epub/FVEPUBBookContent.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using testsupport::SimulatedRun;

namespace {

using testsupport::differingShare;

namespace fs = std::filesystem;

class EPUBReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        testsupport::startAfresh();
        // No start-up tip over the reading screen: it would take the keys.
        defaults().setEnableTips(false);
    }
    void TearDown() override { FVLibrary::setSharedLibrary(nullptr); }

    static FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

    // Opens a book of the library on the reading screen and waits for its first page.
    static std::shared_ptr<FVBookController> open(SimulatedRun& run, const std::string& file) {
        return readertest::openBook(run, file);
    }

    // A chapter of several pages, turned with a curl of the given length, open on its first
    // page once that page is shown, takes input and has its picture.
    std::shared_ptr<FVBookController> openLongChapterForCurls(SimulatedRun& run, double curl) {
        std::string text;
        for (int i = 0; i < 60; ++i)
            text += "<p>Line " + std::to_string(i) + " of a chapter long enough for pages.</p>";
        epubtest::writeBook(dir.file("long"), {{"one.xhtml", text}});
        epubtest::packBook(dir.file("long"), dir.file("long.epub"));
        run.settle();
        defaults().setEnableTips(false);
        defaults().setPageEffect(std::string("Curl"));
        defaults().setTransitionDuration(curl);
        auto reader = open(run, dir.file("long.epub"));
        if (!reader) return nullptr;
        reader->setControlsVisible(false, true, false);
        const bool ready = core::runMainLoopUntil(
            [&] {
                return rendered(*reader, 0) && reader->outlets().gestureView->isUserInteractionEnabled() &&
                       pagePictured(*reader);
            },
            30);
        EXPECT_TRUE(ready) << "the first page shown and pictured";
        return ready ? reader : nullptr;
    }

    // The reading screen holds a picture of the page it shows.
    static bool pagePictured(FVBookController& reader) {
        auto image = reader.orientedScreenImage();
        return image && image->readPosition() == reader.readPosition();
    }

    static bool rendered(FVBookController& reader, double timeout = 60) {
        return readertest::waitForReader(reader, {readertest::ReaderOpenOptions::Until::Rendered, timeout});
    }

    static FVEPUBBookView* page(FVBookController& reader) {
        return dynamic_cast<FVEPUBBookView*>(reader.bookView().get());
    }

    static std::string artifact(const std::string& name) {
        const std::string folder = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
        fs::create_directories(folder);
        return folder + "/" + name;
    }

    testsupport::TempDir dir;
};

TEST_F(EPUBReader, CurledTurnsCacheTheNewScreenAndARestartReopensThePage) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/moby-dick.epub");
    fs::copy_file(corpus + "/epub/moby-dick.epub", dir.file("moby-dick.epub"));
    int section = 0;
    double pageShown = 0;
    {
        SimulatedRun run;
        run.settle();
        defaults().setRestoreBook(true);
        defaults().setEnableTips(false);
        defaults().setPageEffect(std::string("Curl"));
        defaults().setTransitionDuration(0.2);
        auto reader = open(run, dir.file("moby-dick.epub"));
        ASSERT_TRUE(reader);
        ASSERT_TRUE(page(*reader)) << "the EPUB page view shows the book";
        // A chapter with several pages.
        // A chapter's first page; the turns go on into the next chapter where it is short.
        const int chapter = std::min(10, reader->positionState().sectionCount - 1);
        reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(chapter));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->section() == chapter; }, 60));
        ASSERT_TRUE(rendered(*reader));

        auto* window = ui::Window::keyWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(ui::AlertView::visibleAlerts().empty());
        auto container = reader->outlets().bookContainerView;
        gfx::Image previous = container->snapshotImage();
        int chapterTurns = 0;
        for (int turn = 1; turn <= 4; ++turn) {
            SCOPED_TRACE("turn " + std::to_string(turn));
            const double from = reader->readPosition();
            ASSERT_TRUE(
                core::runMainLoopUntil([&] { return reader->outlets().gestureView->isUserInteractionEnabled(); }, 10));
            EXPECT_TRUE(window->handleKey(ui::Key::Right)) << "the reading screen takes the key";
            ASSERT_TRUE(core::runMainLoopUntil(
                [&] {
                    auto cached = reader->orientedScreenImage();
                    return reader->readPosition() != from && reader->outlets().bookSnapshotView->isHidden() && cached &&
                           cached->readPosition() == reader->readPosition() && !reader->loading();
                },
                30))
                << "from " << from << " to " << reader->readPosition() << ", turn shown "
                << !reader->outlets().bookSnapshotView->isHidden() << ", cached at "
                << (reader->orientedScreenImage() ? reader->orientedScreenImage()->readPosition() : -1.0)
                << ", loading " << reader->loading();
            const gfx::Image cached = reader->orientedScreenImage()->image();
            // The page settles; a loaded machine may take a few frames to draw it.
            gfx::Image settled;
            core::runMainLoopUntil(
                [&] {
                    settled = container->snapshotImage();
                    return differingShare(cached, settled) < 0.001;
                },
                5);
            // Within a chapter and into the next one alike: a turn that loads a chapter fades
            // the page in, and the picture is never taken while it fades.
            if (std::floor(reader->readPosition()) != std::floor(from)) ++chapterTurns;
            EXPECT_LT(differingShare(cached, settled), 0.001) << "the cached screen is the settled page";
            EXPECT_GT(differingShare(cached, previous), 0.01) << "and never the previous page's frame";
            if (turn == 1) ASSERT_TRUE(cached.writePNG(artifact("epub-reader-cached-turn.png")));
            previous = settled;
        }
        EXPECT_GT(chapterTurns, 0) << "a turn went on into the next chapter";
        reader->setControlsVisible(true, false, false);
        core::runMainLoopFor(0.5);
        EXPECT_TRUE(window->snapshotPNG(artifact("epub-reader-screen.png")));
        section = reader->section();
        pageShown = reader->page();
        run.delegate->applicationWillResignActive(run.app);
        run.terminate();
    }
    {
        SimulatedRun run;
        std::shared_ptr<FVBookController> reader;
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                reader = run.delegate->bookController();
                return reader && reader->contentRendered();
            },
            60));
        ASSERT_TRUE(rendered(*reader));
        ASSERT_TRUE(page(*reader));
        EXPECT_EQ(section, reader->section());
        EXPECT_EQ(pageShown, reader->page());
        run.terminate();
    }
}

TEST_F(EPUBReader, TheNewPageIsPicturedOnlyOnceTheCurlHasTurned) {
    SimulatedRun run;
    auto reader = openLongChapterForCurls(run, 0.4);
    ASSERT_TRUE(reader);
    auto pictured = [&] { return pagePictured(*reader); };
    ASSERT_GT(reader->positionState().pageCount, 1);
    const double from = reader->readPosition();
    auto* window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->handleKey(ui::Key::Right));
    ASSERT_TRUE(reader->turning()) << "the curl runs";
    // Each picture waits for the page to draw, and would hold the curl's frames back.
    bool picturedWhileTurning = false;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            if (reader->turning() && reader->readPosition() != from && pictured()) picturedWhileTurning = true;
            return !reader->turning();
        },
        30));
    EXPECT_FALSE(picturedWhileTurning);
    EXPECT_NE(reader->readPosition(), from);
    EXPECT_TRUE(core::runMainLoopUntil(pictured, 30)) << "the new page is pictured after the turn";
    run.terminate();
}

TEST_F(EPUBReader, ACurlFromAnUnpicturedPageStartsWithoutWaitingForThePage) {
    SimulatedRun run;
    auto reader = openLongChapterForCurls(run, 0.2);
    ASSERT_TRUE(reader);
    auto pictured = [&] { return pagePictured(*reader); };
    ASSERT_GT(reader->positionState().pageCount, 2);
    auto* window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    const gfx::Image shown = reader->outlets().bookContainerView->snapshotImage();
    // New highlights drop the page's picture; the next one is only due on a later turn of the
    // main loop, and the key comes first.
    reader->bookViewDidChangeHighlights(*reader->bookView());
    ASSERT_FALSE(pictured());
    // The first turn of the main loop inside the key's handling: a picture of the page there
    // would be a wait before the curl has started; the script that moves the page waits after.
    bool probed = false, curlStartedFirst = false;
    auto probe = core::Timer::scheduled(0.0, false, [&](core::Timer&) {
        probed = true;
        curlStartedFirst = reader->turning();
    });
    const double from = reader->readPosition();
    ASSERT_TRUE(window->handleKey(ui::Key::Right));
    ASSERT_TRUE(reader->turning()) << "the curl runs";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return probed; }, 10));
    EXPECT_TRUE(curlStartedFirst) << "the curl started before anything waited";
    const auto& screen = *reader->outlets().bookSnapshotView;
    ASSERT_TRUE(screen.pageTurnScreenImage());
    EXPECT_LT(differingShare(shown, screen.pageTurnScreenImage()), 0.001) << "the page turns away as it showed";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !reader->turning(); }, 30));
    EXPECT_NE(reader->readPosition(), from);
    EXPECT_TRUE(core::runMainLoopUntil(pictured, 30)) << "the new page is pictured after the turn";
    run.terminate();
}

TEST_F(EPUBReader, AFontSizeStepRestylesThePageInPlaceAtThePassageAFreshLoadShows) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/moby-dick.epub");
    fs::copy_file(corpus + "/epub/moby-dick.epub", dir.file("moby-dick.epub"));
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    const float scale = defaults().fontScale();
    auto reader = open(run, dir.file("moby-dick.epub"));
    ASSERT_TRUE(reader);
    reader->setControlsVisible(false, true, false);
    auto go = [&](double readPosition) {
        reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(readPosition));
        return core::runMainLoopUntil(
            [&] { return std::floor(reader->readPosition()) == std::floor(readPosition) && rendered(*reader, 0); },
            60);
    };
    // The middle of a chapter of several pages.
    int chapter = std::min(10, reader->positionState().sectionCount - 2);
    for (; chapter < reader->positionState().sectionCount - 1; ++chapter) {
        ASSERT_TRUE(go(chapter + 0.5));
        if (reader->positionState().pageCount >= 4) break;
    }
    ASSERT_GE(reader->positionState().pageCount, 4) << "a chapter of several pages";
    const double at = reader->readPosition();
    const int countBefore = reader->positionState().pageCount;

    // The step takes the page as it is: no loading screen, no load, and the new place at once.
    auto* spinner = reader->outlets().loadIndicator.get();
    reader->shiftFontSize(1);
    EXPECT_FALSE(reader->loading()) << "no loading screen";
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(reader->bookView()->alpha(), 1.0) << "the page never faded out";
    EXPECT_FALSE(reader->bookView()->loading());
    EXPECT_EQ(std::floor(reader->readPosition()), chapter);
    EXPECT_GT(reader->positionState().pageCount, countBefore) << "larger letters: more pages";
    const double restyledPage = reader->page();
    const int restyledCount = reader->positionState().pageCount;
    auto container = reader->outlets().bookContainerView;
    // Pictured once the page has settled (two pictures in a row alike): WebKit's first frame
    // after a restyle may still draw the text a shade lighter.
    gfx::Image restyled;
    core::runMainLoopUntil(
        [&] {
            gfx::Image next = container->snapshotImage();
            const bool same = restyled && differingShare(restyled, next) < 0.0005;
            restyled = next;
            return same;
        },
        10);
    ASSERT_TRUE(restyled.writePNG(artifact("epub-reader-font-step-restyled.png")));

    // The same position loaded afresh, by way of another chapter, at the new size.
    ASSERT_TRUE(go(chapter + 1.5));
    ASSERT_TRUE(go(at));
    EXPECT_EQ(reader->page(), restyledPage);
    EXPECT_EQ(reader->positionState().pageCount, restyledCount);
    gfx::Image loaded;
    core::runMainLoopUntil(
        [&] {
            loaded = container->snapshotImage();
            return differingShare(restyled, loaded) < 0.001;
        },
        10);
    EXPECT_LT(differingShare(restyled, loaded), 0.001) << "the same passage, laid out alike";
    ASSERT_TRUE(loaded.writePNG(artifact("epub-reader-font-step-loaded.png")));
    defaults().setFontScale(scale);
    run.terminate();
}

TEST_F(EPUBReader, ABackwardCurlOnAChaptersFirstPageTurnsInTheScreenItLeft) {
    // Two one-page chapters: a turn forward crosses into the second, whose first page cannot
    // draw the first chapter beside itself.
    epubtest::writeBook(dir.file("two"),
                        {{"one.xhtml", "<h1>The first chapter</h1><p>Its only page, short and plain.</p>"},
                         {"two.xhtml", "<h1>The second chapter</h1><p>Another page of its own.</p>"}});
    epubtest::packBook(dir.file("two"), dir.file("two.epub"));
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("Curl"));
    defaults().setTransitionDuration(0.1);
    auto reader = open(run, dir.file("two.epub"));
    ASSERT_TRUE(reader);
    reader->setControlsVisible(false, true, false);
    auto restedWithPicture = [&] {
        return core::runMainLoopUntil(
            [&] {
                auto image = reader->orientedScreenImage();
                return rendered(*reader, 0) && reader->sliding() == 0 &&
                       reader->outlets().gestureView->isUserInteractionEnabled() && image &&
                       image->readPosition() == reader->readPosition();
            },
            30);
    };
    ASSERT_TRUE(restedWithPicture());
    ASSERT_EQ(0, reader->section());
    const gfx::Image first = reader->orientedScreenImage()->image();
    reader->shiftScreen(1, true);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->section() == 1; }, 30));
    ASSERT_TRUE(restedWithPicture());
    ASSERT_EQ(1, reader->page());

    // A finger drags rightward across the page: the first chapter's page turns back in.
    auto& feed = reader->outlets().gestureView->pointerFeed();
    feed.pointerPressed({300, 500});
    feed.pointerMoved({400, 500});
    ASSERT_EQ(20, reader->sliding()) << "a backward slide runs";
    const auto& screen = *reader->outlets().bookSnapshotView;
    ASSERT_TRUE(screen.pageTurnScreenImage()) << "the turning page shows the screen left behind";
    EXPECT_LT(differingShare(first, screen.pageTurnScreenImage()), 0.001);
    EXPECT_TRUE(screen.backgroundScreenImage());
    feed.pointerMoved({700, 500});
    feed.pointerReleased({700, 500});
    EXPECT_TRUE(core::runMainLoopUntil([&] { return reader->section() == 0; }, 30));
    EXPECT_TRUE(restedWithPicture());
    run.terminate();
}

TEST_F(EPUBReader, TheLoadTimeEstimateIsTheCharactersOverATablet) {
    // One long section, long enough that the reading screen shows its progress bar.
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "<p>Paragraph " + std::to_string(i) +
                " of a long chapter that takes a while to lay out: enough words to fill the lines of the page "
                "and more, so that the estimate passes the few seconds the progress bar waits for.</p>";
    epubtest::writeBook(dir.file("long"), {{"one.xhtml", text}});
    epubtest::packBook(dir.file("long"), dir.file("long.epub"));
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    auto book =
        FVLibrary::sharedLibrary()->importBookWithPath(dir.file("long.epub"), true, std::nullopt, std::nullopt, "");
    ASSERT_TRUE(book);
    run.delegate->presentBook(book, false);
    std::shared_ptr<FVBookController> reader;
    double step = 0;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            reader = run.delegate->bookController();
            if (reader && reader->loadProgressTimer()) step = reader->loadProgressTimer()->userInfo().numberAsDouble();
            return step > 0 || (reader && reader->contentRendered());
        },
        60));
    ASSERT_GT(step, 0) << "the estimate showed the progress bar";
    ASSERT_TRUE(rendered(*reader));
    auto* view = page(*reader);
    ASSERT_TRUE(view);
    auto epub = std::dynamic_pointer_cast<FVEPUBBookContent>(view->bookContent());
    ASSERT_TRUE(epub);
    const double characters = core::utf16Length(view->sectionHTMLFromData(*epub->dataForSection(0)));
    // The bar steps 0.2 s at a time through the estimated seconds.
    EXPECT_NEAR(0.2 / step, characters / 53000.0 / 4, 1e-6);
    run.terminate();
}

TEST_F(EPUBReader, AnHttpLinkToABookQueuesItsDownload) {
    testsupport::Server server;
    server.set("/novel.epub", {.contentType = "application/epub+zip", .stall = true});
    epubtest::writeBook(dir.file("links"), {{"one.xhtml", "<p>Get <a id=\"get\" href=\"" + server.base() +
                                                              "/novel.epub\">the next novel</a> now.</p>"}});
    epubtest::packBook(dir.file("links"), dir.file("links.epub"));
    SimulatedRun run;
    run.settle();
    defaults().setEnableTips(false);
    defaults().setPageEffect(std::string("None"));
    auto reader = open(run, dir.file("links.epub"));
    ASSERT_TRUE(reader);
    auto* view = page(*reader);
    ASSERT_TRUE(view);
    auto& web = *dynamic_cast<FVEPUBWebPageHost&>(view->host()).webView();
    const std::string centre = web.evaluateScript(
        "(function () { var r = document.getElementById('get').getClientRects()[0];"
        " return (r.left + r.width / 2) + ',' + (r.top + r.height / 2); })()");
    const std::size_t comma = centre.find(',');
    ASSERT_NE(comma, std::string::npos) << centre;
    const ui::Point at{core::parseDouble(centre.substr(0, comma)).value_or(0),
                       core::parseDouble(centre.substr(comma + 1)).value_or(0)};
    std::any token;
    ASSERT_EQ(view->highlight(true, at, &token), FVBookViewObjectLink);
    view->highlight(false, at, nullptr);
    const double position = reader->readPosition();
    view->traverseLinkAtPoint(at, token);
    // The downloads screen comes up over the reading screen (or the screen that holds it).
    auto shownDownloads = [&] {
        for (ui::ViewController* c = reader.get(); c; c = c->parentViewController())
            if (auto* nav = dynamic_cast<ui::NavigationController*>(c->modalViewController().get());
                nav && dynamic_cast<FVDownloadsController*>(nav->topViewController().get()))
                return true;
        return false;
    };
    EXPECT_TRUE(core::runMainLoopUntil(shownDownloads, 5));
    EXPECT_EQ(1u, FVCatalogEntryDownloadManager::sharedManager().incompleteEntries().size());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server.hits("/novel.epub") > 0; }, 10));
    EXPECT_EQ(position, reader->readPosition()) << "the page stays";
    FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
    run.terminate();
}

}  // namespace
