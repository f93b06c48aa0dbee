// The reading screen's answer to a finger: a corpus EPUB open on the reading screen in a
// 768 x 1024 window, a page of text settled, input fed through the gesture view as a
// pointer or a touchpad pinch feeds it.
// - backwardSlideStartUncached: from the move that starts a backward slide to both turn
//   pictures set, with no picture of the previous screen kept (one offset, one picture of the
//   page container, a reset). Goal: under 60 ms.
// - forwardSlideStartCached, backwardSlideStartCached: the same with the pictures kept (the
//   current screen's, and the previous one after a forward turn). Goal: under 2 ms.
// - curlMove, slideMove: one horizontal move of a running slide, with a turn effect (no
//   rendering: under 0.5 ms) and with the slide effect (one script call: under 1 ms).
// - spreadStart: from the first taken spread to the preview shown. Goal: under 60 ms.
// - containerSnapshot: one picture of the page container, the yardstick the others are
//   read against on a loaded machine (the same measure as in save_location_bench).
// None of these may grow with the book: with FOLIVO_BENCH_SECTION_MB=1 or 5 the book is one
// generated section of that many megabytes of text instead of the corpus book.
// Run under xvfb-run dbus-run-session (the page is a web view):
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- build-bench/bench/reader_gesture_bench
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BuildConfig.h"
#include "FVBookContent.h"
#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVBookTargetPosition.h"
#include "FVGestureView.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
#include "ZipTestWriter.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

std::string gRoot;

bool settled(const FVBookController& reader) {
    return reader.contentRendered() && !reader.loading() && reader.bookView() && !reader.bookView()->loading();
}

// A generated book of one section of about mb megabytes of running text.
std::string generatedBook(const std::string& dir, int mb) {
    std::string body;
    const std::string paragraph =
        "<p>Call it a long section of plain running text, written again and again so that the section "
        "grows to the size asked for without any markup that would slow the page down.</p>\n";
    while (body.size() < static_cast<std::size_t>(mb) * 1024 * 1024) body += paragraph;
    const std::string xhtml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                              "<head><title>Big</title></head><body>" +
                              body + "</body></html>";
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
        "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Big</dc:title>"
        "<dc:identifier id=\"id\">big</dc:identifier></metadata><manifest><item id=\"s\" href=\"s.xhtml\" "
        "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"s\"/></spine></package>";
    const std::string container =
        "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
        "<rootfiles><rootfile full-path=\"OPS/package.opf\" media-type=\"application/oebps-package+xml\"/>"
        "</rootfiles></container>";
    const std::string file = dir + "/big.epub";
    const std::string bytes = ziptest::build({{"mimetype", "application/epub+zip", 0},
                                              {"META-INF/container.xml", container, 8},
                                              {"OPS/package.opf", opf, 8},
                                              {"OPS/s.xhtml", xhtml, 8}});
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    return file;
}

// The reader with the book open on a page of text, made once for all the benchmarks.
struct OpenReader {
    std::shared_ptr<FVLibrary> library;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVBookController> reader;
    std::string error;
};

OpenReader& openReader() {
    static OpenReader open = [] {
        OpenReader o;
        const std::string dir = gRoot + "/gestures";
        fs::create_directories(dir);
        core::Paths::setContainerRootForTesting(dir + "/container");
        std::string file;
        const char* mb = std::getenv("FOLIVO_BENCH_SECTION_MB");
        if (mb && std::atoi(mb) > 0) {
            file = generatedBook(dir, std::atoi(mb));
        } else {
            const std::string corpusBook = std::string(FOLIVO_SHARED_DIR) + "/corpus/epub/moby-dick.epub";
            if (!fs::exists(corpusBook)) {
                o.error = "the corpus is missing";
                return o;
            }
            file = dir + "/moby-dick.epub";
            fs::copy_file(corpusBook, file, fs::copy_options::overwrite_existing);
        }
        auto db = FMDatabase::databaseWithPath(dir + "/DB.dat");
        db->open();
        o.library = std::make_shared<FVLibrary>(db);
        FVLibrary::setSharedLibrary(o.library);
        auto& defaults = FolivoDefaults::sharedDefaults();
        defaults.setPageEffect(std::string("Curl"));
        defaults.setTransitionDuration(0.1);
        defaults.setEnableTips(false);
        defaults.setFontScale(1.0f);
        auto book = o.library->importBookWithPath(file, true, std::nullopt, std::nullopt, "");
        if (!book) {
            o.error = "the book did not import";
            return o;
        }
        o.window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
        o.reader = std::make_shared<FVBookController>();
        o.window->setRootViewController(o.reader);
        o.window->makeKeyAndVisible();
        o.reader->setBook(book);
        if (!core::runMainLoopUntil([&] { return settled(*o.reader); }, 180)) {
            o.error = "the book did not open";
            return o;
        }
        const int section = std::min(8, o.reader->bookContent()->sectionCount() - 1);
        o.reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(section, 3));
        core::runMainLoopUntil([&] { return settled(*o.reader) && o.reader->section() == section; }, 60);
        o.reader->setControlsVisible(false, true, false);
        core::runMainLoopFor(0.5);
        return o;
    }();
    return open;
}

OpenReader* readerOrSkip(benchmark::State& state) {
    OpenReader& o = openReader();
    if (o.error.empty()) return &o;
    state.SkipWithError(o.error.c_str());
    return nullptr;
}

FVGestureView& surface(OpenReader& o) { return *o.reader->outlets().gestureView; }

// Waits until a slide or turn has ended and the page has rested with its picture cached.
bool rest(OpenReader& o) {
    return core::runMainLoopUntil(
        [&] {
            auto image = o.reader->orientedScreenImage();
            return o.reader->sliding() == 0 && surface(o).isUserInteractionEnabled() && settled(*o.reader) && image &&
                   image->readPosition() == o.reader->readPosition();
        },
        30);
}

// Ends a slide started by the benchmark without turning: back where it started, released.
void springBack(OpenReader& o, ui::Point down) {
    surface(o).pointerFeed().pointerMoved(down);
    surface(o).pointerFeed().pointerReleased(down);
}

// The move that starts a slide from the middle of the page, dx points sideways.
void slideStart(benchmark::State& state, bool forward, bool previousKept) {
    OpenReader* open = readerOrSkip(state);
    if (!open) return;
    OpenReader& o = *open;
    const ui::Point down{384, 500};
    const double dx = forward ? -60 : 60;
    for (auto _ : state) {
        state.PauseTiming();
        if (!forward && previousKept) {
            // A forward turn keeps the screen it left.
            o.reader->shiftScreen(1, false);
        } else if (!forward) {
            // A jump keeps no previous screen.
            o.reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(
                o.reader->section(), std::max(2.0, o.reader->page())));
        }
        if (!rest(o)) {
            state.SkipWithError("the page did not rest");
            break;
        }
        surface(o).pointerFeed().pointerPressed(down);
        state.ResumeTiming();
        surface(o).pointerFeed().pointerMoved({down.x + dx, down.y});
        state.PauseTiming();
        const bool started = o.reader->sliding() != 0;
        springBack(o, down);
        state.ResumeTiming();
        if (!started) {
            state.SkipWithError("no slide started");
            break;
        }
    }
}

void backwardSlideStartUncached(benchmark::State& state) { slideStart(state, false, false); }
void backwardSlideStartCached(benchmark::State& state) { slideStart(state, false, true); }
void forwardSlideStartCached(benchmark::State& state) { slideStart(state, true, true); }

// One move of a running forward slide, with the curl or the slide effect.
void slideMove(benchmark::State& state, const char* effect) {
    OpenReader* open = readerOrSkip(state);
    if (!open) return;
    OpenReader& o = *open;
    FolivoDefaults::sharedDefaults().setPageEffect(std::string(effect));
    const ui::Point down{600, 500};
    if (!rest(o)) {
        state.SkipWithError("the page did not rest");
        FolivoDefaults::sharedDefaults().setPageEffect(std::string("Curl"));
        return;
    }
    auto& feed = surface(o).pointerFeed();
    feed.pointerPressed(down);
    feed.pointerMoved({down.x - 60, down.y});
    double x = down.x - 60;
    for (auto _ : state) {
        x = x > 100 ? x - 1 : down.x - 60;
        feed.pointerMoved({x, down.y});
    }
    springBack(o, down);
    rest(o);
    FolivoDefaults::sharedDefaults().setPageEffect(std::string("Curl"));
}

void curlMove(benchmark::State& state) { slideMove(state, "Curl"); }
void slideEffectMove(benchmark::State& state) { slideMove(state, "Slide"); }

// From the first taken spread to the preview shown.
void spreadStart(benchmark::State& state) {
    OpenReader* open = readerOrSkip(state);
    if (!open) return;
    OpenReader& o = *open;
    for (auto _ : state) {
        state.PauseTiming();
        if (!rest(o)) {
            state.SkipWithError("the page did not rest");
            break;
        }
        auto& s = surface(o);
        s.touchesBegan({{1, {300, 500}, {300, 500}}, {2, {468, 500}, {468, 500}}});
        state.ResumeTiming();
        s.touchesMoved({{1, {280, 500}, {300, 500}}, {2, {488, 500}, {468, 500}}});
        state.PauseTiming();
        const bool shown = static_cast<bool>(o.reader->resizeView());
        s.touchesEnded({{1, {280, 500}, {280, 500}}, {2, {488, 500}, {488, 500}}});
        o.reader->cancelResizeAction();
        core::runMainLoopUntil([&] { return !o.reader->resizeView(); }, 5);
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("no preview opened");
            break;
        }
    }
}

void containerSnapshot(benchmark::State& state) {
    OpenReader* open = readerOrSkip(state);
    if (!open) return;
    OpenReader& o = *open;
    for (auto _ : state) benchmark::DoNotOptimize(o.reader->outlets().bookContainerView->snapshotImage());
}

BENCHMARK(containerSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(backwardSlideStartUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(backwardSlideStartCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(forwardSlideStartCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(curlMove)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(500);
BENCHMARK(slideEffectMove)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);
BENCHMARK(spreadStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    g_setenv("GTK_A11Y", "none", FALSE);
    gtk_init();
    core::markMainThread();
    gchar* root = g_dir_make_tmp("folivo-bench-XXXXXX", nullptr);
    gRoot = root ? root : "/tmp/folivo-bench";
    g_free(root);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (auto& o = openReader(); o.reader) {
        o.window.reset();
        o.reader.reset();
        core::runMainLoopFor(0.2);
        FVLibrary::setSharedLibrary(nullptr);
    }
    std::error_code ec;
    fs::remove_all(gRoot, ec);
    return 0;
}
