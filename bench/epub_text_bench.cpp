// Searching and sizing a whole EPUB book (moby-dick from the shared corpus), from its ZIP file and unpacked, as the
// reading screen runs them: the search on its own thread.
//
// Figures: the time of a whole search with the book's text per second (bytes of the sections' plain text), also per
// second of the process's CPU time, the time to the first result when searching from a chapter in the middle, the
// same for a later search of the book while it stays open (goal: 300 MB/s, and no slower than grep's run over the
// same text beside it; the first search from the ZIP 50 MB/s), and the time to size every section. Everything made in
// the temporary folder is removed at the end.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "BuildConfig.h"
#include "FVBookExploder.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBBookSearcher.h"
#include "epub/FVEPUBBookSizer.h"
#include "epub/FVXHTMLParser.h"
#include "platform/core/MainLoop.h"

namespace fs = std::filesystem;

namespace {

const std::string kBook = std::string(FOLIVO_SHARED_DIR) + "/corpus/epub/moby-dick.epub";
constexpr int kStartSection = 50;

std::string gScratch;

// Made on first use, removed by main at the end.
std::string scratchFolder() {
    if (gScratch.empty()) {
        gchar* d = g_dir_make_tmp("folivo-bench-XXXXXX", nullptr);
        if (!d) std::abort();
        gScratch = d;
        g_free(d);
    }
    return gScratch;
}

// The book from its ZIP file, or unpacked (made once).
std::shared_ptr<FVEPUBBookContent> openBook(bool unpacked) {
    if (!unpacked) return std::make_shared<FVEPUBBookContent>(kBook, "");
    static const std::string folder = [] {
        std::string copy = scratchFolder() + "/moby-dick.epub";
        fs::copy_file(kBook, copy, fs::copy_options::overwrite_existing);
        auto content = std::make_shared<FVEPUBBookContent>(copy, "");
        auto exploder = content->exploder();
        exploder->setDirectory(scratchFolder() + "/moby-dick");
        exploder->setCopy(true);
        exploder->explode();
        return scratchFolder() + "/moby-dick";
    }();
    return std::make_shared<FVEPUBBookContent>(folder, "");
}

std::size_t textBytes(const std::shared_ptr<FVEPUBBookContent>& content) {
    std::size_t total = 0;
    for (int i = 0; i < content->sectionCount(); ++i) {
        auto data = content->dataForSection(i);
        FVXHTMLParser parser(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        total += parser.parseText().size();
    }
    return total;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the calls the searchers left for the main thread, so nothing piles up between runs.
void drainMainThreadCalls() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void BM_SearchWholeBook(benchmark::State& state, const char* terms, bool unpacked) {
    if (!fs::exists(kBook)) {
        state.SkipWithError("the corpus book is missing");
        return;
    }
    core::markMainThread();
    auto content = openBook(unpacked);
    std::size_t bytes = textBytes(content);
    double firstResultMs = 0, cpuSeconds = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        auto searcher = std::static_pointer_cast<FVEPUBBookSearcher>(content->searcher());
        bool ended = false, first = false;
        auto start = std::chrono::steady_clock::now();
        double cpuStart = processCpuSeconds();
        // The reports arrive as the search panel gets them: on the main thread.
        searcher->setStatusUpdateTarget([&](FVBookSearcher& s) { ended = ended || !s.searching(); });
        searcher->setResultAddedTarget([&](FVBookSearcher& s) {
            if (first || s.searchResults().empty()) return;
            first = true;
            firstResultMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        });
        searcher->searchForTerms(std::string(terms), nullptr, kStartSection);
        while (!ended) g_main_context_iteration(nullptr, TRUE);
        cpuSeconds += processCpuSeconds() - cpuStart;
        state.PauseTiming();
        hits = searcher->searchResults().size();
        searcher.reset();
        drainMainThreadCalls();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["first_result_ms"] = firstResultMs / iterations;
    // The work itself, whatever else the machine runs.
    state.counters["cpu_MB_per_s"] = static_cast<double>(bytes) * iterations / cpuSeconds / 1e6;
}

// Waits on the main thread, as the search panel does, until the search has ended; the time to its first result in ms.
double runSearch(FVEPUBBookSearcher& searcher, const std::string& terms) {
    bool ended = false, first = false;
    double firstMs = 0;
    auto start = std::chrono::steady_clock::now();
    searcher.setStatusUpdateTarget([&](FVBookSearcher& s) { ended = ended || !s.searching(); });
    searcher.setResultAddedTarget([&](FVBookSearcher& s) {
        if (first || s.searchResults().empty()) return;
        first = true;
        firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    });
    if (!searcher.searchForTerms(terms, nullptr, kStartSection)) std::abort();
    while (!ended) g_main_context_iteration(nullptr, TRUE);
    return firstMs;
}

// A search of the book while it stays open after an earlier search: the reader searching again. The terms alternate
// between two words, since the same terms again start nothing.
void BM_SearchAgain(benchmark::State& state, const char* terms, const char* other, bool unpacked) {
    if (!fs::exists(kBook)) {
        state.SkipWithError("the corpus book is missing");
        return;
    }
    core::markMainThread();
    auto content = openBook(unpacked);
    std::size_t bytes = textBytes(content);
    auto searcher = std::static_pointer_cast<FVEPUBBookSearcher>(content->searcher());
    runSearch(*searcher, other);
    double firstResultMs = 0, cpuSeconds = 0;
    bool flip = false;
    for (auto _ : state) {
        double cpuStart = processCpuSeconds();
        firstResultMs += runSearch(*searcher, flip ? other : terms);
        cpuSeconds += processCpuSeconds() - cpuStart;
        flip = !flip;
        state.PauseTiming();
        drainMainThreadCalls();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["first_result_ms"] = firstResultMs / iterations;
    state.counters["cpu_MB_per_s"] = static_cast<double>(bytes) * iterations / cpuSeconds / 1e6;
    state.counters["kept_text_MB"] = static_cast<double>(searcher->cachedTextBytes()) / 1e6;
    searcher.reset();
    drainMainThreadCalls();
}

// grep -F -i -o run over the same text (every section's, as a file in the temporary folder), process start and all:
// the yardstick of a second search, timed beside it in the same minutes.
void BM_GrepSameText(benchmark::State& state, const char* terms) {
    if (!fs::exists(kBook)) {
        state.SkipWithError("the corpus book is missing");
        return;
    }
    static const std::pair<std::string, std::size_t> text = [] {
        auto content = openBook(false);
        std::string all;
        for (int i = 0; i < content->sectionCount(); ++i) {
            auto data = content->dataForSection(i);
            FVXHTMLParser parser(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
            all += parser.parseText();
        }
        std::string file = scratchFolder() + "/moby-dick.txt";
        if (!g_file_set_contents(file.c_str(), all.data(), static_cast<gssize>(all.size()), nullptr)) std::abort();
        return std::make_pair(file, all.size());
    }();
    const gchar* argv[] = {"grep", "-F", "-i", "-o", terms, text.first.c_str(), nullptr};
    for (auto _ : state) {
        gint status = 0;
        // Its output read as a pipe: grep writing to /dev/null stops at the first match.
        gchar* out = nullptr;
        const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                      nullptr, &out, nullptr, &status, nullptr);
        g_free(out);
        if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
            state.SkipWithError("grep did not run or found nothing");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.second));
}

void BM_SizeAllSections(benchmark::State& state, bool unpacked, bool pictureCount) {
    if (!fs::exists(kBook)) {
        state.SkipWithError("the corpus book is missing");
        return;
    }
    auto content = openBook(unpacked);
    std::size_t sections = 0;
    for (auto _ : state) {
        if (pictureCount) {
            // What a picture book costs: every section parsed for its images.
            for (int i = 0; i < content->sectionCount(); ++i) {
                auto data = content->dataForSection(i);
                FVXHTMLParser parser(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
                benchmark::DoNotOptimize(parser.parseImages());
            }
            sections = static_cast<std::size_t>(content->sectionCount());
        } else {
            auto sizer = content->sizer();
            sizer->calculateSectionSizes();
            sections = sizer->sectionSizes().size();
        }
    }
    state.counters["sections"] = static_cast<double>(sections);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SearchWholeBook, common_zip, "whale", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SearchWholeBook, rare_zip, "ambergris", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SearchWholeBook, common_unpacked, "whale", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SearchWholeBook, rare_unpacked, "ambergris", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SearchAgain, common_zip, "whale", "sea", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SearchAgain, rare_zip, "ambergris", "spermaceti candle", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SearchAgain, rare_unpacked, "ambergris", "spermaceti candle", true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_GrepSameText, common, "whale")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GrepSameText, rare, "ambergris")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SizeAllSections, zip, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SizeAllSections, unpacked, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SizeAllSections, images_unpacked, true, true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!gScratch.empty()) fs::remove_all(gScratch, ec);
    return 0;
}
