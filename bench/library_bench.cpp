// Library queries at up to 10,000 books: opening the library, all books by title and by
// author, the author groups and one user collection. Goal: each list under 50 ms at 10,000
// books, growing no faster than n log n from 1,000 up.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   build-bench/bench/library_bench
#include <benchmark/benchmark.h>
#include <glib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchLibrary.h"
#include "FVLibrary.h"
#include "db/FMDatabase.h"
#include "platform/core/Paths.h"

namespace {

using benchlibrary::gRoot;
using benchlibrary::libraryFile;
using benchlibrary::open;

void BM_OpenLibrary(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    libraryFile(n);
    for (auto _ : state) {
        auto o = open(n);
        benchmark::DoNotOptimize(o.library->allAlbum());
    }
    state.SetComplexityN(n);
}

void BM_AllBooksByTitle(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    benchlibrary::allBooksByTitle(state, *o.library, n);
    state.SetComplexityN(n);
}

void BM_AllBooksByAuthor(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    for (auto _ : state) {
        auto books = o.library->booksInAlbum(*o.library->allAlbum(), FVLibrary::SortAuthor);
        if (!books || static_cast<int>(books->size()) != n) state.SkipWithError("wrong book count");
        benchmark::DoNotOptimize(books);
    }
    state.SetComplexityN(n);
}

void BM_GroupByAuthor(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    benchlibrary::groupByAuthor(state, *o.library);
    state.SetComplexityN(n);
}

void BM_GroupBySubject(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    benchlibrary::groupBySubject(state, *o.library);
    state.SetComplexityN(n);
}

void BM_LoadUserAlbum(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto o = open(n);
    FVAlbum favourites(1, "Favourites", FVLibrary::SortTitle);
    for (auto _ : state) {
        auto books = o.library->booksInAlbum(favourites);
        if (!books || static_cast<int>(books->size()) != (n + 9) / 10) state.SkipWithError("wrong book count");
        benchmark::DoNotOptimize(books);
    }
    state.SetComplexityN(n);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 2000, 5000, 10000}) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

BENCHMARK(BM_OpenLibrary)->Apply(sizes);
BENCHMARK(BM_AllBooksByTitle)->Apply(sizes);
BENCHMARK(BM_AllBooksByAuthor)->Apply(sizes);
BENCHMARK(BM_GroupByAuthor)->Apply(sizes);
BENCHMARK(BM_GroupBySubject)->Apply(sizes);
BENCHMARK(BM_LoadUserAlbum)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    gchar* dir = g_dir_make_tmp("folivo-library-bench-XXXXXX", nullptr);
    if (!dir) return 1;
    gRoot = dir;
    g_free(dir);
    // The library names its folders inside the program's container: keep it in the
    // temporary folder, away from the user's own.
    core::Paths::setContainerRootForTesting(gRoot + "/container");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(gRoot, ec);
    return 0;
}
