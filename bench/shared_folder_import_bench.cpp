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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FolivoAppDelegate.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

std::string gRoot;
std::vector<std::string> gCorpus;

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKB(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return 0;
}

// Starts the peak resident size again from the present one.
void resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

std::int64_t bookCount(FMDatabase& db) {
    auto rs = db.executeQuery("SELECT COUNT(*) FROM book");
    return rs && rs->next() ? rs->longForColumnIndex(0) : -1;
}

void BM_DropBooksIntoSharedFolder(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    int run = 0;
    double worstStallMs = 0;
    double passMs = 0;  // the folder pass itself, which takes every file at once
    long peakGrowthKB = 0;
    std::size_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = gRoot + "/run-" + std::to_string(run++);
        fs::create_directories(dir);
        core::Paths::setContainerRootForTesting(dir + "/container");
        core::UserDefaults::standard().resetForTesting();
        auto db = FMDatabase::databaseWithPath(dir + "/DB.dat");
        db->setBusyRetryTimeout(50000);
        db->open();
        auto library = std::make_shared<FVLibrary>(db);
        FVLibrary::setSharedLibrary(library);
        auto& manager = FVCatalogEntryDownloadManager::sharedManager();
        manager.resetForTesting();
        manager.setImageScalingTarget(&FolivoAppDelegate::getScaledImageData);
        // The user's copy into the folder, done before the program looks; settled, as files a while old are.
        const std::string shared = FVStringAdditions::stringWithImportExportPath();
        fs::create_directories(shared);
        const auto settled = fs::file_time_type::clock::now() - std::chrono::minutes(5);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string to =
                shared + "/" + std::to_string(i) + "-" + fs::path(gCorpus[i % gCorpus.size()]).filename().string();
            fs::copy_file(gCorpus[i % gCorpus.size()], to);
            fs::last_write_time(to, settled);
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        resetPeak();
        const long rssBefore = statusKB("VmRSS");
        // The main loop's heartbeat: how late each 1 ms tick comes is how long the loop was held up.
        double stallMs = 0;
        auto last = std::chrono::steady_clock::now();
        auto ticker = core::Timer::scheduled(0.001, true, [&](core::Timer&) {
            const auto now = std::chrono::steady_clock::now();
            stallMs = std::max(stallMs, std::chrono::duration<double, std::milli>(now - last).count() - 1.0);
            last = now;
        });
        state.ResumeTiming();

        const auto passStart = std::chrono::steady_clock::now();
        library->importFileSystemBooks();
        passMs = std::max(
            passMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - passStart).count());
        const auto done = [&] {
            if (bookCount(*db) == static_cast<std::int64_t>(n)) return true;
            for (const auto& e : manager.incompleteEntries())
                if (manager.downloadStatusForEntry(e) != FVCatalogEntryDownloadManager::StatusFailed) return false;
            return !manager.incompleteEntries().empty();
        };
        core::runMainLoopUntil(done, 600);

        state.PauseTiming();
        ticker->invalidate();
        worstStallMs = std::max(worstStallMs, stallMs);
        peakGrowthKB = std::max(peakGrowthKB, statusKB("VmHWM") - rssBefore);
        failed += n - static_cast<std::size_t>(std::max<std::int64_t>(bookCount(*db), 0));
        manager.resetForTesting();
        FVLibrary::setSharedLibrary(nullptr);
        library.reset();
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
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
    core::markMainThread();
    const std::string corpus = std::string(FOLIVO_SHARED_DIR) + "/corpus/epub";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus, ec))
        if (e.path().extension() == ".epub") gCorpus.push_back(e.path().string());
    std::sort(gCorpus.begin(), gCorpus.end());
    if (gCorpus.empty()) {
        std::fprintf(stderr, "no corpus at %s\n", corpus.c_str());
        return 1;
    }
    gchar* root = g_dir_make_tmp("folivo-shared-import-bench-XXXXXX", nullptr);
    if (!root) return 1;
    gRoot = root;
    g_free(root);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(gRoot, ec);
    return 0;
}
