// Converting a DjVu book at import: the download pipeline waits for the PDF before the book
// reaches the library. Letter pages scanned at 300 dpi (2550 x 3300 pixels), colour and
// bitonal in turn, at 10, 20 and 40 pages (goal: 8 pages a second or more, linear in pages).
// The book is made once with DjVuLibre's tools; everything lives in one temporary folder,
// removed at the end.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   build-bench/bench/djvu_import_bench
#include <benchmark/benchmark.h>
#include <glib.h>

#include <string>

#include "DjVuTestBook.h"
#include "djvu/FVDJVUTranslator.h"
#include "platform/core/Paths.h"

namespace {

void BM_ConvertDjVuAt300Dpi(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/folivo-djvu-bench-XXXXXX";
    const std::string folder = g_mkdtemp(pattern);
    std::string letters;
    for (int i = 0; i < pages; ++i) letters += i % 2 ? 'b' : 'c';
    const std::string source = core::Paths::join(folder, "book.djvu");
    if (!djvutest::makeBook(core::Paths::join(folder, "work"), letters, source, 300)) {
        state.SkipWithError("DjVuLibre's tools (djvulibre-bin) could not make the book");
        core::Paths::removeAll(folder);
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const std::string target = core::Paths::join(folder, "target-" + std::to_string(round++));
        auto translator =
            FVDJVUTranslator::translatorWithPath(source, target, core::Paths::join(folder, "cache"), std::nullopt);
        if (!translator || !translator->translate()) {
            state.SkipWithError("the book was not converted");
            break;
        }
        state.PauseTiming();
        core::Paths::removeAll(target);
        core::Paths::removeAll(core::Paths::join(folder, "cache"));
        state.ResumeTiming();
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pages, benchmark::Counter::kIsRate);
    state.SetComplexityN(pages);
    core::Paths::removeAll(folder);
}
BENCHMARK(BM_ConvertDjVuAt300Dpi)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
