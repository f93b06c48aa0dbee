// Converting a comic archive at import: the download pipeline waits for it before the book
// reaches the library. Stored pages of 500 KB each (the size of a scanned comic page), as a
// CBZ and as a CBR, at 25, 50 and 100 pages (goal: 100 pages, 50 MB, under 1 s; linear in
// bytes). Everything is made in one temporary folder, removed at the end.
//
//   cmake -B build-bench -DFOLIVO_BENCH=ON -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench
//   build-bench/bench/comic_import_bench
#include <benchmark/benchmark.h>
#include <glib.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "RarTestWriter.h"
#include "ZipTestWriter.h"
#include "comic/FVCBRTranslator.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace {

constexpr std::size_t kPageSize = 500 * 1000;

std::string page(std::mt19937& random) {
    // JPEG data does not compress; neither do these bytes.
    std::string bytes(kPageSize, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    bytes[0] = static_cast<char>(0xFF);
    bytes[1] = static_cast<char>(0xD8);
    return bytes;
}

std::string archiveFile(const std::string& folder, bool rar, int pages) {
    std::mt19937 random(7);
    std::string bytes;
    if (rar) {
        std::vector<rartest::Entry> entries;
        for (int i = 0; i < pages; ++i) entries.push_back({core::format("pages/%03d.jpg", i), page(random)});
        bytes = rartest::build(entries);
    } else {
        std::vector<ziptest::Entry> entries;
        for (int i = 0; i < pages; ++i) entries.push_back({core::format("pages/%03d.jpg", i), page(random), 0});
        bytes = ziptest::build(entries);
    }
    std::string path = core::Paths::join(folder, rar ? "book.cbr" : "book.cbz");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void convert(benchmark::State& state, bool rar) {
    const int pages = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/folivo-comic-bench-XXXXXX";
    const std::string folder = g_mkdtemp(pattern);
    const std::string source = archiveFile(folder, rar, pages);
    int round = 0;
    for (auto _ : state) {
        const std::string target = core::Paths::join(folder, "target-" + std::to_string(round++));
        auto translator =
            FVCBRTranslator::translatorWithPath(source, target, core::Paths::join(folder, "cache"), std::nullopt);
        if (!translator || !translator->translate()) {
            state.SkipWithError("the archive was not converted");
            break;
        }
        state.PauseTiming();
        core::Paths::removeAll(target);
        core::Paths::removeAll(core::Paths::join(folder, "cache"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pages) * kPageSize);
    state.SetComplexityN(pages);
    core::Paths::removeAll(folder);
}

void BM_ConvertStoredCBZ(benchmark::State& state) { convert(state, false); }
void BM_ConvertStoredCBR(benchmark::State& state) { convert(state, true); }
BENCHMARK(BM_ConvertStoredCBZ)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ConvertStoredCBR)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
