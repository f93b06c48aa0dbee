// Importing books by path (translate, insert, place) into an empty library: n EPUB files,
// copies of the corpus taken in turn. Goal: at least 50 books a second, linear in books.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   build-bench/bench/library_import_bench
#include <benchmark/benchmark.h>
#include <glib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "FVLibrary.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"

namespace fs = std::filesystem;

namespace {

// The temporary folder that holds every run's files; main sets it before the benchmarks start and
// removes it after them.
std::string gRoot;
// Paths of the corpus books, sorted. Must not be empty, since the import takes its size as a
// divisor; main exits early if it is.
std::vector<std::string> gCorpus;

void BM_ImportBooks(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = gRoot + "/run-" + std::to_string(run++);
        fs::create_directories(dir + "/in");
        // Set before the library is made, so that its container lies in this run's own folder and
        // is removed with it.
        core::Paths::setContainerRootForTesting(dir + "/container");
        std::vector<std::string> files;
        for (std::size_t i = 0; i < n; ++i) {
            // The index keeps names apart once the corpus repeats: with 3 books, files 0 and 3
            // copy the same book but start with "0-" and "3-".
            std::string to =
                dir + "/in/" + std::to_string(i) + "-" + fs::path(gCorpus[i % gCorpus.size()]).filename().string();
            fs::copy_file(gCorpus[i % gCorpus.size()], to);
            files.push_back(to);
        }
        auto db = FMDatabase::databaseWithPath(dir + "/DB.dat");
        db->open();
        auto library = std::make_unique<FVLibrary>(db);
        state.ResumeTiming();

        for (const auto& f : files)
            benchmark::DoNotOptimize(library->importBookWithPath(f, false, std::nullopt, std::nullopt, ""));

        state.PauseTiming();
        // The library goes before the database handle, and both before the folder under them is
        // removed, all untimed.
        library.reset();
        db.reset();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    // Gives books per second: 3 iterations of 200 books count as 600 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ImportBooks)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    core::markMainThread();
    std::string corpus = std::string(FOLIVO_SHARED_DIR) + "/corpus/epub";
    std::error_code ec;
    // With the error code, a missing folder yields an empty loop instead of an exception, and the
    // check below reports it.
    for (const auto& e : fs::directory_iterator(corpus, ec))
        if (e.path().extension() == ".epub") gCorpus.push_back(e.path().string());
    // Directory order is unspecified; sorting makes each run import the same books in the same
    // order.
    std::sort(gCorpus.begin(), gCorpus.end());
    if (gCorpus.empty()) {
        std::fprintf(stderr, "no corpus at %s\n", corpus.c_str());
        return 1;
    }
    gchar* root = g_dir_make_tmp("folivo-import-bench-XXXXXX", nullptr);
    gRoot = root;
    g_free(root);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(gRoot, ec);
    return 0;
}
