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
// (its set-up, the reading screen over an imported book, is bench/support/ReaderBenchFixture.h)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchLibrary.h"
#include "FolivoDefaults.h"
#include "platform/core/MainLoop.h"
#include "support/ReaderBenchFixture.h"

namespace {

using readerbench::OpenReader;
using readerbench::settled;

std::unique_ptr<OpenReader> gOpen;

// The reader with the book open on a page of text, made once for all the benchmarks.
OpenReader* openReader() {
    if (!gOpen) {
        FolivoDefaults::sharedDefaults().setPageEffect(std::string("None"));
        FolivoDefaults::sharedDefaults().setEnableTips(false);
        gOpen = readerbench::openCorpusReader(benchlibrary::gRoot + "/save", "moby-dick.epub", 768, 1024);
    }
    return gOpen.get();
}

OpenReader* readerOrSkip(benchmark::State& state) { return readerbench::readerOrSkip(state, openReader()); }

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
void containerSnapshot(benchmark::State& state) { readerbench::containerSnapshot(state, openReader()); }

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
    return readerbench::runReaderBenchmarks(argc, argv, "folivo-bench-XXXXXX", [] { gOpen.reset(); });
}
