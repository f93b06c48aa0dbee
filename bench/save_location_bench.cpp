// Saving the reading position as the shell does on leaving the reader: a corpus EPUB open on
// the reading screen in a 768 x 1024 window, a page of text shown.
// - saveLocation, the road a reader takes: each round turns to the next page and lets it
//   rest (not timed; the settled screen image is taken then), and the save that follows
//   encodes that picture and writes location and screen image to the library.
// - saveLocationAfterChange: each round changes the highlights (which drops the screen
//   image) and saves at once, so the save itself pictures the page until two pictures agree.
// Goal: under 100 ms a save. The snapshot and the PNG encoding are also measured alone; the
// snapshot waits for the web page's next frames and the window's, so its real time is mostly
// frame waits, not work. Real and CPU time are both reported (the CPU time is this thread's).
// Run under xvfb-run dbus-run-session (the page is a web view).
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build-bench/bench/save_location_bench
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "BuildConfig.h"
#include "FVBookContent.h"
#include "FVBookController.h"
#include "FVBookTargetPosition.h"
#include "FVLibrary.h"
#include "FolivoDefaults.h"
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
        const std::string corpusBook = std::string(FOLIVO_SHARED_DIR) + "/corpus/epub/moby-dick.epub";
        if (!fs::exists(corpusBook)) {
            o.error = "the corpus is missing";
            return o;
        }
        const std::string dir = gRoot + "/save";
        fs::create_directories(dir);
        core::Paths::setContainerRootForTesting(dir + "/container");
        fs::copy_file(corpusBook, dir + "/moby-dick.epub", fs::copy_options::overwrite_existing);
        auto db = FMDatabase::databaseWithPath(dir + "/DB.dat");
        db->open();
        o.library = std::make_shared<FVLibrary>(db);
        FVLibrary::setSharedLibrary(o.library);
        FolivoDefaults::sharedDefaults().setPageEffect(std::string("None"));
        FolivoDefaults::sharedDefaults().setEnableTips(false);
        auto book = o.library->importBookWithPath(dir + "/moby-dick.epub", true, std::nullopt, std::nullopt, "");
        if (!book) {
            o.error = "the book did not import";
            return o;
        }
        o.window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
        o.reader = std::make_shared<FVBookController>();
        o.window->setRootViewController(o.reader);
        o.window->makeKeyAndVisible();
        o.reader->setBook(book);
        if (!core::runMainLoopUntil([&] { return settled(*o.reader); }, 120)) {
            o.error = "the book did not open";
            return o;
        }
        // A page of running text, well into the book.
        const int section = std::min(8, o.reader->bookContent()->sectionCount() - 1);
        o.reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(section, 2));
        core::runMainLoopUntil([&] { return settled(*o.reader) && o.reader->section() == section; }, 60);
        core::runMainLoopFor(0.5);
        o.reader->setControlsVisible(false, true, false);
        core::runMainLoopFor(0.5);
        return o;
    }();
    return open;
}

// The open reader, or nothing after marking the benchmark skipped.
OpenReader* readerOrSkip(benchmark::State& state) {
    OpenReader& o = openReader();
    if (o.error.empty()) return &o;
    state.SkipWithError(o.error.c_str());
    return nullptr;
}

// The save after the page has rested: the settled picture is encoded and written.
void saveLocation(benchmark::State& state) {
    OpenReader* open = readerOrSkip(state);
    if (!open) return;
    OpenReader& o = *open;
    const ui::Rect page = o.reader->outlets().bookContainerView->bounds();
    state.SetLabel(std::to_string(static_cast<int>(page.width())) + "x" +
                   std::to_string(static_cast<int>(page.height())));
    std::size_t bytes = 0;
    int saves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double from = o.reader->readPosition();
        o.reader->shiftScreen(1, true);
        const bool rested = core::runMainLoopUntil(
            [&] {
                auto image = o.reader->orientedScreenImage();
                return o.reader->readPosition() != from && settled(*o.reader) && image &&
                       image->readPosition() == o.reader->readPosition() && !o.reader->screenImageTimer();
            },
            30);
        state.ResumeTiming();
        if (!rested) {
            state.SkipWithError("the next page did not settle");
            break;
        }
        auto png = o.reader->saveBookLocation();
        if (!png) {
            state.SkipWithError("nothing was saved");
            break;
        }
        bytes += png->size();
        ++saves;
    }
    state.counters["png_kib"] = saves ? static_cast<double>(bytes) / saves / 1024.0 : 0.0;
}

// The save right after a change: snapshots until two agree, PNG, library writes.
void saveLocationAfterChange(benchmark::State& state) {
    OpenReader* open = readerOrSkip(state);
    if (!open) return;
    OpenReader& o = *open;
    int saves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        o.reader->bookViewDidChangeHighlights(*o.reader->bookView());
        state.ResumeTiming();
        auto png = o.reader->saveBookLocation();
        if (!png) {
            state.SkipWithError("nothing was saved");
            break;
        }
        ++saves;
    }
    state.counters["saves"] = saves;
}

// Its parts, for finding where the time goes: the container's snapshot alone...
void containerSnapshot(benchmark::State& state) {
    OpenReader* open = readerOrSkip(state);
    if (!open) return;
    OpenReader& o = *open;
    for (auto _ : state) benchmark::DoNotOptimize(o.reader->outlets().bookContainerView->snapshotImage());
}

// ...and the PNG encoding of one.
void pngEncoding(benchmark::State& state) {
    OpenReader* open = readerOrSkip(state);
    if (!open) return;
    OpenReader& o = *open;
    const gfx::Image shot = o.reader->outlets().bookContainerView->snapshotImage();
    for (auto _ : state) benchmark::DoNotOptimize(shot.pngData());
}

BENCHMARK(saveLocation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(saveLocationAfterChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(containerSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(pngEncoding)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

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
