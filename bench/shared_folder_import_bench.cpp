// Books dropped into the shared folder, imported the way the program does it: the folder pass takes them, and the
// download pipeline links, recognises, unpacks, scales the cover and thumbnail (with the shell's own scaling) and adds
// each to a real library, while the main loop keeps running. n copies of the corpus, taken in turn.
//
// Figures: books a second (goal: at least 50); the longest main-loop stall during the run, as the lateness of a 1 ms
// repeating timer (goal: under 50 ms); the growth of the peak resident size over the run (goal: under 100 MB whatever
// the number of books). Everything is made in one temporary folder, removed at the end.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   build-bench/bench/shared_folder_import_bench
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchShell.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> gCorpus;

void BM_DropBooksIntoSharedFolder(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    int run = 0;
    double worstStallMs = 0;
    double passMs = 0;  // the folder pass itself, which takes every file at once
    long peakGrowthKB = 0;
    std::size_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = benchshell::freshContainer("run-" + std::to_string(run++));
        auto pass = std::make_unique<benchshell::PassLibrary>(dir);
        // The user's copy into the folder, done before the program looks.
        std::vector<std::string> sources, names;
        for (std::size_t i = 0; i < n; ++i) {
            sources.push_back(gCorpus[i % gCorpus.size()]);
            names.push_back(std::to_string(i) + "-" + fs::path(sources.back()).filename().string());
        }
        benchshell::dropFiles(FVStringAdditions::stringWithImportExportPath(), sources, names);
        benchshell::drainMainLoop();
        benchshell::resetPeak();
        const long rssBefore = benchshell::statusKB("VmRSS");
        // How late each 1 ms tick comes is how long the loop was held up.
        auto heartbeat = std::make_unique<benchshell::Heartbeat>(0.001, nullptr);
        state.ResumeTiming();

        const auto passStart = std::chrono::steady_clock::now();
        pass->library->importFileSystemBooks();
        passMs = std::max(passMs, benchshell::msBetween(passStart, std::chrono::steady_clock::now()));
        core::runMainLoopUntil(
            [&] { return pass->bookCount() == static_cast<std::int64_t>(n) || benchshell::downloadsSettled(); }, 600);

        state.PauseTiming();
        worstStallMs = std::max(worstStallMs, heartbeat->longestStallMs);
        heartbeat.reset();
        peakGrowthKB = std::max(peakGrowthKB, benchshell::statusKB("VmHWM") - rssBefore);
        failed += n - static_cast<std::size_t>(std::max<std::int64_t>(pass->bookCount(), 0));
        pass.reset();
        benchshell::removeAll(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["books_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
    state.counters["longest_stall_ms"] = worstStallMs;
    state.counters["folder_pass_ms"] = passMs;
    state.counters["peak_growth_MB"] = static_cast<double>(peakGrowthKB) / 1024.0;
    state.counters["not_imported"] = static_cast<double>(failed);
}
BENCHMARK(BM_DropBooksIntoSharedFolder)
    ->Arg(50)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gCorpus = benchshell::corpusBooks("epub");
    if (gCorpus.empty()) {
        std::fprintf(stderr, "no corpus at %s/corpus/epub\n", FOLIVO_SHARED_DIR);
        return 1;
    }
    return benchshell::main(argc, argv, "folivo-shared-import-bench", false);
}
